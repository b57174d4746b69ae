// Logic tests of the Windows code, run under wine: the argument conversion, the DPI arithmetic,
// the theme value, and the native plug-in's channels and Run value through the real messenger
// and the plug-in library's export. Started with the arguments a, "b c", é and "" (which it
// expects to get back); with --run-value-only it checks just the Run value, from wherever it
// was copied to.

#include "client/method_channel.h"
#include "messenger.h"
#include "orvel_native_plugin_c_api.h"
#include "plugin_registrant.h"
#include "plugin_registry.h"
#include "utils_win.h"
#include "win32_window_win.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// Counted up by expect and read once by main for the exit code, so a failed check does not stop
// the checks after it.
int failures = 0;

void expect(bool ok, const char *what, int line) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "windows_logic_win.cpp:%d: FAILED: %s\n", line, what);
}
// A macro, so that the text and line reported are those of the check itself. A comma outside round
// parentheses, as in a braced list, would split the condition into two arguments; such a list goes
// into a variable first.
#define EXPECT(condition) expect((condition), #condition, __LINE__)

constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct TaskQueue {
    std::deque<engine::Messenger::Task> tasks;
    // Each task leaves the queue before it runs, so a task that posts more work does not disturb
    // the one being run. Tasks added meanwhile are run too before this returns.
    void runAll() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

// None means that no reply had come by the time the queue was empty; it fails a check for any
// other outcome.
enum class Kind { None, Success, Error, NotImplemented };

struct Answer {
    Kind kind = Kind::None;
    engine::EncodableValue value;
};

// The host's side: a messenger and a registry with every plug-in of the build registered.
struct Host {
    // Declared before the messenger so that it is built first and destroyed last, since the
    // messenger's callback pushes into it. That callback holds this, so a Host must stay where it
    // was constructed.
    TaskQueue loop;
    engine::Messenger messenger{[this](engine::Messenger::Task task) { loop.tasks.push_back(std::move(task)); }};
    engine::PluginRegistry registry{messenger.api()};

    Host() { RegisterAllPlugins(registry.api()); }

    // Sends one method call and drains the queue, which turns the asynchronous reply into a return
    // value. The callbacks share ownership of the answer, so a reply that came after the return
    // would still write to live memory, though the caller would not see it.
    Answer call(const char *channel, const char *method, const engine::EncodableValue &arguments = {}) {
        auto answer = std::make_shared<Answer>();
        engine::MethodChannel(engine::BinaryMessenger(messenger.api()), channel)
            .invokeMethod(method, arguments,
                          std::make_unique<engine::MethodResultFunctions>(
                              [answer](const engine::EncodableValue &value) { *answer = {Kind::Success, value}; },
                              [answer](const std::string &, const std::string &, const engine::EncodableValue &) {
                                  answer->kind = Kind::Error;
                              },
                              [answer] { answer->kind = Kind::NotImplemented; }));
        loop.runAll();
        return *answer;
    }
};

bool isSuccess(const Answer &answer, bool value) {
    return answer.kind == Kind::Success && answer.value == engine::EncodableValue(value);
}

std::wstring executablePath() {
    std::wstring path(32768, L'\0');
    // The call returns the length without the terminator, which trims the buffer to the path. A
    // buffer of MAX_PATH would cut off the long path that the --run-value-only run starts from.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The raw bytes and type of the Run value "Orvel"; nothing when it is absent.
std::optional<std::pair<DWORD, std::vector<BYTE>>> runValue() {
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for the size in bytes, the second fetches the data. RRF_NOEXPAND
    // keeps a REG_EXPAND_SZ value from being expanded on the way.
    if (::RegGetValueW(HKEY_CURRENT_USER, runKey, L"Orvel", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size);
    if (::RegGetValueW(HKEY_CURRENT_USER, runKey, L"Orvel", RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(size);
    return std::make_pair(type, data);
}

// The size is in bytes and is passed apart from the text, so that a test can also store a value
// with no data at all.
void setRunValue(DWORD type, const std::wstring &text, DWORD size) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, runKey, L"Orvel", type, text.c_str(), size);
}

void checkRunValueHoldsQuotedExecutable() {
    const auto value = runValue();
    EXPECT(value.has_value());
    // EXPECT only records a failure, so the return is needed to keep an absent value from being
    // dereferenced.
    if (!value) return;
    const std::wstring quoted = L"\"" + executablePath() + L"\"";
    // The terminator is part of the stored data, and wchar_t has two bytes here: C:\\a.exe is 8
    // characters, 10 with its quotes, and so 22 bytes.
    std::vector<BYTE> expected(reinterpret_cast<const BYTE *>(quoted.c_str()),
                               reinterpret_cast<const BYTE *>(quoted.c_str() + quoted.size() + 1));
    EXPECT(value->first == REG_SZ);
    EXPECT(value->second.size() == (quoted.size() + 1) * 2);
    EXPECT(value->second == expected);
}

void testToUtf8() {
    struct Case {
        const wchar_t *text;
        std::string utf8;
    };
    // One unpaired surrogate empties the whole result, even with valid letters around it. The last
    // literal is written in two pieces because b is a hex digit and would otherwise be read as
    // part of the escape.
    const Case cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"a", "a"},
        {L"b c", "b c"},
        {L"\u00e9", "\xc3\xa9"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        {L"\xD800", ""},          // unpaired high surrogate
        {L"a\xDC00" L"b", ""},    // unpaired low surrogate
    };
    for (const auto &c : cases) EXPECT(ToUtf8(c.text) == c.utf8);
    // At most 32,767 code units are read.
    const std::wstring longText(40000, L'x');
    EXPECT(ToUtf8(longText.c_str()) == std::string(32767, 'x'));
}

void testCommandLineArguments() {
    // The program's own name is not among the arguments, and the empty one at the end must not be
    // dropped.
    const std::vector<std::string> expected{"a", "b c", "\xc3\xa9", ""};
    EXPECT(CommandLineArguments() == expected);
}

void testScaleToDpi() {
    struct Case {
        UINT dpi;
        int x, y, width, height;
    };
    // At 120 DPI the scale is 1.25, so 10 becomes 12.5 and must come out as 12, not 13.
    const Case cases[] = {{96, 10, 10, 1280, 720}, {144, 15, 15, 1920, 1080}, {120, 12, 12, 1600, 900}};
    for (const auto &c : cases) {
        const double scale = c.dpi / 96.0;
        EXPECT(ScaleToDpi(10, scale) == c.x);
        EXPECT(ScaleToDpi(10, scale) == c.y);
        EXPECT(ScaleToDpi(1280, scale) == c.width);
        EXPECT(ScaleToDpi(720, scale) == c.height);
    }
}

void testThemeValue() {
    const DWORD dark = 0;
    const DWORD light = 1;
    EXPECT(::RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &dark, 4) == ERROR_SUCCESS);
    EXPECT(SystemPrefersDarkFrame() == std::optional<bool>(true));
    ::RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &light, 4);
    EXPECT(SystemPrefersDarkFrame() == std::optional<bool>(false));
    ::RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_SZ, L"0", 4);
    // The string "0" with its terminator takes 4 bytes, as a DWORD does, so only the type tells
    // them apart. A wrong type must give no answer rather than dark.
    EXPECT(!SystemPrefersDarkFrame().has_value());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    EXPECT(!SystemPrefersDarkFrame().has_value());
}

