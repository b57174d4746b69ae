/*
 * Copies the arguments into owned strings; a null array gives an empty list.
 */
#include "command_line.h"

std::vector<std::string> CommandLineArguments(int argc, const char *const *argv) {
    std::vector<std::string> arguments;
    if (!argv) return arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}
