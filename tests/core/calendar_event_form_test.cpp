// The event editor's form without its widgets (run in Berlin's zone): the save body by scope and by
// what the user touched, the reminder choices, the checks that stop a save (the repeat-until ones
// above all), the start and end of a new event, and a wall time inside the hour the clocks skip.

#include "core/calendar/calendar_event_form.h"
#include "json_compare.h"
#include "test_registry.h"

#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(Json)

namespace {

using namespace calendar_event_form;

// Builds a local time, which is Berlin's only because the tests run in that zone; skippedHour
// checks it. berlin(2025, 5, 6, 9) is 07:00 UTC, as summer time is two hours ahead.
QDateTime berlin(int year, int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// A weekly meeting as the server's detail gives it: the host and one attendee, a reminder of 20
// minutes and recurrence details the editor must not resend unless asked.
Json seriesDetail() {
    // recurrence_days mixes the text "2" with the number 4, and the form has to read both: the
    // save sends [2, 4] and recurrenceDays becomes {2, 4}. The start, 07:00 UTC, is 09:00 in
    // Berlin.
    return {{"id", 7},
            {"title", "Team sync"},
            {"description", "Agenda"},
            {"location_text", nullptr},
            {"starts_at", "2025-05-06T07:00:00Z"},
            {"ends_at", "2025-05-06T08:00:00Z"},
            {"all_day", false},
            {"is_meeting", true},
            {"entry_mode", "open"},
            {"calendar", {{"id", 2}, {"name", "Product team"}}},
            {"meeting_room", {{"id", 3}, {"name", "Summit"}}},
            {"is_recurring", true},
            {"recurrence_kind", "weekly"},
            {"recurrence_days", {"2", 4}},
            {"recurrence_until", "2025-12-31"},
            {"timezone", "Europe/Berlin"},
            {"reminder_minutes", 20},
            {"participants",
             {{{"user_id", 1}, {"name", "Demo User"}, {"role", "host"}}, {{"user_id", 2}, {"name", "Sam Rivera"}, {"role", "attendee"}}}}};
}

// Keeps the order in which the body yields its keys, so comparing with a row's list checks the
// order as well as presence and absence.
QStringList keysOf(const Json &body) {
    QStringList keys;
    for (const auto &[key, value] : body.items()) keys.append(QString::fromStdString(key));
    return keys;
}

} // namespace

class CalendarEventFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveBodies_data() {
        QTest::addColumn<QString>("form");   // new, new-meeting-weekly, series, occurrence
        QTest::addColumn<QString>("touch");  // what the user changed: "", "reminder", "repeat"
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<Json>("values");    // a few values the body must carry

