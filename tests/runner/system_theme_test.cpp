/*
 * Runs SystemTheme on a private bus against a fake portal that sits on a connection of its own,
 * then checks prefersDark() and how often changed was emitted. Each test makes a new client
 * connection and theme, but the portal object and its connection are shared, so a scheme set by
 * one test is still there in the next. init() claims the portal's name and cleanup() gives it up;
 * tests about an absent portal release it first. Where a change is expected a test waits for the
 * signal; where none is, it calls settle() before counting.
 */
#include "private_bus.h"
#include "system_theme_linux.h"
#include "test_registry.h"

#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The desktop portal's settings, holding one colour scheme or none.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Empty means the setting does not exist, and Read() then answers with an error.
    std::optional<uint> scheme;
    bool wrapTwice = false;
public Q_SLOTS:
    // Answered in turn with the reads: a caller that has its answer has had every earlier one.
    void Ping() {}
    QDBusVariant Read(const QString &group, const QString &key) {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme") || !scheme) {
            // Sending the error marks the call as answered, so the empty value returned next is
            // not sent as a second reply.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        const QVariant value = QVariant::fromValue(*scheme);
        // QDBusVariant is already the one layer of variant in the reply. With wrapTwice, a scheme
        // of 1 travels as a variant holding a variant holding the number 1, and the reader has to
        // unwrap both.
        return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }
};

} // namespace

class SystemThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_bus.isRunning());
        _desktop = _bus.connect(QStringLiteral("desktop"));
        // The object is exported before init() claims the name, so whoever finds the name also
        // finds the object.
        QVERIFY(_desktop.registerObject(portalPath, &_portal, QDBusConnection::ExportAllSlots));
    }
    void init() { QVERIFY(_desktop.registerService(portalName)); }
    // The result is ignored because a test may have released the name already.
    void cleanup() { _desktop.unregisterService(portalName); }

    void readsTheDesktopsColourScheme_data() {
        QTest::addColumn<int>("scheme"); // -1: the portal has no such setting
        QTest::addColumn<bool>("wrapTwice");
        QTest::addColumn<int>("dark"); // -1: unknown
        QTest::newRow("prefers dark") << 1 << false << 1;
        QTest::newRow("prefers light") << 2 << false << 0;
        QTest::newRow("no preference") << 0 << false << -1;
        QTest::newRow("value the portal does not define") << 7 << false << -1;
        QTest::newRow("older portal wraps twice") << 1 << true << 1;
        QTest::newRow("setting missing") << -1 << false << -1;
    }
    void readsTheDesktopsColourScheme() {
        QFETCH(int, scheme);
        QFETCH(bool, wrapTwice);
        QFETCH(int, dark);
        // A row's -1 becomes an empty scheme, while 0 stays a real value that the portal returns.
        _portal.scheme = scheme < 0 ? std::nullopt : std::optional<uint>(uint(scheme));
        _portal.wrapTwice = wrapTwice;
        QDBusConnection bus = client();
        SystemTheme theme(bus);
        QSignalSpy changed(&theme, &SystemTheme::changed);
        theme.start();
        // A theme starts out knowing nothing, so an answer that means "unknown" changes nothing
        // and emits nothing. Waiting for a signal would just run out the five seconds, hence
        // settle() in the other branch.
        if (dark >= 0) {
            QVERIFY(changed.wait(5000));
            QCOMPARE(theme.prefersDark(), std::optional<bool>(dark == 1));
        } else {
            settle(bus);
            QCOMPARE(changed.count(), 0);
            // Tests that the optional is empty; a known preference for light, optional(false),
            // would fail here.
            QVERIFY(!theme.prefersDark());
        }
    }

    void withoutAPortalNothingIsKnown() {
        _desktop.unregisterService(portalName);
        QDBusConnection bus = client();
        SystemTheme theme(bus);
        QSignalSpy changed(&theme, &SystemTheme::changed);
        theme.start();
        // Works without a portal too, because an error reply also finishes the ping.
        settle(bus);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!theme.prefersDark());
    }

    void followsChangesTheDesktopAnnounces() {
        _portal.scheme = 2;
        QDBusConnection bus = client();
        SystemTheme theme(bus);
        QSignalSpy changed(&theme, &SystemTheme::changed);
        theme.start();
        QVERIFY(changed.wait(5000));
        QCOMPARE(theme.prefersDark(), std::optional<bool>(false));

        // The new value is in place before the two unrelated notices. If either caused a read, the
        // theme would find 1 instead of 2, and changed would be counted a second time.
        _portal.scheme = 1;
        announce(_desktop, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"));
        announce(_desktop, QStringLiteral("org.other"), QStringLiteral("color-scheme"));
        settle(bus);
        QCOMPARE(changed.count(), 1); // other settings are not read again
        announce(_desktop, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
        QVERIFY(changed.wait(5000));
        QCOMPARE(theme.prefersDark(), std::optional<bool>(true));

        // Going from a known preference back to none is a change as well, so this one is
        // signalled.
        _portal.scheme = 0;
        announce(_desktop, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
        QVERIFY(changed.wait(5000));
        QVERIFY(!theme.prefersDark());
    }

    // A notice makes the theme ask the portal; what the notice itself claims does not count,
    // whoever sent it.
    void noticesOnlyMakeItReadAgain() {
        _portal.scheme = 1;
        QDBusConnection bus = client();
        SystemTheme theme(bus);
        QSignalSpy changed(&theme, &SystemTheme::changed);
        theme.start();
        QVERIFY(changed.wait(5000));
        auto stranger = _bus.connect(QStringLiteral("stranger"));
        // The stranger claims 2 (light) while the portal still holds 1 (dark). Reading again gives
        // the same answer and no second signal; believing the notice would turn the theme light.
        announce(stranger, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        settle(bus);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theme.prefersDark(), std::optional<bool>(true));
    }

    void portalStartingLaterIsFollowed() {
        _desktop.unregisterService(portalName);
        QDBusConnection bus = client();
        SystemTheme theme(bus);
        QSignalSpy changed(&theme, &SystemTheme::changed);
        theme.start();
        // The opening read has to end while nobody owns the name. Otherwise it might be the one
        // that reaches the portal, and the test would not show that a later start is noticed.
        settle(bus);
        QVERIFY(_desktop.registerService(portalName));
        _portal.scheme = 1;
        announce(_desktop, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
        QVERIFY(changed.wait(5000));
        QCOMPARE(theme.prefersDark(), std::optional<bool>(true));
    }

private:
    // Yields client1, client2 and so on, so no two tests ask for a connection under the same name.
    QDBusConnection client() { return _bus.connect(QStringLiteral("client%1").arg(++_clients)); }

    // Lets everything under way between the theme's connection and the portal end: what the
    // theme asked, what the portal announced and a read that an announcement started. Each round
    // trip is answered after what was sent before it; a read started by an announcement is sent
    // before the first answer arrives, so the second round trip comes after it.
    void settle(QDBusConnection &bus) {
        for (int trip = 0; trip < 2; ++trip) {
            const auto ping = QDBusMessage::createMethodCall(portalName, portalPath,
                                                             QStringLiteral("org.freedesktop.portal.Settings"),
                                                             QStringLiteral("Ping"));
            QDBusPendingCallWatcher watcher(bus.asyncCall(ping));
            // The watcher emits finished from the event loop, so a spy attached after the call
            // still catches it.
            QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
            QVERIFY(answered.wait(5000));
        }
    }

    // The sender is whoever owns the connection passed in. Unless a test says otherwise the notice
    // claims 0, so a theme that turns dark or light after it must have got that from Read().
    void announce(QDBusConnection &from, const QString &group, const QString &key, uint value = 0) {
        auto signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                 QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        QVERIFY(from.send(signal));
    }

    // Declared first and so destroyed last, after the connection and the portal that depend on it.
    testing_support::PrivateBus _bus;
    // QDBusConnection has no default constructor; this placeholder is replaced in initTestCase().
    QDBusConnection _desktop{QString()};
    FakePortal _portal;
    int _clients = 0;
};

ORVEL_TEST(SystemThemeTest)
#include "system_theme_test.moc"
