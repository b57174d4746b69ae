#include "app_routes.h"

#include "test_workspace.h"

void installAppRoutes(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    const TestWorkspace *routes = &workspace;
    // Nothing unread: the seeded users with mail get their rail from the mail module.
    server.route("GET", "/api/v1/mail/rail", [routes](const FakeRequest &request) {
        if (routes->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"mailboxes", Json::array()},
                                {"unified", {{"roles", Json::array()}, {"unread", Json::object()}, {"focused_unread", 0}}}});
    });
}