        const QStringList head{"title", "description", "location_text", "starts_at", "ends_at", "all_day"};
        // Not a meeting, so entry_mode is missing, and without a repeat recurrence_days is missing
        // too. The other recurrence keys go out as null instead of being left out.
        QTest::newRow("new event: every series key, the reminder and the recurrence cleared")
            << "new" << "" << (head + QStringList{"calendar_id", "is_meeting", "invitee_ids", "reminder_minutes", "recurrence_kind",
                                                  "recurrence_until", "meeting_room_id"})
            << Json{{"description", nullptr}, {"reminder_minutes", nullptr}, {"recurrence_kind", nullptr},
                    {"recurrence_until", nullptr}, {"meeting_room_id", nullptr}, {"starts_at", "2025-05-06T07:00:00.000Z"}};
        // setRepeat gets no days, so it takes the weekday of the start: 6 May 2025 is a Tuesday,
        // day 2 counting from Monday as 1.
        QTest::newRow("new weekly meeting: entry mode and the days")
            << "new-meeting-weekly" << ""
            << (head + QStringList{"calendar_id", "is_meeting", "entry_mode", "invitee_ids", "reminder_minutes", "recurrence_kind",
                                   "recurrence_until", "recurrence_days", "meeting_room_id"})
            << Json{{"entry_mode", "waiting_room"}, {"recurrence_kind", "weekly"}, {"recurrence_days", {2}}};
        // The participants are user 1 as host and user 2 as attendee, and only 2 is sent as an
        // invitee. The stored reminder of 20 minutes stays out of the body until the user changes
        // it.
        QTest::newRow("series untouched: neither reminder nor recurrence, the host never invited")
            << "series" << ""
            << (head + QStringList{"calendar_id", "is_meeting", "entry_mode", "invitee_ids", "meeting_room_id"})
            << Json{{"invitee_ids", {2}}, {"calendar_id", 2}, {"meeting_room_id", 3}, {"location_text", nullptr}};
        QTest::newRow("series with the reminder touched")
            << "series" << "reminder"
            << (head + QStringList{"calendar_id", "is_meeting", "entry_mode", "invitee_ids", "reminder_minutes", "meeting_room_id"})
            << Json{{"reminder_minutes", nullptr}};
        // Choosing weekly again counts as a touch although nothing differs, so the recurrence keys
        // are sent, filled from the loaded event: until stays 2025-12-31 and the days stay 2 and
        // 4.
        QTest::newRow("series with the same repeat chosen again: the recurrence keys as kept")
            << "series" << "repeat"
            << (head + QStringList{"calendar_id", "is_meeting", "entry_mode", "invitee_ids", "recurrence_kind", "recurrence_until",
                                   "recurrence_days", "meeting_room_id"})
            << Json{{"recurrence_kind", "weekly"}, {"recurrence_until", "2025-12-31"}, {"recurrence_days", {2, 4}}};
        // The reminder is touched here and still not sent: the scope decides first, and an
        // occurrence's body has no place for the reminder, invitees, calendar or recurrence.
        QTest::newRow("occurrence: the times, texts, all-day flag and room only")
            << "occurrence" << "reminder" << (head + QStringList{"meeting_room_id"})
            << Json{{"title", "Team sync"}, {"meeting_room_id", 3}};
    }
    void saveBodies() {
        QFETCH(QString, form);
        QFETCH(QString, touch);
        QFETCH(QStringList, keys);
        QFETCH(Json, values);
        CalendarEventForm made;
        if (form.startsWith(QLatin1String("new"))) {
            made = CalendarEventForm::fresh(berlin(2025, 5, 6, 9), std::nullopt, {.meeting = form.contains(QLatin1String("meeting"))});
            // Padded and blank texts show the trimming: the title is sent as "Planning", and the
            // description of spaces alone as null, which the first row checks.
            made.title = QStringLiteral("  Planning  ");
            made.description = QStringLiteral("   ");
            made.calendarId = 1;
            if (form.contains(QLatin1String("weekly"))) made.setRepeat(QStringLiteral("weekly"));
        } else {
            made = CalendarEventForm::existing(berlin(2025, 5, 6, 0), form == QLatin1String("occurrence"));
            made.fill(seriesDetail());
        }
        // These come after fill, since loading an event must not count as a change by the user; -1
        // means no reminder and is sent as null.
        if (touch == QLatin1String("reminder")) made.setReminder(-1);
        if (touch == QLatin1String("repeat")) made.setRepeat(QStringLiteral("weekly"));
        QVERIFY(!made.refusal());
        const Json body = made.body();
        QCOMPARE(keysOf(body), keys);
        for (const auto &[key, value] : values.items()) QCOMPARE_JSON(body[key], value);
        if (form.startsWith(QLatin1String("new"))) QCOMPARE_JSON(body["title"], Json("Planning"));
    }

