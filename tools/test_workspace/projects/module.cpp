// Projects: the directory paged by 25, the user's tasks, projects by ids, what a new project may
// be, clients, people and task search, and creating a project.

#include "projects_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> projects() {
    return {{.name = QStringLiteral("projects"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 projects_routes::install(server, workspace);
             }}};
}

} // namespace module_folders
