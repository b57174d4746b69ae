// The calendar page's controller against the fake workspace, without widgets: a load asks for the
// window's events and the calendars at once and fails with the first failure; a load or an open
// that a later one superseded comes back as none, failed or not; the page's writes are held per
// key, so a write whose outcome is unknown is resent under its request id while a refused or
// successful one lets the next write start afresh; keys do not share a write, and every move is
// a request of its own.

#include "core/base/errors.h"
#include "core/calendar/calendar_controller.h"
#include "core/net/business_write.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"

#include <QTest>
#include <memory>

using namespace session_testing;
using namespace std::chrono_literals;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

const QString kMeetings = QStringLiteral("/api/v1/meetings");
const QString kCalendars = QStringLiteral("/api/v1/meetings/calendars/manage");

// Keys in extra are written last and so replace a default of the same name.
// openLaysTheOccurrenceOverTheDetail passes its own starts_at and gets 2026-03-09 in place of
// 2026-03-02; with the default empty object the four basic fields stay as they are.
Json eventOf(int64_t id, Json extra = Json::object()) {
    Json value{{"id", id}, {"title", "Event " + std::to_string(id)}, {"starts_at", "2026-03-02T09:00:00Z"},
               {"ends_at", "2026-03-02T10:00:00Z"}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

QString visibilityPath(int64_t id) {
    return QStringLiteral("/api/v1/meetings/calendars/") + QString::number(id) + QStringLiteral("/visibility");
}

// The controller is built from *session, so open() has to run first, and the routes are set before
// both. As a member of the derived struct it is destroyed before anything the base Fixture holds.
struct ControllerFixture : Fixture {
    std::unique_ptr<CalendarController> controller;
    ControllerFixture() {
        // Default replies for the two requests of a load. A test that needs another answer routes
        // the same method and path again and relies on the newer route taking over, as
        // currentLoadFails and moves do.
        server.route("GET", kMeetings, FakeReply::json({{"events", Json::array({eventOf(1)})}, {"hidden_calendar_ids", {3}}}));
        server.route("GET", kCalendars,
                     FakeReply::json({{"calendars", Json::array({{{"id", 3}, {"name", "Team"}}})}, {"can_create", true}}));
        open();
        controller = std::make_unique<CalendarController>(*session);
    }
    // Loads March 2026, from local midnight to local midnight, and runs until the load ends. A
    // superseded load would come back as none, and a current one that fails throws.
    std::optional<CalendarLoad> load() {
        return wait(controller->load(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 1), QTime(0, 0))));
    }
    // The request ids of the logged requests of one method and path, in order.
    QList<QByteArray> keys(const QByteArray &method, const QString &path) const {
        QList<QByteArray> sent;
        for (const FakeRequest &request : server.requests(method, path)) sent << request.header("Idempotency-Key");
        return sent;
    }
};

} // namespace

class CalendarControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadAsksForTheWindowAndTheCalendars() {
        ControllerFixture f;
        const std::optional<CalendarLoad> loaded = f.load();
        QVERIFY(loaded);
        // Each reply body is kept whole: list holds the events together with hidden_calendar_ids,
        // and calendars holds the other reply with can_create beside its calendars.
        QCOMPARE_JSON(loaded->list["events"][0]["id"], Json(1));
        QCOMPARE_JSON(loaded->list["hidden_calendar_ids"], Json::array({3}));
        QCOMPARE_JSON(loaded->calendars["can_create"], Json(true));
        const QList<FakeRequest> listed = f.server.requests("GET", kMeetings);
        QCOMPARE(listed.size(), 1);
        // The window's local midnights, sent in UTC.
        QCOMPARE(listed[0].queryItem(QStringLiteral("from")),
                 QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs));
        QCOMPARE(f.server.requests("GET", kCalendars).size(), 1);
    }

    void currentLoadFails_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("status");
        QTest::newRow("the events") << kMeetings << 500;
        QTest::newRow("the calendars") << kCalendars << 403;
    }
    void currentLoadFails() {
        QFETCH(QString, failing);
        QFETCH(int, status);
        ControllerFixture f;
        f.server.route("GET", failing, FakeReply::json({{"message", "No."}}, status));
        try {
            // A current load must throw. Had it returned none, as a superseded one does, the test
            // would still reach QFAIL, so a lost failure cannot pass for a dropped reply.
            f.load();
            QFAIL("the load succeeded");
        } catch (const ApiException &error) {
            QCOMPARE(error.status(), status);
        }
        // Both were asked all the same.
        QCOMPARE(f.server.requests("GET", kMeetings).size(), 1);
        QCOMPARE(f.server.requests("GET", kCalendars).size(), 1);
    }

    void staleLoadIsDropped_data() {
        // first answers the earlier load and second the later one. The 300 ms delay decides which
        // ends last, so the rows cover a stale reply arriving after the newer one and before it.
        QTest::addColumn<FakeReply>("first");
        QTest::addColumn<FakeReply>("second");
        const FakeReply events = FakeReply::json({{"events", Json::array({eventOf(1)})}});
        const FakeReply later = FakeReply::json({{"events", Json::array({eventOf(2)})}});
        const FakeReply failure = FakeReply::json({{"message", "Down."}}, 503);
        QTest::newRow("a reply that ends after the later one") << events.delayed(300ms) << later;
        QTest::newRow("a reply that ends before the later one") << events << later.delayed(300ms);
        // The 503 belongs to a superseded load, so it has to come back as none; the wait at the
        // end of the test has no catch, and an exception there would fail it.
        QTest::newRow("a failure") << failure.delayed(300ms) << later;
    }
    void staleLoadIsDropped() {
        QFETCH(FakeReply, first);
        QFETCH(FakeReply, second);
        ControllerFixture f;
        const QDateTime from(QDate(2026, 3, 1), QTime(0, 0));
        // Told apart by their windows: the two requests may reach the server in either order.
        const QString earlierFrom = from.toUTC().toString(Qt::ISODateWithMs);
        f.server.route("GET", kMeetings, [=](const FakeRequest &request) {
            return request.queryItem(QStringLiteral("from")) == earlierFrom ? first : second;
        });
        // Both loads are started before either is waited for, so the second supersedes the first
        // while it is still running. The windows are 1 March to 5 April and 5 April to 10 May, so
        // their from values differ.
        auto earlier = f.controller->load(from, from.addDays(35));
        auto latest = f.controller->load(from.addDays(35), from.addDays(70));
        const std::optional<CalendarLoad> shown = wait(std::move(latest));
        QVERIFY(shown);
        QCOMPARE_JSON(shown->list["events"][0]["id"], Json(2));
        QVERIFY(!wait(std::move(earlier)));
    }

    void dropRepliesMakesRunningLoadsAndOpensStale() {
        ControllerFixture f;
        // The 200 ms delays keep both requests running when dropReplies is called; nothing newer
        // is started, so only that call can make them stale.
        f.server.route("GET", kMeetings, FakeReply::json({{"events", Json::array()}}).delayed(200ms));
        f.server.route("GET", kMeetings + QStringLiteral("/5"), FakeReply::json({{"event", eventOf(5)}}).delayed(200ms));
        const QDateTime from(QDate(2026, 3, 1), QTime(0, 0));
        auto loading = f.controller->load(from, from.addDays(35));
        // beginOpen hands out the number of an open, openDetail carries it, and isCurrentOpen
        // tells whether it is still the latest. dropReplies must make the number stale as well,
        // not just the load.
        const uint64_t open = f.controller->beginOpen();
        auto opening = f.controller->openDetail(open, eventOf(5));
        f.controller->dropReplies();
        QVERIFY(!f.controller->isCurrentOpen(open));
        QVERIFY(!wait(std::move(loading)));
        QVERIFY(!wait(std::move(opening)));
    }

    void openLaysTheOccurrenceOverTheDetail() {
        ControllerFixture f;
        f.server.route("GET", kMeetings + QStringLiteral("/5"),
                       FakeReply::json({{"event", eventOf(5, {{"description", "Weekly"}, {"is_recurring", true}})}}));
        // The list row is the occurrence of 9 March, while the detail from eventOf starts on 2
        // March. The result takes its description from the detail and its times from the row.
        const Json listed = eventOf(5, {{"is_recurring", true},
                                      {"starts_at", "2026-03-09T09:00:00Z"},
                                      {"ends_at", "2026-03-09T10:00:00Z"},
                                      {"occurrence_start", "2026-03-09T09:00:00Z"}});
        const std::optional<Json> shown = wait(f.controller->openDetail(f.controller->beginOpen(), listed));
        QVERIFY(shown);
        QCOMPARE_JSON((*shown)["description"], Json("Weekly"));
        QCOMPARE_JSON((*shown)["starts_at"], Json("2026-03-09T09:00:00Z"));
        QCOMPARE_JSON((*shown)["occurrence_start"], Json("2026-03-09T09:00:00Z"));
    }

    void staleOpenIsDropped_data() {
        // current says whether the open is still the latest when its reply arrives, fails whether
        // an exception is expected. A superseded open that the server refuses has fails false,
        // because its 404 must be swallowed.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("fails");
        const FakeReply detail = FakeReply::json({{"event", eventOf(5)}});
        const FakeReply refused = FakeReply::json({{"message", "Gone."}}, 404);
        QTest::newRow("current") << detail << true << false;
        QTest::newRow("current, failed") << refused << true << true;
        QTest::newRow("superseded") << detail << false << false;
        QTest::newRow("superseded, failed") << refused << false << false;
    }
    void staleOpenIsDropped() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, current);
        QFETCH(bool, fails);
        ControllerFixture f;
        f.server.route("GET", kMeetings + QStringLiteral("/5"), reply.delayed(100ms));
        const uint64_t open = f.controller->beginOpen();
        auto opening = f.controller->openDetail(open, eventOf(5));
        // Starting another open is enough to supersede this one, even without asking for a detail.
        // The reply's 100 ms delay keeps the first request waiting meanwhile.
        if (!current) f.controller->beginOpen();
        QCOMPARE(f.controller->isCurrentOpen(open), current);
        try {
            const std::optional<Json> shown = wait(std::move(opening));
            QVERIFY(!fails);
            QCOMPARE(shown.has_value(), current);
        } catch (const ApiException &error) {
            QVERIFY(fails);
            QCOMPARE(error.status(), 404);
        }
    }

    void heldWriteByOutcome_data() {
        // uncertain is true where the server may have carried out the change before the failure: a
        // 500 or a dropped connection proves nothing. A 403 or 422 is a clear answer and so
        // settles the write just as success does.
        QTest::addColumn<FakeReply>("first");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("server error: kept") << FakeReply::json({{"message", "Down."}}, 500) << true;
        QTest::newRow("connection dropped: kept") << FakeReply::drop() << true;
        QTest::newRow("refused: dropped") << FakeReply::json({{"message", "Not yours."}}, 403) << false;
        QTest::newRow("invalid: dropped") << FakeReply::json({{"message", "Bad."}}, 422) << false;
        QTest::newRow("done: dropped") << FakeReply::json({{"ok", true}}) << false;
    }
    void heldWriteByOutcome() {
        QFETCH(FakeReply, first);
        QFETCH(bool, uncertain);
        ControllerFixture f;
        // The queue holds the row's reply for the first request only; later ones get a plain
        // success. It is shared because the handler given to the server keeps its own hold on it
        // and takes from it when called.
        auto replies = std::make_shared<QList<FakeReply>>(QList<FakeReply>{first});
        f.server.route("POST", visibilityPath(3), [replies](const FakeRequest &) {
            return replies->isEmpty() ? FakeReply::json({{"ok", true}}) : replies->takeFirst();
        });
        const QString key = CalendarController::visibilityKey(3);
        bool failed = false;
        try {
            wait(f.controller->setVisibility(3, true));
        } catch (const std::exception &) {
            failed = true;
        }
        QCOMPARE(failed, first.status != 200 || first.fault != FakeReply::Fault::None);
        // The write stays under its key even after a clear outcome; what changes is whether it
        // still has a request id to resend with.
        QVERIFY(f.controller->heldWrite(key));
        QCOMPARE(f.controller->heldWrite(key)->uncertain(), uncertain);
        QCOMPARE(f.controller->heldWrite(key)->requestId().has_value(), uncertain);

        // The same change again: resent under the kept id, or sent as a new request.
        wait(f.controller->setVisibility(3, true));
        const QList<QByteArray> sent = f.keys("POST", visibilityPath(3));
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].isEmpty() && !sent[1].isEmpty());
        // After a 500 both requests carry the same id, so the server can recognise the repeat;
        // after a 422 the ids differ.
        QCOMPARE(sent[0] == sent[1], uncertain);
        QCOMPARE_JSON(f.server.requests("POST", visibilityPath(3))[1].json, (Json{{"hidden", true}}));
        QVERIFY(!f.controller->heldWrite(key)->uncertain() && !f.controller->heldWrite(key)->requestId());
    }

    void uncertainWriteRefusesAnotherChangeUnderItsKeyOnly() {
        ControllerFixture f;
        f.server.route("POST", visibilityPath(3), FakeReply::json({{"message", "Down."}}, 500));
        f.server.route("POST", visibilityPath(4), FakeReply::json({{"ok", true}}));
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(f.controller->setVisibility(3, true)));
        // Showing it again is another request: refused before sending until the first one is settled.
        QVERIFY_THROWS_EXCEPTION(FormatException, wait(f.controller->setVisibility(3, false)));
        QCOMPARE(f.server.requests("POST", visibilityPath(3)).size(), 1);
        // Another calendar's key, and an instant meeting, have writes of their own.
        wait(f.controller->setVisibility(4, true));
        QVERIFY(!f.controller->heldWrite(CalendarController::visibilityKey(4))->uncertain());
        QVERIFY(!f.controller->meetNowBusy());
        // The success for calendar 4 must not settle calendar 3's write: that one stays uncertain,
        // since its own request has not been repeated.
        QVERIFY(f.controller->heldWrite(CalendarController::visibilityKey(3))->uncertain());
    }

    void meetNowIsBusyWhileItRuns() {
        ControllerFixture f;
        f.server.route("POST", kMeetings + QStringLiteral("/meet-now"),
                       FakeReply::json({{"event", eventOf(9)}, {"join", {{"url", "wss://x"}}}}).delayed(100ms));
        auto meeting = f.controller->meetNow();
        // Checked before anything waits, so the controller has to be busy from the call itself and
        // not only once the reply is on its way.
        QVERIFY(f.controller->meetNowBusy());
        const Json reply = wait(std::move(meeting));
        QCOMPARE_JSON(reply["event"]["id"], Json(9));
        QVERIFY(!f.controller->meetNowBusy());
        QCOMPARE_JSON(f.server.requests("POST", kMeetings + QStringLiteral("/meet-now"))[0].json,
                      (Json{{"title", "Instant meeting"}}));
    }

    void moves_data() {
        // scope holds just the keys that the move adds to the two times; moves merges them into
        // the expected body.
        QTest::addColumn<Json>("moved");
        QTest::addColumn<Json>("scope");
        QTest::newRow("a single event: the whole of it") << eventOf(5) << Json{{"scope", "series"}};
        QTest::newRow("a recurring event: the occurrence")
            << eventOf(5, {{"is_recurring", true}, {"occurrence_start", "2026-03-02T09:00:00Z"}})
            << Json{{"scope", "occurrence"}, {"occurrence_start", "2026-03-02T09:00:00Z"}};
    }
    void moves() {
        QFETCH(Json, moved);
        QFETCH(Json, scope);
        ControllerFixture f;
        const QString path = kMeetings + QStringLiteral("/5");
        // The first move fails with an unknown outcome, then the route is replaced by a good reply
        // and the same move is made again. A visibility change would be resent under its old id
        // here; a move is not.
        f.server.route("PUT", path, FakeReply::json({{"message", "Down."}}, 500));
        const QDateTime start = QDateTime(QDate(2026, 3, 3), QTime(14, 0), Qt::UTC);
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(f.controller->move(moved, start, start.addSecs(3600))));
        f.server.route("PUT", path, FakeReply::json({{"event", eventOf(5)}}));
        wait(f.controller->move(moved, start, start.addSecs(3600)));
        const QList<FakeRequest> sent = f.server.requests("PUT", path);
        QCOMPARE(sent.size(), 2);
        Json expected{{"starts_at", "2026-03-03T14:00:00.000Z"}, {"ends_at", "2026-03-03T15:00:00.000Z"}};
        for (const auto &item : scope.items()) expected[item.key()] = item.value();
        QCOMPARE_JSON(sent[1].json, expected);
        // Even after an unknown outcome, a move is a new request with an id of its own.
        QVERIFY(sent[0].header("Idempotency-Key") != sent[1].header("Idempotency-Key"));
    }
};

ORVEL_TEST(CalendarControllerTest)
#include "calendar_controller_test.moc"
