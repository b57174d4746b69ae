/*
 * Keeps one conversation list per user in memory and serves it with the total of unread messages.
 * A list is built from the seed data the first time it is needed, and the action routes then
 * change its rows in place. The install function also hands out lookups into the same live lists,
 * so a change made through them shows in the next reply. When a message arrives, followMessage
 * refreshes the preview and time of its row in a given list and moves that row to the top.
 */
#include "chat_routes.h"

#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>

namespace chat_routes {

namespace {

Json member(const char *initials, double hue) { return Json{{"avatar_initials", initials}, {"avatar_hue", hue}}; }

// The base row that group and selfNote build on, with the counters at zero and the flags off. A
// null preview or time is kept as null.
Json direct(int64_t id, const char *title, int64_t peer, Json preview, Json at) {
    return Json{{"id", id},           {"type", "direct"},       {"title", title},         {"topic", nullptr},
                {"avatar_url", nullptr}, {"member_avatars", Json::array()}, {"is_self_note", false},
                {"peer_id", peer},    {"preview", preview},     {"last_message_at", at},  {"unread", 0},
                {"mentions", 0},      {"marked_unread", false}, {"favorite", false},      {"muted", false}};
}

// A channel has no single peer, so the placeholder 0 passed to direct is removed again with its
// key.
Json group(int64_t id, const char *title, const char *topic, Json members, Json preview, Json at) {
    Json row = direct(id, title, 0, preview, at);
    row["type"] = "channel";
    row["topic"] = topic;
    row["member_avatars"] = std::move(members);
    row.erase("peer_id");
    return row;
}

// Stays of type "direct" with peer_id 0; the flag is what sets it apart.
Json selfNote(int64_t id, Json preview, Json at) {
    Json row = direct(id, "Notes to self", 0, preview, at);
    row["is_self_note"] = true;
    return row;
}

// Takes the row by value and returns the changed copy, so calls can be nested around direct and
// group. A key the row lacks is added.
Json with(Json row, std::initializer_list<std::pair<const char *, Json>> changes) {
    for (const auto &[key, value] : changes) row[key] = value;
    return row;
}

Json without(Json row, const char *key) {
    row.erase(key);
    return row;
}

// Every user's list, by user id; the actions change it in place.
struct ChatState {
    std::map<int64_t, Json> conversations;

    // Seeds on first use, so changes made later are not overwritten. The reference stays valid
    // while lists for other users are added, because a std::map does not move its entries.
    Json &listOf(int64_t userId) {
        auto found = conversations.find(userId);
        if (found == conversations.end()) found = conversations.emplace(userId, seededConversations(userId)).first;
        return found->second;
    }
};

// The total is summed afresh for each reply and includes muted conversations. A row that is just
// marked unread adds nothing: user 1's seed gives 2 + 5 + 12 = 19.
Json listReply(const Json &conversations) {
    int64_t unread = 0;
    for (const Json &conversation : conversations) unread += conversation.value("unread", int64_t(0));
    return Json{{"conversations", conversations}, {"unread_total", unread}};
}

FakeReply notFound() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This conversation is no longer available."}}, 404);
}

// "/api/v1/chat/conversations/<id>/<action>" → the id, or 0 when it is not a number.
int64_t conversationIdOf(const QString &path) {
    // Counts from the end of the path, so in "/api/v1/chat/conversations/103/mute" the id is the
    // part before the last, 103.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2) return 0;
    bool ok = false;
    const qint64 id = parts.at(parts.size() - 2).toLongLong(&ok);
    return ok ? id : 0;
}

// Works on one user's list, so leaving or muting does not touch the same conversation in other
// lists. Favorite and mute toggle, while unread and read set fixed values and can be repeated
// without further effect.
FakeReply act(Json &conversations, int64_t id, const QString &action) {
    for (auto it = conversations.begin(); it != conversations.end(); ++it) {
        Json &row = *it;
        if (row.value("id", int64_t(0)) != id) continue;
        if (action == QLatin1String("leave")) {
            // Returns at once, because the erase invalidates both the iterator and row. Later
            // actions on this id then get the 404.
            conversations.erase(it);
            return FakeReply::empty(204);
        }
        if (action == QLatin1String("favorite")) row["favorite"] = !row.value("favorite", false);
        if (action == QLatin1String("mute")) row["muted"] = !row.value("muted", false);
        if (action == QLatin1String("unread")) row["marked_unread"] = true;
        if (action == QLatin1String("read")) {
            row["unread"] = 0;
            row["mentions"] = 0;
            row["marked_unread"] = false;
        }
        return FakeReply::json({{"conversation", row}});
    }
    return notFound();
}

} // namespace

