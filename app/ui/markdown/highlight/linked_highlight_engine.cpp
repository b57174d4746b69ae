// A program that links the highlighter's engine in (the tests, the benchmarks, the developer tools)
// has it installed as it starts. The application links it only into the engine's own library
// (app/CMakeLists.txt), whose entry installs it when the library is loaded.

#include "ui/markdown/highlight/highlight_engine.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    highlight_engine::install();
    return true;
}();

} // namespace
