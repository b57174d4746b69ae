#pragma once
// What the event editor holds and sends: the values of its form, filled from a new event's
// requested time or from a loaded event, the checks that stop a save with one sentence, and the
// body of the save. The editor's widgets only show and change these values.
//
// The body carries only what the form may change: an occurrence edit sends the times, texts,
// all-day flag and room, never a series' calendar, meeting, attendees, reminder or recurrence; an
// existing event sends its reminder and its recurrence only once the user touched them, so what the
// server keeps (another reminder value, the recurrence's details) survives an edit of the title.
//
//     CalendarEventForm form = CalendarEventForm::fresh(at, until, {.reminder = true});
//     form.title = "Planning";
//     if (auto refusal = form.refusal()) show(*refusal); else save(form.body());

#include "core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace calendar_event_form {

inline constexpr auto kTitleRefusal = "Enter an event title.";
inline constexpr auto kEndRefusal = "End must be after start.";
inline constexpr auto kRecurrenceEndRefusal = "Recurrence end must be a valid date on or after the event start.";
inline constexpr auto kReloadRefusal = "Reload the event before saving.";

// -1 means no reminder.
struct ReminderChoice {
    int minutes;
    QString label;
};
// -1, 0, 5, 10, 15, 30, 60 and 1440, then `current` when it is none of these.
QList<ReminderChoice> reminderChoices(int current);
QString reminderLabel(int minutes);

// The repeat kinds in the order offered, with their labels ("" is "Does not repeat").
struct RepeatChoice {
    QString kind;
    QString label;
};
QList<RepeatChoice> repeatChoices();

// A real date written "YYYY-MM-DD" (the thirtieth of February is not one).
bool validDate(const QString &text);

// A wall-clock time of the device's zone. A day and time that the zone skips (the hour the clocks
// jump forward) has no moment: it is moved past the gap by the gap's length (02:30 on a night the
// clocks go from 02:00 to 03:00 becomes 03:30), and `moved` tells the user must be shown so.
struct WallTime {
    QDateTime time;
    bool moved = false;
};
WallTime wallTime(QDate date, QTime time);

} // namespace calendar_event_form

struct CalendarAttendee {
    int64_t value = 0; // the user id
    QString label;
    QString role;
};

struct CalendarEventForm {
    struct NewEvent {
        bool meeting = false;
        bool reminder = false;
    };

    // A new event at `at` (09:00 of its day when it is a midnight and no end is given), an hour long
    // unless `until` is given.
    static CalendarEventForm fresh(const QDateTime &at, const std::optional<QDateTime> &until, NewEvent kind);
    // The form of an existing event (scope "series") or of one occurrence of it.
    static CalendarEventForm existing(const QDateTime &at, bool occurrence);

    // Fills the form from a loaded detail (the occurrence already laid over it for an occurrence).
    void fill(const Json &detail);

    // The first check that stops a save, as its sentence; none when the form may be saved.
    std::optional<QString> refusal() const;
    // The body of the save, keys in the server's order.
    Json body() const;

    // The user's changes that touch more than one value.
    void setAllDay(bool on);
    void setRepeat(const QString &kind);
    void toggleDay(int weekday);
    void setReminder(int minutes);
    // The start moves; the end keeps the old length when it is no longer after the new start (an
    // hour when the old length was not positive).
    void moveStart(const QDateTime &newStart);
    // Appends a person chosen from the search; false when already an attendee.
    bool addAttendee(const CalendarAttendee &attendee);
    void removeAttendee(int64_t value);
    bool removable(int64_t value) const { return !existingAttendees.contains(value); }
    bool hasAttendee(int64_t value) const;

    bool isNew = true;
    bool occurrence = false;
    bool detailLoaded = false;

    QString title;
    QString description;
    QString location;
    QString repeatUntil;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    bool meeting = false;
    QString entryMode = QStringLiteral("waiting_room");
    QString recurrenceKind;
    QString recurrenceTimezone;
    std::set<int> recurrenceDays;
    int reminder = -1;
    std::optional<int64_t> calendarId;
    std::optional<int64_t> meetingRoomId;
    QString meetingRoomName;
    std::vector<CalendarAttendee> attendees;
    std::set<int64_t> existingAttendees;
    bool recurrenceChanged = false;
    bool reminderChanged = false;
};
