#pragma once
// Moments as the process's time zone shows them, for lists that show a date on every row.
//
// QDateTime asks the C library to read the zone again for every conversion to local time (a file
// status call each time when TZ is unset), which dominates formatting a long list's dates. Here
// the zone's offset is read from the zone's own table and kept per hour of UTC for a moment, both
// taken afresh when the TZ variable changes or after a second, so a zone changed while the program
// runs shows within that second.
//
//     local_time::of(utcMoment).date()    // the local calendar day
//     QLocale().toString(local_time::of(utcMoment), "d MMM · HH:mm")

#include <QDateTime>

namespace local_time {

// The zone's offset from UTC, in seconds, at the moment (milliseconds since the epoch).
int offsetAt(qint64 msecsSinceEpoch);

// The moment with the local wall-clock date and time: a moment already in local time as it is,
// any other at the zone's offset then (a fixed offset, so reading it converts nothing). Invalid
// stays invalid.
QDateTime of(const QDateTime &moment);

// The local moment a day's clock shows after `minutes` of wall-clock time (540 is 09:00 even on a
// day that lost or gained an hour before nine; 1440 is 00:00 of the next day). A time the clocks
// skip moves on to the first quarter hour after the skip (02:30 on the day summer time starts at
// 02:00 gives 03:00; a skipped midnight gives the day's first hour).
QDateTime wallClock(QDate day, int minutes);

// The wall-clock minutes of a moment on a day, the inverse of wallClock(): 0 for a moment before the
// day, 1440 for one after it, else hours × 60 + minutes as the local clock shows them.
int minuteOfDay(const QDateTime &moment, QDate day);

} // namespace local_time
