#pragma once
// The Finance module as the main window opens it: the "finance" application on the desktop rail,
// whose root is the Finance screen, with the module's catalogue entry.

#include "features/home/module_registry.h"

namespace finance_shell {

ShellModule module();

} // namespace finance_shell
