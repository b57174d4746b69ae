// The Windows side of the desktop notifications: the toast document the Windows toast service
// shows (texts, reply box, buttons, scenario, sound) and the process's application id, by which the
// toast service finds the application and its registered activator class when the user clicks a
// toast or one of its buttons. The notification's payload travels as the toast's launch argument
// and comes back with the activation, beside the button's argument and the typed text.
//
// Kept free of Qt: the texts arrive as UTF-16, as the toast service takes them.

#include <windows.h>

#include <shobjidl.h>
#include <string>
#include <vector>

namespace native_notifications_win {

struct ToastButton {
    std::wstring argument;
    std::wstring label;
};

struct ToastDocument {
    std::wstring title;
    std::wstring body;
    // The payload's JSON text, handed back on activation.
    std::wstring launch;
    // The reply box, when inputId is not empty.
    std::wstring inputId;
    std::wstring inputPlaceholder;
    std::vector<ToastButton> buttons;
    bool incomingCall = false;
    // The sound; none keeps the toast service's default.
    std::wstring audioSource;
    bool silent = false;
    bool loop = false;
};

std::wstring escapeXml(const std::wstring &text);
std::wstring toastXml(const ToastDocument &toast);
bool useApplicationId(const std::wstring &applicationId);

std::wstring escapeXml(const std::wstring &text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'&':
            escaped += L"&amp;";
            break;
        case L'<':
            escaped += L"&lt;";
            break;
        case L'>':
            escaped += L"&gt;";
            break;
        case L'"':
            escaped += L"&quot;";
            break;
        case L'\'':
            escaped += L"&apos;";
            break;
        default:
            // Control characters other than tab and line breaks are not allowed in XML 1.0.
            if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') continue;
            escaped += c;
        }
    }
    return escaped;
}

std::wstring toastXml(const ToastDocument &toast) {
    std::wstring xml = L"<toast activationType=\"foreground\" launch=\"" + escapeXml(toast.launch) + L"\"";
    if (toast.incomingCall) xml += L" scenario=\"incomingCall\"";
    xml += L"><visual><binding template=\"ToastGeneric\"><text>" + escapeXml(toast.title) + L"</text><text>" +
           escapeXml(toast.body) + L"</text></binding></visual>";
    if (!toast.inputId.empty() || !toast.buttons.empty()) {
        xml += L"<actions>";
        if (!toast.inputId.empty()) {
            xml += L"<input id=\"" + escapeXml(toast.inputId) + L"\" type=\"text\" placeHolderContent=\"" +
                   escapeXml(toast.inputPlaceholder) + L"\"/>";
        }
        for (const auto &button : toast.buttons) {
            // Every button brings the application to the front and dismisses the toast.
            xml += L"<action activationType=\"foreground\" content=\"" + escapeXml(button.label) + L"\" arguments=\"" +
                   escapeXml(button.argument) + L"\"";
            if (!toast.inputId.empty() && button.argument == toast.inputId) {
                xml += L" hint-inputId=\"" + escapeXml(toast.inputId) + L"\"";
            }
            xml += L"/>";
        }
        xml += L"</actions>";
    }
    if (!toast.audioSource.empty() || toast.silent) {
        xml += L"<audio";
        if (!toast.audioSource.empty()) xml += L" src=\"" + escapeXml(toast.audioSource) + L"\"";
        xml += toast.silent ? L" silent=\"true\"" : L" silent=\"false\"";
        xml += toast.loop ? L" loop=\"true\"" : L" loop=\"false\"";
        xml += L"/>";
    }
    xml += L"</toast>";
    return xml;
}

// The toast service attributes toasts of this process to the application id, under which the
// installer registers the display name and the activator class id.
bool useApplicationId(const std::wstring &applicationId) {
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(applicationId.c_str()));
}

} // namespace native_notifications_win
