// What the main window reads beside the user's own record: the rail's badges.

#include "app_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> home() {
    return {{.name = QStringLiteral("home"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 installAppRoutes(server, workspace);
             }}};
}

} // namespace module_folders
