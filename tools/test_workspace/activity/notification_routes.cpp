/*
 * Answers the notification, chat ping and presence requests from state held in memory. install
 * makes one store of notifications and one of chat pings, and the handlers share them through the
 * pointers they capture. Each handler first asks the workspace for the signed-in user and refuses
 * the request when there is none. A user's list is seeded the first time a handler needs it and is
 * then changed in place, so a notification marked read shows as read in later pages and counts.
 */
#include "notification_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <memory>

namespace {

// Holds only pointers to literals, which lets the tables below be constexpr; seeded adds the id,
// the time and the read flag.
struct Seed {
    const char *title;
    const char *body;
    const char *url; // none when null
};

// What a newcomer finds on the activity page: approvals that lead to the approvals application,
// records of other applications, and announcements that only the detail view shows.
constexpr Seed kSeeds[] = {
    {"Leave request awaiting your approval", "Sam Rivera asked for three days of annual leave from Monday.",
     "/hr/leave/requests/12"},
    {"Expense claim submitted", "Travel to the client workshop: 184.20 in receipts to review.", "/expense-claims/7"},
    {"Task assigned to you", "Prepare the quarterly onboarding checklist.", "/projects/3?task=14"},
    {"Team meeting moved", "The weekly planning meeting now starts at 10:30.", "/calendar/events/5"},
    {"Payslip available", "Your payslip for last month is ready to view.", "/me/payslips"},
    {"Office closed on Friday", "The office is closed for maintenance. Remote work as usual.\n\nThe building reopens "
                                "on Monday at 8:00.",
     "/announcements/9"},
    {"Purchase order approved", "Order for two laptops was approved by Finance.", "/purchase-orders/21"},
    {"Welcome to the workspace", "Set up your profile so colleagues can find you.", nullptr},
};

// demo's second newest (unread) is about a draft of theirs, which opens in its request form.
constexpr Seed kDemoBonusDraft = {"Bonus request still a draft",
                                  "BN-0042 for the Harbour launch team is saved but not submitted. Finish its payment "
                                  "schedule and submit it.",
                                  "/me/bonus-requests/42"};
// A position in the newest-first list, not an id. Only this one place is replaced: index 9 falls
// on kSeeds[1] again and shows the expense claim.
constexpr int kDemoBonusDraftAt = 1;

// More than the default page of 25, so demo's list has a second page, with 7 items. By seededRead,
// 8 of the 32 start unread: indexes 0, 1, 3, 4, 6, 7, 9 and 10.
constexpr int kDemoCount = 32;
// Fits on one default page; indexes 2 and 5 start read, which leaves 4 unread.
constexpr int kOtherCount = 6;
// Every few seeded notifications have been read already.
bool seededRead(int index) { return index % 3 == 2 || index >= 12; }

Json seeded(int count, int firstId, bool demo) {
    // Taken once so that the times stay evenly spaced: the newest item is 10 minutes old and each
    // following one 5 hours older, so index 2 is 10 hours and 10 minutes old.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Json list = Json::array();
    // Newest first: the highest id is the most recent.
    for (int index = 0; index < count; ++index) {
        const Seed &seed = demo && index == kDemoBonusDraftAt ? kDemoBonusDraft : kSeeds[index % std::size(kSeeds)];
        // Ids fall as the index rises. For demo, with firstId 1000 and 32 items, index 0 gets 1031
        // and index 31 gets 1000. The cursor in page relies on this order.
        Json item = {
            {"id", firstId + count - 1 - index},
            {"title", seed.title},
            {"body", seed.body},
            {"url", seed.url ? Json(seed.url) : Json(nullptr)},
            {"created_at", now.addSecs(-int64_t(index) * 5 * 3600 - 600).toString(Qt::ISODate).toStdString()},
            {"read", seededRead(index)},
        };
        list.push_back(std::move(item));
    }
    return list;
}

// Every user's notifications, newest first.
struct Notifications {
    std::map<int64_t, Json> byUser;

