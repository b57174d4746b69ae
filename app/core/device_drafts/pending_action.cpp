/*
 * Makes, stores, checks and sends a draft's one pending write. An action goes from make() through
 * toJson() into storage and comes back through fromJson(), which tolerates damaged input and
 * leaves it to acceptedBy() to refuse it. send() does not run that check itself, so a caller has
 * to run acceptedBy() on a stored action first.
 */
#include "core/device_drafts/pending_action.h"

#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/net/request_id.h"

#include <QByteArray>
#include <QRegularExpression>

namespace {

// ASCII digits only: QChar::isDigit() would also let digits of other scripts into the path. A sign
// or an empty text is refused too.
bool pendingActionDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// The request, then the check of its reply: a refused reply fails the held write's request, so the
// write stays uncertain and keeps the key.
QCoro::Task<Json> pendingActionRequest(ApiClient *client, QString path, RequestOptions options,
                                       PendingAction::ReplyCheck check) {
    Json reply = co_await client->request(std::move(path), std::move(options));
    // Calling an empty std::function would throw, so a send without a check skips this.
    if (check) check(reply);
    co_return reply;
}

} // namespace

namespace pending_action {

bool isPathSegment(const QString &segment) {
    // "a%20b" passes, a bare "%" or an empty segment does not. What matches is plain ASCII, so
    // toLatin1() below loses nothing.
    static const QRegularExpression pattern(QStringLiteral("^(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})+$"));
    if (!pattern.match(segment).hasMatch()) return false;
    // "%2e%2E" is ".." to whoever decodes the path.
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toLatin1());
    return decoded != "." && decoded != "..";
}

} // namespace pending_action

PendingAction PendingAction::make(QString path, Json body, QString action, QString method) {
    return PendingAction{.path = std::move(path),
                         .body = api::object(body),
                         .method = std::move(method),
                         .key = net::newRequestId(),
                         .action = std::move(action)};
}

PendingAction PendingAction::fromJson(const Json &stored) {
    const JsonValues read(stored);
    const auto textOf = [&read](const char *key) {
        const Json &value = read.value(key);
        // get() throws on a value that is not a string, hence the test. A missing method becomes
        // empty here, not the default "POST", and so fails acceptedBy().
        return value.is_string() ? json::toQString(value.get<std::string>()) : QString();
    };
    return PendingAction{.path = textOf("path"),
                         .body = read.obj("body"),
                         .method = textOf("method"),
                         .key = textOf("key"),
                         .action = textOf("action")};
}

Json PendingAction::toJson() const {
    Json stored = Json::object();
    stored["path"] = path.toStdString();
    stored["body"] = body;
    stored["method"] = method.toStdString();
    stored["key"] = key.toStdString();
    stored["action"] = action.toStdString();
    return stored;
}

bool PendingAction::acceptedBy(const PendingActionPaths &paths) const {
    if (method != QLatin1String("POST") && method != QLatin1String("PUT") && method != QLatin1String("DELETE")) {
        return false;
    }
    // With an empty collection the prefix below would be "/", and a path such as "/12" would pass.
    if (key.isEmpty() || paths.collection.isEmpty()) return false;
    if (path == paths.collection) return true;
    // The slash belongs to the prefix, so that "/a/bc/1" does not count as lying under "/a/b".
    const QString prefix = paths.collection + QLatin1Char('/');
    if (!path.startsWith(prefix)) return false;
    // For collection "/a/b", "/a/b/12/fields/x/file" gives "12", "fields", "x", "file". Empty
    // parts are kept, so front() exists even for "/a/b/", where it is empty and refused.
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    if (!pendingActionDigits(parts.front())) return false;
    switch (parts.size()) {
    case 1:
        return true;
    case 2:
        return paths.recordActions.contains(parts[1]);
    case 4:
        return paths.fieldFiles && parts[1] == QLatin1String("fields") && pending_action::isPathSegment(parts[2]) &&
               parts[3] == QLatin1String("file");
    default:
        return false;
    }
}

QCoro::Task<Json> PendingAction::send(ApiClient &client, BusinessWrite &write, ReplyCheck check) const {
    // What makes two sends the same request for the held write: method, path and body.
    const QString signature =
        json::toQString(json::dump(Json::array({method.toStdString(), path.toStdString(), body})));
    write.hold(signature, key);
    // Path, method and body are copied, so the request does not depend on this action staying
    // alive; the client is held by pointer only.
    BusinessWrite::Start start = [client = &client, path = path, method = method, body = body,
                                  check = std::move(check)](const QString &requestId) {
        RequestOptions options{.method = method, .body = body, .requestId = requestId};
        return pendingActionRequest(client, path, std::move(options), check);
    };
    // Not a coroutine itself: hold() has already run when the task is returned, before anyone
    // awaits it.
    return write.send(signature, std::move(start));
}
