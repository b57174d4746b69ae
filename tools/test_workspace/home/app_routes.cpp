#include "app_routes.h"

#include "test_workspace.h"

namespace {

// Unread mail in each seeded user's focused inbox.
int focusedUnread(const std::string &username) { return username == "sam" ? 4 : 0; }

} // namespace

void installAppRoutes(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    const TestWorkspace *routes = &workspace;
    server.route("GET", "/api/v1/mail/rail", [routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int unread = focusedUnread(user["username"].get<std::string>());
        return FakeReply::json({{"mailboxes", Json::array()},
                                {"unified", {{"roles", Json::array()}, {"unread", Json::object()}, {"focused_unread", unread}}}});
    });
}
