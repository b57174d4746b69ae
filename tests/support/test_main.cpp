// Runs one registered test file (first argument: its name without extension) or, with no name,
// every test file of this executable. Further arguments go to Qt Test.

#include "features/root/modules.h"
#include "test_registry.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    // Nothing a test does may touch the user's real folders: every standard location points into
    // a temporary home that is removed afterwards.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        return 1;
    }
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("TMPDIR", root);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));

    // As the application does at start-up: every session a test makes has the modules' stores.
    modules::registerAll();

    auto &registry = testing_support::testRegistry();
    QStringList qtArgs{QString::fromLocal8Bit(argv[0])};
    std::vector<std::string> selected;
    for (int i = 1; i < argc; ++i) {
        const std::string arg(argv[i]);
        if (registry.count(arg)) {
            selected.push_back(arg);
        } else {
            qtArgs << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (selected.empty()) {
        for (const auto &entry : registry) selected.push_back(entry.first);
    }
    int failures = 0;
    for (const auto &name : selected) {
        auto test = registry.at(name)();
        failures += QTest::qExec(test.get(), qtArgs);
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
