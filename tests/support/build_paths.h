#pragma once
// Where this build put the programs and folders a few tests start or read. CTest hands them over in
// the environment instead of compile definitions, so that every test file compiles alike in any
// clone and folder, and the compiler cache of one clone serves the next.

#include <QString>
#include <QtGlobal>

namespace testing_support {

inline QString buildPath(const char *variable) {
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty()) qFatal("%s is not set: run this test through ctest", variable);
    return path;
}

} // namespace testing_support
