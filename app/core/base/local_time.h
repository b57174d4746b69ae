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

} // namespace local_time
