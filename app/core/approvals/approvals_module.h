#pragma once
// The approvals module's place in the application: its pending count rides on the activity page.

#include "core/account/module_descriptor.h"

namespace approvals {

ModuleDescriptor module();

} // namespace approvals