// Changes nothing when the list is not an array or has no row for the conversation. The unread and
// mention counters are left as they are.
void followMessage(Json &list, const Json &message, int64_t userId) {
    if (!list.is_array()) return;
    const int64_t id = message.value("conversation_id", int64_t(0));
    const auto row = std::find_if(list.begin(), list.end(), [id](const Json &r) { return r.value("id", int64_t(0)) == id; });
    if (row == list.end()) return;
    const JsonValues values(message);
    // Line breaks and runs of spaces collapse to single spaces to give a one-line preview. A
    // message with no text shows the name of its first attachment, if it has one.
    QString text = values.text("body").simplified();
    if (text.isEmpty()) {
        const Json attachments = values.list("attachments");
        if (!attachments.empty()) text = JsonValues(attachments.front()).text("original_name");
    }
    // Channel previews say who wrote: a message by "Alex Chen" reads "Alex: ..." for others and
    // "You: ..." in Alex's own list. Direct conversations show the bare text.
    if (JsonValues(*row).text("type") == QLatin1String("channel")) {
        const Json authorRecord = values.obj("author");
        const JsonValues author(authorRecord);
        const QString who = author.number("id") == userId ? QStringLiteral("You")
                                                          : author.text("name").section(QLatin1Char(' '), 0, 0);
        text = who + QStringLiteral(": ") + text;
    }
    // Copied before the erase, which invalidates row; inserting the copy at the front makes it the
    // newest entry.
    Json moved = *row;
    moved["preview"] = text.toStdString();
    moved["last_message_at"] = values.value("created_at");
    list.erase(row);
    list.insert(list.begin(), std::move(moved));
}

// Conversations 103 and 106 appear for both users, each from their own side: the member pictures
// leave out the reader, and Sam's message in 106 starts with "You:" for user 2. The rows are not
// sorted by time. Other users get an empty array, which the list functions accept.
Json seededConversations(int64_t userId) {
    if (userId == 1) {
        return Json::array({
            selfNote(101, "Draft agenda for Monday", "2025-03-03T08:10:00Z"),
            with(direct(102, "Sam Rivera", 2, "Can you review the Q3 plan before Friday?", "2025-03-04T09:15:00Z"),
                 {{"unread", 2}, {"favorite", true}}),
            with(group(103, "Product team", "Roadmap and releases",
                       Json::array({member("SR", 210), member("AC", 30), member("LP", 120)}),
                       "Alex: release notes are in the shared folder", "2025-03-04T11:42:00Z"),
                 {{"unread", 5}, {"mentions", 1}}),
            with(group(104, "Design crit", "Weekly design review", Json::array({member("LP", 120), member("DU", 0)}),
                      "Lina: new mockups are up", "2025-03-02T16:05:00Z"),
                 {{"muted", true}}),
            with(direct(105, "Alex Chen", 3, "Thanks, that works for me", "2025-03-01T13:30:00Z"),
                 {{"marked_unread", true}}),
            with(group(106, "Support rota", "Who is on call this week",
                       Json::array({member("AC", 30), member("SR", 210)}), "Sam: swapped Thursday with Alex",
                       "2025-02-27T10:00:00Z"),
                 {{"unread", 12}}),
            // Nothing said yet: no time, and the topic stands in for the preview.
            without(with(direct(107, "Lina Park", 4, nullptr, nullptr), {{"topic", "Say hello to Lina"}}),
                    "last_message_at"),
        });
    }
    if (userId == 2) {
        return Json::array({
            with(direct(201, "Demo User", 1, "Sure, I will have a look", "2025-03-04T09:20:00Z"), {{"unread", 1}}),
            with(group(103, "Product team", "Roadmap and releases",
                       Json::array({member("DU", 0), member("AC", 30), member("LP", 120)}),
                       "Alex: release notes are in the shared folder", "2025-03-04T11:42:00Z"),
                 {{"unread", 3}}),
            with(group(106, "Support rota", "Who is on call this week",
                       Json::array({member("AC", 30), member("DU", 0)}), "You: swapped Thursday with Alex",
                       "2025-02-27T10:00:00Z"),
                 {{"favorite", true}}),
        });
    }
    return Json::array();
}

// The handlers keep a reference to the workspace, so it must outlive the server's routes. The list
// state is shared by the routes and both lookups and lives as long as one of them does. Passing
// null for lists skips that lookup.
RowLookup install(FakeWorkspaceServer &server, const TestWorkspace &workspace, ListLookup *lists) {
    auto state = std::make_shared<ChatState>();
    if (lists) *lists = [state](int64_t userId) -> Json & { return state->listOf(userId); };
    server.route("GET", "/api/v1/chat/conversations", [&workspace, state](const FakeRequest &request) {
        const Json user = workspace.userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json(listReply(state->listOf(user["me"]["user"]["id"].get<int64_t>())));
    });
    for (const char *action : {"favorite", "mute", "read", "unread", "leave"}) {
        // Each handler captures its own copy of the name, which act uses to choose the change.
        const QString name = QString::fromLatin1(action);
        server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/") + name,
                     [&workspace, state, name](const FakeRequest &request) {
                         const Json user = workspace.userOf(request);
                         if (user.is_null()) return TestWorkspace::unauthenticated();
                         const int64_t id = conversationIdOf(request.path);
                         if (id < 1) return notFound();
                         return act(state->listOf(user["me"]["user"]["id"].get<int64_t>()), id, name);
                     });
    }
    // The pointer goes straight into the live list, so it is good just until a row is added,
    // removed or moved. It is null when the user has no such conversation.
    return [state](int64_t userId, int64_t conversationId) -> Json * {
        for (Json &row : state->listOf(userId)) {
            if (row.value("id", int64_t(0)) == conversationId) return &row;
        }
        return nullptr;
    };
}

} // namespace chat_routes
