#pragma once
// What the native plug-in asks of the operating system; one backend per platform
// (*_win.cpp, *_linux.cpp).

#include <functional>

namespace orvel_native {

// Starts locking the session's screen. `done` is called exactly once, on the calling thread,
// with whether the system accepted the request; it may run before this returns.
void LockScreen(std::function<void(bool locked)> done);

// Whether the program is registered to start when the user signs in.
bool IsLaunchAtLoginEnabled();
// Registers (enable) or unregisters the program to start when the user signs in; true when the
// registration now is as asked. Unregistering what is not registered succeeds.
bool SetLaunchAtLogin(bool enable);

} // namespace orvel_native
