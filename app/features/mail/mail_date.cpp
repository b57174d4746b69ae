/*
 * Turns ISO-8601 text into short US English labels. The label functions first go through
 * localTime, so the calendar dates they compare are already in the device's zone, and a text that
 * does not parse ends in their fallback value.
 */
#include "features/mail/mail_date.h"

#include "core/base/date_skeleton.h"

#include <QLocale>

namespace mail_date {

namespace {

// Mail's dates are US English whatever the system's locale is.
const QLocale &usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

QDateTime localTime(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    // The form with milliseconds is tried first, then the one without.
    QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(trimmed, Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime() : QDateTime();
}

QString mailGroupLabel(const QString &text, const QDateTime &now) {
    const QDateTime moment = localTime(text);
    if (!moment.isValid()) return QStringLiteral("Earlier");
    // Only dates count: 23:50 seen at 00:10 is 1 day, "Yesterday", after twenty minutes. A future
    // date gives a negative number and falls under "Today".
    const qint64 days = moment.date().daysTo(now.toLocalTime().date());
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    // Stops at 6 because 7 days back has the same weekday name as today.
    if (days <= 6) return usEnglish().toString(moment.date(), QStringLiteral("dddd"));
    if (days <= 329) return date_skeleton::format(moment.date(), QStringLiteral("MMMd"), usEnglish());
    return date_skeleton::format(moment.date(), QStringLiteral("yMMMd"), usEnglish());
}

QString mailRowDate(const QString &text, const QDateTime &now) {
    const QDateTime moment = localTime(text);
    if (!moment.isValid()) return {};
    if (moment.date() == now.toLocalTime().date()) return usEnglish().toString(moment.time(), QStringLiteral("h:mm AP"));
    return date_skeleton::format(moment.date(), QStringLiteral("MMMd"), usEnglish());
}

QString mailDate(const QString &text) {
    const QDateTime moment = localTime(text);
    if (!moment.isValid()) return {};
    return usEnglish().toString(moment, QStringLiteral("d MMM yyyy, h:mm AP"));
}

} // namespace mail_date
