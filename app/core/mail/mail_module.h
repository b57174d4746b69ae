#pragma once
// The mail module's place in the application: the focused unread count on its rail entry and tab.

#include "core/account/module_descriptor.h"

namespace mail {

ModuleDescriptor module();

} // namespace mail
