#pragma once
// The modules this build holds only as placeholders, each registered with the main window the way
// a real module is (module_registry.h): its application ids, its root pages, its record pages and
// its notification routes. Every page is a ModulePlaceholder naming its application. A module that
// becomes real moves its section into its own folder, keeps the ids and routes, replaces the
// placeholders with its screens, and changes its one line in features/root/modules.cpp.

#include "features/home/module_registry.h"

namespace module_screens {

// The four employee request areas; a profile change request is read again before it opens.
ShellModule requestsModule();
// The employee's own records, attendance, leave, agreements and appraisals.
ShellModule employeeModule();
ShellModule financeModule();
// Sales, procurement and expense claims.
ShellModule businessRegistersModule();
ShellModule momentsModule();
ShellModule discussionsModule();
// The directory (a modal on the desktop; starting a conversation opens it) and the profile.
ShellModule peopleModule();

} // namespace module_screens
