#pragma once
// The activity module in the main window: a notification of the "activity" application opens the
// Activity page and, when it names a notification, that notification's details.

#include "features/home/module_registry.h"

namespace activity_shell {

ShellModule module();

} // namespace activity_shell
