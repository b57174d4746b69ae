#pragma once
// The staff-records module as the main window opens it: the seven record areas on the records
// screen, the agreements list, attendance and leave, and an agreement or an appraisal's self-review
// from a notification.

#include "features/home/module_registry.h"

namespace employee_shell {

// The seven record areas, each opening its records screen, the agreements, attendance and leave,
// with the module's catalogue entries.
ShellModule module();

} // namespace employee_shell
