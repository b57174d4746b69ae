// The approver's inbox: pending requests, request records and decisions, the increments'
// discussions and the claim's receipts. The program's --large (through the environment) adds
// 10,000 generated requests for demo.

#include "approval_comments_routes.h"
#include "approval_receipts_routes.h"
#include "approvals_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> approvals() {
    return {{.name = QStringLiteral("approvals"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 approval_receipts_routes::install(server);
                 // The requester's side of an increment shows the same discussion.
                 approvals_routes::RecordExtension discussion = approval_comments_routes::install(server, workspace);
                 workspace.approvalRecords().discussion = discussion;
                 approvals_routes::install(server, workspace, qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE"),
                                           {std::move(discussion)});
             },
             .grants = {{.username = QStringLiteral("sam"), .modules = {QStringLiteral("approvals")}}}}};
}

} // namespace module_folders
