/*
 * Wraps the host's C registrar in the C++ one and registers the plug-in through it.
 */
#include "orvel_native_plugin_c_api.h"

#include "client/plugin_registrar.h"
#include "orvel_native_plugin.h"

void OrvelNativePluginCApiRegisterWithRegistrar(OrvelPluginRegistrar *registrar) {
    orvel_native::OrvelNativePlugin::Register(engine::PluginRegistrar::forRegistrar(registrar));
}
