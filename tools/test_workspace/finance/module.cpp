// The desktop Finance application: its catalog of areas and pages (with paths the client must
// refuse), the accounting documents with their lookups, and the payroll payment batch. The
// program's --large (through the environment) adds 10,000 pages for demo, a register page of 10,000
// payments, a journal entry of 5,000 lines and 5,000 employees owed pay.

#include "finance_catalog_routes.h"
#include "finance_documents_routes.h"
#include "finance_payroll_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> finance() {
    const QStringList documentGates = {QStringLiteral("create-payments"),       QStringLiteral("update-payments"),
                                       QStringLiteral("create-receipts"),       QStringLiteral("update-receipts"),
                                       QStringLiteral("create-bank-transfers"), QStringLiteral("update-bank-transfers"),
                                       QStringLiteral("create-journal-entries"), QStringLiteral("manage-journal-entries")};
    const QStringList payrollGates = {QStringLiteral("create-payments"), QStringLiteral("update-payments")};
    const QString module = QString::fromLatin1(finance_catalog_routes::kModule);
    return {{.name = QStringLiteral("finance"),
             .install =
                 [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                     const bool large = qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE");
                     finance_catalog_routes::install(server, workspace, large);
                     auto documents = finance_documents_routes::install(server, workspace, large);
                     finance_payroll_routes::install(server, workspace, documents, large);
                 },
             .grants = {{.username = QStringLiteral("demo"), .modules = {module}, .gates = documentGates},
                        {.username = QStringLiteral("sam"), .modules = {module}, .gates = payrollGates}},
             .faults = {QStringLiteral("finance-drop-reply: the next finance document write or payroll batch is done "
                                       "but its reply is dropped")}}};
}

} // namespace module_folders
