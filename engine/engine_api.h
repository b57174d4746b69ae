#pragma once
/* The boundary between the host program, the application library and the plug-in libraries. Only
 * plain C crosses it: byte buffers, C strings, function pointers and opaque context pointers. Every
 * buffer handed across is valid only during the call that hands it; the receiver copies (decodes)
 * what it keeps and frees what it decoded itself. Everything runs on the one user-interface
 * thread. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ORVEL_EXPORT __declspec(dllexport)
#else
#define ORVEL_EXPORT __attribute__((visibility("default")))
#endif

/* Names one delivered message that still awaits its answer. */
typedef uint64_t OrvelResponseId;

/* Receives the answer to a sent message. `reply` is never null for an answer: a reply of size 0
 * is the empty reply (the channel has no handler, or the method is not implemented). `reply` is
 * null only when the messenger shut down before an answer came; the callback then just frees
 * its user data. */
typedef void (*OrvelReplyCallback)(const uint8_t *reply, size_t size, void *userData);

/* Receives a message on a channel. The receiver answers it exactly once through
 * OrvelMessenger.respond, now or later; an unanswered message is answered empty at shutdown. */
typedef void (*OrvelMessageCallback)(const char *channel, const uint8_t *message, size_t size,
                                     OrvelResponseId response, void *userData);

/* Frees user data that was handed to the messenger or the registrar. */
typedef void (*OrvelReleaseCallback)(void *userData);

typedef struct OrvelMessenger {
    void *context;
    /* Sends a message on a channel. The message is delivered on a later turn of the event loop and
     * `reply` (may be null) is called exactly once, on a later turn as well. Returns 0 (and never
     * calls `reply`) when the messenger refuses the message: no channel name, or shut down. */
    int (*send)(void *context, const char *channel, const uint8_t *message, size_t size,
                OrvelReplyCallback reply, void *userData);
    /* Answers a delivered message. Returns 0 when the response id is unknown or already
     * answered; the answer is then dropped. */
    int (*respond)(void *context, OrvelResponseId response, const uint8_t *reply, size_t size);
    /* Sets the handler of a channel, replacing any earlier one; a null handler removes it. The
     * messenger calls `release` (may be null) with `userData` once this handler is replaced,
     * removed or the messenger shuts down, never while the handler runs. */
    void (*setHandler)(void *context, const char *channel, OrvelMessageCallback handler, void *userData,
                       OrvelReleaseCallback release);
} OrvelMessenger;

/* What one plug-in is given when it registers. */
typedef struct OrvelPluginRegistrar {
    void *context;
    OrvelMessenger *messenger;
    /* Hands an object to the registrar, which calls `release` with it when the engine shuts down,
     * after every channel handler has been released. */
    void (*addPlugin)(void *context, void *plugin, OrvelReleaseCallback release);
} OrvelPluginRegistrar;

/* The engine's plug-in registry: one registrar per plug-in name, the same one on every request. */
typedef struct OrvelPluginRegistry {
    void *context;
    OrvelPluginRegistrar *(*registrarForPlugin)(void *context, const char *pluginName);
} OrvelPluginRegistry;

/* A plug-in library's registration entry. */
typedef void (*OrvelPluginRegisterEntry)(OrvelPluginRegistrar *registrar);

/* What the host hands the application library. It stays valid until the host shuts the engine
 * down, which happens after the application's root view is gone. The messenger stays callable for
 * the life of the process; once the engine has shut down it refuses messages and answers. */
typedef struct OrvelEngine {
    int abiVersion;            /* ORVEL_ENGINE_ABI of the host that filled it */
    void *view;                /* a QWidget* owned by the host window: the root view's parent */
    OrvelMessenger *messenger; /* the channels to the plug-ins */
} OrvelEngine;

#define ORVEL_ENGINE_ABI 2
#define ORVEL_APP_ENTRY_NAME "orvel_app_main"

/* Returns 0 when the application started; anything else makes the host quit with exit code 1. */
typedef int (*OrvelAppEntry)(OrvelEngine *engine, int argc, const char *const *argv);

#ifdef __cplusplus
}
#endif
