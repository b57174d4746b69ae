#pragma once
// The schedule dialog of mail ("Schedule send"): in one hour, tomorrow at 9:00 AM, or a typed local
// date and time. Shared by the composer and the outbox's "Reschedule".
//
//     const std::optional<QDateTime> at = co_await mail_schedule::mailSchedule(this);
//     if (at) patch(mail::utcText(*at));
//
// "Tomorrow" is the next calendar day, whatever the length of today (a day with a clock change
// has 23 or 25 hours). A typed time that does not exist on that day (skipped when the clocks go
// forward) is not a valid time.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class QWidget;

namespace mail_schedule {

// "Enter a valid future date and time."
QString invalidMessage();
// The next calendar day after now's local date.
QDate nextDay(const QDateTime &now);
// 09:00 local time on the next calendar day.
QDateTime tomorrowMorning(const QDateTime &now);
// The typed date ("yyyy-MM-dd") and time ("HH:mm", 24-hour), both trimmed, as a local time after
// now; none when either does not read, the time does not exist on that day, or it is not later.
std::optional<QDateTime> typed(const QString &date, const QString &time, const QDateTime &now);

// Shows the dialog; completes with the chosen local time, or none when cancelled.
QCoro::Task<std::optional<QDateTime>> mailSchedule(QWidget *context, Clock &clock);

} // namespace mail_schedule