    // Seeds the list on first use and returns a reference into the map, which stays valid when
    // other users are added. Ids start at the user id times 1000, so user 2 has 2000 to 2005 and
    // no two users share an id while a list has at most 1000 items.
    Json &of(int64_t userId) {
        auto found = byUser.find(userId);
        if (found == byUser.end()) {
            const int count = userId == 1 ? kDemoCount : kOtherCount;
            found = byUser.emplace(userId, seeded(count, int(userId) * 1000, userId == 1)).first;
        }
        return found->second;
    }
};

// Needs a boolean "read" in every item, which seeded writes.
int64_t unreadOf(const Json &list) {
    return std::count_if(list.begin(), list.end(), [](const Json &item) { return !item["read"].get<bool>(); });
}

// The id lies at me.user.id in the record that userOf gives.
int64_t userIdOf(const Json &user) { return JsonValues(JsonValues(user["me"]).value("user")).number("id"); }

// Also the answer for another user's notification, since the handlers search only the caller's own
// list.
FakeReply notFound() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This notification no longer exists."}}, 404);
}

// The id in a path "/api/v1/notifications/<id>[/read]", or 0.
int64_t pathId(const QString &path) {
    // Anchored, so the whole path must fit: ".../notifications/1031/read" gives 1031, while a word
    // in place of the number gives 0, which is below every seeded id.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("/api/v1/notifications/([0-9]+)(?:/read)?")));
    const auto match = pattern.match(path);
    return match.hasMatch() ? api::parseInteger(match.captured(1).toStdString()) : 0;
}

// Filters the list first, then cuts one page out of what is left. For demo the first default page
// holds ids 1031 to 1007 and gives the cursor "1007"; the next request with it keeps 1006 to 1000
// and reports no more.
FakeReply page(Json &all, const FakeRequest &request) {
    const QString perPageText = request.queryItem(QStringLiteral("per_page"));
    // Absent means 25; other values are forced into 1 to 100, so 500 gives 100 and 0 gives 1. The
    // lower bound keeps a page from being empty while more items remain.
    const int64_t perPage =
        perPageText.isEmpty() ? 25 : std::clamp<int64_t>(api::parseInteger(perPageText.toStdString()), 1, 100);
    const bool onlyUnread = request.queryItem(QStringLiteral("unread_only")) == QLatin1String("1");
    const QString cursorText = request.queryItem(QStringLiteral("cursor"));
    const int64_t cursor = api::parseInteger(cursorText.toStdString());
    const int64_t pageNumber = std::max<int64_t>(1, api::parseInteger(request.queryItem(QStringLiteral("page")).toStdString()));

    Json matching = Json::array();
    for (const Json &item : all) {
        if (onlyUnread && item["read"].get<bool>()) continue;
        // The cursor is the last id already shown, so that item is left out as well. Cutting by id
        // and not by position means that items marked read between two requests do not shift what
        // follows.
        if (!cursorText.isEmpty() && item["id"].get<int64_t>() >= cursor) continue;
        matching.push_back(item);
    }
    // A cursor wins over a page number: the filter above has already dropped the earlier items,
    // and skipping again would lose some.
    const int64_t skip = cursorText.isEmpty() ? (pageNumber - 1) * perPage : 0;
    Json shown = Json::array();
    for (int64_t index = skip; index < int64_t(matching.size()) && index < skip + perPage; ++index) {
        shown.push_back(matching[size_t(index)]);
    }
    const bool hasMore = skip + perPage < int64_t(matching.size());
    // The unread count covers the whole list, not just this page or filter.
    Json reply = {{"notifications", shown}, {"unread", unreadOf(all)}, {"has_more", hasMore}, {"next_cursor", nullptr}};
    if (hasMore && !shown.empty()) reply["next_cursor"] = std::to_string(shown.back()["id"].get<int64_t>());
    return FakeReply::json(reply);
}

