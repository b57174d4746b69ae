#pragma once
// The activity module in the main window: it builds the Activity page, and a notification of the
// "activity" application opens that page and, when it names a notification, its details.

#include "features/home/module_registry.h"

namespace activity_shell {

ShellModule module();

} // namespace activity_shell
