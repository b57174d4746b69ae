#pragma once
// The staff-records module as the main window opens it: the seven record areas on the records
// screen; attendance, leave and agreements, and the self-review and agreement records, on their
// "not available" pages until those screens land.

#include "features/home/module_registry.h"

namespace employee_shell {

ShellModule module();

} // namespace employee_shell
