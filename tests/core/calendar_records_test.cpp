/*
 * Checks how the calendar reads its records and computes windows, steps, keys, colours, overlaps
 * and block positions, and what its API client sends. Most tests pair a _data slot of named rows
 * with a body that runs once per row. Rows that depend on a time zone carry its name; the body
 * sets it through Zone before it computes anything local, and Zone puts the former one back when
 * the body ends. The last test talks to a fake server and compares the logged paths, queries and
 * bodies.
 */
#include "core/base/errors.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_events.h"
#include "core/calendar/calendar_records.h"
#include "core/calendar/calendar_window.h"
#include "core/calendar/time_grid_layout.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>
#include <ctime>

using testing_support::wait;

namespace {

// Runs the rest of a test in a zone, and puts the old one back.
class Zone {
public:
    // TZ belongs to the whole process, and tzset makes the C library read it again. The object
    // needs a name, as in const Zone inZone(zone): an unnamed one would be destroyed, and the zone
    // put back, at the end of that same statement.
    explicit Zone(const QByteArray &zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // A TZ that was not set is removed again, because an empty value is not the same as none. The
    // destructor also runs when a failed QCOMPARE returns early, so the next row does not inherit
    // the zone.
    ~Zone() {
        if (_had) {
            qputenv("TZ", _old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    // Needed beside _old, since qgetenv gives an empty value both for an unset variable and for an
    // empty one.
    bool _had;
    QByteArray _old;
};

// Json has no QTest text form: compared by its text.
QString dumped(const Json &value) { return json::toQString(json::dump(value)); }

QDate date(const char *text) { return QDate::fromString(QLatin1String(text), Qt::ISODate); }
QDateTime utc(const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate); }
// Without an end the ends_at key is missing altogether, not null. The texts go in unread, so rows
// can pass plain dates or nonsense such as "soon".
Json listed(const char *start, const char *end = nullptr) {
    Json value = {{"id", 1}, {"title", "Event"}, {"starts_at", start}};
    if (end) value["ends_at"] = end;
    return value;
}

} // namespace

// The calendar's readings of its records, its windows and the time grid's geometry, in the zones
// where days are not 24 hours long.
class CalendarRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // first is the window's first day and end the day after its last. The view travels as an int
    // and is cast back in windows().
    void windows_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("focus");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QDateTime>("from"); // the first day's start, in UTC
        const auto row = [](const char *name, const char *zone, CalendarView view, const char *focus, const char *first,
                            const char *end, const char *from) {
            QTest::newRow(name) << QByteArray(zone) << int(view) << date(focus) << date(first) << date(end) << utc(from);
        };
        // 1 May 2024 is a Wednesday, so the month's grid starts on Monday 29 April; six weeks from
        // there end just before 10 June.
        row("month from the Monday before the 1st, 42 days", "UTC", CalendarView::Month, "2024-05-15", "2024-04-29",
            "2024-06-10", "2024-04-29T00:00:00Z");
        row("week from its Monday", "UTC", CalendarView::Week, "2024-05-15", "2024-05-13", "2024-05-20",
            "2024-05-13T00:00:00Z");
        row("agenda: 30 days from the focus", "UTC", CalendarView::Agenda, "2024-05-15", "2024-05-15", "2024-06-14",
            "2024-05-15T00:00:00Z");
        // Midnight of 30 March 2025 is still winter time, one hour ahead of UTC, hence 23:00 the
        // evening before.
        row("day", "Europe/Berlin", CalendarView::Day, "2025-03-30", "2025-03-30", "2025-03-31",
            "2025-03-29T23:00:00Z");
        // The clocks skip Santiago's midnight on 8 September 2024: that day starts at 01:00.
        row("a day whose midnight is skipped starts at 01:00", "America/Santiago", CalendarView::Day, "2024-09-08",
            "2024-09-08", "2024-09-09", "2024-09-08T04:00:00Z");
        // The 8th is a Sunday, so its week began on Monday the 2nd, four hours behind UTC.
        // Counting days and not hours keeps the end at the 9th although the week is an hour short.
        row("a week across the skipped midnight keeps whole days", "America/Santiago", CalendarView::Week,
            "2024-09-08", "2024-09-02", "2024-09-09", "2024-09-02T04:00:00Z");
    }
    void windows() {
        QFETCH(QByteArray, zone);
        QFETCH(int, view);
        QFETCH(QDate, focus);
        QFETCH(QDate, first);
        QFETCH(QDate, end);
        QFETCH(QDateTime, from);
        const Zone inZone(zone);
        const auto window = calendar_window::window(CalendarView(view), focus);
        QCOMPARE(window.first, first);
        QCOMPARE(window.end, end);
        // A local midnight that the clocks skip does not exist; from() and to() must still give a
        // valid time, namely the day's first one.
        QVERIFY(window.from().isValid() && window.to().isValid());
        QCOMPARE(window.from().toUTC(), from);
    }

