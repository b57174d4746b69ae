#pragma once
// The calendar's shared readings of its records: times of events in local time, the key of a
// listed occurrence, which days an event falls on, the occurrence laid over its series' detail,
// the scope keys of a write and the colour of a calendar.
//
// Days are local calendar days; their bounds come from date arithmetic and QDate::startOfDay(),
// never from adding 24 hours, so a day that lost or gained an hour (or whose midnight the clocks
// skip, as in Santiago) keeps its own bounds.

#include "core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QRgb>
#include <QString>
#include <optional>

namespace calendar {

// The text form of any value read as ISO-8601 (a designated zone converted to local time; none:
// local; a date alone: the start of that local day); none when it cannot be read (null included).
std::optional<QDateTime> calendarTime(const Json &value);
// "YYYY-MM-DD" of the moment's local day (the year not padded).
QString calendarDate(const QDateTime &time);
// The start of the local Monday on or before the moment's day.
QDateTime calendarWeek(const QDateTime &time);
QDate weekStart(QDate day);
// The occurrence's "occurrence_key" when not empty, else "<id>@<occurrence_start>" (or
// "starts_at" only when "occurrence_start" is missing or null).
QString eventKey(const Json &event);
// Whether the event touches the local day: false when "starts_at" cannot be read; else it starts
// before the next day and ends after the day starts or, without a readable end, starts on it.
bool eventOnDay(const Json &event, QDate day);
// The detail with a recurring occurrence's own times, keys and texts laid over it.
Json occurrenceDetail(const Json &listed, const Json &detail);
// {"scope": "series"}, or for "occurrence" {"scope": "occurrence", "occurrence_start": …};
// a FormatException when the occurrence cannot be identified.
Json eventScope(const Json &event, const QString &scope);
// The colour shown for a calendar: "display_color", else "color" (only when that is missing or
// null), "#" and hexadecimal digits, the low 24 bits; 0xD54C48 when unreadable.
QRgb calendarColor(const Json &calendar);

inline constexpr QRgb kDefaultColor = 0xFFD54C48;

} // namespace calendar
