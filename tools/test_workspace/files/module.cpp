// The file library, seeded for every user.

#include "files_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> files() {
    // Pairs the file routes, added when install is called, with a grant list that names the gate
    // view-all-documents for the user demo.
    return {{.name = QStringLiteral("files"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 files_routes::install(server, workspace);
             },
             .grants = {{.username = QStringLiteral("demo"), .gates = {QStringLiteral("view-all-documents")}}}}};
}

} // namespace module_folders