    void steps_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("focus");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QDate>("expected");
        // A month step goes to the first of the next month, so the 31st does not have to be fitted
        // into February.
        QTest::newRow("next month from 31 January is 1 February") << int(CalendarView::Month) << date("2024-01-31") << 1
                                                                  << date("2024-02-01");
        QTest::newRow("previous month from 15 January") << int(CalendarView::Month) << date("2024-01-15") << -1
                                                        << date("2023-12-01");
        QTest::newRow("previous day from 1 March 2024") << int(CalendarView::Day) << date("2024-03-01") << -1
                                                        << date("2024-02-29");
        QTest::newRow("next week") << int(CalendarView::Week) << date("2024-12-30") << 1 << date("2025-01-06");
        QTest::newRow("agenda back 30 days") << int(CalendarView::Agenda) << date("2024-03-15") << -1 << date("2024-02-14");
    }
    void steps() {
        QFETCH(int, view);
        QFETCH(QDate, focus);
        QFETCH(int, direction);
        QFETCH(QDate, expected);
        QCOMPARE(calendar_window::step(CalendarView(view), focus, direction), expected);
    }

    // eventOnDay and the per-load day index must agree, also where the day is not 24 hours long.
    void eventOnDay_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<Json>("event");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("on");
        const auto row = [](const char *name, const char *zone, Json value, const char *day, bool on) {
            QTest::newRow(name) << QByteArray(zone) << value << date(day) << on;
        };
        row("10:00 to 11:00 on its day", "UTC", listed("2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z"), "2024-05-02", true);
        row("10:00 to 11:00 not the next day", "UTC", listed("2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z"),
            "2024-05-03", false);
        // An end is exclusive: the event stops at the first instant of 3 May and so does not touch
        // that day.
        row("ending at midnight: not on the next day", "UTC", listed("2024-05-02T22:00:00Z", "2024-05-03T00:00:00Z"),
            "2024-05-03", false);
        row("23:00 to 01:00: the first day", "UTC", listed("2024-05-02T23:00:00Z", "2024-05-03T01:00:00Z"), "2024-05-02",
            true);
        row("23:00 to 01:00: the second day", "UTC", listed("2024-05-02T23:00:00Z", "2024-05-03T01:00:00Z"), "2024-05-03",
            true);
        row("without an end: its start's day", "UTC", listed("2024-05-02T23:30:00Z"), "2024-05-02", true);
        row("without an end: not the next day", "UTC", listed("2024-05-02T23:30:00Z"), "2024-05-03", false);
        row("unreadable start: no day", "UTC", listed("soon", "2024-05-03T01:00:00Z"), "2024-05-02", false);
        // Plain dates read as local midnights, so 1 May to 4 May covers the 1st, 2nd and 3rd.
        row("a multi-day event's middle day", "UTC", listed("2024-05-01", "2024-05-04"), "2024-05-03", true);
        row("an all-day date ends before its end date", "UTC", listed("2024-05-01", "2024-05-04"), "2024-05-04", false);
        // 8 September 2024 in Santiago runs from 01:00 (04:00Z) to the next midnight.
        row("Santiago: 01:30 on the short day", "America/Santiago", listed("2024-09-08T04:30:00Z", "2024-09-08T05:00:00Z"),
            "2024-09-08", true);
        row("Santiago: 01:30 is not on the day before", "America/Santiago",
            listed("2024-09-08T04:30:00Z", "2024-09-08T05:00:00Z"), "2024-09-07", false);
        // 04:00 UTC is the first instant of 8 September in Santiago, 01:00 on the clock. An event
        // that ends there belongs to the 7th only, as with an ordinary midnight.
        row("Santiago: ending as the short day starts", "America/Santiago",
            listed("2024-09-08T03:00:00Z", "2024-09-08T04:00:00Z"), "2024-09-08", false);
        row("Santiago: 23:30 the evening before", "America/Santiago", listed("2024-09-08T03:30:00Z"), "2024-09-07", true);
    }
    void eventOnDay() {
        QFETCH(QByteArray, zone);
        QFETCH(Json, event);
        QFETCH(QDate, day);
        QFETCH(bool, on);
        const Zone inZone(zone);
        QCOMPARE(calendar::eventOnDay(event, day), on);
        CalendarEvents events;
        // The window reaches three days to either side, so an empty list means that the event is
        // not on the day, and not that the window cut it off.
        events.reset(Json::array({event}), day.addDays(-3), day.addDays(3));
        QCOMPARE(!events.onDay(day).empty(), on);
    }

    void indexSortsAndWindows() {
        const Zone inZone("UTC");
        CalendarEvents events;
        const Json rows = Json::array({listed("2024-05-03T09:00:00Z"), listed("never"), listed("2024-05-02T09:00:00Z"),
                                         listed("2024-04-01T09:00:00Z", "2024-06-01T09:00:00Z")});
        // After the sort the unreadable start is 0, the long event from 1 April is 1, and the
        // events of 2 and 3 May are 2 and 3; onDay answers with these positions.
        events.reset(rows, date("2024-05-01"), date("2024-05-08"));
        QCOMPARE(events.size(), 4);
        QVERIFY(!events.at(0).start); // an unreadable start sorts first and falls on no day
        QCOMPARE(events.onDay(date("2024-05-02")), (std::vector<int>{1, 2}));
        QCOMPARE(events.onDay(date("2024-05-03")), (std::vector<int>{1, 3}));
        // A long event is indexed within the window only.
        QVERIFY(events.onDay(date("2024-04-30")).empty());
        // 8 May is the window's end and already outside it, though the event itself runs until 1
        // June.
        QVERIFY(events.onDay(date("2024-05-08")).empty());
    }

    void calendarWeek_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<QDateTime>("start"); // the Monday's start, UTC
        QTest::newRow("a Monday is itself") << QByteArray("UTC") << utc("2024-05-13T15:00:00Z") << date("2024-05-13")
                                            << utc("2024-05-13T00:00:00Z");
        QTest::newRow("Sunday 2 June 2024") << QByteArray("UTC") << utc("2024-06-02T12:00:00Z") << date("2024-05-27")
                                            << utc("2024-05-27T00:00:00Z");
        QTest::newRow("across the year's end") << QByteArray("UTC") << utc("2025-01-01T08:00:00Z") << date("2024-12-30")
                                               << utc("2024-12-30T00:00:00Z");
        // Sunday 27 October 2024 has 25 hours in Berlin: 24-hour steps back from it land off midnight.
        QTest::newRow("Berlin, the day the clocks go back") << QByteArray("Europe/Berlin") << utc("2024-10-27T22:30:00Z")
                                                            << date("2024-10-21") << utc("2024-10-20T22:00:00Z");
        QTest::newRow("Santiago, the short Sunday") << QByteArray("America/Santiago") << utc("2024-09-08T12:00:00Z")
                                                    << date("2024-09-02") << utc("2024-09-02T04:00:00Z");
        // From 8 September Santiago is three hours behind UTC instead of four, so this Monday
        // starts at 03:00 UTC; the week before it lasted 167 hours, not 168.
        QTest::newRow("Santiago, the week after") << QByteArray("America/Santiago") << utc("2024-09-10T12:00:00Z")
                                                  << date("2024-09-09") << utc("2024-09-09T03:00:00Z");
    }
    void calendarWeek() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, time);
        QFETCH(QDate, monday);
        QFETCH(QDateTime, start);
        const Zone inZone(zone);
        const QDateTime week = calendar::calendarWeek(time);
        QVERIFY(week.isValid());
        QCOMPARE(week.date(), monday);
        // In the Berlin row the time is Sunday 23:30 winter time while its Monday began in summer
        // time, so the start is 22:00 UTC, not 23:00.
        QCOMPARE(week.toUTC(), start);
        // calendarDate has to use the local date: in UTC the Berlin Monday begins on 20 October, a
        // day early.
        QCOMPARE(calendar::calendarDate(week), monday.toString(Qt::ISODate));
    }

    void calendarTime_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        QTest::newRow("UTC") << Json("2024-05-02T09:00:00Z") << utc("2024-05-02T09:00:00Z");
        QTest::newRow("milliseconds and an offset") << Json("2024-05-02T11:00:00.250+02:00")
                                                   << utc("2024-05-02T09:00:00.250Z");
        QTest::newRow("no zone: local") << Json("2024-05-02T09:00:00") << QDateTime(date("2024-05-02"), QTime(9, 0));
        QTest::newRow("a date: local midnight") << Json("2024-05-02") << QDateTime(date("2024-05-02"), QTime(0, 0));
        // An invalid QDateTime as expected value means that calendarTime returns none. Even a
        // number whose digits look like a date is refused.
        QTest::newRow("null") << Json() << QDateTime();
        QTest::newRow("no date") << Json("tomorrow") << QDateTime();
        QTest::newRow("a number") << Json(20240502) << QDateTime();
    }
    void calendarTime() {
        QFETCH(Json, value);
        QFETCH(QDateTime, expected);
        const Zone inZone("Europe/Berlin");
        const auto time = calendar::calendarTime(value);
        QCOMPARE(time.has_value(), expected.isValid());
        if (time) {
            QCOMPARE(time->toUTC(), expected.toUTC());
            // The result comes in local time even when the text names UTC or an offset; the
            // comparison above looks at the instant alone and would not notice.
            QCOMPARE(time->timeSpec(), Qt::LocalTime);
        }
    }

    void eventKey_data() {
        QTest::addColumn<Json>("event");
        QTest::addColumn<QString>("key");
        // The key is the id, an @ and the start's text as it was received, not rewritten as a
        // time.
        QTest::newRow("id and start") << Json{{"id", 7}, {"starts_at", "2024-05-02T09:00:00Z"}}
                                      << QStringLiteral("7@2024-05-02T09:00:00Z");
        QTest::newRow("null occurrence start: the start")
            << Json{{"id", 7}, {"occurrence_start", nullptr}, {"starts_at", "2024-05-02T09:00:00Z"}}
            << QStringLiteral("7@2024-05-02T09:00:00Z");
        // A null occurrence start falls back to starts_at, an empty text does not: the key then
        // ends at the @.
        QTest::newRow("empty occurrence start stays empty")
            << Json{{"id", 7}, {"occurrence_start", ""}, {"starts_at", "2024-05-02T09:00:00Z"}} << QStringLiteral("7@");
        QTest::newRow("occurrence start wins")
            << Json{{"id", "7"}, {"occurrence_start", "2024-05-09T07:00:00Z"}, {"starts_at", "2024-05-09T08:00:00Z"}}
            << QStringLiteral("7@2024-05-09T07:00:00Z");
        QTest::newRow("occurrence key") << Json{{"id", 7}, {"occurrence_key", "7:20240509"}} << QStringLiteral("7:20240509");
    }
    void eventKey() {
        QFETCH(Json, event);
        QFETCH(QString, key);
        QCOMPARE(calendar::eventKey(event), key);
    }

    void calendarColor_data() {
        QTest::addColumn<Json>("calendar");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("color") << Json{{"color", "#2A9D8F"}} << QRgb(0xFF2A9D8F);
        QTest::newRow("display color wins") << Json{{"color", "#2A9D8F"}, {"display_color", "#123456"}} << QRgb(0xFF123456);
        QTest::newRow("null display color: color") << Json{{"color", "#2A9D8F"}, {"display_color", nullptr}}
                                                   << QRgb(0xFF2A9D8F);
        // A null or missing display_color lets color step in. An empty one counts as given, cannot
        // be read as a colour and ends in the default.
        QTest::newRow("empty display color: default") << Json{{"color", "#2A9D8F"}, {"display_color", ""}}
                                                      << calendar::kDefaultColor;
        QTest::newRow("neither") << Json::object() << calendar::kDefaultColor;
        // Eight digits are read with alpha first: 80 is replaced by FF and 112233 stays.
        QTest::newRow("alpha byte ignored") << Json{{"color", "#80112233"}} << QRgb(0xFF112233);
        QTest::newRow("not hexadecimal") << Json{{"color", "teal"}} << calendar::kDefaultColor;
    }
    void calendarColor() {
        QFETCH(Json, calendar);
        QFETCH(QRgb, color);
        QCOMPARE(calendar::calendarColor(calendar), color);
    }

    void occurrencesAndScopes() {
        const Json detail = {{"id", 7}, {"starts_at", "2024-05-02T09:00:00Z"}, {"participants", Json::array({{{"user_id", 2}}})}};
        const Json listed = {{"id", 7},
                             {"is_recurring", true},
                             {"starts_at", "2024-05-09T09:00:00Z"},
                             {"occurrence_start", "2024-05-09T09:00:00Z"},
                             {"location_text", nullptr}};
        // What the listed row carries is laid over the detail, null included: location_text, which
        // the detail lacks, arrives as null, while participants, which the row lacks, stay from
        // the detail.
        const Json laid = calendar::occurrenceDetail(listed, detail);
        QCOMPARE(dumped(laid.at("starts_at")), dumped("2024-05-09T09:00:00Z"));
        QCOMPARE(dumped(laid.at("occurrence_start")), dumped("2024-05-09T09:00:00Z"));
        QVERIFY(laid.contains("location_text") && laid.at("location_text").is_null());
        QCOMPARE(dumped(laid.at("participants")), dumped(detail.at("participants")));
        Json single = listed;
        // Without is_recurring the row is no occurrence, and the detail comes back unchanged, with
        // its own start of 2 May.
        single.erase("is_recurring");
        QCOMPARE(dumped(calendar::occurrenceDetail(single, detail)), dumped(detail));

        // The series scope needs nothing from the event, so even an empty object will do. The
        // occurrence scope needs a recurring event with a start that is not empty; the two throws
        // below each lack one of these.
        QCOMPARE(dumped(calendar::eventScope(Json::object(), QStringLiteral("series"))), dumped(Json{{"scope", "series"}}));
        QCOMPARE(dumped(calendar::eventScope(listed, QStringLiteral("occurrence"))),
                 dumped(Json{{"scope", "occurrence"}, {"occurrence_start", "2024-05-09T09:00:00Z"}}));
        Json empty = listed;
        empty["occurrence_start"] = "";
        QVERIFY_THROWS_EXCEPTION(FormatException, calendar::eventScope(empty, QStringLiteral("occurrence")));
        QVERIFY_THROWS_EXCEPTION(FormatException, calendar::eventScope(single, QStringLiteral("occurrence")));
    }

    void query_data() {
        QTest::addColumn<QString>("subPath");
        QTest::addColumn<QStringList>("pairs"); // key, value, key, value…
        QTest::addColumn<QString>("expected");
        QTest::newRow("times: colons encoded") << QString() << QStringList{"from", "2024-05-02T09:00:00.000Z"}
                                               << QStringLiteral("/api/v1/meetings?from=2024-05-02T09%3A00%3A00.000Z");
        QTest::newRow("empty value: key alone") << QStringLiteral("/users") << QStringList{"q", ""}
                                                << QStringLiteral("/api/v1/meetings/users?q");
        // The accented letter becomes its two UTF-8 bytes, C3 and AD. Hyphen, underscore, tilde
        // and full stop stay, while the apostrophe and the asterisk are encoded.
        QTest::newRow("space as +, unreserved kept, others as bytes")
            << QStringLiteral("/users") << QStringList{"q", "Ana María-O'Neil_~.*"}
            << QStringLiteral("/api/v1/meetings/users?q=Ana+Mar%C3%ADa-O%27Neil_~.%2A");
        QTest::newRow("keys encoded, order kept") << QStringLiteral("/7") << QStringList{"b&c", "1", "a", "2"}
                                                  << QStringLiteral("/api/v1/meetings/7?b%26c=1&a=2");
        QTest::newRow("no parameters: the ? alone") << QStringLiteral("/users") << QStringList{}
                                                    << QStringLiteral("/api/v1/meetings/users?");
    }
    void query() {
        QFETCH(QString, subPath);
        QFETCH(QStringList, pairs);
        QFETCH(QString, expected);
        calendar_api::Parameters parameters;
        // The flat list is taken two at a time, in order; the query has to keep that order, which
        // the row with b&c before a checks.
        for (qsizetype index = 0; index + 1 < pairs.size(); index += 2) parameters.emplace_back(pairs[index], pairs[index + 1]);
        QCOMPARE(CalendarApi::query(subPath, parameters), expected);
    }

    // Clusters: each event of a chain of overlaps gets its own column; touching events do not chain.
    void clusters_data() {
        QTest::addColumn<QStringList>("spans"); // "HH:mm-HH:mm", or "HH:mm" without an end
        QTest::addColumn<QString>("placed");     // "column/columns" per event
        // The first and third events only touch, but the second overlaps both and ties them into
        // one cluster. The third still gets a column of its own instead of going back to the first
        // one's.
        QTest::newRow("three chained: thirds") << QStringList{"09:00-10:00", "09:30-10:30", "10:00-11:00"}
                                               << QStringLiteral("0/3 1/3 2/3");
        QTest::newRow("touching: full width") << QStringList{"09:00-10:00", "10:00-11:00"} << QStringLiteral("0/1 0/1");
        // The event without an end lasts until 09:30 and so meets the one at 09:20. The third
        // starts at 09:40, just as the second ends, and opens a new cluster.
        QTest::newRow("no end counts 30 minutes") << QStringList{"09:00", "09:20-09:40", "09:40-10:00"}
                                                  << QStringLiteral("0/2 1/2 0/1");
        // The short events do not meet each other, but both lie within 08:00 to 12:00. The cluster
        // has to run to its latest end, not to the end of the last event added.
        QTest::newRow("a long one holds the cluster open") << QStringList{"08:00-12:00", "09:00-09:30", "11:00-11:30"}
                                                           << QStringLiteral("0/3 1/3 2/3");
    }
    void clusters() {
        QFETCH(QStringList, spans);
        QFETCH(QString, placed);
        const QDate day = date("2024-05-02");
        std::vector<time_grid_layout::TimedEvent> events;
        for (const QString &span : spans) {
            const QStringList ends = span.split(QLatin1Char('-'));
            time_grid_layout::TimedEvent timed{.start = QDateTime(day, QTime::fromString(ends[0], QStringLiteral("HH:mm"))),
                                                   .end = std::nullopt};
            if (ends.size() > 1) timed.end = QDateTime(day, QTime::fromString(ends[1], QStringLiteral("HH:mm")));
            events.push_back(timed);
        }
        QStringList got;
        for (const auto &slot : time_grid_layout::overlapColumns(events)) {
            got.append(QStringLiteral("%1/%2").arg(slot.column).arg(slot.columns));
        }
        QCOMPARE(got.join(QLatin1Char(' ')), placed);
    }

    // Blocks sit at the wall-clock time their chip shows.
    void blocks_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end"); // invalid: none
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::newRow("09:00-10:00") << QByteArray("UTC") << utc("2024-05-02T09:00:00Z") << utc("2024-05-02T10:00:00Z")
                                     << date("2024-05-02") << 540 << 600;
        QTest::newRow("ten minutes are drawn as 30") << QByteArray("UTC") << utc("2024-05-02T09:00:00Z")
                                                     << utc("2024-05-02T09:10:00Z") << date("2024-05-02") << 540 << 570;
        QTest::newRow("no end: 30 minutes, not to midnight") << QByteArray("UTC") << utc("2024-05-02T09:00:00Z")
                                                             << QDateTime() << date("2024-05-02") << 540 << 570;
        // 22:00 is minute 1320, and the part after midnight is cut at 1440; the next day's block
        // starts at 0 and ends at 120, which is 02:00.
        QTest::newRow("overnight, first day: to the bottom") << QByteArray("UTC") << utc("2024-05-02T22:00:00Z")
                                                             << utc("2024-05-03T02:00:00Z") << date("2024-05-02") << 1320
                                                             << 1440;
        QTest::newRow("overnight, second day: from the top") << QByteArray("UTC") << utc("2024-05-02T22:00:00Z")
                                                             << utc("2024-05-03T02:00:00Z") << date("2024-05-03") << 0
                                                             << 120;
        // 30 March 2025 in Berlin loses 02:00-03:00: 09:00 is 480 elapsed minutes after midnight.
        QTest::newRow("Berlin, summer time day: 09:00 at 09:00")
            << QByteArray("Europe/Berlin") << utc("2025-03-30T07:00:00Z") << utc("2025-03-30T08:00:00Z")
            << date("2025-03-30") << 540 << 600;
        // 08:00 UTC is 09:00 winter time, 600 elapsed minutes after that day's midnight because
        // one hour ran twice; the block still starts at 540.
        QTest::newRow("Berlin, winter time day: 09:00 at 09:00")
            << QByteArray("Europe/Berlin") << utc("2024-10-27T08:00:00Z") << utc("2024-10-27T09:30:00Z")
            << date("2024-10-27") << 540 << 630;
    }
    void blocks() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QDate, day);
        QFETCH(int, top);
        QFETCH(int, bottom);
        const Zone inZone(zone);
        time_grid_layout::TimedEvent timed{.start = start.toLocalTime(), .end = std::nullopt};
        if (end.isValid()) timed.end = end.toLocalTime();
        const auto minutes = time_grid_layout::blockMinutes(timed, day);
        QCOMPARE(minutes.start, top);
        QCOMPARE(minutes.end, bottom);
        // Column 1 of 2 in a width of 200 starts at 100; a margin of 2 on each side gives x 102
        // and width 96. An hour is 52 high, so 09:00 to 10:00 lies at 468 with a height of 52.
        const QRectF rect = time_grid_layout::blockRect(minutes, {.column = 1, .columns = 2}, 200);
        QCOMPARE(rect, QRectF(102, top / 60.0 * 52, 96, (bottom - top) / 60.0 * 52));
    }

    // A drop lands at the wall-clock quarter hour under the block's top edge, and the mark shown
    // while a 90-minute event hovers there covers the wall-clock span the drop gives it.
    void drops_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("markStart");
        QTest::addColumn<int>("markEnd");
        // 500 / 52 * 60 is 576.9 minutes, or 38.46 quarter hours; the nearest is 38, which is 570.
        QTest::newRow("y 500 is 09:30") << QByteArray("UTC") << date("2024-05-02") << qreal(500) << 570
                                        << utc("2024-05-02T09:30:00Z") << 570 << 660;
        QTest::newRow("above the top: 00:00") << QByteArray("UTC") << date("2024-05-02") << qreal(-40) << 0
                                              << utc("2024-05-02T00:00:00Z") << 0 << 90;
        // 1240 is 1430.8 minutes and rounds to 1425. The 90 minutes would run to 1515, so the mark
        // stops at 1440.
        QTest::newRow("near the bottom: 23:45, the mark cut at midnight")
            << QByteArray("UTC") << date("2024-05-02") << qreal(1240) << 1425 << utc("2024-05-02T23:45:00Z") << 1425 << 1440;
        QTest::newRow("half a quarter rounds up") << QByteArray("UTC") << date("2024-05-02") << qreal(6.5) << 15
                                                  << utc("2024-05-02T00:15:00Z") << 15 << 105;
        QTest::newRow("Berlin, summer time day: 09:00 is 09:00")
            << QByteArray("Europe/Berlin") << date("2025-03-30") << qreal(9 * 52) << 540 << utc("2025-03-30T07:00:00Z")
            << 540 << 630;
        // 130 is 02:30, which does not exist that day. The drop starts where the gap ends, at
        // 03:00, and not an hour later at 03:30; dropMinutes still says 150, while the mark shows
        // 180 to 270.
        QTest::newRow("Berlin, the skipped hour moves past it")
            << QByteArray("Europe/Berlin") << date("2025-03-30") << qreal(2.5 * 52) << 150 << utc("2025-03-30T01:00:00Z")
            << 180 << 270;
        // Midnight is skipped, so the day starts at 01:00 and the mark runs from minute 60 to 150
        // although the drop was at 0.
        QTest::newRow("Santiago, skipped midnight: the day's start")
            << QByteArray("America/Santiago") << date("2024-09-08") << qreal(0) << 0 << utc("2024-09-08T04:00:00Z") << 60
            << 150;
    }
    void drops() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(qreal, y);
        QFETCH(int, minutes);
        QFETCH(QDateTime, start);
        QFETCH(int, markStart);
        QFETCH(int, markEnd);
        const Zone inZone(zone);
        // Takes no day, so it gives the plain quarter hour under y; dropStart and dropBlock fit it
        // to the hours the day really has.
        QCOMPARE(time_grid_layout::dropMinutes(y), minutes);
        const QDateTime dropped = time_grid_layout::dropStart(day, y);
        QVERIFY(dropped.isValid());
        QCOMPARE(dropped.toUTC(), start);
        const time_grid_layout::Minutes mark = time_grid_layout::dropBlock(day, y, 90);
        QCOMPARE(mark.start, markStart);
        QCOMPARE(mark.end, markEnd);
    }

    // What the API sends: paths, scope keys, bodies, and the refusals that send nothing.
    void requests() {
        FakeWorkspaceServer server;
        server.route("DELETE", "/api/v1/meetings/*", FakeReply::json({{"ok", true}}));
        server.route("PUT", "/api/v1/meetings/*", FakeReply::json({{"ok", true}}));
        server.route("GET", "/api/v1/meetings/users", FakeReply::json({{"users", Json::array({{{"value", 2}}})}}));
        server.route("GET", "/api/v1/meetings", FakeReply::json({{"events", Json::array()}}));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        CalendarApi api(client);
        const Json occurrence = {{"id", 7}, {"is_recurring", true}, {"occurrence_start", "2024-05-09T09:00:00Z"}};

        // A write of its own, kept apart from move and answer below, so no request id carries over
        // between them.
        BusinessWrite removal;
        wait(api.remove(removal, occurrence, QStringLiteral("occurrence"), false));
        QCOMPARE(server.requests().last().path, QStringLiteral("/api/v1/meetings/7"));
        // A delete sends its scope in the query and an empty object as the body, whereas save puts
        // the scope into the body.
        QCOMPARE(server.requests().last().query, QStringLiteral("scope=occurrence&occurrence_start=2024-05-09T09%3A00%3A00Z"));
        QCOMPARE(dumped(server.requests().last().json), QStringLiteral("{}"));
        QVERIFY(!server.requests().last().header("Idempotency-Key").isEmpty());

        BusinessWrite move;
        // The body says series while the call asks for the occurrence; the call wins, and
        // occurrence_start is added from the event.
        const Json body = {{"starts_at", "2024-05-09T10:00:00.000Z"}, {"scope", "series"}};
        wait(api.save(move, body, occurrence, QStringLiteral("occurrence")));
        QCOMPARE(server.requests().last().method, QByteArray("PUT"));
        QCOMPARE(dumped(server.requests().last().json), dumped(Json{{"starts_at", "2024-05-09T10:00:00.000Z"},
                                                                    {"scope", "occurrence"},
                                                                    {"occurrence_start", "2024-05-09T09:00:00Z"}}));

        // The count is taken before the two refused calls and must not change: an answer that is
        // not accepted and an occurrence of an event that does not recur are stopped before
        // sending.
        const int sent = static_cast<int>(server.requests().size());
        BusinessWrite answer;
        QVERIFY_THROWS_EXCEPTION(FormatException, wait(api.respond(answer, 7, QStringLiteral("maybe"))));
        Json single = occurrence;
        single["is_recurring"] = false;
        QVERIFY_THROWS_EXCEPTION(FormatException, wait(api.save(move, body, single, QStringLiteral("occurrence"))));
        QCOMPARE(static_cast<int>(server.requests().size()), sent);

        // users returns the array inside the reply, not the object around it, and an empty search
        // still sends q.
        QCOMPARE(dumped(wait(api.users(QString()))), QStringLiteral("[{\"value\":2}]"));
        QCOMPARE(server.requests().last().query, QStringLiteral("q"));

        wait(api.list(utc("2024-04-29T00:00:00Z"), utc("2024-06-10T00:00:00Z")));
        QCOMPARE(server.requests().last().query,
                 QStringLiteral("from=2024-04-29T00%3A00%3A00.000Z&to=2024-06-10T00%3A00%3A00.000Z"));
    }
};

ORVEL_TEST(CalendarRecordsTest)
#include "calendar_records_test.moc"
