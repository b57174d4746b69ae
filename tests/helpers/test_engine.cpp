// A stand-in engine library for the engine loader's test: its entry counts its runs in the
// environment of the process that loaded it.
#include <QByteArray>
#include <QtGlobal>

extern "C" __attribute__((visibility("default"))) void orvel_install_test_engine() {
    qputenv("ORVEL_TEST_ENGINE_RUNS", QByteArray::number(qEnvironmentVariableIntValue("ORVEL_TEST_ENGINE_RUNS") + 1));
}
