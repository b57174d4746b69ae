// The due-reminder poller against the fake workspace on fake time: the 60 s poll while in front and
// the refresh on return, one refresh at a time, the order of alerts, dismiss and snooze with their
// failures, the snooze choices and timing texts, an alert acted on while a refresh is on its way,
// a snoozed alert that is due again under its id after the polls paused or failed, the gate and the
// closed session, and its list model.

#include "core/calendar/calendar_reminders.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace session_testing;
using namespace std::chrono_literals;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

const QString kDue = QString::fromLatin1(calendar_reminders::kDuePath);

Json alert(int64_t id, int64_t minutes, const char *title = "Standup") {
    return {{"id", id}, {"event_id", 100 + id}, {"title", title}, {"starts_at", "2026-03-01T09:00:00Z"},
            {"occurrence_start", ""}, {"minutes_until_start", minutes}};
}

QString actionPath(int64_t id, const char *action) {
    return QString::fromLatin1(calendar_reminders::kReminderPath) + QString::number(id) + QLatin1Char('/') +
           QLatin1String(action);
}

// The workspace's side: what is due now, and how it answers.
struct Due {
    Json alerts = Json::array();
    std::optional<FakeReply> fault;
    std::chrono::milliseconds delay{0};
    // Dismissing or snoozing takes the alert off the list, as the server does.
    bool actionsRemove = true;
    std::optional<FakeReply> actionFault;
};

struct RemindersFixture : Fixture {
    std::shared_ptr<Due> due = std::make_shared<Due>();
    bool suppress = false;
    std::unique_ptr<CalendarReminders> reminders;
    std::unique_ptr<QAbstractItemModelTester> tester;

