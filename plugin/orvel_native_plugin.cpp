/*
 * Answers calls on two method channels by passing them to the operating-system services for
 * locking and launch at login. Registration builds one plug-in, sets both handlers with a pointer
 * to it, then moves the object to the registrar, which leaves that pointer valid. Each handler
 * takes over its result object and answers through it, directly for launch at login and from a
 * callback for the lock.
 */
#include "orvel_native_plugin.h"

#include "os/native_services.h"

namespace orvel_native {

void OrvelNativePlugin::Register(engine::PluginRegistrar *registrar) {
    if (!registrar) return;
    auto plugin = std::make_unique<OrvelNativePlugin>();
    auto *handlers = plugin.get();
    engine::MethodChannel(registrar->messenger(), deviceManagementChannel)
        .setMethodCallHandler([handlers](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            handlers->HandleDeviceManagement(call, std::move(result));
        });
    engine::MethodChannel(registrar->messenger(), launchAtLoginChannel)
        .setMethodCallHandler([handlers](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            handlers->HandleLaunchAtLogin(call, std::move(result));
        });
    registrar->addPlugin(std::move(plugin));
}

void OrvelNativePlugin::HandleDeviceManagement(const engine::MethodCall &call,
                                               std::unique_ptr<engine::MethodResult> result) {
    if (call.method != "lockScreen") {
        result->notImplemented();
        return;
    }
    // The lock only starts here; the answer does not wait for the screen to be locked.
    std::shared_ptr<engine::MethodResult> pending(std::move(result));
    // Shared ownership lets the lambda be copied, which capturing a unique_ptr would forbid; the
    // last copy frees the result object.
    LockScreen([pending](bool locked) { pending->success(engine::EncodableValue(locked)); });
}

void OrvelNativePlugin::HandleLaunchAtLogin(const engine::MethodCall &call,
                                            std::unique_ptr<engine::MethodResult> result) {
    if (call.method == "isEnabled") {
        result->success(engine::EncodableValue(IsLaunchAtLoginEnabled()));
    } else if (call.method == "enable") {
        // The service's outcome is the value sent: false still travels as a success reply, not as
        // an error.
        result->success(engine::EncodableValue(SetLaunchAtLogin(true)));
    } else if (call.method == "disable") {
        result->success(engine::EncodableValue(SetLaunchAtLogin(false)));
    } else {
        result->notImplemented();
    }
}

} // namespace orvel_native
