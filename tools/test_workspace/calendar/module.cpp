// The calendar: calendars, events and the weekly series, moves, visibility and "Meet now". A
// meeting's room comes from the calls module's join route.

#include "calendar_routes.h"
#include "reminder_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> calendar() {
    return {{.name = QStringLiteral("calendar"), .after = {QStringLiteral("calls")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 const auto state = calendar_routes::install(server, workspace);
                 reminder_routes::install(server, workspace, state);
             }}};
}

} // namespace module_folders
