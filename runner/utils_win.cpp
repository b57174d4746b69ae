/*
 * Gives the process a console for its output streams, and turns the system's wide command line
 * into UTF-8 strings, each argument split off by the shell's own parser and converted by ToUtf8.
 */
#include "utils_win.h"

#include "desktop_engine_win.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>
#include <shellapi.h>

void OpenDebugConsole() {
    if (!::AllocConsole()) return;
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    // When standard error cannot have the console, it follows standard output.
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    OrvelDesktopResyncOutputStreams();
}

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return {};
    std::vector<std::string> arguments;
    // Index 0 is the program path.
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string ToUtf8(const wchar_t *text) {
    if (!text) return {};
    const int length = static_cast<int>(wcsnlen(text, 32767));
    // The first call only measures, the second one writes. The length is passed explicitly, so the
    // byte count leaves out the terminating zero: U+00E9 is one code unit and gives size 2. Empty
    // text measures as 0, like invalid text, and returns early.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0 || static_cast<std::size_t>(size) > std::string().max_size()) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr) == 0) {
        return {};
    }
    return result;
}
