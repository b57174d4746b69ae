#pragma once
// The staff-records module as the main window opens it: the seven record areas on the records
// screen, the agreements list, and an agreement or an appraisal's self-review from a notification;
// the attendance screen; leave on its "not available" page until that screen lands.

#include "features/home/module_registry.h"

namespace employee_shell {

// The seven record areas, each opening its records screen, the agreements and attendance, with the
// module's catalogue entries.
ShellModule module();
// What of the module is not built yet, marked as a stand-in (ShellModule::placeholder) so the main
// window's checks tell it from a built screen: the leave application, on its "not available" page.
ShellModule upcoming();

} // namespace employee_shell
