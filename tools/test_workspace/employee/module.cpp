// The employee's own staff records: payslips with their PDFs, benefits, warnings, learning,
// shifts, contracts and appraisals, with their acknowledgements and shift claims; attendance and
// leave. The program's --large (through the environment) adds 10,000 payslips, shifts worked and
// leave requests for demo. Leave follows approvals, whose records give the status of the request
// demo decides there.

#include "attendance_routes.h"
#include "employee_routes.h"
#include "leave_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> employee() {
    return {{.name = QStringLiteral("employee"),
             .after = {QStringLiteral("approvals")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 const bool large = qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE");
                 employee_routes::install(server, workspace, large);
                 attendance_routes::install(server, workspace, large);
                 leave_routes::install(server, workspace, large);
             },
             .grants = {{.username = QStringLiteral("demo"),
                         .gates = {QStringLiteral("view-my-payslips"), QStringLiteral("view-benefits-self"),
                                   QStringLiteral("view-warnings-self"), QStringLiteral("view-learning-self"),
                                   QStringLiteral("view-shifts-self"), QStringLiteral("view-contracts-self"),
                                   QStringLiteral("view-appraisals-self"),
                                   QStringLiteral("view-attendance-self"), QStringLiteral("view-leave-self")}},
                        // sam has no records of his own, but shares demo's open shifts; his workplace
                        // asks a position at every check-in.
                        {.username = QStringLiteral("sam"),
                         .modules = {QStringLiteral("my.payslips"), QStringLiteral("my.shifts"), QStringLiteral("my.attendance"),
                                     QStringLiteral("my.leave")},
                         .gates = {QStringLiteral("view-my-payslips"), QStringLiteral("view-shifts-self"),
                                   QStringLiteral("view-attendance-self"), QStringLiteral("view-leave-self")}}},
             .faults = {QStringLiteral("employee-drop-reply: the next staff-record acknowledgement, shift claim, self-review save, "
                                       "signature, check-in or check-out, leave request or cancellation is done but "
                                       "its reply is dropped")}}};
}

} // namespace module_folders
