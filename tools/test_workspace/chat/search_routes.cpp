#include "search_routes.h"

#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QStringList>

namespace search_routes {

namespace {

Json author(int64_t id, const char *name) { return Json{{"id", id}, {"name", name}, {"avatar_url", nullptr}}; }

Json hit(int64_t id, int64_t conversation, const char *title, Json from, const char *body, const char *at,
         Json parent = nullptr) {
    return Json{{"id", id},           {"conversation_id", conversation}, {"parent_message_id", parent},
                {"body", body},       {"created_at", at},                {"conversation_title", title},
                {"author", std::move(from)}};
}

QString lowered(const Json &value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()).toLower() : QString(); }

int64_t userIdOf(const Json &user) { return user["me"]["user"]["id"].get<int64_t>(); }

} // namespace

Json seededMessages(int64_t userId) {
    if (userId != 1 && userId != 2) return Json::array();
    const Json sam = author(2, "Sam Rivera");
    const Json demo = author(1, "Demo User");
    const Json alex = author(3, "Alex Chen");
    const Json lina = author(4, "Lina Park");
    Json messages = Json::array({
        hit(9001, 103, "Product team", alex, "The release notes are in the shared folder; please review the release plan.",
            "2025-03-04T11:42:00Z"),
        hit(9002, 103, "Product team", demo, "Release candidate build is green on every platform.", "2025-03-04T10:05:00Z"),
        hit(9003, 103, "Product team", lina, "Mockups for the release banner: <b>v2</b> and **v3**", "2025-03-03T15:30:00Z",
            9001),
        hit(9004, 106, "Support rota", sam, "Swapped Thursday with Alex, so the rota for the release week is settled.",
            "2025-02-27T10:00:00Z"),
    });
    if (userId == 1) {
        messages.push_back(hit(9005, 102, "Sam Rivera", sam, "Can you review the Q3 plan before Friday?", "2025-03-04T09:15:00Z"));
        messages.push_back(hit(9006, 104, "Design crit", lina, "New mockups are up for the weekly review.", "2025-03-02T16:05:00Z"));
    }
    return messages;
}

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    server.route("GET", "/api/v1/chat/search", [&workspace](const FakeRequest &request) {
        const Json user = workspace.userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const QString query = request.queryItem(QStringLiteral("q")).trimmed().toLower();
        const QString scope = request.queryItem(QStringLiteral("conversation_id"));
        Json results = Json::array();
        for (const Json &message : seededMessages(userIdOf(user))) {
            if (!scope.isEmpty() && QString::number(message["conversation_id"].get<int64_t>()) != scope) continue;
            if (!query.isEmpty() && lowered(message["body"]).contains(query)) results.push_back(message);
        }
        return FakeReply::json({{"results", results}});
    });
}

} // namespace search_routes
