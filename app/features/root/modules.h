#pragma once
// Where the modules join the application: each module's per-account stores are plugged into the
// sessions, and each module is registered with the main window (features/home/module_registry.h),
// once, before the first account signs in.

namespace modules {

// Idempotent; the application's start-up and the tests' main call it.
void registerAll();

} // namespace modules
