// The calendar: calendars, events and the weekly series, moves, visibility and "Meet now", the
// reminders, managing calendars and their members, the subscription link, and the import of
// calendar files. A meeting's room comes from the calls module's
// join route.

#include "calendar_routes.h"
#include "import_routes.h"
#include "manage_routes.h"
#include "reminder_routes.h"
#include "route_modules.h"

namespace module_folders {

std::vector<RouteModule> calendar() {
    return {{.name = QStringLiteral("calendar"), .after = {QStringLiteral("calls")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 const auto state = calendar_routes::install(server, workspace);
                 reminder_routes::install(server, workspace, state);
                 import_routes::install(server, workspace, state);
                 manage_routes::install(server, workspace, state);
             },
             .grants = {{.username = QStringLiteral("demo"), .gates = {QStringLiteral("view-calendar")}},
                         {.username = QStringLiteral("sam"), .gates = {QStringLiteral("view-calendar")}}},
             .faults = {QStringLiteral("meetings-drop-reply: the next calendar write is done but its reply is dropped")}}};
}

} // namespace module_folders
