#pragma once
// The boundary between the host program and the application library. Only plain C types cross
// it, so the two sides never depend on each other's C++ layouts beyond the toolkit they share.

#ifdef __cplusplus
extern "C" {
#endif

// What the host hands the application library: the surface its root view fills.
typedef struct OrvelEngine {
    int abiVersion;   // ORVEL_ENGINE_ABI of the host that filled it
    void *view;       // a QWidget* owned by the host window
} OrvelEngine;

#define ORVEL_ENGINE_ABI 1
#define ORVEL_APP_ENTRY_NAME "orvel_app_main"

// Returns 0 when the application started; anything else makes the host quit with that code.
typedef int (*OrvelAppEntry)(OrvelEngine *engine, int argc, const char *const *argv);

#ifdef __cplusplus
}
#endif
