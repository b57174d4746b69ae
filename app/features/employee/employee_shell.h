#pragma once
// The staff-records module as the main window opens it: the seven record areas on the records
// screen; attendance, leave and agreements, and the self-review and agreement records, on their
// "not available" pages until those screens land.

#include "features/home/module_registry.h"

namespace employee_shell {

// The seven record areas, each opening its records screen, with the module's catalogue entries.
ShellModule module();
// What of the module is not built yet, marked as a stand-in (ShellModule::placeholder) so the main
// window's checks tell it from a built screen: the attendance, leave and agreements applications,
// and an agreement or an appraisal's self-review opened from a notification, each on its "not
// available" page.
ShellModule upcoming();

} // namespace employee_shell
