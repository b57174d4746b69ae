#pragma once
// The staff-records module's catalogue entries: the seven record areas, and the attendance, leave
// and agreements applications of the same module.

#include "core/account/module_descriptor.h"

namespace employee {

ModuleDescriptor module();

} // namespace employee
