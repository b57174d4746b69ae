#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/store/storage.h"
#include "fake_clock.h"
#include "memory_credentials.h"
#include "private_bus.h"
#include "test_registry.h"
#include "wait.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kUnavailable = QStringLiteral("Unable to access secure sign-in storage. Unlock your device and try again.");

// The platform failure a call ended with; none when it succeeded or failed otherwise.
template <typename T> std::optional<PlatformException> platformFailure(QCoro::Task<T> call) {
    try {
        testing_support::wait(std::move(call));
    } catch (const PlatformException &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Files under the folder whose bytes hold the text.
QStringList filesHolding(const QString &folder, const QByteArray &text) {
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) found << file.fileName();
    }
    return found;
}

} // namespace

class CredentialsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenRoundTripsUnderItsKey_data() {
        QTest::addColumn<std::optional<QString>>("accountId");
        QTest::addColumn<QString>("storageKey");
        QTest::newRow("account") << std::optional<QString>(QStringLiteral("aHR0cHM6Ly93LmV4YW1wbGUKNDI=")) << "orvel.device-token.aHR0cHM6Ly93LmV4YW1wbGUKNDI=";
        QTest::newRow("older single-account token") << std::optional<QString>() << "orvel.device-token";
    }
    void tokenRoundTripsUnderItsKey() {
        QFETCH(std::optional<QString>, accountId);
        QFETCH(QString, storageKey);
        MemoryCredentials credentials;
        QCOMPARE(wait(credentials.read(accountId)), std::nullopt); // none, not an empty text
        wait(credentials.write(QStringLiteral("1|tok en/+="), accountId));
        QCOMPARE(credentials.entries.at(storageKey), QStringLiteral("1|tok en/+="));
        QCOMPARE(wait(credentials.read(accountId)), std::optional<QString>(QStringLiteral("1|tok en/+=")));
        wait(credentials.clear(accountId));
        QVERIFY(credentials.entries.empty());
        wait(credentials.clear(accountId)); // deleting what is not there succeeds
        QCOMPARE(wait(credentials.read(accountId)), std::nullopt);
    }

    // A store that never answers (a locked keyring) fails the call after 15 s, not before; its late
    // answer changes nothing for the caller.
    void unansweredCallFailsAfterFifteenSeconds() {
        FakeClock clock;
        MemoryCredentials credentials(clock);
        credentials.entries[QStringLiteral("orvel.device-token.a")] = QStringLiteral("token");
        credentials.hanging = true;
        bool finished = false;
        QString failure;
        async::spawn(
            [](Credentials &credentials, bool &finished) -> QCoro::Task<> {
                co_await credentials.read(QStringLiteral("a"));
                finished = true;
            }(credentials, finished),
            [&](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const FormatException &format) {
                    failure = format.message();
                } catch (...) {
                    failure = QStringLiteral("other failure");
                }
            });
        clock.advance(14'999ms);
        drainEvents();
        QVERIFY(failure.isEmpty());
        clock.advance(1ms);
        drainEvents();
        QCOMPARE(failure, kUnavailable);

        credentials.release();
        drainEvents();
        QVERIFY(!finished);
    }

    // A failure the platform's store reports reaches the caller unchanged, with its error number,
    // for every call; nothing falls back to storing the token elsewhere.
    void platformFailurePassesThroughUnchanged() {
        MemoryCredentials credentials;
        credentials.failure = std::make_exception_ptr(
            PlatformException(QStringLiteral("keychain"), QStringLiteral("No keychain service available"), Json(5)));
        const auto check = [](QCoro::Task<> call) {
            try {
                wait(std::move(call));
            } catch (const PlatformException &error) {
                QCOMPARE(error.message(), QStringLiteral("No keychain service available"));
                QVERIFY(error.details() == Json(5));
                QCOMPARE(api::errorText(error), QStringLiteral("No keychain service available"));
                return;
            }
            QFAIL("the call did not fail");
        };
        check(credentials.write(QStringLiteral("token"), QStringLiteral("a")));
        check([](Credentials &c) -> QCoro::Task<> { co_await c.read(QStringLiteral("a")); }(credentials));
        check(credentials.clear(QStringLiteral("a")));
        QVERIFY(credentials.entries.empty());
    }

    // How the keychain library says that the desktop has no usable store, in its own words as it
    // reports them over libsecret and over its fallbacks: none of them tells the user what to do,
    // so each becomes the one line that does, keeping the library's error number for the restore's
    // stage. A store that is there but refuses passes on as the library worded it.
    void keychainFailureAsTheUserSeesIt_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("storeMissing");
        QTest::newRow("no Secret Service on the session bus")
            << int(QKeychain::OtherError) << "The name org.freedesktop.secrets was not provided by any .service files" << true;
        QTest::newRow("Secret Service without a default collection")
            << int(QKeychain::OtherError) << "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"
            << true;
        QTest::newRow("no session bus") << int(QKeychain::OtherError) << "Cannot autolaunch D-Bus without X11 $DISPLAY" << true;
        QTest::newRow("no keyring library loadable") << int(QKeychain::OtherError) << "Unknown error" << true;
        QTest::newRow("no wallet service") << int(QKeychain::NoBackendAvailable) << "No keychain service available" << true;
        QTest::newRow("locked collection")
            << int(QKeychain::AccessDenied) << "Cannot create an item in a locked collection" << false;
        QTest::newRow("refused by the user") << int(QKeychain::AccessDeniedByUser) << "Access to keychain denied" << false;
    }
    void keychainFailureAsTheUserSeesIt() {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, storeMissing);
        const PlatformException failure = KeychainCredentials::failure(error, text);
        QCOMPARE(api::errorText(failure), storeMissing ? QLatin1String(Credentials::kStoreMissingMessage) : text);
        QCOMPARE(failure.code() == QLatin1String(Credentials::kStoreMissingCode), storeMissing);
        QVERIFY(failure.details() == Json(error));
    }

    // The real keychain library on a session bus of this test's own, where nothing offers a Secret
    // Service: every call fails with the line that names the missing store, and the token reaches
    // no file (the library keeps no copy of its own when the store is missing).
    void noSecretServiceOnTheSessionBus() {
        testing_support::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("dbus-daemon could not be started");
        // The library connects to the session bus at its first call in the process: this bus.
        const QByteArray machineBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        const auto restoreBus = qScopeGuard([&machineBus] {
            if (machineBus.isNull()) {
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                qputenv("DBUS_SESSION_BUS_ADDRESS", machineBus);
            }
        });
        KeychainCredentials credentials;
        const QString token = QStringLiteral("7|no-store-token-4c1f9a");
        const QString account = QStringLiteral("aHR0cHM6Ly93LmV4YW1wbGUKNDI=");
        const std::optional<PlatformException> failures[] = {
            platformFailure(credentials.write(token, account)),
            platformFailure(credentials.read(account)),
            platformFailure(credentials.clear(account)),
        };
        for (const auto &failure : failures) {
            QVERIFY(failure);
            QCOMPARE(failure->code(), QLatin1String(Credentials::kStoreMissingCode));
            QCOMPARE(api::errorText(*failure), QLatin1String(Credentials::kStoreMissingMessage));
        }
        QCOMPARE(filesHolding(QDir::homePath(), token.toUtf8()), QStringList());

        // Then a Secret Service on that bus without a default collection: GNOME Keyring's daemon
        // started without a login keyring (it would ask for a password to make one, and no prompt
        // can show here). Nothing to read is not a failure; the write fails with the same line.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty()) QSKIP("gnome-keyring-daemon is not installed");
        QTemporaryDir keyringHome;
        QVERIFY(keyringHome.isValid());
        QProcess keyring;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            environment.insert(QLatin1String(variable), keyringHome.path());
        }
        keyring.setProcessEnvironment(environment);
        keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        const auto stopKeyring = qScopeGuard([&keyring] {
            keyring.terminate();
            if (!keyring.waitForFinished(5000)) keyring.kill();
            keyring.waitForFinished(5000);
        });
        QDBusConnection probe = bus.connect(QStringLiteral("keyring-probe"));
        QVERIFY(testing_support::waitUntil(
            [&probe] { return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            "the keyring daemon on the bus", 20s));
        QCOMPARE(wait(credentials.read(account)), std::nullopt);
        const std::optional<PlatformException> noCollection = platformFailure(credentials.write(token, account));
        QVERIFY(noCollection);
        QCOMPARE(noCollection->code(), QLatin1String(Credentials::kStoreMissingCode));
        QCOMPARE(api::errorText(*noCollection), QLatin1String(Credentials::kStoreMissingMessage));
        QCOMPARE(filesHolding(QDir::homePath(), token.toUtf8()), QStringList());
    }
};

ORVEL_TEST(CredentialsTest)
#include "credentials_test.moc"
