/*
 * Turns launch at login on and off through a desktop entry in the user's autostart folder.
 * Enabling resolves the entry's path and the running executable, builds the entry's text with the
 * path escaped for its Exec key, and swaps the file in; disabling deletes it. The query reads the
 * same file back and parses it, so an entry edited by hand counts as it now stands. No state is
 * kept between calls: the environment and the disk are read each time.
 */
#include "autostart_linux.h"
#include "native_services.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvel_native {
namespace {

// Only absolute paths count, so a relative or empty HOME falls through to the password database,
// and the result never depends on the working directory.
std::optional<std::string> homeFolder() {
    if (const char *home = std::getenv("HOME"); home && *home == '/') return std::string(home);
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/') {
        return std::string(entry->pw_dir);
    }
    return std::nullopt;
}

// Makes every missing folder of `path`, new ones private to the user as the base directory
// rules ask.
bool makeFolders(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const auto slash = path.find_last_of('/');
    // The `slash > 0` test ends the recursion below the root: "/a/b" recurses to "/a" and goes no
    // further.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
    // EEXIST covers another process making the folder between the stat and this call.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int descriptor, const std::string &text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        // A signal before any byte was written is no failure; a short write simply continues from
        // `written`.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Replaces the file in one step: a reader sees the old entry or the new one, never half of it.
bool replaceFile(const std::string &path, const std::string &text) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || !makeFolders(path.substr(0, slash))) return false;
    // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
    // fills in the X's in place, so `temporary` then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename
    // so that the final name is not given to data still unwritten.
    const bool written = fchmod(descriptor, 0644) == 0 && writeAll(descriptor, text) && fsync(descriptor) == 0;
    // Closed on its own line so the descriptor is released even when writing failed.
    const bool closed = close(descriptor) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> AutostartEntryPath() {
    std::string config;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const auto home = homeFolder()) {
        config = *home + "/.config";
    } else {
        return std::nullopt;
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/autostart/" + autostartEntryName;
}

std::optional<std::string> RunningExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return std::nullopt;
        // readlink adds no terminator and cuts silently, so only a length below the buffer's size
        // proves the path whole: 256 bytes in a 256-byte buffer means another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        // Filled to the end: the path may have been cut.
        if (buffer.size() >= (std::size_t{1} << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// The three passes undo the reader's steps in reverse order, so they cannot be swapped. For /a$b
// the first gives "/a\$b" and the last doubles that backslash; a % becomes %%.
std::string DesktopExecArgument(std::string_view path) {
    // Inside double quotes the launcher's own quoting gives a meaning to " ` $ and \ ...
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // ... field codes to % (expanded before the quoting is read) ...
    std::string expanded;
    for (const char c : quoted) {
        expanded += c;
        if (c == '%') expanded += '%';
    }
    // ... and the key file, read first of all, to \ and the line breaks.
    std::string escaped;
    for (const char c : expanded) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string AutostartEntry(std::string_view executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvel\n"
           "Exec=" +
           DesktopExecArgument(executable) + "\n";
}

bool AutostartEntryEnabled(std::string_view text) {
    bool inEntry = false;
    bool hasExec = false;
    bool hidden = false;
    std::istringstream lines{std::string(text)};
    for (std::string raw; std::getline(lines, raw);) {
        const auto line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = trim(line.substr(0, equals));
        const auto value = trim(line.substr(equals + 1));
        // A repeated key overrides the earlier one, so a later empty Exec turns the entry off.
        if (key == "Exec") hasExec = !value.empty();
        if (key == "Hidden") hidden = value == "true";
    }
    return hasExec && !hidden;
}

bool IsLaunchAtLoginEnabled() {
    const auto path = AutostartEntryPath();
    if (!path) return false;
    std::ifstream file(*path, std::ios::binary);
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    return !file.bad() && AutostartEntryEnabled(text.str());
}

bool SetLaunchAtLogin(bool enable) {
    const auto path = AutostartEntryPath();
    if (!path) return false;
    // An entry already absent counts as disabled.
    if (!enable) return unlink(path->c_str()) == 0 || errno == ENOENT;
    const auto executable = RunningExecutablePath();
    if (!executable) return false;
    return replaceFile(*path, AutostartEntry(*executable));
}

} // namespace orvel_native
