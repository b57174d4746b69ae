#pragma once
// The arguments the host hands to the application library.

#include <string>
#include <vector>

// Every argument after the program name, byte for byte. Read before the toolkit takes out the
// options it understands, so the application library sees exactly what the user typed.
std::vector<std::string> CommandLineArguments(int argc, const char *const *argv);
