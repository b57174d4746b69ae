#pragma once
// The desktop's alerts of workspace activity: a per-account poller of the unread workspace
// notifications (approval updates and application activity) that turns new ones into alert
// payloads for the notification hub, which deduplicates them and raises a toast.
//
// The feed keeps in the account's store a cursor, the highest notification id it has dealt with,
// so a restart raises no old alerts; the very first poll of an account only records it (a
// baseline). It lives in the account's session (slot ApprovalFeed), which closes it when it closes.

#include "core/account/session_components.h"
#include "core/base/async.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class Session;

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

class ApprovalNotificationFeed final : public SessionComponent {
public:
    // Takes an alert payload; the next alert waits for it.
    using Deliver = std::function<QCoro::Task<>(Json payload)>;
    // Whether the caller still wants alerts (the hub: while it is not closed).
    using Active = std::function<bool()>;

    explicit ApprovalNotificationFeed(Session &session);
    ~ApprovalNotificationFeed() override;

    // The account's feed, put in its slot on first use.
    static ApprovalNotificationFeed &of(Session &session);

    // The poll in progress, or a new one; completes at once when the session is closed or the
    // caller is not active. A failed request fails it with the cursor unchanged.
    QCoro::Task<> poll(Deliver deliver, Active active);
    bool polling() const { return _running.running(); }

    // Waits for a running poll, ignoring its failure.
    QCoro::Task<> close() override;

private:
    QPointer<Session> _session;
    async::SingleFlight<> _running;
};
