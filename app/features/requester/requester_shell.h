#pragma once
// The request areas' place in the main window: the four applications (salary increments, bonuses,
// manpower, profile changes) each open their requests list; a notification about a profile change
// opens that request's detail, read afresh from the list, and one about a request of another area
// opens the request form's page.

#include "features/home/module_registry.h"

namespace requester_shell {

ShellModule module();

} // namespace requester_shell
