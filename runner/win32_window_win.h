#pragma once
// A plain Win32 top-level window: registers its class once per process, is created at the
// monitor's DPI, takes the system's light or dark frame, routes its messages to a virtual
// handler, keeps a hosted child window filling its client area and focused, and can end the
// message loop when it is destroyed.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

class Win32Window {
public:
    struct Point {
        std::int32_t x;
        std::int32_t y;
    };
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the native window, hidden, at `origin` and `size` in logical pixels. True only when
    // the window exists and OnWindowCreated agreed.
    bool OpenWindow(const std::wstring &title, const Point &origin, const Size &size);
    // Runs OnWindowDestroyed, destroys the native window and, once no window object is left,
    // unregisters the window class.
    void ReleaseWindow();
    bool ShowNormal();
    // Makes `child` the hosted content: reparented, filling the client area and focused.
    void EmbedChild(HWND child);
    // When set, destroying the native window posts the quit message.
    void SetQuitWhenClosed(bool quitWhenClosed);
    RECT ClientRect();

protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Runs once the native window exists; false makes OpenWindow fail.
    virtual bool OnWindowCreated();
    // Runs when the native window goes away.
    virtual void OnWindowDestroyed();

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window *FromWindow(HWND window) noexcept;
    // Sets the frame's dark or light mode from the system setting; unchanged when it cannot be read.
    static void ApplySystemTheme(HWND window);

    bool _quitWhenClosed = false;
    HWND _window = nullptr;
    HWND _child = nullptr;
};

// A logical coordinate at a scale, truncated toward zero as window creation does.
int ScaleToDpi(std::int32_t logical, double scale);

// The system's "AppsUseLightTheme" setting as a frame mode: true for dark (the value 0), false for
// light; nothing when the value is missing or not a DWORD.
std::optional<bool> SystemPrefersDarkFrame();