// The steps share one registry value and each relies on what the one before it left, so their
// order matters. The value is deleted first for a known start, and again at the end.
void testPluginChannels() {
    Host host;
    EXPECT(host.registry.pluginNames() == std::vector<std::string>{"OrvelNativePluginCApi"});
    const char *login = "co.sevrand.orvel/launch-at-login";
    const char *device = "co.sevrand.orvel/device-management";

    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, L"Orvel");
    EXPECT(isSuccess(host.call(login, "isEnabled"), false));
    EXPECT(isSuccess(host.call(login, "disable"), true)); // absent already
    EXPECT(isSuccess(host.call(login, "enable"), true));
    checkRunValueHoldsQuotedExecutable();
    EXPECT(isSuccess(host.call(login, "isEnabled"), true));
    // A path passed as the argument must have no effect: the value still names the running
    // executable.
    EXPECT(isSuccess(host.call(login, "enable", engine::EncodableValue("C:\\elsewhere.exe")), true));
    checkRunValueHoldsQuotedExecutable();
    EXPECT(host.call(login, "Enable").kind == Kind::NotImplemented);
    EXPECT(host.call(login, "isenabled").kind == Kind::NotImplemented);
    EXPECT(isSuccess(host.call(login, "disable"), true));
    EXPECT(isSuccess(host.call(login, "isEnabled"), false));
    EXPECT(!runValue().has_value());

    // The value's type and size decide; its path is never compared.
    const std::wstring other = L"\"C:\\Other\\other.exe\"";
    // The text has 20 characters, so with the terminator 42 bytes are stored.
    setRunValue(REG_SZ, other, static_cast<DWORD>((other.size() + 1) * 2));
    EXPECT(isSuccess(host.call(login, "isEnabled"), true));
    setRunValue(REG_EXPAND_SZ, other, static_cast<DWORD>((other.size() + 1) * 2));
    EXPECT(isSuccess(host.call(login, "isEnabled"), false));
    setRunValue(REG_SZ, L"", 0);
    EXPECT(isSuccess(host.call(login, "isEnabled"), false));
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, L"Orvel");

    // Whether wine can lock or not, the answer is a success carrying a boolean.
    const Answer lock = host.call(device, "lockScreen", engine::EncodableValue(true));
    EXPECT(lock.kind == Kind::Success && lock.value.get<bool>() != nullptr);
    EXPECT(host.call(device, "LockScreen").kind == Kind::NotImplemented);
    // This method exists on the login channel only, so the call shows that the channels do not
    // share their methods.
    EXPECT(host.call(device, "isEnabled").kind == Kind::NotImplemented);
}

