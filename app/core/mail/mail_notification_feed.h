#pragma once
// The desktop's alerts of new mail: a per-account poller of the focused part of the unified mail
// inbox that turns new unseen messages into alert payloads for the notification hub, which
// deduplicates them and raises a toast. The desktop has no push channel, so the hub polls.
//
// The feed keeps in the account's store a cursor, the highest message id it has dealt with, so a
// restart raises no old alerts; the very first poll of an account only records it (a baseline).
// It lives in the account's session (slot MailFeed), which closes it when it closes.

#include "core/account/session_components.h"
#include "core/base/async.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class Session;

namespace mail_notification_feed {

// Under the account key prefix: the decimal text of a message id.
inline constexpr auto kCursorKey = "mail-alert-cursor";
inline constexpr auto kPath = "/api/v1/mail/unified/inbox/messages?bucket=focused";

// The alert payload of one message, for the account whose profile document is `me`.
Json alertPayload(const Json &message, const Json &me);

} // namespace mail_notification_feed

class MailNotificationFeed final : public SessionComponent {
public:
    // Takes an alert payload; the next alert waits for it.
    using Deliver = std::function<QCoro::Task<>(Json payload)>;
    // Whether the caller still wants alerts (the hub: while it is not closed).
    using Active = std::function<bool()>;

    explicit MailNotificationFeed(Session &session);
    ~MailNotificationFeed() override;

    // The account's feed, put in its slot on first use.
    static MailNotificationFeed &of(Session &session);

    // The poll in progress, or a new one; completes at once when the session is closed, the caller
    // is not active or the account has no mail. A failed request fails it with the cursor unchanged.
    QCoro::Task<> poll(Deliver deliver, Active active);
    bool polling() const { return _running.running(); }

    // Waits for a running poll, ignoring its failure.
    QCoro::Task<> close() override;

private:
    QPointer<Session> _session;
    async::SingleFlight<> _running;
};
