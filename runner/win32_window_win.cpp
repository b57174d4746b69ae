/*
 * Runs a native window on behalf of a C++ object. OpenWindow hands the object to CreateWindowExW,
 * WindowProcedure stores it with the window during WM_NCCREATE, and later messages are looked up
 * there and go to the virtual HandleWindowMessage. Teardown can begin with the object
 * (ReleaseWindow) or with the system (WM_DESTROY), and both ways meet in ReleaseWindow, so
 * OnWindowDestroyed can run more than once for one window. The window class is shared by the
 * window objects and dropped when their count reaches zero.
 */
#include "win32_window_win.h"

#include "desktop_engine_win.h"

#include <dwmapi.h>

namespace {

constexpr wchar_t windowClassName[] = L"ORVEL_RUNNER_WINDOW";
// DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers do not name.
constexpr DWORD useImmersiveDarkMode = 20;
constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t lightThemeValue[] = L"AppsUseLightTheme";

// Window objects alive; the class stays registered while any exists.
int liveWindows = 0;

// Registers the window class on first use and unregisters it when asked.
class WindowClassRegistrar {
public:
    static WindowClassRegistrar &Instance() {
        static WindowClassRegistrar registrar;
        return registrar;
    }

    const wchar_t *WindowClass(WNDPROC procedure) {
        // Only the first call after start-up or after an unregistration registers the class; the
        // procedure passed by other calls is not used.
        if (!_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = procedure;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 0;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
            windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            // Without a brush the system does not erase the client area before painting; the
            // hosted child covers it.
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = windowClassName;
            // A failed registration shows as a failed window creation.
            ::RegisterClassW(&windowClass);
            _registered = true;
        }
        return windowClassName;
    }

    void UnregisterWindowClass() {
        ::UnregisterClassW(windowClassName, nullptr);
        _registered = false;
    }

private:
    bool _registered = false;
};

// Lets the frame and title bar scale with the DPI on systems that offer it.
void EnableFullDpiSupportIfAvailable(HWND window) {
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    // Looked up by name at run time, so the program still starts where User32 lacks this function.
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    ::FreeLibrary(user32);
}

} // namespace

// The fraction is dropped: 10 at scale 1.25 is 12.5 and becomes 12, and -10 becomes -12.
int ScaleToDpi(std::int32_t logical, double scale) { return static_cast<int>(logical * scale); }

std::optional<bool> SystemPrefersDarkFrame() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (::RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window() {
    // Counted down before the release, so that the last object finds zero there and unregisters
    // the class. The derived part is already gone at this point: ReleaseWindow reaches this
    // class's own OnWindowDestroyed, and a derived class must clean up in its own destructor.
    --liveWindows;
    ReleaseWindow();
}

bool Win32Window::OpenWindow(const std::wstring &title, const Point &origin, const Size &size) {
    ReleaseWindow();
    const wchar_t *windowClass = WindowClassRegistrar::Instance().WindowClass(&Win32Window::WindowProcedure);

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is scale 1. On a monitor at 144 DPI the scale is 1.5, so a 1280 by 720 window at 10,
    // 10 is created as 1920 by 1080 at 15, 15.
    const double scale = OrvelDesktopGetDpiForMonitor(monitor) / 96.0;

    HWND window = ::CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, ScaleToDpi(origin.x, scale),
                                    ScaleToDpi(origin.y, scale), ScaleToDpi(size.width, scale),
                                    ScaleToDpi(size.height, scale), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplySystemTheme(window);
    // If the hook refuses, the native window still exists and stays in _window until the next
    // ReleaseWindow, at the latest the destructor's.
    return OnWindowCreated();
}

void Win32Window::ReleaseWindow() {
    OnWindowDestroyed();
    // DestroyWindow sends WM_DESTROY before it returns, which clears _window and enters this
    // method again; the inner call then skips this block.
    if (_window) {
        ::DestroyWindow(_window);
        _window = nullptr;
    }
    if (liveWindows == 0) WindowClassRegistrar::Instance().UnregisterWindowClass();
}

// ShowWindow reports whether the window was visible before, so the first showing returns false
// although it worked.
bool Win32Window::ShowNormal() { return ::ShowWindow(_window, SW_SHOWNORMAL) != 0; }

void Win32Window::EmbedChild(HWND child) {
    // Kept because WM_SIZE and WM_ACTIVATE later resize and focus the same child.
    _child = child;
    ::SetParent(child, _window);
    const RECT frame = ClientRect();
    ::MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(child);
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed) { _quitWhenClosed = quitWhenClosed; }

RECT Win32Window::ClientRect() {
    RECT frame{};
    ::GetClientRect(_window, &frame);
    return frame;
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

Win32Window *Win32Window::FromWindow(HWND window) noexcept {
    return reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        EnableFullDpiSupportIfAvailable(window);
        // Set here rather than from CreateWindowExW's result, because messages sent during
        // creation already reach the handler, and ClientRect needs the handle.
        static_cast<Win32Window *>(creation->lpCreateParams)->_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that arrive before WM_NCCREATE find no object and get the default handling.
    if (Win32Window *that = FromWindow(window)) return that->HandleWindowMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying the window, so the handle is cleared first to keep
        // ReleaseWindow from destroying it again.
        _window = nullptr;
        ReleaseWindow();
        if (_quitWhenClosed) ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle for the new DPI. A changed size brings a WM_SIZE, which
        // fits the child.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        const RECT frame = ClientRect();
        if (_child) {
            ::MoveWindow(_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    }
    case WM_ACTIVATE:
        // Returning without the default handling matters: that would give the keyboard focus to
        // this window instead of the child.
        if (_child) ::SetFocus(_child);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    }
    // The window argument, not the handle field: after WM_DESTROY the field is already cleared
    // while the system still sends the window its last messages.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::ApplySystemTheme(HWND window) {
    const auto dark = SystemPrefersDarkFrame();
    if (!dark) return;
    // The attribute is read as a four-byte BOOL, so a C++ bool would have the wrong size.
    const BOOL enabled = *dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, useImmersiveDarkMode, &enabled, sizeof(enabled));
}
