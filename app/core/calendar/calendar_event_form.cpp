/*
 * Holds the event editor's values and turns them into the body of a save. A form starts as fresh()
 * or existing(); an existing one is completed by fill() with the server's detail, the setters then
 * change it, and refusal() is to be asked before body(), which checks nothing itself. fill()
 * writes the fields directly while setRepeat(), toggleDay() and setReminder() also mark a change,
 * and body() uses those marks to leave an untouched reminder or repetition out of an update. Times
 * become UTC text only in body().
 */
#include "core/calendar/calendar_event_form.h"

#include "core/base/api.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_records.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

Json textOrNull(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json() : Json(trimmed.toStdString());
}

std::string utc(const QDateTime &moment) { return calendar_api::utcText(moment).toStdString(); }

bool weekly(const QString &kind) { return kind == QLatin1String("weekly") || kind == QLatin1String("biweekly"); }

} // namespace

namespace calendar_event_form {

QString reminderLabel(int minutes) {
    if (minutes < 0) return QStringLiteral("No reminder");
    if (minutes == 0) return QStringLiteral("At start time");
    if (minutes == 1440) return QStringLiteral("1 day before");
    return QString::number(minutes) + QStringLiteral(" minutes before");
}

QList<ReminderChoice> reminderChoices(int current) {
    QList<ReminderChoice> choices;
    const int offered[] = {-1, 0, 5, 10, 15, 30, 60, 1440};
    for (const int minutes : offered) choices.append({minutes, reminderLabel(minutes)});
    // A current reminder outside the list, say 45, is added at the end as "45 minutes before", so
    // the current value always has a choice to select.
    if (std::find(std::begin(offered), std::end(offered), current) == std::end(offered)) {
        choices.append({current, reminderLabel(current)});
    }
    return choices;
}

QList<RepeatChoice> repeatChoices() {
    return {{QString(), QStringLiteral("Does not repeat")},
            {QStringLiteral("daily"), QStringLiteral("Daily")},
            {QStringLiteral("weekly"), QStringLiteral("Weekly")},
            {QStringLiteral("biweekly"), QStringLiteral("Every two weeks")},
            {QStringLiteral("monthly"), QStringLiteral("Monthly")}};
}

bool validDate(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern demands the zero-padded form, and the parse then turns down days that do not
    // exist, such as 30 February.
    if (!form.match(text).hasMatch()) return false;
    return QDate::fromString(text, Qt::ISODate).isValid();
}

WallTime wallTime(QDate date, QTime time) {
    const QTime wanted(time.hour(), time.minute());
    const QDateTime direct(date, wanted, Qt::LocalTime);
    // A wall time inside a clock change's gap comes back invalid or shifted, so only a moment that
    // reads back as the asked date and minute is taken.
    if (direct.isValid() && direct.date() == date && direct.time() == wanted) return {direct, false};
    // Qt 6.4 makes no moment of a skipped wall time. The offset in force just before the gap,
    // applied to the wall time, lands as far past the gap as the time lay inside it.
    const QDateTime asUtc(date, wanted, Qt::UTC);
    // Steps back in quarter hours to the first wall time that exists. With clocks going from 02:00
    // to 03:00 and UTC+1 before it, a wanted 02:30 finds 02:15 and 02:00 missing, then 01:45 with
    // one hour's offset; 02:30 less that hour is 01:30 UTC, which the new offset shows as 03:30.
    for (int back = 15 * 60; back <= 26 * 3600; back += 15 * 60) {
        const QDateTime earlierWall = asUtc.addSecs(-back);
        const QDateTime earlier(earlierWall.date(), earlierWall.time(), Qt::LocalTime);
        if (!earlier.isValid() || earlier.time() != earlierWall.time()) continue;
        const QDateTime moved =
            QDateTime::fromSecsSinceEpoch(asUtc.toSecsSinceEpoch() - earlier.offsetFromUtc(), Qt::LocalTime);
        return {moved, true};
    }
    // No zone skips a whole day; keep something that can be sent.
    return {date.startOfDay(Qt::LocalTime), true};
}

} // namespace calendar_event_form