// The chat items each user's ping hands out: now and then a message from the other seeded user,
// so that a client watching the workspace raises a toast. They come with the pings themselves (the
// third ping of a user, then every tenth), not with the clock, so what a test sees never depends
// on how fast it runs.
struct ChatPings {
    // Items are only ever added, so a client that asks again with an older "since" gets the same
    // messages again.
    struct OfUser {
        int pings = 0;
        Json items = Json::array();
    };
    std::map<int64_t, OfUser> byUser;

    // Counts the ping, adds a message when one is due, and returns the messages newer than since.
    Json reply(int64_t userId, int64_t since) {
        OfUser &user = byUser[userId];
        ++user.pings;
        // True for pings 3, 13, 23 and so on.
        if (user.pings == notification_routes::kFirstMessagePing ||
            (user.pings > notification_routes::kFirstMessagePing &&
             (user.pings - notification_routes::kFirstMessagePing) % notification_routes::kMessageEveryPings == 0)) {
            // Built from the number of items so far, so each user's ids run 50001, 50002 and
            // upwards without gaps.
            const int64_t id = 50000 + int64_t(user.items.size()) + 1;
            // User 2 hears from Demo User, everyone else from Sam Rivera.
            const bool fromSam = userId != 2;
            user.items.push_back({{"conversation_id", fromSam ? 102 : 201},
                                  {"message_id", id},
                                  {"title", fromSam ? "Sam Rivera" : "Demo User"},
                                  {"body", fromSam ? "Are you free for a quick call?" : "The Q3 plan is ready for review."}});
        }
        Json items = Json::array();
        // Starting at since keeps the returned mark from going backwards: with nothing newer the
        // client gets its own value back.
        int64_t latest = since;
        for (const Json &item : user.items) {
            const int64_t id = item["message_id"].get<int64_t>();
            latest = std::max(latest, id);
            if (id > since) items.push_back(item);
        }
        return {{"items", items}, {"latest_id", latest}};
    }
};

} // namespace

namespace notification_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    auto state = std::make_shared<Notifications>();
    const TestWorkspace *owner = &workspace;
    auto pings = std::make_shared<ChatPings>();

    server.route("GET", QStringLiteral("/api/v1/chat/ping"), [pings, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // A missing or unreadable "since" becomes 0, which returns every message handed out so
        // far.
        return FakeReply::json(pings->reply(userIdOf(user), request.queryItem(QStringLiteral("since")).toLongLong()));
    });
    // Only checks the sign-in; no presence is stored.
    server.route("POST", QStringLiteral("/api/v1/chat/presence/heartbeat"), [owner](const FakeRequest &request) {
        if (owner->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"ok", true}});
    });

    server.route("GET", QStringLiteral("/api/v1/notifications"), [state, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        return page(state->of(userIdOf(user)), request);
    });
    server.route("GET", QStringLiteral("/api/v1/notifications/*"), [state, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t id = pathId(request.path);
        for (const Json &item : state->of(userIdOf(user))) {
            if (item["id"] == id) return FakeReply::json({{"notification", item}});
        }
        return notFound();
    });
    // This path could also fit the pattern of the route above, where pathId would give 0 and the
    // answer would be a 404, so the server has to pick this route for it.
    server.route("GET", QStringLiteral("/api/v1/notifications/unread-count"), [state, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"unread", unreadOf(state->of(userIdOf(user)))}});
    });
    server.route("POST", QStringLiteral("/api/v1/notifications/*/read"), [state, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // Must be a reference: on a copy the read mark would be lost after the reply.
        Json &all = state->of(userIdOf(user));
        const int64_t id = pathId(request.path);
        for (Json &item : all) {
            if (item["id"] != id) continue;
            item["read"] = true;
            // Sends the new count along, so demo's first read turns 8 into 7. Marking the same
            // item again changes nothing.
            return FakeReply::json({{"unread", unreadOf(all)}});
        }
        return notFound();
    });
    server.route("POST", QStringLiteral("/api/v1/notifications/read-all"), [state, owner](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        Json &all = state->of(userIdOf(user));
        for (Json &item : all) item["read"] = true;
        return FakeReply::json({{"unread", 0}});
    });
}

} // namespace notification_routes
