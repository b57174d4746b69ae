#pragma once
// Sends, for one account, the messages queued on the device while the workspace could not be
// reached: device drafts whose "queue_state" is "waiting". Flushed when the session starts, at
// maintenance, on the return to the front or online, on a realtime connection, and by the mail
// controller after each rail it read online (with that rail).
//
//     co_await MailOutbox::of(session).flush(rail);    // one pass at a time; a second caller shares it
//     bool found = co_await MailOutbox::of(session).moveToDrafts(localId);
//
// A pass sends the waiting drafts oldest first, one after another, each under its own key. A draft
// whose mailbox can no longer send, or whose schedule passed while offline, is blocked for the
// user to move back to Drafts. Passes and moves to Drafts run one at a time, so a draft is never
// moved while it is being sent, and a pass never sees a draft half moved.

#include "core/account/session_components.h"
#include "core/base/async.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class MailOutbox : public SessionComponent {
public:
    explicit MailOutbox(Session &session);
    ~MailOutbox() override;

    // The account's outbox, made on first use; throws when the slot holds a stand-in.
    static MailOutbox &of(Session &session);

    // Sends the waiting drafts. A rail the caller has just read spares the pass its own request.
    QCoro::Task<> flush(std::optional<Json> rail = std::nullopt);
    // Returns a queued or blocked draft to an ordinary draft; its key goes too unless its last
    // send is uncertain. False when there is no such draft or the session is closed.
    QCoro::Task<bool> moveToDrafts(QString localId);
    // The session's sending: a flush without a rail.
    QCoro::Task<> send() override;

    bool running() const;

private:
    QCoro::Task<> pass(std::optional<Json> rail);
    QCoro::Task<bool> move(QString localId);

    QPointer<Session> _session;
    // Passes and moves, one after another.
    async::WriteChain _turns;
    async::SingleFlight<> _flush;
};

namespace mail_outbox {

inline constexpr SessionComponentKind kComponent{.name = "mail outbox", .sends = true, .close = ClosePhase::None};

QString noSenderMessage();   // "This mailbox no longer permits sending. Move to Drafts to choose a sender."
QString timePassedMessage(); // "The scheduled time passed while offline. Move to Drafts to choose a new time."

} // namespace mail_outbox
