#pragma once
// Launch at login on Linux desktops: an XDG autostart entry, a desktop entry file in the autostart
// folder of the user's configuration folder, whose Exec key starts the running executable.

#include <optional>
#include <string>
#include <string_view>

namespace orvel_native {

inline constexpr char autostartEntryName[] = "co.sevrand.orvel.desktop";

// $XDG_CONFIG_HOME/autostart/co.sevrand.orvel.desktop, or ~/.config/... when XDG_CONFIG_HOME is
// unset, empty or not absolute; nothing when there is no home folder either.
std::optional<std::string> AutostartEntryPath();

// The running executable's full path, however long; nothing when it cannot be read.
std::optional<std::string> RunningExecutablePath();

// One program path as the Exec key must hold it: in double quotes, with what the quoting, the
// field codes and the key file's escapes give a meaning to escaped, so that every launcher starts
// exactly that path.
std::string DesktopExecArgument(std::string_view path);

// The whole entry that starts `executable` at login.
std::string AutostartEntry(std::string_view executable);

// Whether an entry's text starts a program at login: its [Desktop Entry] group has a non-empty
// Exec and is not marked Hidden.
bool AutostartEntryEnabled(std::string_view text);

} // namespace orvel_native
