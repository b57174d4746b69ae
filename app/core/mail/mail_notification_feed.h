#pragma once
// The desktop's alerts of new mail: an alert feed over the focused part of the unified mail inbox
// that raises an alert for each new unseen message. Its cursor is the highest message id dealt
// with; an account without mail is not polled. It lives in the account's session (slot MailFeed).

#include "core/account/alert_feed.h"
#include "core/account/session_components.h"
#include "core/base/json.h"

class Session;

namespace mail_notification_feed {

// Under the account key prefix: the decimal text of a message id.
inline constexpr auto kCursorKey = "mail-alert-cursor";
inline constexpr auto kPath = "/api/v1/mail/unified/inbox/messages?bucket=focused";

// The alert payload of one message, for the account whose profile document is `me`.
Json alertPayload(const Json &message, const Json &me);

} // namespace mail_notification_feed

class MailNotificationFeed final : public AlertFeed {
public:
    explicit MailNotificationFeed(Session &session);
    ~MailNotificationFeed() override;

    // The account's feed, put in its slot on first use.
    static MailNotificationFeed &of(Session &session);
};

namespace mail_notification_feed {

// Installed by the notification hub.
inline constexpr SessionComponentKind kComponent{.name = "mail feed", .close = ClosePhase::Feeds};

} // namespace mail_notification_feed
