// The chat attachments and their document pages (their messages are seeded with the chat's).

#include "media_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> media() {
    return {{.name = QStringLiteral("media"), .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 media_routes::install(server, workspace);
             }}};
}

} // namespace module_folders
