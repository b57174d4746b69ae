// The employee's own requests: salary increments, bonuses, manpower and profile changes, with
// their lists, forms and every write. Follows the approvals, whose records give the status and
// ladder of the requests decided there. The program's --large (through the environment) adds
// 10,000 increments for demo.

#include "request_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> requests() {
    return {{.name = QStringLiteral("requests"),
             .after = {QStringLiteral("approvals")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 request_routes::install(server, workspace, qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE"));
             },
             .grants = {{.username = QStringLiteral("demo"),
                         .gates = {QStringLiteral("view-increment-requests-self"), QStringLiteral("view-bonus-requests-self"),
                                   QStringLiteral("view-manpower-requests-self"),
                                   QStringLiteral("view-info-change-requests-self")}}},
             .faults = {QStringLiteral("requests-drop-reply: the next request write is done but its reply is dropped")}}};
}

} // namespace module_folders
