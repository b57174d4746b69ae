/*
 * Hands out registrars by name and keeps the objects given through them until shutdown. The C
 * entry points are lambdas without captures that find the C++ objects through their context
 * pointers, so the registry and its registrars must keep their addresses.
 */
#include "plugin_registry.h"

namespace engine {

PluginRegistry::PluginRegistry(OrvelMessenger *messenger) : _messenger(messenger) {
    _api.context = this;
    _api.registrarForPlugin = [](void *context, const char *name) -> OrvelPluginRegistrar * {
        if (!name) return nullptr;
        return static_cast<PluginRegistry *>(context)->registrarForPlugin(name);
    };
}

PluginRegistry::~PluginRegistry() { shutdown(); }

OrvelPluginRegistrar *PluginRegistry::registrarForPlugin(const std::string &name) {
    for (const auto &registrar : _registrars) {
        if (registrar->name == name) return &registrar->api;
    }
    auto registrar = std::make_unique<Registrar>();
    registrar->owner = this;
    registrar->name = name;
    registrar->api.context = registrar.get();
    registrar->api.messenger = _messenger;
    registrar->api.addPlugin = [](void *context, void *plugin, OrvelReleaseCallback release) {
        static_cast<Registrar *>(context)->owner->addPlugin(plugin, release);
    };
    // Growing the vector moves only the owning pointers, so registrars handed out earlier stay
    // valid.
    _registrars.push_back(std::move(registrar));
    return &_registrars.back()->api;
}

std::vector<std::string> PluginRegistry::pluginNames() const {
    std::vector<std::string> names;
    for (const auto &registrar : _registrars) names.push_back(registrar->name);
    return names;
}

void PluginRegistry::addPlugin(void *plugin, OrvelReleaseCallback release) {
    // With no release function there is nothing to call later, so the object is not recorded.
    if (!release) return;
    if (!_open) {
        release(plugin);
        return;
    }
    _plugins.emplace_back(plugin, release);
}

void PluginRegistry::shutdown() {
    _open = false;
    // A plug-in's destructor may hand over or release more; take them one at a time.
    while (!_plugins.empty()) {
        // Copied and removed before the call, as the plug-in may reach back into the registry: A,
        // B, C go as C, B, A, each once.
        const auto [plugin, release] = _plugins.back();
        _plugins.pop_back();
        release(plugin);
    }
}

} // namespace engine