    void reminderChoices_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("labels");
        // A current value outside the eight offered ones is added at the end, not sorted in, and
        // named in minutes whatever its size: 10080 is not turned into a week. -1 and 0 are among
        // the offered ones.
        const QStringList offered{"No reminder",        "At start time",      "5 minutes before", "10 minutes before",
                                  "15 minutes before",  "30 minutes before",  "60 minutes before", "1 day before"};
        QTest::newRow("a new event: no reminder, nothing added") << -1 << offered;
        QTest::newRow("a new reminder: at start time") << 0 << offered;
        QTest::newRow("an event with 20 minutes: offered after one day") << 20 << (offered + QStringList{"20 minutes before"});
        QTest::newRow("a week before, as another client saved it") << 10080 << (offered + QStringList{"10080 minutes before"});
    }
    void reminderChoices() {
        QFETCH(int, current);
        QFETCH(QStringList, labels);
        QStringList shown;
        for (const ReminderChoice &choice : calendar_event_form::reminderChoices(current)) shown.append(choice.label);
        QCOMPARE(shown, labels);
    }

    void newEventStarts() {
        // A new reminder starts at its start time; a new event and a meeting without one.
        QCOMPARE(CalendarEventForm::fresh(berlin(2025, 5, 6, 0), std::nullopt, {.reminder = true}).reminder, 0);
        QCOMPARE(CalendarEventForm::fresh(berlin(2025, 5, 6, 0), std::nullopt, {.meeting = true}).reminder, -1);
        // A day at midnight without an end: nine to ten; a selected range stays as it is.
        const CalendarEventForm day = CalendarEventForm::fresh(berlin(2025, 5, 6, 0), std::nullopt, {});
        // The nine is a time on the clock, not nine hours added to midnight. On 30 March 2025,
        // checked below, nine elapsed hours would give 10:00 summer time, or 08:00 UTC instead of
        // 07:00.
        QCOMPARE(day.start, berlin(2025, 5, 6, 9));
        QCOMPARE(day.end, berlin(2025, 5, 6, 10));
        const CalendarEventForm range = CalendarEventForm::fresh(berlin(2025, 5, 6, 0), berlin(2025, 5, 6, 0, 45), {});
        QCOMPARE(range.start, berlin(2025, 5, 6, 0));
        QCOMPARE(range.end, berlin(2025, 5, 6, 0, 45));
        // Nine o'clock on the day the clocks go forward is an ordinary hour.
        QCOMPARE(CalendarEventForm::fresh(berlin(2025, 3, 30, 0), std::nullopt, {}).start.toUTC(),
                 QDateTime(QDate(2025, 3, 30), QTime(7, 0), Qt::UTC));
    }

    void refusals_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("endHour");
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("existingUnloaded");
        QTest::addColumn<QString>("refusal");
        const QString none;
        const QString recurrence = QString::fromUtf8(kRecurrenceEndRefusal);
        QTest::newRow("blank title") << "   " << 10 << "" << false << QString::fromUtf8(kTitleRefusal);
        QTest::newRow("end at the start") << "Plan" << 9 << "" << false << QString::fromUtf8(kEndRefusal);
        QTest::newRow("end before the start") << "Plan" << 8 << "" << false << QString::fromUtf8(kEndRefusal);
        // Text that is not a real date, a date before the start's day and a date without zero
        // padding all give the same refusal. The start is 6 May 2025, so 5 May is too early and 6
        // May itself passes.
        QTest::newRow("until the thirtieth of February") << "Plan" << 10 << "2025-02-30" << false << recurrence;
        QTest::newRow("until before the start's day") << "Plan" << 10 << "2025-05-05" << false << recurrence;
        QTest::newRow("until without padding") << "Plan" << 10 << "2025-5-30" << false << recurrence;
        QTest::newRow("until in words") << "Plan" << 10 << "next May" << false << recurrence;
        QTest::newRow("until the start's own day") << "Plan" << 10 << "2025-05-06" << false << none;
        QTest::newRow("until a leap day") << "Plan" << 10 << "2028-02-29" << false << none;
        // The title and end are fine in this row; the form refuses because existing() was not
        // followed by fill(), and a save would send fields that were never read from the server.
        QTest::newRow("an edit whose event did not load") << "Plan" << 10 << "" << true << QString::fromUtf8(kReloadRefusal);
    }
    void refusals() {
        QFETCH(QString, title);
        QFETCH(int, endHour);
        QFETCH(QString, until);
        QFETCH(bool, existingUnloaded);
        QFETCH(QString, refusal);
        CalendarEventForm form = existingUnloaded ? CalendarEventForm::existing(berlin(2025, 5, 6, 9), false)
                                                  : CalendarEventForm::fresh(berlin(2025, 5, 6, 9), std::nullopt, {});
        form.title = title;
        // Both forms are given 09:00 as the start, so an endHour of 9 makes an event without
        // length and 8 one that ends before it starts; 10 passes.
        form.end = berlin(2025, 5, 6, endHour);
        // Checked whatever the repeat: the field may be hidden and still hold text.
        form.repeatUntil = until;
        QCOMPARE(form.refusal().value_or(QString()), refusal);
    }

    void changesOfTheUser() {
        // One form goes through the steps in turn, and each step starts from the times and days
        // the one before left.
        CalendarEventForm form = CalendarEventForm::fresh(berlin(2025, 5, 6, 9), std::nullopt, {}); // a Tuesday
        // Moving the start past the end keeps the length.
        form.end = berlin(2025, 5, 6, 11);
        form.moveStart(berlin(2025, 5, 6, 12));
        QCOMPARE(form.end, berlin(2025, 5, 6, 14));
        // A zero-length event moved so becomes an hour long.
        form.end = form.start;
        form.moveStart(berlin(2025, 5, 7, 8));
        QCOMPARE(form.end, berlin(2025, 5, 7, 9));
        // Weekly with no days picks the start's weekday; a day chip toggles.
        form.setRepeat(QStringLiteral("weekly"));
        // 7 May 2025 is a Wednesday, day 3. Toggling 5 adds it and toggling 3 takes it out, which
        // leaves {5}.
        QCOMPARE(form.recurrenceDays, (std::set<int>{3}));
        form.toggleDay(5);
        form.toggleDay(3);
        QCOMPARE(form.recurrenceDays, (std::set<int>{5}));
        // All day: its day, the end exclusive.
        form.setAllDay(true);
        QCOMPARE(form.start, berlin(2025, 5, 7, 0));
        QCOMPARE(form.end, berlin(2025, 5, 8, 0));
        // The host of a loaded meeting stays; a new attendee may go again.
        CalendarEventForm loaded = CalendarEventForm::existing(berlin(2025, 5, 6, 0), false);
        loaded.fill(seriesDetail());
        // Neither the host nor the attendee who came with the loaded event can be removed, only
        // user 4 added since. Adding the same id twice is refused, so the count goes from 2 to 3
        // and back.
        QVERIFY(!loaded.removable(1) && !loaded.removable(2));
        QVERIFY(loaded.addAttendee({4, QStringLiteral("Lina Park"), QString()}));
        QVERIFY(!loaded.addAttendee({4, QStringLiteral("Lina Park"), QString()}));
        QVERIFY(loaded.removable(4));
        loaded.removeAttendee(4);
        QCOMPARE(int(loaded.attendees.size()), 2);
        QCOMPARE(loaded.reminder, 20);
        QCOMPARE(loaded.recurrenceDays, (std::set<int>{2, 4}));
    }

    void skippedHour_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        // Left empty for the autumn row, where the UTC value is not compared: 02:30 happens twice
        // on 26 October 2025, at 00:30 and at 01:30 UTC, and either is a real time.
        QTest::addColumn<QString>("utc");
        QTest::addColumn<bool>("moved");
        // A time in the gap moves on by the missing hour and keeps its minutes: 02:30 becomes
        // 03:30 summer time, 01:30 UTC. 02:00 and a picked 03:00 both end as 01:00 UTC, and moved
        // alone tells them apart.
        QTest::newRow("02:30 as the clocks go forward: 03:30 summer time") << QDate(2025, 3, 30) << QTime(2, 30) << "2025-03-30T01:30:00Z" << true;
        QTest::newRow("02:00, the gap's first minute: 03:00") << QDate(2025, 3, 30) << QTime(2, 0) << "2025-03-30T01:00:00Z" << true;
        QTest::newRow("01:59 before it: as picked") << QDate(2025, 3, 30) << QTime(1, 59) << "2025-03-30T00:59:00Z" << false;
        QTest::newRow("03:00 after it: as picked") << QDate(2025, 3, 30) << QTime(3, 0) << "2025-03-30T01:00:00Z" << false;
        QTest::newRow("02:30 as the clocks go back: a real time") << QDate(2025, 10, 26) << QTime(2, 30) << "" << false;
    }
    void skippedHour() {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, utc);
        QFETCH(bool, moved);
        // The expected UTC values hold for Berlin only, so another zone fails here with a clear
        // message before the times are compared.
        QCOMPARE(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QStringLiteral("Europe/Berlin"));
        const WallTime picked = wallTime(date, time);
        QVERIFY(picked.time.isValid());
        QCOMPARE(picked.moved, moved);
        if (!utc.isEmpty()) QCOMPARE(picked.time.toUTC().toString(Qt::ISODate), utc);
        // What the save sends is never empty.
        CalendarEventForm form = CalendarEventForm::fresh(picked.time, picked.time.addSecs(3600), {});
        form.title = QStringLiteral("Early");
        // An invalid QDateTime prints as an empty string, which the check after this one rules out
        // for the save body.
        QCOMPARE_JSON(form.body()["starts_at"], Json(picked.time.toUTC().toString(Qt::ISODateWithMs).toStdString()));
        QVERIFY(!form.body()["starts_at"].get<std::string>().empty());
    }
};

ORVEL_TEST(CalendarEventFormTest)
#include "calendar_event_form_test.moc"
