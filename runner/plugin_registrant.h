#pragma once
// Registers every plug-in library of the build with the engine, once, in a fixed order.

#include "engine_api.h"

// For each plug-in: the registry's registrar for the plug-in's name, handed to its registration
// entry. Nothing is returned; each plug-in does its own setup.
void RegisterAllPlugins(OrvelPluginRegistry *registry);
