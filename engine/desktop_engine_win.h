#pragma once
/* The engine's desktop interface on Windows, as the host program uses it: an engine built from a
 * project on the folder "data", a view controller hosting the engine's view in a child window,
 * and the hooks the top-level window needs. Implemented by the engine's Windows library. */

#include "engine_api.h"

#include <stdbool.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef ORVEL_DESKTOP_IMPLEMENTATION
#define ORVEL_DESKTOP_API __declspec(dllexport)
#else
#define ORVEL_DESKTOP_API __declspec(dllimport)
#endif

typedef struct OrvelDesktopEngine *OrvelDesktopEngineRef;
typedef struct OrvelDesktopViewController *OrvelDesktopViewControllerRef;
typedef struct OrvelDesktopView *OrvelDesktopViewRef;

/* Where the engine finds what it loads, relative to the executable's folder, and what it hands
 * the application library's entry point. */
typedef struct OrvelDesktopProject {
    const wchar_t *assetsPath;
    const wchar_t *unicodeDataPath;
    const wchar_t *applicationLibraryPath;
    const char *entryPoint; /* null: the engine's default */
    int argumentCount;
    const char *const *arguments; /* UTF-8 */
} OrvelDesktopProject;

typedef void (*OrvelDesktopFrameCallback)(void *userData);

/* Null when the engine cannot be built. */
ORVEL_DESKTOP_API OrvelDesktopEngineRef OrvelDesktopEngineCreate(const OrvelDesktopProject *project);
/* Frees an engine that was never handed to a view controller. */
ORVEL_DESKTOP_API bool OrvelDesktopEngineDestroy(OrvelDesktopEngineRef engine);
/* Takes the engine and starts it with a view of that size in physical pixels; null on failure. */
ORVEL_DESKTOP_API OrvelDesktopViewControllerRef OrvelDesktopViewControllerCreate(int width, int height,
                                                                                 OrvelDesktopEngineRef engine);
/* Shuts the engine and its plug-ins down and frees the view. */
ORVEL_DESKTOP_API void OrvelDesktopViewControllerDestroy(OrvelDesktopViewControllerRef controller);
ORVEL_DESKTOP_API OrvelDesktopEngineRef OrvelDesktopViewControllerGetEngine(OrvelDesktopViewControllerRef controller);
ORVEL_DESKTOP_API OrvelDesktopViewRef OrvelDesktopViewControllerGetView(OrvelDesktopViewControllerRef controller);
ORVEL_DESKTOP_API void OrvelDesktopViewControllerForceRedraw(OrvelDesktopViewControllerRef controller);
/* Offers a message of the top-level window to the engine and its plug-ins; true, with *result
 * set, when they answered it. */
ORVEL_DESKTOP_API bool OrvelDesktopViewControllerHandleTopLevelWindowProc(OrvelDesktopViewControllerRef controller,
                                                                          HWND window, UINT message, WPARAM wparam,
                                                                          LPARAM lparam, LRESULT *result);
ORVEL_DESKTOP_API HWND OrvelDesktopViewGetHWND(OrvelDesktopViewRef view);
ORVEL_DESKTOP_API void OrvelDesktopEngineReloadSystemFonts(OrvelDesktopEngineRef engine);
/* Calls `callback` once, after the next frame the engine draws. */
ORVEL_DESKTOP_API void OrvelDesktopEngineSetNextFrameCallback(OrvelDesktopEngineRef engine,
                                                              OrvelDesktopFrameCallback callback, void *userData);
ORVEL_DESKTOP_API OrvelPluginRegistry *OrvelDesktopEngineGetPluginRegistry(OrvelDesktopEngineRef engine);
ORVEL_DESKTOP_API UINT OrvelDesktopGetDpiForMonitor(HMONITOR monitor);
/* Points the engine's own output streams at the process's current standard handles. */
ORVEL_DESKTOP_API void OrvelDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
