#include "plugin_registrar.h"

#include <map>

namespace engine {
namespace {

std::map<OrvelPluginRegistrar *, PluginRegistrar *> &wrappers() {
    static std::map<OrvelPluginRegistrar *, PluginRegistrar *> map;
    return map;
}

void releasePlugin(void *plugin) { delete static_cast<Plugin *>(plugin); }

} // namespace

PluginRegistrar *PluginRegistrar::forRegistrar(OrvelPluginRegistrar *registrar) {
    if (!registrar) return nullptr;
    auto &map = wrappers();
    if (auto found = map.find(registrar); found != map.end()) return found->second;
    auto *wrapper = new PluginRegistrar(registrar);
    map.emplace(registrar, wrapper);
    // The registrar releases what it was given when the engine shuts down, so the wrapper goes
    // with it and a later engine at the same address gets a fresh one.
    registrar->addPlugin(registrar->context, wrapper, [](void *object) {
        delete static_cast<PluginRegistrar *>(object);
    });
    return wrapper;
}

PluginRegistrar::~PluginRegistrar() { wrappers().erase(_registrar); }

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    if (!plugin) return;
    _registrar->addPlugin(_registrar->context, plugin.release(), &releasePlugin);
}

} // namespace engine
