#include "engine_window_win.h"

#include "plugin_registrant.h"

EngineWindow::EngineWindow(const engine::DesktopProject &project) : _project(project) {}

EngineWindow::~EngineWindow() { _viewController.reset(); }

bool EngineWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    const RECT frame = ClientRect();
    // A new controller replaces any earlier one, which shuts its engine down.
    _viewController =
        std::make_unique<engine::DesktopViewController>(frame.right - frame.left, frame.bottom - frame.top, _project);
    if (!_viewController->engine() || !_viewController->viewWindow()) return false;
    RegisterAllPlugins(OrvelDesktopEngineGetPluginRegistry(_viewController->engine()));
    EmbedChild(_viewController->viewWindow());
    OrvelDesktopEngineSetNextFrameCallback(
        _viewController->engine(), [](void *window) { static_cast<EngineWindow *>(window)->ShowNormal(); }, this);
    // A frame must be pending for the callback, even if the engine drew its first one already.
    _viewController->ForceRedraw();
    return true;
}

void EngineWindow::OnWindowDestroyed() {
    if (_viewController) _viewController.reset();
    Win32Window::OnWindowDestroyed();
}

LRESULT EngineWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // The engine and what is registered with it see every message before the window does.
    if (_viewController) {
        if (const auto result = _viewController->HandleTopLevelWindowProc(window, message, wparam, lparam)) {
            return *result;
        }
    }
    if (message == WM_FONTCHANGE && _viewController) OrvelDesktopEngineReloadSystemFonts(_viewController->engine());
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}
