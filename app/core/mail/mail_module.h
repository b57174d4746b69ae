#pragma once
// The mail module's place in the application: the focused unread count on its rail entry and tab,
// and its per-account stores (the device drafts, the offline copy, the outbox).

#include "core/account/module_descriptor.h"

#include <vector>

namespace mail {

ModuleDescriptor module();
// What mail adds to attention: the new-mail feed the desktop polls and the new-mail toast (none
// while the mail page is in front).
ModuleAttention attention();
// The per-account stores, as the module plugs them (tests plug them into their own sessions).
std::vector<SessionPlug> stores();

} // namespace mail
