/*
 * Posts comments through writes keyed by request id and remembers the text of those whose outcome
 * is unknown. A post that fails uncertainly puts its text in _held, and the next post for that
 * request sends this text whatever the caller passes. Success, a refusal or a matching reloaded
 * comment removes it. Listeners hear of each change through notify, which stays silent once the
 * session is closed.
 */
#include "core/requester/request_comments.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

#include <memory>
#include <stdexcept>

namespace {

// Holds the comments as a member, so they live exactly as long as the session's component.
class RequestCommentsPart final : public SessionComponent {
public:
    explicit RequestCommentsPart(Session &session) : comments(session) {}
    RequestComments comments;
};

QString keyOf(int64_t requestId) { return QString::number(requestId); }

} // namespace

RequestComments &RequestComments::of(Session &session) {
    auto *part = session.components().ensure<RequestCommentsPart>(request_comments::kComponent);
    if (!part) throw std::logic_error("the request comments slot holds a stand-in");
    return part->comments;
}

RequestComments::RequestComments(Session &session, QObject *parent) : QObject(parent), _session(&session) {}

bool RequestComments::closed() const { return !_session || _session->isClosed(); }

void RequestComments::notify(int64_t requestId) {
    if (!closed()) Q_EMIT changed(requestId);
}

bool RequestComments::posting(int64_t requestId) const { return _writes.busy(keyOf(requestId)); }

bool RequestComments::uncertain(int64_t requestId) const { return _held.contains(requestId); }

QString RequestComments::heldText(int64_t requestId) const { return _held.value(requestId); }

QCoro::Task<> RequestComments::post(int64_t requestId, QString text) {
    // While the last comment's outcome is unknown only that comment may go out, under its key.
    const QString body = _held.contains(requestId) ? _held.value(requestId) : text.trimmed();
    // Blank text ends quietly, without a failure or a notification.
    if (body.isEmpty() || closed()) co_return;
    QPointer self(this);
    const QString key = keyOf(requestId);
    BusinessWriteOptions options{.body = Json{{"body", body.toStdString()}, {"visibility", "everyone"}}};
    // The write is started before listeners are notified, so their redraw follows the start.
    auto sending = _writes.run(_session->client(), key,
                               QStringLiteral("/api/v1/approvals/increment/") + key + QStringLiteral("/comment"),
                               std::move(options));
    notify(requestId);
    try {
        co_await std::move(sending);
    } catch (...) {
        // If the key is still busy, this failure belongs to a second post made during the first;
        // the held text is then left for the first one to settle.
        if (self && !_writes.busy(key)) {
            // Kept with the account while it may have landed; refused, it is over.
            if (_writes.uncertain(key)) _held.insert(requestId, body);
            else _held.remove(requestId);
            notify(requestId);
        }
        // Rethrown even when this object is gone, so the caller still learns of the failure.
        throw;
    }
    if (!self) co_return;
    _held.remove(requestId);
    notify(requestId);
}

void RequestComments::settleFrom(int64_t requestId, const Json &comments) {
    const auto held = _held.constFind(requestId);
    // A resend in progress settles the comment itself when it ends.
    if (held == _held.constEnd() || posting(requestId)) return;
    for (const Json &comment : api::rows(comments)) {
        // The held text was trimmed before sending, so the listed body is trimmed too: "Thanks "
        // matches "Thanks".
        if (JsonValues(comment).text("body").trimmed() != *held) continue;
        // The reload shows the comment: it landed, and a retry would only repeat it.
        _writes.forget(keyOf(requestId));
        _held.erase(held);
        notify(requestId);
        // Erasing ended the iterator that the loop compares with, so the scan must stop here.
        return;
    }
}

namespace request_comments {

SessionPlug store() {
    return {kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<RequestCommentsPart>(session);
            }};
}

} // namespace request_comments
