#include "core/base/errors.h"
#include "core/store/storage.h"
#include "fake_clock.h"
#include "memory_credentials.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kUnavailable = QStringLiteral("Unable to access secure sign-in storage. Unlock your device and try again.");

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

    // Without a credential store the platform's own failure reaches the caller unchanged, with its
    // error number, for every call; nothing falls back to storing the token elsewhere.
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
};

ORVEL_TEST(CredentialsTest)
#include "credentials_test.moc"
