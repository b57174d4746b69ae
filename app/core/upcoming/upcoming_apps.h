#pragma once
// The applications of the modules this build does not hold yet (the business registers,
// moments, discussions): their catalogue entries, so that the launcher, the rail, the pins and the
// account's gates treat them as they will once built. The main window opens each on its one "not
// available" page (features/home/module_placeholder.h).
// A module that lands lists its entries in its own descriptor and drops them here.

#include "core/account/module_descriptor.h"

#include <QList>

namespace upcoming_apps {

// One descriptor per module still to come, holding its catalogue entries only.
QList<ModuleDescriptor> descriptors();

} // namespace upcoming_apps
