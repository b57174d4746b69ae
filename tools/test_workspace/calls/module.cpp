// The calls and meetings.

#include "call_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

// Installs the call routes without options, so the three-second automatic answer applies, and
// grants the user sam the meetings module along with them.
std::vector<RouteModule> calls() {
    return {{.name = QStringLiteral("calls"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 call_routes::install(server, workspace);
             },
             .grants = {{.username = QStringLiteral("sam"), .modules = {QStringLiteral("meetings")}}}}};
}

} // namespace module_folders
