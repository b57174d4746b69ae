/*
 * Runs DesktopUpdates against a scripted channel and checks the phase, version, error text and
 * busy flag it ends up with. State gets in by two routes: pushed straight through _receive(), or
 * as the reply to a request sent by check() or restart(). The fake service notes each method name
 * before it answers, so a test can tell a request that failed from one that was not sent.
 */
#include "core/base/errors.h"
#include "core/platform/desktop_updates.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

Q_DECLARE_METATYPE(DesktopUpdatePhase)

// A fake update service: records the methods called and answers with the next scripted reply, or
// fails when there is none.
struct FakeService {
    QStringList calls;
    // Used up from the front, one reply per call; an empty list makes the next call fail.
    QList<Json> replies;

    DesktopUpdates::Channel channel() {
        // The closure keeps a pointer to this service, so the service must outlive the
        // DesktopUpdates that holds the channel; the tests declare it first for that reason.
        // Because the body is a coroutine, the throw below surfaces when the task is awaited, not
        // at the call.
        return [this](QString method) -> QCoro::Task<Json> {
            calls << method;
            if (replies.isEmpty()) throw PlatformException(QStringLiteral("error"), QStringLiteral("service failed"));
            co_return replies.takeFirst();
        };
    }
};

class DesktopUpdatesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // This platform has no update service: the state stays unavailable, no request is sent and
    // nothing is announced.
    void withoutServiceStaysUnavailable() {
        FakeService service;
        DesktopUpdates updates(service.channel());
        QSignalSpy changed(&updates, &DesktopUpdates::changed);
        wait(updates.start());
        wait(updates.start());
        wait(updates.check());
        wait(updates.restart());
        QCOMPARE(updates.phase(), DesktopUpdatePhase::unavailable);
        QVERIFY(!updates.busy());
        QVERIFY(service.calls.isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void replyIsTaken_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<DesktopUpdatePhase>("phase");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");
        QTest::newRow("ready with a version") << R"({"phase":"ready","version":"2.4.0"})" << DesktopUpdatePhase::ready << "2.4.0" << "";
        // A reply replaces the earlier version: with no version in it, the seeded "1.0" becomes
        // empty.
        QTest::newRow("error with its text") << R"({"phase":"error","error":"disk full"})" << DesktopUpdatePhase::error << "" << "disk full";
        QTest::newRow("unknown phase") << R"({"phase":"launching","version":"2.4.0"})" << DesktopUpdatePhase::unavailable << "2.4.0" << "";
        QTest::newRow("phase not text") << R"({"phase":7})" << DesktopUpdatePhase::unavailable << "" << "";
        // The phase is taken before the version is found to be a number, so the phase moves to
        // available while version stays at the seeded "1.0" and check() sets its own error text.
        QTest::newRow("version not text fails the call")
            << R"({"phase":"available","version":240})" << DesktopUpdatePhase::available << "1.0"
            << "Could not check for updates. Please try again.";
        QTest::newRow("not a map changes nothing") << R"(["ready"])" << DesktopUpdatePhase::idle << "1.0" << "";
    }
    void replyIsTaken() {
        QFETCH(QString, reply);
        QFETCH(DesktopUpdatePhase, phase);
        QFETCH(QString, version);
        QFETCH(QString, error);
        FakeService service;
        DesktopUpdates updates(service.channel());
        // Seeds values that differ from a fresh object, so a reply that changes nothing can be
        // told from one that resets the state.
        updates._receive(Json{{"phase", "idle"}, {"version", "1.0"}});
        service.replies << *json::decode(reply.toStdString());
        wait(updates.check());
        QCOMPARE(service.calls, QStringList{"check"});
        QCOMPARE(updates.phase(), phase);
        QCOMPARE(updates.version(), version);
        QCOMPARE(updates.error(), error);
    }

    void waitingUpdateIgnoresCheckAndFailedInstallClearsRestarting() {
        FakeService service;
        DesktopUpdates updates(service.channel());
        updates._receive(Json{{"phase", "ready"}, {"version", "2.4.0"}});
        wait(updates.check());
        QVERIFY(service.calls.isEmpty());

        QList<bool> busyOnChange;
        // Reads busy() inside the handler, which catches its value at each announcement; a signal
        // spy would only give the count.
        connect(&updates, &DesktopUpdates::changed, this, [&] { busyOnChange << updates.busy(); });
        wait(updates.restart()); // the service fails
        QCOMPARE(service.calls, QStringList{"install"});
        QCOMPARE(busyOnChange, (QList<bool>{true, true, false}));
        QCOMPARE(updates.error(), QStringLiteral("Could not restart to update. Please try again."));
        // A failed install keeps the ready phase and its version, so the update is still on offer.
        QCOMPARE(updates.phase(), DesktopUpdatePhase::ready);
        QCOMPARE(updates.version(), QStringLiteral("2.4.0"));
    }

    void disposedStateIgnoresLateReplies() {
        FakeService service;
        DesktopUpdates updates(service.channel());
        QSignalSpy changed(&updates, &DesktopUpdates::changed);
        updates.dispose();
        updates._receive(Json{{"phase", "ready"}});
        QCOMPARE(updates.phase(), DesktopUpdatePhase::unavailable);
        QCOMPARE(changed.count(), 0);
    }
};

ORVEL_TEST(DesktopUpdatesTest)
#include "desktop_updates_test.moc"
