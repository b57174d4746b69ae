// The employee's own staff records: payslips with their PDFs, benefits, warnings, learning,
// shifts, contracts and appraisals, with their acknowledgements and shift claims. The program's
// --large (through the environment) adds 10,000 payslips for demo.

#include "employee_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> employee() {
    return {{.name = QStringLiteral("employee"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 employee_routes::install(server, workspace, qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE"));
             },
             .grants = {{.username = QStringLiteral("demo"),
                         .gates = {QStringLiteral("view-my-payslips"), QStringLiteral("view-benefits-self"),
                                   QStringLiteral("view-warnings-self"), QStringLiteral("view-learning-self"),
                                   QStringLiteral("view-shifts-self"), QStringLiteral("view-contracts-self"),
                                   QStringLiteral("view-appraisals-self")}},
                        // sam has no records of his own, but shares demo's open shifts.
                        {.username = QStringLiteral("sam"),
                         .modules = {QStringLiteral("my.payslips"), QStringLiteral("my.shifts")},
                         .gates = {QStringLiteral("view-my-payslips"), QStringLiteral("view-shifts-self")}}},
             .faults = {QStringLiteral("employee-drop-reply: the next staff-record acknowledgement, shift claim, self-review save or "
                                       "signature is done but its "
                                       "reply is dropped")}}};
}

} // namespace module_folders