void testExportByOrdinal() {
    HMODULE plugin = ::GetModuleHandleW(L"orvel_native_plugin.dll");
    EXPECT(plugin != nullptr);
    if (!plugin) return;
    const auto byName = ::GetProcAddress(plugin, "OrvelNativePluginCApiRegisterWithRegistrar");
    EXPECT(byName != nullptr);
    // MAKEINTRESOURCEA passes the number 1 in place of a name, so this looks the function up by
    // ordinal. Both lookups must reach the same address.
    EXPECT(::GetProcAddress(plugin, MAKEINTRESOURCEA(1)) == byName);
}

} // namespace

int main() {
    int count = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Worked out before argv is freed, since the strings live in that same block. If the command
    // line could not be split, argv is null and the full set of tests runs.
    const bool runValueOnly = argv && count > 1 && std::wcscmp(argv[1], L"--run-value-only") == 0;
    ::LocalFree(argv);
    if (runValueOnly) {
        // Started from a folder whose path is longer than the classic 260 characters.
        Host host;
        // Without this check, a start from a short folder would pass and prove nothing about long
        // paths.
        EXPECT(executablePath().size() > MAX_PATH);
        EXPECT(isSuccess(host.call("co.sevrand.orvel/launch-at-login", "enable"), true));
        checkRunValueHoldsQuotedExecutable();
        EXPECT(isSuccess(host.call("co.sevrand.orvel/launch-at-login", "disable"), true));
    } else {
        testToUtf8();
        testCommandLineArguments();
        testScaleToDpi();
        testThemeValue();
        testPluginChannels();
        testExportByOrdinal();
    }
    std::fprintf(stderr, failures == 0 ? "all passed\n" : "%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
