#pragma once
/* The native desktop plug-in's one export: the host calls it once at start with the engine's
 * registrar for the plug-in name "OrvelNativePluginCApi". */

#include "engine_api.h"

#if defined(_WIN32)
#ifdef ORVEL_NATIVE_PLUGIN_IMPLEMENTATION
#define ORVEL_NATIVE_PLUGIN_API __declspec(dllexport)
#else
#define ORVEL_NATIVE_PLUGIN_API __declspec(dllimport)
#endif
#else
#define ORVEL_NATIVE_PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORVEL_NATIVE_PLUGIN_API void OrvelNativePluginCApiRegisterWithRegistrar(OrvelPluginRegistrar *registrar);

#ifdef __cplusplus
}
#endif