using namespace calendar_event_form;

CalendarEventForm CalendarEventForm::fresh(const QDateTime &at, const std::optional<QDateTime> &until, NewEvent kind) {
    CalendarEventForm form;
    const QDateTime local = at.toLocalTime();
    // Only the hour is looked at, and only without an end: 00:00 alone becomes 09:00, while a
    // range that starts at midnight keeps it.
    if (until || local.time().hour() != 0) {
        form.start = local;
    } else {
        // A day picked in a month starts at nine.
        form.start = wallTime(local.date(), QTime(9, 0)).time;
    }
    form.end = until ? until->toLocalTime() : form.start.addSecs(3600);
    form.meeting = kind.meeting;
    form.reminder = kind.reminder ? 0 : -1;
    return form;
}

CalendarEventForm CalendarEventForm::existing(const QDateTime &at, bool occurrence) {
    // The times from fresh() stand in until fill() brings the stored ones: a midnight start reads
    // 09:00 before that.
    CalendarEventForm form = fresh(at, std::nullopt, {});
    form.isNew = false;
    form.occurrence = occurrence;
    return form;
}

void CalendarEventForm::fill(const Json &detail) {
    const JsonValues values(detail);
    title = values.text("title");
    description = values.text("description");
    location = values.text("location_text");
    if (const auto starts = calendar::calendarTime(values.value("starts_at"))) start = *starts;
    if (const auto ends = calendar::calendarTime(values.value("ends_at"))) end = *ends;
    allDay = values.flag("all_day");
    meeting = values.flag("is_meeting");
    entryMode = values.text("entry_mode", QStringLiteral("waiting_room"));
    calendarId = JsonValues(values.obj("calendar")).number("id");
    const Json room = values.obj("meeting_room");
    const int64_t roomId = JsonValues(room).number("id");
    meetingRoomId = roomId ? std::optional<int64_t>(roomId) : std::nullopt;
    meetingRoomName = JsonValues(room).text("name");
    recurrenceKind = values.text("recurrence_kind");
    recurrenceTimezone = values.text("timezone");
    // Emptied first so that a second fill does not double anyone. existingAttendees keeps who was
    // on the event as loaded; adding and removing attendees leaves it alone.
    attendees.clear();
    existingAttendees.clear();
    for (const Json &participant : values.list("participants")) {
        const JsonValues person(participant);
        attendees.push_back({person.number("user_id"), person.text("name"), person.text("role")});
        existingAttendees.insert(person.number("user_id"));
    }
    // A missing key keeps the reminder as it is; a null one means none, stored as -1.
    if (detail.is_object() && detail.contains("reminder_minutes")) {
        const Json &minutes = detail["reminder_minutes"];
        reminder = minutes.is_null() ? -1 : int(api::numberOf(minutes));
    }
    const Json &days = values.value("recurrence_days");
    if (days.is_array()) {
        recurrenceDays.clear();
        for (const Json &day : days) recurrenceDays.insert(int(api::numberOf(day)));
    }
    repeatUntil = values.text("recurrence_until");
    detailLoaded = true;
}

std::optional<QString> CalendarEventForm::refusal() const {
    if (title.trimmed().isEmpty()) return QString::fromUtf8(kTitleRefusal);
    if (!(end > start)) return QString::fromUtf8(kEndRefusal);
    // Checked whenever there is text, also when the field is hidden.
    if (!repeatUntil.isEmpty() && (!validDate(repeatUntil) || repeatUntil < calendar::calendarDate(start))) {
        // validDate() comes first, so the comparison, which is of texts, sees a zero-padded form
        // whose text order is date order. Ending on the start's own day is accepted.
        return QString::fromUtf8(kRecurrenceEndRefusal);
    }
    if (!isNew && !detailLoaded) return QString::fromUtf8(kReloadRefusal);
    return std::nullopt;
}

