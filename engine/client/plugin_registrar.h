#pragma once
// The C++ side of a plug-in's registrar: its messenger, and ownership of the plug-in objects.

#include "binary_messenger.h"
#include "engine_api.h"

#include <memory>

namespace engine {

// A plug-in object that the registrar keeps until the engine shuts down.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
    // The one wrapper of a C registrar, made on first request and freed when the engine shuts
    // down; null for a null registrar.
    static PluginRegistrar *forRegistrar(OrvelPluginRegistrar *registrar);

    PluginRegistrar(const PluginRegistrar &) = delete;
    PluginRegistrar &operator=(const PluginRegistrar &) = delete;

    BinaryMessenger messenger() const { return BinaryMessenger(_registrar->messenger); }
    // The engine destroys the plug-in after it has released every channel handler.
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    explicit PluginRegistrar(OrvelPluginRegistrar *registrar) : _registrar(registrar) {}
    ~PluginRegistrar();

    OrvelPluginRegistrar *_registrar;
};

} // namespace engine
