#pragma once
// Where the modules join the application: each module is registered, with its screens, its
// per-account stores and its badge (features/home/module_registry.h), once, before the first
// account signs in.

namespace modules {

// Idempotent; the application's start-up and the tests' main call it.
void registerAll();

} // namespace modules
