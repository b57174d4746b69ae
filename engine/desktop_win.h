/*
 * Turns a data folder and a list of arguments into a running engine with a window, and wraps the C
 * calls that drive it. The project is filled first and read while the controller's constructor
 * runs; the controller then keeps one handle on which its other methods depend. A failed start is
 * not reported by an exception: the handle stays null, and later calls then give null, give no
 * result or do nothing.
 */
#pragma once
// C++ side of the engine's Windows desktop interface: the project the host builds at start and
// the view controller that owns a running engine.

#include "desktop_engine_win.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {

// The engine's project: its files inside the data folder and the entry point's arguments.
class DesktopProject {
public:
    // Joins the paths as plain text without checking that they exist: C:\Orvel\data gives
    // C:\Orvel\data\assets, and a trailing backslash in the folder would be doubled.
    explicit DesktopProject(const std::wstring &dataFolder)
        : _assetsPath(dataFolder + L"\\assets"), _unicodeDataPath(dataFolder + L"\\unicode.dat"),
          _applicationLibraryPath(dataFolder + L"\\app.so") {}

    void setEntryPointArguments(std::vector<std::string> arguments) { _arguments = std::move(arguments); }
    const std::vector<std::string> &entryPointArguments() const { return _arguments; }

    const std::wstring &assetsPath() const { return _assetsPath; }
    const std::wstring &unicodeDataPath() const { return _unicodeDataPath; }
    const std::wstring &applicationLibraryPath() const { return _applicationLibraryPath; }

private:
    std::wstring _assetsPath;
    std::wstring _unicodeDataPath;
    std::wstring _applicationLibraryPath;
    std::vector<std::string> _arguments;
};

// A running engine and its view; destroying it shuts the engine and its plug-ins down.
class DesktopViewController {
public:
    DesktopViewController(int width, int height, const DesktopProject &project) {
        std::vector<const char *> arguments;
        // Borrows the characters of the project's own strings, so the project must not change
        // while these pointers are in use.
        for (const auto &argument : project.entryPointArguments()) arguments.push_back(argument.c_str());
        const OrvelDesktopProject raw{project.assetsPath().c_str(), project.unicodeDataPath().c_str(),
                                      project.applicationLibraryPath().c_str(), nullptr,
                                      static_cast<int>(arguments.size()), arguments.data()};
        OrvelDesktopEngineRef engine = OrvelDesktopEngineCreate(&raw);
        if (!engine) return;
        _controller = OrvelDesktopViewControllerCreate(width, height, engine);
        // Without a controller nothing else would destroy the engine: the class keeps no engine
        // pointer, and its destructor acts on the controller alone.
        if (!_controller) OrvelDesktopEngineDestroy(engine);
    }
    ~DesktopViewController() {
        if (_controller) OrvelDesktopViewControllerDestroy(_controller);
    }
    DesktopViewController(const DesktopViewController &) = delete;
    DesktopViewController &operator=(const DesktopViewController &) = delete;

    OrvelDesktopEngineRef engine() const {
        return _controller ? OrvelDesktopViewControllerGetEngine(_controller) : nullptr;
    }
    HWND viewWindow() const {
        OrvelDesktopViewRef view = _controller ? OrvelDesktopViewControllerGetView(_controller) : nullptr;
        return view ? OrvelDesktopViewGetHWND(view) : nullptr;
    }
    // A handled message whose result is 0 comes back as an optional holding 0; nullopt means it
    // was not handled and is left to the caller.
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        LRESULT result = 0;
        if (_controller &&
            OrvelDesktopViewControllerHandleTopLevelWindowProc(_controller, window, message, wparam, lparam, &result)) {
            return result;
        }
        return std::nullopt;
    }
    void ForceRedraw() {
        if (_controller) OrvelDesktopViewControllerForceRedraw(_controller);
    }

private:
    OrvelDesktopViewControllerRef _controller = nullptr;
};

} // namespace engine
