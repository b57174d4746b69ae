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

using Deliver = ApprovalNotificationFeed::Deliver;
using Active = ApprovalNotificationFeed::Active;
namespace feed = approval_notification_feed;

QString pagePath(int64_t cursor, std::optional<std::pair<int, int64_t>> pageUntil = std::nullopt) {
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
    for (const Json &notification : api::rows(JsonValues(reply).value("notifications"))) {
        const int64_t id = JsonValues(notification).number("id");
        if (id > cursor && id <= latest) collected[id] = notification;
    }
}

bool leadsSomewhere(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    return target && (target->approval() || target->app().has_value());
}

QCoro::Task<> pollOnce(QPointer<Session> session, Deliver deliver, Active active) {
    const auto stillActive = [&session, &active] { return session && !session->isClosed() && active(); };
    const std::shared_ptr<Store> store = session->sharedStore();
    const QString key = session->keyPrefix() + QLatin1String(feed::kCursorKey);
    auto reading = store->read(key);
    const std::optional<QString> stored = co_await std::move(reading);
    const std::optional<int64_t> cursor =
        stored ? api::tryParseInteger(stored->toStdString()) : std::optional<int64_t>();
    if (!session || session->isClosed()) co_return;

    auto requesting = session->client().request(pagePath(cursor.value_or(0)));
    Json reply = co_await std::move(requesting);
    if (!stillActive() || !hasList(reply)) co_return;
    const Json &latestValue = JsonValues(reply).value("latest_id");
    if (!isWholeNumber(latestValue)) co_return;
    const int64_t latest = api::numberOf(latestValue);

    if (cursor) {
        std::map<int64_t, Json> collected;
        collect(reply, *cursor, latest, collected);
        bool overflow = false;
        for (int page = 2; hasMore(reply); ++page) {
            if (page > feed::kMaxPages) {
                overflow = true;
                break;
            }
            auto paging = session->client().request(pagePath(*cursor, std::pair{page, latest}));
            reply = co_await std::move(paging);
            if (!stillActive() || !hasList(reply)) co_return;
            collect(reply, *cursor, latest, collected);
        }
        // Past the last page the backlog is passed over: no alerts, but the cursor moves on, or
        // every later poll would read the same hundred pages again.
        if (!overflow) {
            for (const auto &[id, notification] : collected) {
                if (!stillActive()) co_return;
                if (api::flagOf(JsonValues(notification).value("read"))) continue;
                Json payload = feed::alertPayload(notification, session->me());
                if (!leadsSomewhere(payload)) continue;
                auto delivering = deliver(std::move(payload));
                co_await std::move(delivering);
            }
        }
        if (!stillActive()) co_return;
    }
    auto writing = store->write(key, QString::number(latest));
    co_await std::move(writing);
}

} // namespace

ApprovalNotificationFeed::ApprovalNotificationFeed(Session &session)
    : _session(&session) {
}

ApprovalNotificationFeed::~ApprovalNotificationFeed() = default;

ApprovalNotificationFeed &ApprovalNotificationFeed::of(Session &session) {
    if (auto *feed = session.components().find<ApprovalNotificationFeed>(SessionSlot::ApprovalFeed)) return *feed;
    return static_cast<ApprovalNotificationFeed &>(
        session.components().install(SessionSlot::ApprovalFeed, std::make_unique<ApprovalNotificationFeed>(session)));
}

QCoro::Task<> ApprovalNotificationFeed::poll(Deliver deliver, Active active) {
    const QPointer<Session> session = _session;
    if (!session || session->isClosed() || !active()) return []() -> QCoro::Task<> { co_return; }();
    return _running.run([session, deliver = std::move(deliver), active = std::move(active)] {
        return pollOnce(session, deliver, active);
    });
}

QCoro::Task<> ApprovalNotificationFeed::close() {
    if (!_running.running()) co_return;
    try {
        auto running = _running.run({});
        co_await std::move(running);
    } catch (...) {
        // The poll's failure belonged to its caller.
    }
}
