/*
 * Turns a date value from the server into display text by trying two patterns, first a plain day,
 * then a date with a time. A moment with a zone is brought to UTC and from there to local time,
 * while a day or a moment without a zone is printed from its own fields. Text that fits neither
 * pattern, or names an impossible day, time or offset, comes back unchanged.
 */
#include "core/base/employee_date.h"

#include "core/base/local_time.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace employee {

namespace {

QString dayText(QDate day) { return QLocale().toString(day, QStringLiteral("d MMM yyyy")); }

QString momentText(QDate day, QTime time) {
    return dayText(day) + QStringLiteral(" · ") + time.toString(QStringLiteral("HH:mm"));
}

} // namespace

QString employeeDate(const Json &value) {
    const QString text = json::toQString(json::textForm(value));
    if (text.isEmpty()) return QStringLiteral("—");

    static const QRegularExpression dayPattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    static const QRegularExpression momentPattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));

    if (const auto match = dayPattern.match(text); match.hasMatch()) {
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        // The pattern checks only the shape: 2025-02-30 matches but is no real day.
        return day.isValid() ? dayText(day) : text;
    }
    const auto match = momentPattern.match(text);
    if (!match.hasMatch()) return text;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Seconds that were left out capture as empty text, which toInt reads as 0.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!day.isValid() || !time.isValid()) return text;

    const QString zone = match.captured(7);
    // Without a zone the text is already local wall-clock time: shown from its fields, because
    // QDateTime turns a time that falls in a daylight-saving gap into an invalid moment.
    if (zone.isEmpty()) return momentText(day, time);

    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        // Without the colon "+05:30" and "+0530" read alike; "+05" has three characters and so no
        // minutes.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) return text;
        offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The offset is taken away to reach UTC: 14:05+02:00 is 12:05 UTC.
    const QDateTime moment = QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
    const QDateTime local = local_time::of(moment);
    return momentText(local.date(), local.time());
}

} // namespace employee
