#pragma once
// The requests module's place in the application: the catalogue entries of its four areas, each
// behind its area's gate.

#include "core/account/module_descriptor.h"

namespace requester {

ModuleDescriptor module();

} // namespace requester
