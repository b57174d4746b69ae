// Following a sent message in the server outbox on fake time: how each kind of entry settles, a
// reply that does not list the outbox never counts as sent, the 60th check gives up, and a slow
// workspace is never sent a second check while the first still waits.

#include "core/mail/mail_send_tracker.h"
#include "session_fixture.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace session_testing;
using namespace std::chrono_literals;
using Phase = MailSendTracker::Phase;

Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(Json)

namespace {

const QString kOutbox = QStringLiteral("/api/v1/mail/outbox");
constexpr int64_t kId = 42;

struct TrackerFixture : Fixture {
    std::unique_ptr<MailSendTracker> tracker;
    TrackerFixture() { open(); }
    void answer(FakeReply reply) { server.route("GET", kOutbox, std::move(reply)); }
    MailSendTracker &start() {
        tracker = std::make_unique<MailSendTracker>(*session, kId);
        tracker->start();
        return *tracker;
    }
    int checksReceived() const { return int(server.requests("GET", kOutbox).size()); }
    // The next tick, once the check in flight has its reply.
    void nextTick() {
        QTRY_VERIFY(!tracker->checking());
        clock.advance(MailSendTracker::kInterval);
    }
};

Json entry(Json fields) {
    Json row{{"id", kId}, {"subject", "Hello"}};
    for (const auto &item : fields.items()) row[item.key()] = item.value();
    return row;
}

} // namespace

class MailSendTrackerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settles_data() {
        QTest::addColumn<Json>("outbox");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("label");
        QTest::newRow("left the outbox: sent") << Json::array({Json{{"id", 7}, {"status", "queued"}}}) << Phase::Sent << "Sent";
        QTest::newRow("scheduled counts as sent")
            << Json::array({entry({{"status", "scheduled"}, {"is_scheduled", true}})}) << Phase::Sent << "Scheduled";
        QTest::newRow("failed with its error")
            << Json::array({entry({{"status", "failed"}, {"last_error", "Mailbox refused the recipient"}})}) << Phase::Failed
            << "Mailbox refused the recipient";
        QTest::newRow("failed without an error")
            << Json::array({entry({{"status", "failed"}, {"last_error", nullptr}})}) << Phase::Failed << "Could not send";
        QTest::newRow("id as text still matches")
            << Json::array({Json{{"id", "42"}, {"status", "failed"}}}) << Phase::Failed << "Could not send";
    }
    void settles() {
        QFETCH(Json, outbox);
        QFETCH(Phase, phase);
        QFETCH(QString, label);
        TrackerFixture f;
        f.answer(FakeReply::json({{"outbox", outbox}}));
        MailSendTracker &tracker = f.start();
        QCOMPARE(tracker.label(), QStringLiteral("Queued"));
        QTRY_COMPARE(tracker.phase(), phase);
        QCOMPARE(tracker.label(), label);
        QCOMPARE(tracker.checks(), 1);
        // Settled: no further check, however long it stays.
        QSignalSpy dismissed(&tracker, &MailSendTracker::dismissRequested);
        f.clock.advance(2999ms);
        QCOMPARE(dismissed.size(), 0);
        f.clock.advance(1ms);
        QCOMPARE(dismissed.size(), phase == Phase::Sent ? 1 : 0);
        f.clock.advance(60s);
        QCOMPARE(f.checksReceived(), 1);
    }

    // Only a listed outbox without the entry says it has left; anything else is a failed check.
    void unlistedReplyIsNotSent_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("empty map") << FakeReply::json(Json::object());
        QTest::newRow("error-shaped 200") << FakeReply::json({{"message", "Outbox unavailable"}});
        QTest::newRow("outbox null") << FakeReply::json({{"outbox", nullptr}});
        QTest::newRow("outbox a map") << FakeReply::json({{"outbox", {{"id", 1}}}});
        QTest::newRow("not JSON") << FakeReply::text("<html>gateway</html>");
        QTest::newRow("server error") << FakeReply::json({{"message", "down"}}, 503);
        QTest::newRow("dropped") << FakeReply::drop();
    }
    void unlistedReplyIsNotSent() {
        QFETCH(FakeReply, reply);
        TrackerFixture f;
        f.answer(reply);
        MailSendTracker &tracker = f.start();
        QTRY_VERIFY(!tracker.checking());
        QCOMPARE(tracker.phase(), Phase::Sending);
        QCOMPARE(tracker.label(), QStringLiteral("Sending"));
        // The next check that lists the outbox settles it.
        f.answer(FakeReply::json({{"outbox", Json::array()}}));
        f.nextTick();
        QTRY_COMPARE(tracker.phase(), Phase::Sent);
    }

    // The entry's own status shows while it waits; the 60th check gives up and nothing follows.
    void givesUpAtTheSixtiethCheck() {
        TrackerFixture f;
        f.answer(FakeReply::json({{"outbox", Json::array({entry({{"status", "sending"}})})}}));
        MailSendTracker &tracker = f.start();
        // Each of the first 59 answers leaves it sending; the 60th may come back while the clock
        // moves, so the phase is read once a check has its answer, never right after a tick.
        for (int check = 1; check < MailSendTracker::kMaxChecks; ++check) {
            QTRY_VERIFY(!tracker.checking());
            QCOMPARE(tracker.phase(), Phase::Sending);
            f.clock.advance(MailSendTracker::kInterval);
        }
        QTRY_COMPARE(tracker.phase(), Phase::Slow);
        QCOMPARE(tracker.label(), QStringLiteral("Still sending"));
        QCOMPARE(tracker.checks(), 60);
        QCOMPARE(f.checksReceived(), 60);
        f.clock.advance(10min);
        QCOMPARE(f.checksReceived(), 60);
    }

    void statusShownWhileWaiting() {
        TrackerFixture f;
        f.answer(FakeReply::json({{"outbox", Json::array({entry({{"status", "sending"}})})}}));
        MailSendTracker &tracker = f.start();
        QTRY_COMPARE(tracker.label(), QStringLiteral("sending"));
        f.answer(FakeReply::json({{"outbox", Json::array({entry({})})}}));
        f.nextTick();
        QTRY_COMPARE(tracker.label(), QStringLiteral("Sending"));
    }

    // A check that waits for its reply is the only one: ticks meanwhile start nothing, and the
    // next check goes out on the first tick after the client gave up on it (30 s).
    void oneCheckInFlight() {
        TrackerFixture f;
        f.answer(FakeReply::hold());
        MailSendTracker &tracker = f.start();
        QTRY_COMPARE(f.checksReceived(), 1);
        for (int i = 0; i < 14; ++i) f.clock.advance(2s); // 28 s
        QCOMPARE(f.checksReceived(), 1);
        QCOMPARE(tracker.checks(), 1);
        QVERIFY(tracker.checking());
        // The client gives up at 30 s; the next check goes out by the tick after.
        f.answer(FakeReply::json({{"outbox", Json::array({entry({{"status", "sending"}})})}}));
        f.clock.advance(2s);
        QTRY_VERIFY(!tracker.checking());
        // The tick of the 30th second comes before or after the time-out: then the next one sends.
        if (f.checksReceived() == 1) {
            f.clock.advance(2s);
            QTRY_VERIFY(!tracker.checking());
        }
        QCOMPARE(f.checksReceived(), 2);
        QCOMPARE(tracker.checks(), 2);
        QCOMPARE(tracker.label(), QStringLiteral("sending"));
    }
};

ORVEL_TEST(MailSendTrackerTest)
#include "mail_send_tracker_test.moc"
