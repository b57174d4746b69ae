// The host program as a user starts it: a copy of orvel_clients beside a "data" folder holding the
// stand-in application library, run as its own process with raw argument bytes.

#include "build_paths.h"
#include "client/standard_codec.h"
#include "test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Programs have to declare this variable themselves; start() walks it to build the child's
// environment.
extern char **environ;

using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Arguments = std::vector<std::string>;

// QTest keeps each cell of a data table as a meta type, so addColumn and QFETCH need this for the
// vector.
Q_DECLARE_METATYPE(Arguments)

namespace {

// What one run left behind. exitCode stays -1 when the process could not be spawned, was killed
// after the time limit or died from a signal, so none of these can pass for an expected 0 or 1.
// record stays empty after a failed or timed-out start, or when there is no record file to open.
struct Run {
    int exitCode = -1;
    std::optional<EncodableValue> record;
};

} // namespace

class HostProgramTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_folder.isValid());
        QVERIFY(QDir(_folder.path()).mkpath("installed/data"));
        QVERIFY(QFile::copy(testing_support::buildPath("ORVEL_CLIENTS"), host()));
        // Sets the owner's rights outright, execute among them, since posix_spawn cannot run the
        // copy without it.
        QVERIFY(QFile::setPermissions(host(), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
        QVERIFY(QFile::copy(testing_support::buildPath("ORVEL_FAKE_APP"), _folder.filePath("installed/data/libapp.so")));
    }

    void argumentsReachTheLibraryUnchanged_data() {
        QTest::addColumn<Arguments>("arguments");
        QTest::newRow("none") << Arguments{};
        QTest::newRow("two, one with a space") << Arguments{"a", "b c"};
        QTest::newRow("non-ASCII") << Arguments{"é", "日本"};
        QTest::newRow("bytes that are not UTF-8") << Arguments{"\xff\xfe", "x"};
        // An empty argument is still a pointer to a terminating zero byte, not a null pointer, so
        // it does not end argv and "after" stays second.
        QTest::newRow("empty keeps its place") << Arguments{"", "after"};
        // A Qt application takes options such as -style and -platform out of the argv it is given;
        // the library must still see all five entries.
        QTest::newRow("options the toolkit reads") << Arguments{"-style", "fusion", "--reverse", "-platform", "offscreen"};
    }
    void argumentsReachTheLibraryUnchanged() {
        QFETCH(Arguments, arguments);
        const auto run = start(arguments, "close");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.record);
        EncodableList expected;
        // Compared as bytes rather than text, so "\xff\xfe" needs no valid encoding. {"a", "b c"}
        // becomes two entries of one and three bytes; the program's own path in argv[0] is not
        // expected among them.
        for (const auto &argument : arguments) expected.push_back(EncodableBytes(argument.begin(), argument.end()));
        QVERIFY(*engine::find(*run.record->get<EncodableMap>(), "arguments") == EncodableValue(expected));
    }

    void exitCodes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withLibrary");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("window closed") << "close" << true << 0;
        QTest::newRow("library refuses to start") << "refuse" << true << 1;
        QTest::newRow("no application library") << "close" << false << 1;
    }
    void exitCodes() {
        QFETCH(QString, mode);
        QFETCH(bool, withLibrary);
        QFETCH(int, exitCode);
        const QString library = _folder.filePath("installed/data/libapp.so");
        const QString aside = _folder.filePath("libapp.so.aside");
        if (!withLibrary) QVERIFY(QFile::rename(library, aside));
        const auto run = start({}, mode.toStdString());
        // The library goes back before the exit code is compared: a failing QCOMPARE leaves the
        // function at once, and later runs would then find no library.
        if (!withLibrary) QVERIFY(QFile::rename(aside, library));
        QCOMPARE(run.exitCode, exitCode);
    }

    // The application reaches the native plug-in through the engine from its first moment.
    void pluginIsRegisteredBeforeTheApplicationStarts() {
        const auto run = start({}, "probe");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.record);
        const auto *replies = engine::find(*run.record->get<EncodableMap>(), "replies");
        QVERIFY(replies);
        // Lists compare in order, so the first reply has to be the success carrying false and the
        // second the notImplemented one.
        const EncodableList expected{
            EncodableMap{{"kind", "success"}, {"value", false}},
            EncodableMap{{"kind", "notImplemented"}, {"value", {}}},
        };
        QVERIFY(*replies == EncodableValue(expected));
    }

private:
    QString host() const { return _folder.filePath("installed/orvel_clients"); }

    // Starts the host with exactly these argument bytes and waits up to 60 s for it to end.
    Run start(const Arguments &arguments, const std::string &mode) {
        const QString recordPath = _folder.filePath("record.bin");
        // Without this, a run that writes no record would be judged by the one before it.
        QFile::remove(recordPath);
        std::vector<std::string> environment;
        for (char **entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            // rfind(..., 0) == 0 tests for a prefix. Inherited values of these names are left out
            // so that the ones appended below have no duplicate for the child to pick instead.
            if (variable.rfind("ORVEL_FAKE_APP_", 0) == 0 || variable.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) continue;
            environment.push_back(variable);
        }
        environment.push_back("ORVEL_FAKE_APP_MODE=" + mode);
        environment.push_back("ORVEL_FAKE_APP_RECORD=" + recordPath.toStdString());
        environment.push_back("XDG_CONFIG_HOME=" + _folder.filePath("config").toStdString());
        // No desktop to talk to: the frame keeps its default.
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + _folder.filePath("no-bus").toStdString());
        const std::string program = host().toStdString();
        // By convention argv[0] is the program itself. The casts only satisfy the signature; the
        // pointers borrow from program and arguments, which outlive the spawn.
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        // Pointers are taken only once environment is complete, because a later push_back could
        // move the strings and leave them dangling.
        for (auto &variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        Run run;
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
        int status = 0;
        QElapsedTimer timer;
        timer.start();
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can keep an eye
        // on the time limit.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (timer.elapsed() > 60000) {
                kill(pid, SIGKILL);
                // Blocks until the killed child is reaped, so that no zombie process remains.
                waitpid(pid, &status, 0);
                return run;
            }
            QTest::qSleep(20);
        }
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        QFile file(recordPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            run.record = engine::standard_codec::decode(
                std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
        }
        return run;
    }

    QTemporaryDir _folder;
};

ORVEL_TEST(HostProgramTest)
#include "host_program_test.moc"
