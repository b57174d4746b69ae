// The workspace notifications, the chat ping that brings the toasts, and the presence heartbeat.

#include "notification_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> activity() {
    return {{.name = QStringLiteral("activity"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 notification_routes::install(server, workspace);
             }}};
}

} // namespace module_folders
