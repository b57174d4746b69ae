#pragma once
// The engine's plug-in registry: one registrar per plug-in name, all on the engine's messenger,
// and the owner of what plug-ins hand over until the engine shuts down. Plain C++, shared by
// every platform's host.

#include "engine_api.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class PluginRegistry {
public:
    explicit PluginRegistry(OrvelMessenger *messenger);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry &) = delete;
    PluginRegistry &operator=(const PluginRegistry &) = delete;

    OrvelPluginRegistry *api() { return &_api; }
    // The same registrar for the same name, for the life of this object.
    OrvelPluginRegistrar *registrarForPlugin(const std::string &name);
    // The names registrars were asked for, in the order of the first request.
    std::vector<std::string> pluginNames() const;

    // Releases every object the plug-ins handed over, the last one first. Call it after the
    // messenger has released its handlers. Objects handed over later are released at once.
    void shutdown();

private:
    struct Registrar {
        OrvelPluginRegistrar api;
        PluginRegistry *owner;
        std::string name;
    };

    void addPlugin(void *plugin, OrvelReleaseCallback release);

    OrvelMessenger *_messenger;
    OrvelPluginRegistry _api{};
    std::vector<std::unique_ptr<Registrar>> _registrars;
    std::vector<std::pair<void *, OrvelReleaseCallback>> _plugins;
    bool _open = true;
};

} // namespace engine
