// Launch at login on Windows: the value "Orvel" under the current user's Run key holds the quoted
// full path of the running executable.

#include "native_services.h"

#include <windows.h>

#include <optional>
#include <string>

namespace orvel_native {
namespace {

constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t valueName[] = L"Orvel";
// Windows paths never exceed 32,767 characters.
constexpr DWORD longestPath = 32768;

// The full path of the running executable. The buffer grows until the whole path fits, since a
// cut path would register a program that does not exist; nothing when the path cannot be read.
std::optional<std::wstring> ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return std::nullopt;
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
        // Filled to the end: the path was cut.
        if (size >= longestPath) return std::nullopt;
        buffer.assign(size * 2 > longestPath ? longestPath : size * 2, L'\0');
    }
}

} // namespace

bool IsLaunchAtLoginEnabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    const LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ && size > 0;
}

bool SetLaunchAtLogin(bool enable) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_QUERY_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LSTATUS status = ERROR_SUCCESS;
    if (enable) {
        if (const auto path = ExecutablePath()) {
            const std::wstring quoted = L"\"" + *path + L"\"";
            status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(quoted.c_str()),
                                    static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
        } else {
            status = ERROR_BAD_PATHNAME;
        }
    } else {
        status = RegDeleteValueW(key, valueName);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace orvel_native
