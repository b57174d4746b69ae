// orvel_clients on Windows: attaches to the console of whoever started it, prepares COM for the
// plug-ins, opens the one top-level window (whose creation starts the engine on the folder
// "data" with every argument after the program path) and runs the message loop until the window
// is gone.

#include "desktop_win.h"
#include "engine_window_win.h"
#include "utils_win.h"

#include <windows.h>

#include <objbase.h>

int APIENTRY wWinMain(_In_ HINSTANCE instance, _In_opt_ HINSTANCE previousInstance, _In_ wchar_t *commandLine,
                      _In_ int showCommand) {
    // The arguments are read again from the full command line, and the window shows itself
    // after the engine's first frame rather than by the show command.
    (void)instance;
    (void)previousInstance;
    (void)commandLine;
    (void)showCommand;

    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) OpenDebugConsole();

    // For the plug-ins; a failure or an apartment set up differently before is left alone.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    engine::DesktopProject project(L"data");
    project.setEntryPointArguments(CommandLineArguments());

    EngineWindow window(project);
    if (!window.OpenWindow(L"Orvel", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720})) return EXIT_FAILURE;
    window.SetQuitWhenClosed(true);

    MSG message;
    // 0 is the quit message; -1 an error that would otherwise repeat forever.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    return EXIT_SUCCESS;
}
