#pragma once
// The desktop's alerts of workspace activity: an alert feed over the unread workspace notifications
// (approval updates and application activity) that raises an alert for each new one that leads
// somewhere. Its cursor is the highest notification id dealt with. It lives in the account's
// session (slot ApprovalFeed).

#include "core/account/alert_feed.h"
#include "core/account/session_components.h"
#include "core/base/json.h"

namespace approval_notification_feed {

// Under the account key prefix: the decimal text of a notification id.
inline constexpr auto kCursorKey = "approval-alert-cursor";
inline constexpr int kPageSize = 50;
// Pages read in one poll at most. A backlog beyond them is passed over: the cursor moves to the
// latest id without raising the alerts in between, which no one could read as toasts anyway.
inline constexpr int kMaxPages = 100;

// The alert payload of one workspace notification, for the account whose profile document is `me`.
Json alertPayload(const Json &notification, const Json &me);

} // namespace approval_notification_feed

class ApprovalNotificationFeed final : public AlertFeed {
public:
    explicit ApprovalNotificationFeed(Session &session);
    ~ApprovalNotificationFeed() override;

    // The account's feed, put in its slot on first use.
    static ApprovalNotificationFeed &of(Session &session);
};

namespace approval_notification_feed {

// Installed by the notification hub.
inline constexpr SessionComponentKind kComponent{.name = "approval feed", .close = ClosePhase::Feeds};

} // namespace approval_notification_feed
