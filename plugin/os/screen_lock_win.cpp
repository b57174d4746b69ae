// Locking the workstation on Windows. The call only starts the lock.

#include "native_services.h"

#include <windows.h>

namespace orvel_native {

void LockScreen(std::function<void(bool locked)> done) { done(LockWorkStation() != 0); }

} // namespace orvel_native
