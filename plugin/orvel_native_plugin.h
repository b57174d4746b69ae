#pragma once
// The native desktop plug-in: locks the session's screen and switches launch at login, over two
// method channels. It keeps no state; the registrar owns it and the channel handlers hold plain
// pointers to it.

#include "client/method_channel.h"
#include "client/plugin_registrar.h"

#include <memory>

namespace orvel_native {

inline constexpr char deviceManagementChannel[] = "co.sevrand.orvel/device-management";
inline constexpr char launchAtLoginChannel[] = "co.sevrand.orvel/launch-at-login";

class OrvelNativePlugin : public engine::Plugin {
public:
    // Opens both channels on the registrar's messenger and hands the plug-in to the registrar.
    static void Register(engine::PluginRegistrar *registrar);

    // "lockScreen": success with whether the system accepted the lock; anything else: not
    // implemented. Method names are compared exactly.
    void HandleDeviceManagement(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
    // "isEnabled", "enable", "disable": success with a bool; anything else: not implemented.
    void HandleLaunchAtLogin(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
};

} // namespace orvel_native
