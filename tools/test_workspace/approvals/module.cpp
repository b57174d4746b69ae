// The approver's inbox: pending requests, request records and decisions. The program's --large
// (through the environment) adds 10,000 generated requests for demo.

#include "approvals_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> approvals() {
    return {{.name = QStringLiteral("approvals"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 approvals_routes::install(server, workspace, qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE"));
             }}};
}

} // namespace module_folders
