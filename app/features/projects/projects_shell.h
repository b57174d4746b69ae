#pragma once
// The Projects application's place in the main window: its catalogue entry, its root page (the
// projects home of the account), and the pages a project or task notification opens: the
// project's workspace and the task's screen. The root page makes the portfolio itself for its
// "Initiatives" and "Reports" sections.

#include "features/home/module_registry.h"

namespace projects_shell {

ShellModule module();

} // namespace projects_shell
