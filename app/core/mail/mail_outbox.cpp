/*
 * Sends the drafts queued on the device and returns queued ones to ordinary drafts. flush() joins
 * a running flush or queues a pass() on the turn chain, and moveToDrafts() queues move() on the
 * same chain, so the two never work on the drafts at once. The queue has no list of its own: a
 * draft's "queue_state" in the draft store decides whether a pass takes it. The session is held
 * weakly and can close during a wait, so it is checked again before its next use.
 */
#include "core/mail/mail_outbox.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_records.h"
#include "core/net/api_client.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace mail_outbox {

// pass() stores this text and the next one in a blocked draft's "queue_error".
QString noSenderMessage() {
    return QStringLiteral("This mailbox no longer permits sending. Move to Drafts to choose a sender.");
}
QString timePassedMessage() {
    return QStringLiteral("The scheduled time passed while offline. Move to Drafts to choose a new time.");
}

} // namespace mail_outbox

MailOutbox::MailOutbox(Session &session) : _session(&session) {}

MailOutbox::~MailOutbox() = default;

MailOutbox &MailOutbox::of(Session &session) {
    auto *outbox = session.components().ensure<MailOutbox>(mail_outbox::kComponent);
    if (!outbox) throw std::logic_error("the mail outbox slot holds a stand-in");
    return *outbox;
}

bool MailOutbox::running() const { return _flush.running(); }

QCoro::Task<> MailOutbox::send() { return flush(); }

// The single flight merges callers and the chain keeps the pass apart from moves. A caller that
// joins a running flush gets that one's outcome, and its own rail goes unused.
QCoro::Task<> MailOutbox::flush(std::optional<Json> rail) {
    // The session holds this component while it lives; the pass checks it after every step.
    return _flush.run([this, rail = std::move(rail)] {
        return _turns.enqueue([this, rail] { return pass(rail); });
    });
}

QCoro::Task<bool> MailOutbox::moveToDrafts(QString localId) {
    // A turn on the chain returns no value, so the result travels in this shared flag. It stays
    // false unless move() finds the draft.
    auto moved = std::make_shared<bool>(false);
    auto turn = _turns.enqueue([this, moved, localId = std::move(localId)]() -> QCoro::Task<> {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which can be gone by the time the coroutine resumes.
        return [](MailOutbox *outbox, std::shared_ptr<bool> moved, QString localId) -> QCoro::Task<> {
            *moved = co_await outbox->move(std::move(localId));
        }(this, moved, localId);
    });
    // Parameters instead of captures here too, since this temporary lambda is destroyed before the
    // awaited turn has to be done.
    return [](QCoro::Task<> turn, std::shared_ptr<bool> moved) -> QCoro::Task<bool> {
        co_await std::move(turn);
        co_return *moved;
    }(std::move(turn), moved);
}

QCoro::Task<bool> MailOutbox::move(QString localId) {
    QPointer<Session> session = _session;
    if (!session || session->isClosed()) co_return false;
    MailDraftStore &drafts = MailDraftStore::of(*session);
    const Json all = co_await drafts.list();
    if (!session || session->isClosed()) co_return false;
    for (const Json &found : all) {
        if (JsonValues(found).text("local_id") != localId) continue;
        Json draft = found;
        // Without "queue_state" a later pass no longer picks the draft up.
        draft.erase("queue_state");
        draft.erase("queue_error");
        // Back to an ordinary draft: the user will change it, so it goes out as a new request,
        // unless the last send's outcome is unknown (then the key stays with it).
        if (!JsonValues(draft).flag("send_uncertain")) draft.erase("send_key");
        // Saved under the same local id, so the queued draft is replaced and not duplicated.
        co_await drafts.save(localId, std::move(draft));
        co_return true;
    }
    co_return false;
}

QCoro::Task<> MailOutbox::pass(std::optional<Json> rail) {
    QPointer<Session> session = _session;
    const auto open = [&session] { return session && !session->isClosed(); };
    if (!open()) co_return;
    Json listed = co_await MailDraftStore::of(*session).list();
    if (!open()) co_return;
    std::vector<Json> waiting;
    for (const Json &draft : listed) {
        const JsonValues values(draft);
        // A draft whose last send has an unknown outcome may already have gone out, so a pass
        // leaves it alone.
        if (values.text("queue_state") == QLatin1String("waiting") && !values.flag("send_uncertain")) {
            waiting.push_back(draft);
        }
    }
    // Returning before the rail is read spares an empty queue the request.
    if (waiting.empty()) co_return;
    // Oldest first: messages leave in the order they were written.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Json &a, const Json &b) {
        // The times are compared as text, which follows time order as long as they share one
        // format; equal times keep the order of the list.
        return JsonValues(a).textUtf8("updated_at") < JsonValues(b).textUtf8("updated_at");
    });
    if (!rail) {
        // No draft has been changed yet, so a pass that ends here leaves them all waiting for the
        // next one.
        RequestOptions options{.timeout = std::chrono::seconds(10)};
        rail = co_await session->client().request(QLatin1String(mail::kRailPath), std::move(options));
        if (!open()) co_return;
    }
    const Json mailboxes = JsonValues(*rail).list("mailboxes");
    for (const Json &draft : waiting) {
        // The previous draft's save or send was awaited, so the session may have closed since.
        if (!open()) co_return;
        const JsonValues values(draft);
        const auto mailbox = std::find_if(mailboxes.begin(), mailboxes.end(), [&values](const Json &item) {
            return JsonValues(item).number("id") == values.number("mailbox_id");
        });
        auto composition = std::make_unique<MailComposition>(*session, draft);
        std::optional<QDateTime> at;
        const QString scheduled = values.text("scheduled_at");
        if (!scheduled.isEmpty()) at = QDateTime::fromString(scheduled, Qt::ISODateWithMs);
        QString blocked;
        // A mailbox missing from the rail counts as one that may not send. This check comes first,
        // so a draft that also missed its time shows the sender message.
        if (mailbox == mailboxes.end() || !JsonValues(*mailbox).flag("can_send")) {
            blocked = mail_outbox::noSenderMessage();
        } else if (at && at->isValid() && *at <= session->clock().now()) {
            blocked = mail_outbox::timePassedMessage();
        }
        if (!blocked.isEmpty()) {
            Json changes{{"queue_state", "blocked"}, {"queue_error", json::fromQString(blocked)}};
            // Not through update(): a blocked draft is written even while its composition is idle.
            composition->dispose();
            Json stored = composition->draft();
            for (const auto &item : changes.items()) stored[item.key()] = item.value();
            // Stored as "blocked", the draft is skipped by later passes until move() clears the
            // state. The loop goes on, so one blocked draft does not hold up the rest.
            co_await MailDraftStore::of(*session).save(composition->localId(), std::move(stored));
            continue;
        }
        MailSendOptions options{.checkedConnection = true};
        // Awaited before the next draft starts, which keeps the sends in order. A schedule that
        // does not parse is dropped, and the message goes without one.
        co_await composition->send(at && at->isValid() ? at : std::nullopt, std::move(options));
        composition->dispose();
    }
}
