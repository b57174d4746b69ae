#pragma once
// The Mail application's place in the main window: its application id, its root page (the mail
// page of the account) and, for a mail notification, a second mail page that opens the message
// after its first refresh. Its per-account stores and badge come from the mail module.

#include "features/home/module_registry.h"

namespace mail_shell {

ShellModule module();

} // namespace mail_shell
