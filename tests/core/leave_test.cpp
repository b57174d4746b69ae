// The account's leave writes against the fake workspace: the body a leave form sends (trimmed
// dates, the end half day only for a request of several days, compared on the trimmed texts), a
// submission whose outcome is unknown kept with the account and resent unchanged under its key
// from a form opened again, a refusal dropped, a reload showing the request settling it (and one
// showing only older requests not), the held submission of one account unseen from another, and a
// cancellation whose retry keeps its key.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/employee/leave_history_model.h"
#include "core/employee/leave_submissions.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

const QString kLeave = QStringLiteral("/api/v1/me/leave");
const QString kCancel12 = QStringLiteral("/api/v1/me/leave/12/cancel");

Json body(const char *start = "2025-03-10", const char *end = "2025-03-12", const char *reason = "Family visit") {
    return {{"leave_type_id", 3}, {"start_date", start}, {"end_date", end},
            {"start_half_day", false}, {"end_half_day", true}, {"reason", reason}};
}

Json request(int64_t id, const Json &sent, const char *typeName = "Annual") {
    return {{"id", id},
            {"type_name", typeName},
            {"status", "pending_l1"},
            {"start_date", sent["start_date"]},
            {"end_date", sent["end_date"]},
            {"start_half_day", sent["start_half_day"]},
            {"end_half_day", sent["end_half_day"].get<bool>() ? Json(1) : Json(false)},
            {"reason", sent["reason"]},
            {"can_cancel", true}};
}

Json record(Json requests) { return {{"year", 2025}, {"balances", Json::array()}, {"requests", std::move(requests)}}; }

struct LeaveFixture : session_testing::Fixture {
    LeaveFixture() { open(); }

    LeaveSubmissions &leave() { return LeaveSubmissions::of(*session); }
    QList<FakeRequest> posted(const QString &path = kLeave) const { return server.requests("POST", path); }
};

} // namespace

class LeaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The body the form sends: dates trimmed, and "end_half_day" only when the trimmed dates differ,
    // so a day typed with a space around it is still one day with one half day.
    void requestBody_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("endHalfDay");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("sentStart");
        QTest::addColumn<QString>("sentEnd");
        QTest::addColumn<bool>("sentEndHalfDay");
        QTest::newRow("several days") << "2025-03-10" << "2025-03-12" << true << true << "2025-03-10" << "2025-03-12" << true;
        QTest::newRow("one day") << "2025-03-10" << "2025-03-10" << true << false << "2025-03-10" << "2025-03-10" << false;
        QTest::newRow("one day, space before the start") << " 2025-03-10" << "2025-03-10" << true << false << "2025-03-10"
                                                         << "2025-03-10" << false;
        QTest::newRow("one day, spaces around the end") << "2025-03-10" << "\t2025-03-10 \n" << true << false
                                                        << "2025-03-10" << "2025-03-10" << false;
        QTest::newRow("spaces, several days") << " 2025-03-10 " << " 2025-03-11" << true << true << "2025-03-10"
                                              << "2025-03-11" << true;
        QTest::newRow("end half day not ticked") << "2025-03-10" << "2025-03-11" << false << true << "2025-03-10"
                                                 << "2025-03-11" << false;
    }
    void requestBody() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, endHalfDay);
        QFETCH(bool, offered);
        QFETCH(QString, sentStart);
        QFETCH(QString, sentEnd);
        QFETCH(bool, sentEndHalfDay);
        QCOMPARE(leave_submissions::endHalfDayOffered(start, end), offered);
        const Json sent = leave_submissions::requestBody({.leaveTypeId = 4,
                                                          .startDate = start,
                                                          .endDate = end,
                                                          .startHalfDay = true,
                                                          .endHalfDay = endHalfDay,
                                                          .reason = QStringLiteral("  Trip \n")});
        QCOMPARE_JSON(sent, (Json{{"leave_type_id", 4}, {"start_date", sentStart.toStdString()},
                                  {"end_date", sentEnd.toStdString()}, {"start_half_day", true},
                                  {"end_half_day", sentEndHalfDay}, {"reason", "Trip"}}));
        // The keys in the order the server documents them.
        QCOMPARE(QString::fromStdString(sent.dump()).indexOf(QLatin1String("leave_type_id")), 2);
        // No type chosen: null, for the check to name.
        QVERIFY(leave_submissions::requestBody({}).at("leave_type_id").is_null());
    }

    // Unconfirmed, the submission stays with the account: a form opened again (a new lookup) finds
    // its body, and the retry sends that body under the same key whatever the new form would send.
    void unconfirmedIsKeptAndResent_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("connection dropped") << FakeReply::drop();
        QTest::newRow("server error") << FakeReply::json({{"message", "Bad gateway"}}, 502);
        QTest::newRow("success that cannot be read") << FakeReply::text("<html>busy</html>");
    }
    void unconfirmedIsKeptAndResent() {
        QFETCH(FakeReply, reply);
        LeaveFixture fixture;
        fixture.server.route("POST", kLeave, reply);
        QSignalSpy changes(&fixture.leave(), &LeaveSubmissions::changed);
        QVERIFY(!failureOf(fixture.leave().submit(body(), QStringLiteral("Annual"))).isEmpty());
        QVERIFY(!changes.isEmpty());

        LeaveSubmissions &reopened = LeaveSubmissions::of(*fixture.session);
        QVERIFY(reopened.uncertain());
        QVERIFY(!reopened.submitting());
        QCOMPARE_JSON(*reopened.heldBody(), body());
        QCOMPARE(reopened.heldTypeName(), QStringLiteral("Annual"));

        fixture.server.route("POST", kLeave, FakeReply::json({{"request", request(40, body())}}, 201));
        const Json saved = wait(reopened.submit(body("2025-04-01", "2025-04-02", "Other"), QStringLiteral("Sick")));
        QCOMPARE_JSON(JsonValues(saved).obj("request")["id"], Json(40));
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QCOMPARE_JSON(sent[1].json, body());
        QVERIFY(!reopened.uncertain());
        QVERIFY(!reopened.heldBody());
    }

    // A refusal the server answered is over: nothing is held and the next submission is a new
    // request under a new key.
    void refusalIsNotKept() {
        LeaveFixture fixture;
        fixture.server.route("POST", kLeave, FakeReply::json({{"message", "Not enough balance."}}, 422));
        QCOMPARE(failureOf(fixture.leave().submit(body())), QStringLiteral("Not enough balance."));
        QVERIFY(!fixture.leave().uncertain());
        fixture.server.route("POST", kLeave, FakeReply::json({{"request", request(41, body())}}));
        wait(fixture.leave().submit(body("2025-03-10", "2025-03-11")));
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 2);
        QCOMPARE_JSON(sent[1].json["end_date"], Json("2025-03-11"));
        QVERIFY(sent[1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
    }

    // A reload settles the held submission only when it shows a request that was not there when
    // the submission went out and that matches what was sent; an older identical request, another
    // type, other dates or a reload while the retry runs do not.
    void reloadShowingTheRequestSettlesIt() {
        LeaveFixture fixture;
        // The record the screen showed before the form opened already holds an identical request.
        fixture.leave().settleFrom(record(Json::array({request(5, body())})));
        fixture.server.route("POST", kLeave, FakeReply::drop());
        QVERIFY(!failureOf(fixture.leave().submit(body(), QStringLiteral("Annual"))).isEmpty());
        QSignalSpy changes(&fixture.leave(), &LeaveSubmissions::changed);

        fixture.leave().settleFrom(record(Json::array({request(5, body())})));
        fixture.leave().settleFrom(record(Json::array({request(5, body()), request(6, body(), "Sick")})));
        fixture.leave().settleFrom(record(Json::array({request(7, body("2025-03-10", "2025-03-13"))})));
        fixture.leave().settleFrom(Json("not a record"));
        QVERIFY(fixture.leave().uncertain());
        QCOMPARE(changes.size(), 0);

        // A retry running: its own reply settles it, not a reload.
        fixture.server.route("POST", kLeave, FakeReply::json({{"ok", true}}).delayed(std::chrono::milliseconds(100)));
        auto retry = fixture.leave().submit(body());
        QVERIFY(fixture.leave().submitting());
        fixture.leave().settleFrom(record(Json::array({request(5, body()), request(8, body())})));
        QVERIFY(fixture.leave().uncertain());
        wait(std::move(retry));
        QVERIFY(!fixture.leave().uncertain());

        // Held again, then a reload showing the new request settles it.
        fixture.server.route("POST", kLeave, FakeReply::drop());
        const Json second = body("2025-05-05", "2025-05-06", "Move");
        QVERIFY(!failureOf(fixture.leave().submit(second, QStringLiteral("Annual"))).isEmpty());
        changes.clear();
        fixture.leave().settleFrom(record(Json::array({request(5, body()), request(8, body()), request(9, second)})));
        QVERIFY(!fixture.leave().uncertain());
        QCOMPARE(changes.size(), 1);

        // Settled: the next submission is a new one, under a new key.
        fixture.server.route("POST", kLeave, FakeReply::json({{"request", Json::object()}}));
        wait(fixture.leave().submit(second));
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 4);
        QVERIFY(sent[3].header("Idempotency-Key") != sent[2].header("Idempotency-Key"));
    }

    // The held submission belongs to the account whose request it was.
    void heldPerAccount() {
        LeaveFixture first;
        LeaveFixture second;
        first.server.route("POST", kLeave, FakeReply::drop());
        QVERIFY(!failureOf(first.leave().submit(body())).isEmpty());
        QVERIFY(first.leave().uncertain());
        QVERIFY(!second.leave().uncertain());
        second.server.route("POST", kLeave, FakeReply::json({{"request", Json::object()}}));
        wait(second.leave().submit(body("2025-06-02", "2025-06-03")));
        QCOMPARE_JSON(second.posted()[0].json["start_date"], Json("2025-06-02"));
        QVERIFY(first.leave().uncertain());
    }

    // A cancellation whose outcome is unknown is retried under the same key; a refusal is not held;
    // a reload in which the request no longer offers cancelling drops the held key.
    void cancellationKeepsItsKey() {
        LeaveFixture fixture;
        fixture.server.route("POST", kCancel12, FakeReply::json({{"message", "Busy"}}, 503));
        QVERIFY(!failureOf(fixture.leave().cancel(12)).isEmpty());
        QVERIFY(fixture.leave().cancelUncertain(12));
        fixture.server.route("POST", kCancel12, FakeReply::json({{"ok", true}}));
        wait(fixture.leave().cancel(12));
        QList<FakeRequest> sent = fixture.posted(kCancel12);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QCOMPARE_JSON(sent[0].json, Json::object());
        QVERIFY(!fixture.leave().cancelUncertain(12));

        fixture.server.route("POST", kCancel12, FakeReply::drop());
        QVERIFY(!failureOf(fixture.leave().cancel(12)).isEmpty());
        fixture.leave().settleFrom(record(Json::array({{{"id", 12}, {"can_cancel", 1}}})));
        QVERIFY(fixture.leave().cancelUncertain(12));
        fixture.leave().settleFrom(record(Json::array({{{"id", 12}, {"status", "cancelled"}, {"can_cancel", false}}})));
        QVERIFY(!fixture.leave().cancelUncertain(12));
        fixture.server.route("POST", kCancel12, FakeReply::json({{"message", "Already decided."}}, 409));
        QCOMPARE(failureOf(fixture.leave().cancel(12)), QStringLiteral("Already decided."));
        QVERIFY(!fixture.leave().cancelUncertain(12));
        sent = fixture.posted(kCancel12);
        QVERIFY(sent[3].header("Idempotency-Key") != sent[2].header("Idempotency-Key"));
    }

    // The history: one row per id in the server's order, the half-day marks only for true or 1,
    // cancelling only for true or 1, a new record moving rows rather than resetting them.
    void historyRows() {
        LeaveHistoryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Json first = Json::array({
            {{"id", 1}, {"type_name", "Annual"}, {"status", "approved"}, {"start_date", "2025-03-10"},
             {"start_half_day", true}, {"end_date", "2025-03-12"}, {"end_half_day", 1}, {"working_days", 2},
             {"can_cancel", 1}},
            {{"id", 2}, {"type_name", "Sick"}, {"start_date", "2025-04-01"}, {"end_date", "2025-04-01"},
             {"end_half_day", "true"}, {"working_days", 0.5}, {"can_cancel", "true"}, {"l1_approver", "Ada"}},
            {{"id", 1}, {"type_name", "Duplicate"}},
        });
        model.assign(first);
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex annual = model.index(0, 0);
        QCOMPARE(annual.data(LeaveHistoryModel::FromRole).toString(), QStringLiteral("2025-03-10 · Half day"));
        QCOMPARE(annual.data(LeaveHistoryModel::ToRole).toString(), QStringLiteral("2025-03-12 · Half day"));
        QCOMPARE(annual.data(LeaveHistoryModel::WorkingDaysRole).toString(), QStringLiteral("2"));
        QVERIFY(annual.data(LeaveHistoryModel::CanCancelRole).toBool());
        QVERIFY(annual.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Annual, Approved, From ")));
        const QModelIndex sick = model.index(1, 0);
        QCOMPARE(sick.data(LeaveHistoryModel::ToRole).toString(), QStringLiteral("2025-04-01"));
        QCOMPARE(sick.data(LeaveHistoryModel::WorkingDaysRole).toString(), QStringLiteral("0.5"));
        QVERIFY(!sick.data(LeaveHistoryModel::CanCancelRole).toBool());
        QCOMPARE(sick.data(LeaveHistoryModel::Level1Role).toString(), QStringLiteral("Ada"));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        model.assign(Json::array({first[1], first[0], {{"id", 3}, {"type_name", "Unpaid"}}}));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.idAt(0), int64_t(2));
        QCOMPARE(model.rowOf(3), 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(moves.size(), 1);
        model.assign(Json());
        QCOMPARE(model.rowCount(), 0);
    }
};

ORVEL_TEST(LeaveTest)
#include "leave_test.moc"
