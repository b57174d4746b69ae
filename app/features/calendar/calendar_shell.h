#pragma once
// The Calendar application's place in the main window: its catalogue entry, its root page (the
// calendar page of the account, joining meetings through the main window), and for an event's
// notification a second calendar page that opens that event. Accounts without the calendar's gate
// are told so instead.

#include "features/home/module_registry.h"

namespace calendar_shell {

ShellModule module();

} // namespace calendar_shell
