#pragma once
// Registers a Qt Test class under the name of its file, so that one executable per area can run
// each test file on its own (as CTest does) or all of them.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testing_support {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

std::map<std::string, TestFactory> &testRegistry();

struct TestRegistration {
    TestRegistration(const char *file, TestFactory factory);
};

} // namespace testing_support

#define ORVEL_TEST_CONCAT_(a, b) a##b
#define ORVEL_TEST_CONCAT(a, b) ORVEL_TEST_CONCAT_(a, b)

// Put after the class definition: ORVEL_TEST(MoneyTest)
#define ORVEL_TEST(Class)                                                                                            \
    static const ::testing_support::TestRegistration ORVEL_TEST_CONCAT(orvelTestRegistration_, Class)(              \
        __FILE__, [] { return std::unique_ptr<QObject>(new Class); });
