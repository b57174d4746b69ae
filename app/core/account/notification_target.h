#pragma once
// Where a notification leads. Every notification the client receives (a clicked desktop toast, an
// approval alert, a chat item, a phone push, an activity entry) arrives as a flat JSON map of
// payload keys; NotificationTarget turns it into one immutable value naming the signed-in account
// it belongs to (workspace id and user id) and its destination: a chat message or thread, a call, a
// calendar reminder, the approver's inbox or one approval request, or a record of a workspace
// application. The helpers beside it map workspace web links to approval routes and applications,
// build the web address of a notification's link and the deduplication keys of alerts.
//
// Pure computation: no I/O, no state, and no failure other than the absence of a result.

#include "core/base/json.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

class NotificationTarget {
public:
    // The target of a payload, or none when the payload names no account or leads nowhere.
    static std::optional<NotificationTarget> parse(const Json &payload);

    const QString &workspaceId() const { return _workspaceId; }
    int64_t toUserId() const { return _toUserId; }
    // 0 when none.
    int64_t conversationId() const { return _conversationId; }
    const std::optional<int64_t> &messageId() const { return _messageId; }
    const std::optional<int64_t> &parentMessageId() const { return _parentMessageId; }
    const std::optional<int64_t> &callId() const { return _callId; }
    // The calendar event of a reminder.
    const std::optional<int64_t> &eventId() const { return _eventId; }
    // The approval request, kept only together with an approval type.
    const std::optional<int64_t> &id() const { return _id; }
    const std::optional<int64_t> &notificationId() const { return _notificationId; }
    // The record inside the destination application.
    const std::optional<int64_t> &recordId() const { return _recordId; }
    // The destination application's id.
    const std::optional<QString> &app() const { return _app; }
    // A discussion board's slug.
    const std::optional<QString> &board() const { return _board; }
    // The payload's link, kept for "erp_notification" and "activity" payloads (empty when it had none).
    const std::optional<QString> &url() const { return _url; }
    // Leads to the approver's inbox (no approval type) or to one approval request.
    bool approval() const { return _approval; }
    const std::optional<QString> &approvalType() const { return _approvalType; }
    // The start of one occurrence of a recurring event, as the payload gave it.
    const std::optional<QString> &occurrenceStart() const { return _occurrenceStart; }

    // The target as a fresh payload map (what a toast carries); parsing it gives the same kind,
    // account and destination back.
    Json data() const;
    // The notification hub's deduplication key.
    QString key() const;
    // workspace id, user id and call id (0 when none), joined by ":".
    QString callKey() const;

    // The one saved account record (maps with "id", "base" and "me") the target belongs to; none
    // when no record or more than one matches.
    std::optional<Json> account(const Json &records) const;

private:
    NotificationTarget() = default;

    QString _workspaceId;
    int64_t _toUserId = 0;
    int64_t _conversationId = 0;
    std::optional<int64_t> _messageId;
    std::optional<int64_t> _parentMessageId;
    std::optional<int64_t> _callId;
    std::optional<int64_t> _eventId;
    std::optional<int64_t> _id;
    std::optional<int64_t> _notificationId;
    std::optional<int64_t> _recordId;
    std::optional<QString> _app;
    std::optional<QString> _board;
    std::optional<QString> _url;
    bool _approval = false;
    std::optional<QString> _approvalType;
    std::optional<QString> _occurrenceStart;
};

namespace notification_target {

// The approver's inbox (neither set) or one kind of request, possibly one request.
struct ApprovalRoute {
    std::optional<int64_t> id;
    std::optional<QString> type;
};

struct RequesterDestination {
    QString app;
    int64_t recordId = 0;
};

struct ActivityDestination {
    QString app;
    std::optional<QString> board;
    std::optional<int64_t> recordId;
};

// The approval route a workspace web link leads to, or none.
std::optional<ApprovalRoute> approvalRoute(const QString &link);

// One of the employee request areas ("increments", "bonuses", "manpower", "info-changes") with
// the request's record id, or none.
std::optional<RequesterDestination> requesterDestination(const Json &payload);

// The application (and board, record) of an application payload, or none.
std::optional<ActivityDestination> activityDestination(const Json &payload);

// The address of a notification's link on the workspace's web site. The link's own host and port
// are never used, so the result always stays on the workspace's host; none for anything but an
// http(s) address and an absolute path without user information.
std::optional<QUrl> activityWebUri(const QString &webAddress, const QString &link);

// Deduplication keys of activity and approval alerts; none when the payload is not one.
std::optional<QString> activityAlertEventKey(const Json &payload);
std::optional<QString> approvalAlertEventKey(const Json &payload);

} // namespace notification_target
