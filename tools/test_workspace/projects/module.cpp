// Projects: the directory paged by 25, the user's tasks, projects by ids, what a new project may
// be, clients, people and task search, and creating a project.

#include "projects_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> projects() {
    return {{.name = QStringLiteral("projects"),
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 projects_routes::install(server, workspace);
             },
             .grants = {{.username = QStringLiteral("sam"), .modules = {QStringLiteral("projects")}}},
             .faults = {QStringLiteral("projects-drop-reply: for the next project or task write")}}};
}

} // namespace module_folders
