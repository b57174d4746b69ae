#pragma once
// The Files application's place in the main window: its application id and its root page, the
// file library screen.

#include "features/home/module_registry.h"

namespace files_shell {

ShellModule module();

} // namespace files_shell
