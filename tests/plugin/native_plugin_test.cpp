/*
 * Drives the native plugin through the engine's messenger and checks both the decoded replies and
 * what each call leaves behind: an autostart entry on disk, or lock calls recorded by two fake
 * D-Bus services. initTestCase points the default buses and the configuration folder at private
 * ones, and must do so before the engine is built and the plugin registered. The engine, fakes and
 * folder are then shared by the cases, so each lock case sets which names are on the bus and
 * clears the records it reads before calling.
 */
#include "channel_testing.h"
#include "engine.h"
#include "orvel_native_plugin.h"
#include "private_bus.h"
#include "test_registry.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using engine::EncodableMap;
using engine::EncodableValue;
using Kind = engine::MethodReply::Kind;

namespace {

const QString screenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString logindName = QStringLiteral("org.freedesktop.login1");
// Owned on the private session bus, so a test can tell it is not talking to the machine's bus.
const QString markerName = QStringLiteral("co.sevrand.orvel.TestMarker");

// How a fake service behaves in one case.
enum class Service { Absent, Answers, Fails };

// Stands in for the desktop's screen saver. QDBusContext gives the slot access to the call being
// handled, which it needs to answer with an error.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Counts attempts, refused ones included, so a test can tell "asked and refused" from "not
    // asked".
    int calls = 0;
    bool fail = false;
public Q_SLOTS:
    void Lock() {
        ++calls;
        // Once an error reply is sent, Qt D-Bus drops the slot's normal return, so the caller sees
        // the failure alone.
        if (fail) sendErrorReply(QDBusError::NotSupported, QStringLiteral("no locker"));
    }
};

class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Keeps the arguments and not just a count, so that the session asked for can be checked as
    // well as the number of calls.
    QStringList sessions;
    bool fail = false;
public Q_SLOTS:
    void LockSession(const QString &session) {
        sessions << session;
        if (fail) sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not yours"));
    }
};

// Puts a fake's name on the bus or takes it off; the object behind it stays exported throughout.
// Fails is registered just like Answers, since a refusing service is present: the difference is
// the fake's own fail flag, which the caller sets.
void place(QDBusConnection &bus, const QString &name, Service service) {
    if (service == Service::Absent) {
        // The result is ignored because the name may not be held at this point, for example when
        // two rows in a row want the service absent.
        bus.unregisterService(name);
    } else {
        // An earlier case may have left the name registered, so a name the bus already lists is
        // accepted too.
        QVERIFY(bus.registerService(name) || bus.interface()->isServiceRegistered(name));
    }
}

} // namespace

// Lets the enum be a column type in the test tables. The macro has to stand at global scope, hence
// its place after the unnamed namespace.
Q_DECLARE_METATYPE(Service)

class NativePluginTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_sessionBus.isRunning());
        QVERIFY(_systemBus.isRunning());
        // Before anything opens the default buses: the screen of whoever runs the tests must
        // never be locked.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _sessionBus.address().toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _systemBus.address().toUtf8());
        _sessionFakes = _sessionBus.connect(QStringLiteral("fakes"));
        _systemFakes = _systemBus.connect(QStringLiteral("fakes"));
        QVERIFY(_sessionFakes.registerService(markerName));
        QVERIFY(_systemFakes.registerService(markerName));
        // Exported once for the whole run. Calls reach the object through the well-known name,
        // which place() adds and removes.
        QVERIFY(_sessionFakes.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &_screenSaver,
                                             QDBusConnection::ExportAllSlots));
        QVERIFY(_systemFakes.registerObject(QStringLiteral("/org/freedesktop/login1"), &_logind,
                                            QDBusConnection::ExportAllSlots));
        // The default connections are opened on first use and then kept, so finding the marker on
        // them shows that the addresses set above took effect.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(markerName));
        QVERIFY2(QDBusConnection::systemBus().interface()->isServiceRegistered(markerName),
                 qPrintable(QDBusConnection::systemBus().lastError().message()));

        QVERIFY(_config.isValid());
        // Sends the autostart entry into a temporary folder, so the tests start with no entry and
        // leave the user's own settings alone.
        qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());

        _engine = std::make_unique<engine::Engine>();
        orvel_native::OrvelNativePlugin::Register(
            engine::PluginRegistrar::forRegistrar(_engine->plugins().registrarForPlugin("OrvelNativePluginCApi")));
    }
    // Ends the engine while the private buses and the fakes still exist.
    void cleanupTestCase() { _engine.reset(); }

    // One run through the launch-at-login channel, each step answered from the autostart entry.
    void launchAtLoginChannel() {
        struct Step {
            const char *method;
            EncodableValue arguments;
            Kind kind;
            EncodableValue value;
        };
        // The order matters, as each step works on the entry left by the one before. The first
        // isEnabled gives false because the folder is new; after enable it gives true, and after
        // the later disable false again. Disabling with no entry still answers true, and the
        // misspelt names must leave the state unchanged.
        const Step steps[] = {
            {"isEnabled", {}, Kind::Success, false},
            {"disable", {}, Kind::Success, true},
            {"enable", {}, Kind::Success, true},
            {"isEnabled", {}, Kind::Success, true},
            {"enable", EncodableMap{{"path", "/elsewhere"}}, Kind::Success, true},
            {"isEnabled", std::int32_t(3), Kind::Success, true},
            {"Enable", {}, Kind::NotImplemented, {}},
            {"isenabled", {}, Kind::NotImplemented, {}},
            {"disable", {}, Kind::Success, true},
            {"isEnabled", {}, Kind::Success, false},
            {"disable", {}, Kind::Success, true},
        };
        const QString entry = _config.path() + "/autostart/co.sevrand.orvel.desktop";
        for (const auto &step : steps) {
            const auto answer =
                testing_support::call(_engine->messenger(), orvel_native::launchAtLoginChannel, step.method, step.arguments);
            // Stops at a missing answer, since the checks below dereference it; the method name is
            // the failure message.
            QVERIFY2(answer, step.method);
            QCOMPARE(int(answer->kind), int(step.kind));
            QVERIFY2(answer->value == step.value, step.method);
            // Compares the text, not the pointers. The step named "Enable" does not match, so the
            // file is examined just after the two real enables.
            if (std::string(step.method) == "enable") {
                // The arguments never choose the path: it is the running executable's.
                QFile file(entry);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(file.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
            }
        }
    }

    // The two call counts pin down the order of the attempts: the screen saver first, logind when
    // that fails. In the "screen saver refuses" row both are called once and the result is true;
    // when the screen saver locks, logind must see 0 calls.
    void lockScreen_data() {
        QTest::addColumn<Service>("screenSaver");
        QTest::addColumn<Service>("logind");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("screenSaverCalls");
        QTest::addColumn<int>("logindCalls");
        QTest::newRow("the desktop's screen saver locks") << Service::Answers << Service::Answers << true << 1 << 0;
        QTest::newRow("no screen saver: logind locks") << Service::Absent << Service::Answers << true << 0 << 1;
        QTest::newRow("screen saver refuses: logind locks") << Service::Fails << Service::Answers << true << 1 << 1;
        QTest::newRow("logind refuses") << Service::Absent << Service::Fails << false << 0 << 1;
        QTest::newRow("nobody to lock") << Service::Absent << Service::Absent << false << 0 << 0;
    }
    void lockScreen() {
        QFETCH(Service, screenSaver);
        QFETCH(Service, logind);
        QFETCH(bool, locked);
        QFETCH(int, screenSaverCalls);
        QFETCH(int, logindCalls);
        place(_sessionFakes, screenSaverName, screenSaver);
        place(_systemFakes, logindName, logind);
        // The fakes outlive the rows, so counts from the previous row would otherwise be added to
        // this one's.
        _screenSaver.calls = 0;
        _screenSaver.fail = screenSaver == Service::Fails;
        _logind.sessions.clear();
        _logind.fail = logind == Service::Fails;

        const auto answer = testing_support::call(_engine->messenger(), orvel_native::deviceManagementChannel,
                                                  "lockScreen", EncodableMap{{"ignored", true}});
        QVERIFY(answer);
        // A failed lock is still a successful method call: the outcome travels as the boolean
        // value, false when nobody locked.
        QCOMPARE(int(answer->kind), int(Kind::Success));
        QVERIFY(answer->value == EncodableValue(locked));
        QCOMPARE(_screenSaver.calls, screenSaverCalls);
        QCOMPARE(_logind.sessions.size(), logindCalls);
        // logind locks the caller's own session.
        if (logindCalls) QCOMPARE(_logind.sessions.first(), QStringLiteral("auto"));
    }

    void otherDeviceMethodsAreNotImplemented() {
        // The screen saver is present and willing, so a name matched too loosely would show up as
        // a counted call. The names tried differ from the real one by case, by a trailing space or
        // altogether.
        place(_sessionFakes, screenSaverName, Service::Answers);
        _screenSaver.calls = 0;
        for (const char *method : {"LockScreen", "lockscreen", "lockScreen ", "unlock"}) {
            const auto answer = testing_support::call(_engine->messenger(), orvel_native::deviceManagementChannel, method);
            QVERIFY(answer);
            QCOMPARE(int(answer->kind), int(Kind::NotImplemented));
        }
        QCOMPARE(_screenSaver.calls, 0);
    }

    void messageThatIsNotACallGetsTheEmptyReply() {
        place(_sessionFakes, screenSaverName, Service::Answers);
        _screenSaver.calls = 0;
        for (const char *channel : {orvel_native::deviceManagementChannel, orvel_native::launchAtLoginChannel}) {
            bool replied = false;
            // Starts non-empty, so the check for an empty reply can pass only if the callback has
            // replaced the contents.
            std::vector<std::uint8_t> reply{0xff};
            // "lockScreen" as a bare string, without the arguments value.
            const std::vector<std::uint8_t> message{0x07, 0x0a, 'l', 'o', 'c', 'k', 'S', 'c', 'r', 'e', 'e', 'n'};
            // The callback writes to this iteration's locals by reference, so the wait for it
            // belongs inside the loop body.
            QVERIFY(engine::BinaryMessenger(_engine->messenger()).send(channel, message, [&](std::span<const std::uint8_t> bytes) {
                replied = true;
                reply.assign(bytes.begin(), bytes.end());
            }));
            QTRY_VERIFY(replied);
            QVERIFY(reply.empty());
        }
        // A real lock: the plugin's calls reach the screen saver in order, so once this one is
        // answered, any call the messages above had made would have been counted before it.
        const auto answer = testing_support::call(_engine->messenger(), orvel_native::deviceManagementChannel,
                                                  "lockScreen", EncodableMap{{"ignored", true}});
        QVERIFY(answer);
        // Exactly one: the real lock just made, and none from the two malformed messages.
        QCOMPARE(_screenSaver.calls, 1);
    }

private:
    // Members are destroyed in reverse order, so the buses, declared first, outlast the
    // connections, fakes and engine that use them.
    testing_support::PrivateBus _sessionBus;
    testing_support::PrivateBus _systemBus;
    // QDBusConnection has no default constructor; an empty name gives an unconnected placeholder
    // until initTestCase assigns the real connection.
    QDBusConnection _sessionFakes{QString()};
    QDBusConnection _systemFakes{QString()};
    FakeScreenSaver _screenSaver;
    FakeLogind _logind;
    QTemporaryDir _config;
    std::unique_ptr<engine::Engine> _engine;
};

ORVEL_TEST(NativePluginTest)
#include "native_plugin_test.moc"
