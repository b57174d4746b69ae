#include "plugin_registrant.h"

#include "orvel_native_plugin_c_api.h"

namespace {

struct PluginEntry {
    const char *name;
    OrvelPluginRegisterEntry registerWithRegistrar;
};

// In the order the plug-ins must be registered. Connectivity, drop targets, dialogs, credential
// storage, media, notifications, clipboard, tray, window management and the rest are served by
// Qt inside the application library, so only plug-in libraries of our own are listed.
constexpr PluginEntry plugins[] = {
    {"OrvelNativePluginCApi", &OrvelNativePluginCApiRegisterWithRegistrar},
};

} // namespace

void RegisterAllPlugins(OrvelPluginRegistry *registry) {
    if (!registry) return;
    for (const auto &plugin : plugins) {
        plugin.registerWithRegistrar(registry->registrarForPlugin(registry->context, plugin.name));
    }
}
