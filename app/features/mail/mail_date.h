#pragma once
// The three date forms of mail, in US English and the device's local time zone:
//
//     mailGroupLabel("2025-03-30T09:00:00Z")  // "Yesterday" (on 31 March in Berlin)
//     mailRowDate("2025-03-31T13:07:00Z")     // "3:07 PM" on that day, "Mar 30" after it
//     mailDate("2025-03-05T14:07:00+01:00")   // "5 Mar 2025, 2:07 PM" in Berlin
//
// Day labels count calendar days between local dates, never 24-hour spans: a day that lost or
// gained an hour to a clock change is still one day.

#include <QDateTime>
#include <QString>

namespace mail_date {

// "Today" (today or later), "Yesterday", the weekday (2 to 6 days back), "Jan 5" (7 to 329 days),
// "Jan 5, 2024" (330 or more), "Earlier" for a text that is not an ISO-8601 time.
QString mailGroupLabel(const QString &text, const QDateTime &now = QDateTime::currentDateTime());
// "3:07 PM" on the current local day, "Jan 5" on any other; "" for a text that does not parse.
QString mailRowDate(const QString &text, const QDateTime &now = QDateTime::currentDateTime());
// "5 Mar 2025, 2:07 PM"; "" for a missing or unreadable text.
QString mailDate(const QString &text);

// The ISO-8601 text in local time; invalid when it does not parse.
QDateTime localTime(const QString &text);

} // namespace mail_date
