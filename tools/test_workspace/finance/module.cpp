// The desktop Finance catalog: its areas and pages, with paths the client must refuse. The
// program's --large (through the environment) adds 10,000 pages for demo.

#include "finance_catalog_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> finance() {
    return {{.name = QStringLiteral("finance"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 finance_catalog_routes::install(server, workspace,
                                                 qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE"));
             },
             .grants = {{.username = QStringLiteral("demo"),
                         .modules = {QString::fromLatin1(finance_catalog_routes::kModule)}}}}};
}

} // namespace module_folders
