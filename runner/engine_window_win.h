#pragma once
// The Windows host program's top-level window hosting the engine: once the native window exists
// it starts the engine, registers the plug-ins, embeds the engine's view and shows itself after
// the engine's first frame; the engine sees every window message first.

#include "desktop_win.h"
#include "win32_window_win.h"

#include <memory>

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const engine::DesktopProject &project);
    ~EngineWindow() override;

protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    engine::DesktopProject _project;
    std::unique_ptr<engine::DesktopViewController> _viewController;
};