    RemindersFixture() {
        const std::shared_ptr<Due> state = due;
        server.route("GET", kDue, [state](const FakeRequest &) {
            if (state->fault) return *state->fault;
            return FakeReply::json({{"alerts", state->alerts}}).delayed(state->delay);
        });
        server.route("POST", QStringLiteral("/api/v1/meetings/reminders/*/*"), [state](const FakeRequest &request) {
            if (state->actionFault) return *state->actionFault;
            const int64_t id = request.path.section(QLatin1Char('/'), 5, 5).toLongLong();
            if (state->actionsRemove) {
                Json kept = Json::array();
                for (const Json &listed : state->alerts) {
                    if (listed["id"] != id) kept.push_back(listed);
                }
                state->alerts = kept;
            }
            return FakeReply::json(Json::object());
        });
        open({{"user", {{"id", 7}, {"name", "Ada"}}}, {"gates", {"view-calendar"}}});
        reminders = std::make_unique<CalendarReminders>(session->client(), [this] { return suppress; },
                                                        CalendarReminders::Options{.clock = &clock, .followApplicationState = false});
        tester = std::make_unique<QAbstractItemModelTester>(reminders->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~RemindersFixture() {
        tester.reset();
        if (reminders) reminders->dispose();
    }

    int dueRequests() const { return int(server.requests("GET", kDue).size()); }
    QList<int64_t> shown() const {
        QList<int64_t> ids;
        for (const Json &listed : reminders->alerts()) ids << listed["id"].get<int64_t>();
        return ids;
    }
    QList<int64_t> rows() const {
        QList<int64_t> ids;
        for (int row = 0; row < reminders->model()->rowCount(); ++row) {
            ids << reminders->model()->index(row).data(CalendarReminderModel::IdRole).toLongLong();
        }
        return ids;
    }
    // Lets a minute pass on the poller's clock, and its poll (if any) be answered.
    void minute() {
        clock.advance(calendar_reminders::kPollInterval);
        testing_support::waitUntilAnswered(session->client().httpClient());
        QTRY_VERIFY(!reminders->refreshing());
    }
};

} // namespace

class CalendarRemindersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timingTexts_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("at the start") << 0 << "Starting now";
        QTest::newRow("one ahead is singular") << 1 << "In 1 minute";
        QTest::newRow("ahead") << 25 << "In 25 minutes";
        QTest::newRow("one past is singular") << -1 << "Started 1 minute ago";
        QTest::newRow("past") << -12 << "Started 12 minutes ago";
    }
    void timingTexts() {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(calendar_reminders::reminderTiming(alert(1, minutes)), text);
    }

    void snoozeChoices_data() {
        QTest::addColumn<Json>("minutesUntilStart");
        QTest::addColumn<QList<int>>("choices");
        const QList<int> fixed{5, 10, 15, 30, 60};
        QTest::newRow("ahead: at start time too") << Json(5) << (fixed + QList<int>{calendar_reminders::kAtStart});
        QTest::newRow("as numeric text") << Json("3") << (fixed + QList<int>{calendar_reminders::kAtStart});
        QTest::newRow("starting now") << Json(0) << fixed;
        QTest::newRow("started") << Json(-4) << fixed;
        QTest::newRow("missing") << Json() << fixed;
    }
    void snoozeChoices() {
        QFETCH(Json, minutesUntilStart);
        QFETCH(QList<int>, choices);
        Json given = alert(1, 0);
        given["minutes_until_start"] = minutesUntilStart;
        QCOMPARE(CalendarReminders::snoozes(given), choices);
        QCOMPARE(calendar_reminders::snoozeLabel(calendar_reminders::kAtStart), QStringLiteral("At start time"));
        QCOMPARE(calendar_reminders::snoozeLabel(5), QStringLiteral("5 minutes"));
    }

    // Polls at once on start, every 60 s while in front, not while away, and at once on return.
    void pollsWhileInFront() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        f.reminders->start();
        f.reminders->start();
        QTRY_COMPARE(f.dueRequests(), 1);
        QTRY_COMPARE(f.shown(), QList<int64_t>{1});
        QCOMPARE(f.reminders->dueCount(), 1);
        f.minute();
        QCOMPARE(f.dueRequests(), 2);

        f.reminders->didChangeAppLifecycleState(Qt::ApplicationInactive);
        f.minute();
        f.minute();
        QCOMPARE(f.dueRequests(), 2);
        f.reminders->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTRY_COMPARE(f.dueRequests(), 3);
        QTRY_VERIFY(!f.reminders->refreshing());

        // Disposed: nothing polls any more.
        f.reminders->dispose();
        f.minute();
        f.reminders->didChangeAppLifecycleState(Qt::ApplicationActive);
        wait(f.reminders->refresh());
        testing_support::waitUntilAnswered(f.session->client().httpClient());
        QCOMPARE(f.dueRequests(), 3);
    }

    // A refresh asked for while one runs completes at once and sends nothing.
    void oneRefreshAtATime() {
        RemindersFixture f;
        f.due->delay = 200ms;
        auto first = f.reminders->refresh();
        QVERIFY(f.reminders->refreshing());
        wait(f.reminders->refresh());
        QVERIFY(f.reminders->refreshing());
        wait(std::move(first));
        QCOMPARE(f.dueRequests(), 1);
    }

    // By minutes until the start, then by id; what is not a list counts as empty.
    void ordersAlerts() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(9, 5), alert(3, -2), alert(4, 5), alert(2, 30)});
        wait(f.reminders->refresh());
        QCOMPARE(f.shown(), (QList<int64_t>{3, 4, 9, 2}));
        QCOMPARE(f.rows(), (QList<int64_t>{3, 4, 9, 2}));
        QCOMPARE(f.reminders->model()->index(0).data(CalendarReminderModel::TimingRole).toString(),
                 QStringLiteral("Started 2 minutes ago"));

        f.server.route("GET", kDue, FakeReply::json({{"alerts", "none"}}));
        wait(f.reminders->refresh());
        QVERIFY(f.shown().isEmpty());
        QCOMPARE(f.reminders->model()->rowCount(), 0);
    }

    // A failed refresh keeps the alerts and shows the error; the next good one clears it.
    void refreshFailureKeepsAlerts() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        wait(f.reminders->refresh());
        QSignalSpy changed(f.reminders.get(), &Notifier::changed);
        f.due->fault = FakeReply::json({{"message", "Reminders are resting."}}, 503);
        wait(f.reminders->refresh());
        QCOMPARE(f.reminders->error(), QStringLiteral("Reminders are resting."));
        QCOMPARE(f.shown(), QList<int64_t>{1});
        QCOMPARE(changed.count(), 1);
        f.due->fault.reset();
        wait(f.reminders->refresh());
        QVERIFY(f.reminders->error().isEmpty());
    }

    void dismissAndSnooze_data() {
        QTest::addColumn<std::optional<int>>("minutes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::newRow("dismiss") << std::optional<int>() << actionPath(1, "dismiss") << Json::object();
        QTest::newRow("snooze") << std::optional<int>(15) << actionPath(1, "snooze") << Json{{"minutes", 15}};
        QTest::newRow("until it starts") << std::optional<int>(calendar_reminders::kAtStart) << actionPath(1, "snooze")
                                         << Json{{"minutes", -1}};
    }
    void dismissAndSnooze() {
        QFETCH(std::optional<int>, minutes);
        QFETCH(QString, path);
        QFETCH(Json, body);
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10), alert(2, 20)});
        wait(f.reminders->refresh());
        auto acting = f.reminders->act(alert(1, 10), minutes);
        // The alert's buttons are off while its action runs; a second action on it is refused.
        QVERIFY(f.reminders->inFlight(1));
        QVERIFY(f.reminders->model()->index(0).data(CalendarReminderModel::InFlightRole).toBool());
        QVERIFY(!wait(f.reminders->act(alert(1, 10))));
        QVERIFY(wait(std::move(acting)));
        QVERIFY(!f.reminders->inFlight(1));
        QCOMPARE(f.shown(), QList<int64_t>{2});
        QCOMPARE(f.rows(), QList<int64_t>{2});
        const auto sent = f.server.requests("POST", path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE_JSON(sent[0].json, body);
        QVERIFY(!sent[0].hasHeader("Idempotency-Key"));
    }

    // A snooze that no longer fits the alert sends nothing.
    void snoozeNoLongerOffered() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, -3)});
        wait(f.reminders->refresh());
        QVERIFY(!wait(f.reminders->act(alert(1, -3), calendar_reminders::kAtStart)));
        QVERIFY(!wait(f.reminders->act(alert(1, -3), 7)));
        QCOMPARE(f.reminders->error(), QString::fromLatin1(calendar_reminders::kSnoozeGoneMessage));
        QVERIFY(f.server.requests("POST", actionPath(1, "snooze")).isEmpty());
        QCOMPARE(f.shown(), QList<int64_t>{1});
    }

    // A refused dismiss makes the alert available again and reads the list again.
    void failedActionRefreshes() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        wait(f.reminders->refresh());
        f.due->actionFault = FakeReply::json({{"message", "Not yours."}}, 403);
        QVERIFY(!wait(f.reminders->act(alert(1, 10))));
        QCOMPARE(f.reminders->error(), QStringLiteral("Not yours."));
        QTRY_COMPARE(f.dueRequests(), 2);
        QTRY_VERIFY(!f.reminders->refreshing());
        QCOMPARE(f.shown(), QList<int64_t>{1});
    }

    // A reply to a request sent before the dismiss ended still lists the alert: it stays hidden.
    void actedOnWhileRefreshRuns() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10), alert(2, 20)});
        wait(f.reminders->refresh());
        f.due->delay = 300ms;
        f.due->actionsRemove = false;
        auto refreshing = f.reminders->refresh();
        QTRY_COMPARE(f.dueRequests(), 2);
        QVERIFY(wait(f.reminders->act(alert(1, 10))));
        wait(std::move(refreshing));
        QCOMPARE(f.shown(), QList<int64_t>{2});
    }

    // Snoozed, then the polls pause (window away) or fail until the alert is due again under its
    // id: the first reply to a request sent after the snooze shows it again.
    void snoozedAlertComesBack_data() {
        QTest::addColumn<bool>("failing");
        QTest::newRow("window away") << false;
        QTest::newRow("polls failing") << true;
    }
    void snoozedAlertComesBack() {
        QFETCH(bool, failing);
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        f.reminders->start();
        QTRY_COMPARE(f.shown(), QList<int64_t>{1});
        QVERIFY(wait(f.reminders->act(alert(1, 10), 5)));
        QVERIFY(f.shown().isEmpty());

        if (failing) {
            f.due->fault = FakeReply::drop();
        } else {
            f.reminders->didChangeAppLifecycleState(Qt::ApplicationInactive);
        }
        const int before = f.dueRequests();
        for (int minute = 0; minute < 5; ++minute) f.minute();
        QCOMPARE(f.dueRequests() > before, failing);
        f.due->alerts = Json::array({alert(1, 5)});

        f.due->fault.reset();
        if (failing) {
            f.minute();
        } else {
            f.reminders->didChangeAppLifecycleState(Qt::ApplicationActive);
            QTRY_VERIFY(!f.reminders->refreshing());
            QTRY_COMPARE(f.dueRequests(), before + 1);
        }
        QTRY_COMPARE(f.shown(), QList<int64_t>{1});
        QVERIFY(f.reminders->error().isEmpty());
        QCOMPARE(f.rows(), QList<int64_t>{1});
        QCOMPARE(f.reminders->model()->index(0).data(CalendarReminderModel::TimingRole).toString(),
                 QStringLiteral("In 5 minutes"));
    }

    // Suppressed (gate missing, session closed): nothing is read or sent, the alerts stay.
    void suppressedDoesNothing() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        wait(f.reminders->refresh());
        f.suppress = true;
        wait(f.reminders->refresh());
        QVERIFY(!wait(f.reminders->act(alert(1, 10))));
        QCOMPARE(f.dueRequests(), 1);
        QCOMPARE(f.shown(), QList<int64_t>{1});
    }

    // A reply that arrives after the session's poller was disposed changes nothing.
    void lateReplyAfterDispose() {
        RemindersFixture f;
        f.due->alerts = Json::array({alert(1, 10)});
        f.due->delay = 200ms;
        auto refreshing = f.reminders->refresh();
        QSignalSpy changed(f.reminders.get(), &Notifier::changed);
        QTRY_COMPARE(f.dueRequests(), 1);
        f.reminders->dispose();
        wait(std::move(refreshing));
        QVERIFY(f.shown().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    // The session's own poller: made by the calendar module's plug, suppressed without the gate
    // and once the session closes.
    void sessionPoller_data() {
        QTest::addColumn<bool>("gate");
        QTest::newRow("with the calendar gate") << true;
        QTest::newRow("without it") << false;
    }
    void sessionPoller() {
        QFETCH(bool, gate);
        Fixture f;
        f.server.route("GET", kDue, FakeReply::json({{"alerts", Json::array({alert(1, 10)})}}));
        Json me{{"user", {{"id", 7}, {"name", "Ada"}}}, {"gates", gate ? Json::array({"view-calendar"}) : Json::array()}};
        Session &session = f.open(me, {calendar_reminders::store()});
        CalendarReminders *reminders = CalendarReminders::of(session);
        QVERIFY(reminders);
        QCOMPARE(calendar_reminders::of(session), static_cast<CalendarReminderComponent *>(reminders));
        wait(reminders->refresh());
        QCOMPARE(reminders->dueCount(), gate ? 1 : 0);
        QCOMPARE(f.server.requests("GET", kDue).size(), gate ? 1 : 0);
        wait(session.close());
        QVERIFY(reminders->disposed());
    }
};

ORVEL_TEST(CalendarRemindersTest)
#include "calendar_reminders_test.moc"
