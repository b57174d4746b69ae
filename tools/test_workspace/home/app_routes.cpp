#include "app_routes.h"

#include "test_workspace.h"

namespace {

// Requests waiting for each seeded user's decision.
Json pendingApprovals(const std::string &username) {
    if (username != "sam") return Json::array();
    return Json::array({
        {{"id", 301}, {"type", "leave"}, {"title", "Annual leave, 3 days"}, {"requester", "Demo User"}},
        {{"id", 302}, {"type", "expense_claim"}, {"title", "Taxi to the client"}, {"requester", "Demo User"}},
    });
}

// Unread mail in each seeded user's focused inbox.
int focusedUnread(const std::string &username) { return username == "sam" ? 4 : 0; }

} // namespace

void installAppRoutes(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    const TestWorkspace *routes = &workspace;
    server.route("GET", "/api/v1/approvals", [routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"items", pendingApprovals(user["username"].get<std::string>())}});
    });
    server.route("GET", "/api/v1/mail/rail", [routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int unread = focusedUnread(user["username"].get<std::string>());
        return FakeReply::json({{"mailboxes", Json::array()},
                                {"unified", {{"roles", Json::array()}, {"unread", Json::object()}, {"focused_unread", unread}}}});
    });
}
