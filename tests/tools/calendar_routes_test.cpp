/*
 * Drives the meeting routes of the local test workspace as the user demo and checks the JSON that
 * comes back. Desk signs in when it is built, and its send and list turn a call into a status and
 * a decoded body. Each test builds its own Desk, but the steps inside a test lean on the changes
 * made by the steps before them.
 */
#include "core/base/api.h"
#include "local_workspace.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

using testing_support::fetch;
using testing_support::wait;

namespace {

struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");

    std::pair<int, Json> send(const QByteArray &method, const QString &path, const Json &body = nullptr) {
        const auto answer = call(demo, method, path, body);
        // A body that does not decode becomes a null Json, so the status can still be checked.
        return {answer.status, json::decode(answer.body).value_or(Json())};
    }
    Json list(const QDateTime &from, const QDateTime &to) {
        // The two-value arg fills both places in one pass, so the %3A that an encoded colon leaves
        // in the first value is never taken for a place marker.
        const QString query = QStringLiteral("?from=%1&to=%2")
                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(from.toUTC().toString(Qt::ISODateWithMs))),
                                       QString::fromLatin1(QUrl::toPercentEncoding(to.toUTC().toString(Qt::ISODateWithMs))));
        return send("GET", QStringLiteral("/api/v1/meetings") + query).second;
    }
};

// The value must be a string that parses as an ISO time, since the parsed result is dereferenced
// without a check.
QDateTime timeOf(const Json &value) { return *api::isoTime(json::toQString(value.get<std::string>())); }

} // namespace

// The calendar of the local test workspace, as the calendar page meets it.
class CalendarRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The weekly series is expanded in Berlin: every occurrence at 09:00 there, across the changes
    // of the clocks, each with its own start and key.
    void seriesKeepsItsWallClockHour() {
        Desk desk;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A window of 70 + 320 = 390 days is longer than a year, so it spans both of Berlin's
        // clock changes whatever day the test runs.
        const Json reply = desk.list(now.addDays(-70), now.addDays(320));
        const QTimeZone berlin("Europe/Berlin");
        QSet<int> utcHours;
        QSet<QString> keys;
        int busy = 0;
        for (const Json &event : reply["events"]) {
            // The busy calendar's seeded events; the reminders placed beside them aside.
            if (event["calendar"]["id"] == 5 && !event.contains("reminder_minutes")) ++busy;
            if (event["id"] != 200) continue;
            const QDateTime start = timeOf(event["starts_at"]);
            QCOMPARE(start.toTimeZone(berlin).time(), QTime(9, 0));
            QCOMPARE_JSON(event["occurrence_start"], event["starts_at"]);
            keys.insert(json::toQString(event["occurrence_key"].get<std::string>()));
            // 09:00 in Berlin is 07:00 UTC in summer (+2) and 08:00 UTC in winter (+1), which
            // gives the set {7, 8} below.
            utcHours.insert(start.toUTC().time().hour());
        }
        QCOMPARE(utcHours, (QSet<int>{7, 8})); // summer and winter time both met
        // A set counts a shared key once. 390 days hold 55 full weeks, so 45 distinct keys leave
        // some slack.
        QVERIFY(keys.size() >= 45);
        QCOMPARE(busy, 2000);
        QCOMPARE_JSON(reply["hidden_calendar_ids"], Json::array({"5"}));
    }

    // Moving one occurrence moves it alone; a series move refuses a calendar the user may only read.
    void movesAndRefusals() {
        Desk desk;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Json occurrences = Json::array();
        const Json before = desk.list(now.addDays(-1), now.addDays(30));
        for (const Json &event : before["events"]) {
            if (event["id"] == 200) occurrences.push_back(event);
        }
        QVERIFY(occurrences.size() >= 2);
        const Json first = occurrences[0];
        const QDateTime moved = timeOf(first["starts_at"]).addSecs(2 * 3600);
        const Json body = {{"starts_at", moved.toString(Qt::ISODateWithMs).toStdString()},
                           {"ends_at", moved.addSecs(3600).toString(Qt::ISODateWithMs).toStdString()},
                           {"scope", "occurrence"},
                           {"occurrence_start", first["occurrence_start"]}};
        QCOMPARE(desk.send("PUT", QStringLiteral("/api/v1/meetings/200"), body).first, 200);
        Json after = Json::array();
        // The same bounds as the first read, from the same now, so positions 0 and 1 still name
        // the same occurrences: a move of two hours cannot carry the first past one a week later.
        const Json listed = desk.list(now.addDays(-1), now.addDays(30));
        for (const Json &event : listed["events"]) {
            if (event["id"] == 200) after.push_back(event);
        }
        QCOMPARE(timeOf(after[0]["starts_at"]), moved);
        // The moved occurrence keeps its old slot as occurrence_start while starts_at goes two
        // hours on, so the two now differ, unlike in the untouched series.
        QCOMPARE_JSON(after[0]["occurrence_start"], first["occurrence_start"]);
        QCOMPARE_JSON(after[1]["starts_at"], occurrences[1]["starts_at"]);

        const auto [status, refusal] = desk.send("PUT", QStringLiteral("/api/v1/meetings/110"),
                                                 {{"starts_at", "2030-01-01T09:00:00.000Z"}, {"ends_at", "2030-01-01T10:00:00.000Z"}, {"scope", "series"}});
        QCOMPARE(status, 403);
        QCOMPARE_JSON(refusal["message"], Json("You cannot change events in this calendar."));
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings/calendars/4/visibility"), {{"hidden", true}}).first, 422);
        // Calendar 5 is the one hidden at the start, so showing it must leave the list empty. That
        // also proves the refused request for calendar 4 hid nothing.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings/calendars/5/visibility"), {{"hidden", false}}).first, 200);
        QCOMPARE_JSON(desk.list(now, now.addDays(1))["hidden_calendar_ids"], Json::array());
    }
};

ORVEL_TEST(CalendarRoutesTest)
#include "calendar_routes_test.moc"
