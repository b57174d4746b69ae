#pragma once
// The Approvals application's place in the main window: its catalogue entries, its root page (the
// approver's inbox) and, for a notification about one request, a second inbox over the root that
// selects or opens that request. Approving another device's sign-in ("qr") keeps its own modal.

#include "features/home/module_registry.h"

namespace approvals_shell {

ShellModule module();
// Puts the comments and the attachment tiles into the request details (module() does it too).
void installDetailSections();

} // namespace approvals_shell
