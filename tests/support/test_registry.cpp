/*
 * Maps a test file's bare name to the factory that makes its test object.
 */
#include "test_registry.h"

#include <string_view>

namespace testing_support {

std::map<std::string, TestFactory> &testRegistry() {
    // Built on first use, so static registrations in different files can run in any order.
    static std::map<std::string, TestFactory> registry;
    return registry;
}

TestRegistration::TestRegistration(const char *file, TestFactory factory) {
    std::string_view path(file);
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const auto dot = path.find('.');
    testRegistry()[std::string(path.substr(0, dot))] = std::move(factory);
}

} // namespace testing_support