Json CalendarEventForm::body() const {
    Json body = Json::object();
    body["title"] = title.trimmed().toStdString();
    body["description"] = textOrNull(description);
    body["location_text"] = textOrNull(location);
    body["starts_at"] = utc(start);
    body["ends_at"] = utc(end);
    body["all_day"] = allDay;
    // A single occurrence sends only its texts, times, all-day mark and room; calendar, meeting
    // settings, people, reminder and repetition are left out.
    if (!occurrence) {
        if (calendarId) body["calendar_id"] = *calendarId;
        body["is_meeting"] = meeting;
        if (meeting) body["entry_mode"] = entryMode.toStdString();
        Json invitees = Json::array();
        for (const CalendarAttendee &attendee : attendees) {
            // The host is the organiser, never an invitee of their own event.
            if (attendee.role != QLatin1String("host")) invitees.push_back(attendee.value);
        }
        body["invitee_ids"] = std::move(invitees);
        if (isNew || reminderChanged) body["reminder_minutes"] = reminder < 0 ? Json() : Json(reminder);
        if (isNew || recurrenceChanged) {
            body["recurrence_kind"] = recurrenceKind.isEmpty() ? Json() : Json(recurrenceKind.toStdString());
            body["recurrence_until"] = repeatUntil.isEmpty() ? Json() : Json(repeatUntil.toStdString());
            // setRepeat() fills in a weekday for every kind, so the days are sent only where they
            // apply.
            if (weekly(recurrenceKind)) body["recurrence_days"] = Json(std::vector<int>(recurrenceDays.begin(), recurrenceDays.end()));
        }
    }
    body["meeting_room_id"] = meetingRoomId ? Json(*meetingRoomId) : Json();
    return body;
}

void CalendarEventForm::setAllDay(bool on) {
    allDay = on;
    if (!on) return;
    // The end is exclusive: the start of the following day.
    const QDate day = start.date();
    // Counted in calendar days, not 24 hours, so a day with a clock change is covered whole. 14:30
    // to 15:30 on a Monday becomes Monday 00:00 to Tuesday 00:00.
    start = day.startOfDay(Qt::LocalTime);
    end = day.addDays(1).startOfDay(Qt::LocalTime);
}

void CalendarEventForm::setRepeat(const QString &kind) {
    recurrenceKind = kind;
    recurrenceChanged = true;
    // Days picked earlier survive a change of kind; without any, the start's weekday is taken, 1
    // for Monday to 7 for Sunday.
    if (recurrenceDays.empty()) recurrenceDays.insert(start.date().dayOfWeek());
}

void CalendarEventForm::toggleDay(int weekday) {
    if (!recurrenceDays.erase(weekday)) recurrenceDays.insert(weekday);
    recurrenceChanged = true;
}

void CalendarEventForm::setReminder(int minutes) {
    reminder = minutes;
    reminderChanged = true;
}

void CalendarEventForm::moveStart(const QDateTime &newStart) {
    // Read before the start changes. An end still later than the new start stays: 10:00 to 11:00
    // moved to 10:30 ends at 11:00, but moved to 11:30 it ends at 12:30, keeping its hour.
    const qint64 length = start.secsTo(end);
    start = newStart;
    if (!(end > start)) end = start.addSecs(length > 0 ? length : 3600);
}

bool CalendarEventForm::hasAttendee(int64_t value) const {
    return std::any_of(attendees.begin(), attendees.end(), [value](const CalendarAttendee &a) { return a.value == value; });
}

bool CalendarEventForm::addAttendee(const CalendarAttendee &attendee) {
    if (hasAttendee(attendee.value)) return false;
    attendees.push_back(attendee);
    return true;
}

void CalendarEventForm::removeAttendee(int64_t value) {
    std::erase_if(attendees, [value](const CalendarAttendee &a) { return a.value == value; });
}
