/*
 * Polls the workspace notifications for an alert feed and turns the unread ones that lead
 * somewhere into alert payloads. The base class is given two functions: fetchNotifications reads
 * what came after the cursor, page by page, and returns the new cursor with its candidates;
 * notificationAlert accepts or drops a candidate. An empty result from the fetch means the poll
 * gave nothing to go by, so no new cursor is offered.
 */
#include "core/approvals/approval_notification_feed.h"

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <map>

namespace approval_notification_feed {

Json alertPayload(const Json &notification, const Json &me) {
    Json payload = api::object(notification);
    const JsonValues profile(me);
    // Replaced where the record has these keys, added at the end otherwise.
    payload["type"] = "erp_notification";
    payload["workspace_id"] = profile.value("workspace_id");
    payload["to_user_id"] = JsonValues(profile.obj("user")).number("id");
    return payload;
}

} // namespace approval_notification_feed

namespace {

namespace feed = approval_notification_feed;

QString pagePath(int64_t cursor, std::optional<std::pair<int, int64_t>> pageUntil = std::nullopt) {
    // Cursor 120, page 2 and latest 180 give since=120&page=2&until_id=180; the first page is
    // asked for without the last two.
    QString path = QStringLiteral("/api/v1/notifications?per_page=%1&since=%2").arg(feed::kPageSize).arg(cursor);
    if (pageUntil) path += QStringLiteral("&page=%1&until_id=%2").arg(pageUntil->first).arg(pageUntil->second);
    return path;
}

bool isWholeNumber(const Json &value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

bool hasMore(const Json &reply) {
    return api::flagOf(JsonValues(reply).value("has_more"));
}

// Whether the reply's "notifications" is a list.
bool hasList(const Json &reply) {
    return JsonValues(reply).value("notifications").is_array();
}

void collect(const Json &reply, int64_t cursor, int64_t latest, std::map<int64_t, Json> &collected) {
    // Ids above the cursor and up to latest count: with 10 and 15, ids 10 and 16 are left out and
    // 11 to 15 kept. The map keeps one entry for an id met on two pages and sorts by id.
    for (const Json &notification : api::rows(JsonValues(reply).value("notifications"))) {
        const int64_t id = JsonValues(notification).number("id");
        if (id > cursor && id <= latest) collected[id] = notification;
    }
}

bool leadsSomewhere(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    return target && (target->approval() || target->app().has_value());
}

QCoro::Task<std::optional<AlertFeed::Found>> fetchNotifications(QPointer<Session> session,
                                                                std::optional<int64_t> cursor,
                                                                std::function<bool()> stillActive) {
    Json reply = co_await session->client().request(pagePath(cursor.value_or(0)));
    if (!stillActive() || !hasList(reply)) co_return std::nullopt;
    const Json &latestValue = JsonValues(reply).value("latest_id");
    if (!isWholeNumber(latestValue)) co_return std::nullopt;
    const int64_t latest = api::numberOf(latestValue);

    AlertFeed::Found result{.cursor = latest};
    // Without a stored cursor the feed only takes its starting point; the existing notifications
    // raise no alerts.
    if (!cursor) co_return result;
    std::map<int64_t, Json> collected;
    collect(reply, *cursor, latest, collected);
    for (int page = 2; hasMore(reply); ++page) {
        // Past the last page the backlog is passed over: no alerts, but the cursor moves on, or
        // every later poll would read the same hundred pages again.
        if (page > feed::kMaxPages) co_return result;
        // until_id stays at the first reply's latest for each further page, so this read has a
        // fixed upper end. Notifications arriving meanwhile have ids above the new cursor and wait
        // for the next poll.
        const QString path = pagePath(*cursor, std::pair{page, latest});
        reply = co_await session->client().request(path);
        // A feed that stopped or a malformed page gives up the whole poll, pages already collected
        // included, so the cursor does not pass notifications that were not read.
        if (!stillActive() || !hasList(reply)) co_return std::nullopt;
        collect(reply, *cursor, latest, collected);
    }
    for (auto &[id, notification] : collected) result.candidates.push_back(std::move(notification));
    co_return result;
}

std::optional<Json> notificationAlert(const Json &notification, int64_t, const Json &me) {
    if (api::flagOf(JsonValues(notification).value("read"))) return std::nullopt;
    Json payload = feed::alertPayload(notification, me);
    // The target is parsed from the finished payload, so the check sees the same document that the
    // alert will carry.
    if (!leadsSomewhere(payload)) return std::nullopt;
    return payload;
}

} // namespace

ApprovalNotificationFeed::ApprovalNotificationFeed(Session &session)
    : AlertFeed(session, {.cursorKey = feed::kCursorKey, .fetch = fetchNotifications, .alert = notificationAlert}) {}

ApprovalNotificationFeed::~ApprovalNotificationFeed() = default;

ApprovalNotificationFeed &ApprovalNotificationFeed::of(Session &session) {
    if (auto *feed = session.components().find<ApprovalNotificationFeed>(approval_notification_feed::kComponent)) return *feed;
    return static_cast<ApprovalNotificationFeed &>(
        session.components().install(approval_notification_feed::kComponent, std::make_unique<ApprovalNotificationFeed>(session)));
}
