#pragma once
// Dates and times in the locale's own pattern for a skeleton ("jm": hour and minute with the day
// period where the locale uses one; "yMMMEd": weekday, abbreviated month, day and year). QLocale
// knows only its fixed short and long formats, so the pattern comes from ICU's generator, made
// once per locale and skeleton and kept for the process.
//
//     date_skeleton::format(QDateTime::currentDateTime(), "jm")      // "3:07 PM" in en_US
//     date_skeleton::format(created.date(), "yMMMEd", QLocale("de")) // "Mi., 16. Dez. 2026"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace date_skeleton {

// The locale's pattern for the skeleton (ICU pattern letters), "" when ICU has none.
QString pattern(const QString &skeleton, const QLocale &locale = QLocale());

// The moment in local time, in the locale's pattern for the skeleton; "" for an invalid moment.
QString format(const QDateTime &moment, const QString &skeleton, const QLocale &locale = QLocale());
// A calendar day (at its noon, so no time zone moves it to a neighbour).
QString format(const QDate &day, const QString &skeleton, const QLocale &locale = QLocale());

} // namespace date_skeleton
