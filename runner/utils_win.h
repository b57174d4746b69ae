#pragma once
// Console and command-line helpers of the Windows host program.

#include <string>
#include <vector>

// Creates a console of its own and points standard output and standard error at it; used when
// the program runs under a debugger without a parent console.
void OpenDebugConsole();

// The process's arguments without the program path, each as UTF-8. An argument that cannot be
// converted becomes an empty string in its place, so positions never shift; no arguments when
// the command line cannot be split.
std::vector<std::string> CommandLineArguments();

// One UTF-16 string as UTF-8, read up to its terminating zero or 32,767 code units; the empty
// string for none or for text that is not valid UTF-16 (an unpaired surrogate).
std::string ToUtf8(const wchar_t *text);
