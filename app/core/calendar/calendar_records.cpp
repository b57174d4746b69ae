/*
 * Turns JSON records of events and calendars into what the views work with: local times, day and
 * week bounds, keys, scopes and colours. The functions keep no shared state, and eventOnDay()
 * builds on calendarTime(). Unreadable times and colours give an empty result or a default,
 * whereas eventScope() throws, so that no write is built for an occurrence it cannot name.
 */
#include "core/calendar/calendar_records.h"

#include "core/base/api.h"
#include "core/base/errors.h"

namespace {

constexpr auto kUnidentified = "This occurrence could not be identified. Refresh the calendar before editing it.";

// Null becomes the word "null", which parses as no date, so calendarTime() needs no null check of
// its own.
QString asText(const Json &value) { return value.is_null() ? QStringLiteral("null") : json::toQString(json::textForm(value)); }

} // namespace

namespace calendar {

std::optional<QDateTime> calendarTime(const Json &value) {
    const QString text = asText(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Ten characters is the length of YYYY-MM-DD. It is read as a local day; taken as UTC midnight
    // it would land on the day before in zones west of Greenwich.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return date.startOfDay(Qt::LocalTime);
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

QString calendarDate(const QDateTime &time) {
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Wednesday moves back 2 days, a Sunday 6
// and a Monday none.
QDate weekStart(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

QDateTime calendarWeek(const QDateTime &time) {
    return weekStart(time.toLocalTime().date()).startOfDay(Qt::LocalTime);
}

QString eventKey(const Json &event) {
    const JsonValues values(event);
    const QString key = values.text("occurrence_key");
    if (!key.isEmpty()) return key;
    // Occurrences of a series can share an id, so the start is part of the key, as in
    // "7@2024-03-05T09:00:00Z".
    const Json &start = values.value("occurrence_start");
    const QString when = start.is_null() ? values.text("starts_at") : json::toQString(json::textForm(start));
    return QString::number(values.number("id")) + QLatin1Char('@') + when;
}

bool eventOnDay(const Json &event, QDate day) {
    const JsonValues values(event);
    const std::optional<QDateTime> start = calendarTime(values.value("starts_at"));
    if (!start) return false;
    const QDateTime dayStart = day.startOfDay(Qt::LocalTime);
    const QDateTime next = day.addDays(1).startOfDay(Qt::LocalTime);
    if (!(*start < next)) return false;
    const Json &endValue = values.value("ends_at");
    const std::optional<QDateTime> end = endValue.is_null() ? std::nullopt : calendarTime(endValue);
    // The end is exclusive: an event from 22:00 to midnight is not on the following day. An end
    // that cannot be read counts as no end.
    return end ? *end > dayStart : *start >= dayStart;
}

Json occurrenceDetail(const Json &listed, const Json &detail) {
    Json copy = api::object(detail);
    if (!JsonValues(listed).flag("is_recurring")) return copy;
    for (const char *key : {"starts_at", "ends_at", "occurrence_start", "occurrence_key", "title", "description",
                            "location_text", "all_day"}) {
        // Presence decides, not content: a key listed as null still replaces the detail's value,
        // while an absent key leaves the series' value.
        if (listed.contains(key)) copy[key] = listed[key];
    }
    return copy;
}

Json eventScope(const Json &event, const QString &scope) {
    if (scope != QLatin1String("occurrence")) return Json{{"scope", "series"}};
    const JsonValues values(event);
    const QString start = values.text("occurrence_start");
    if (!values.flag("is_recurring") || start.isEmpty()) throw FormatException(QString::fromUtf8(kUnidentified));
    return Json{{"scope", "occurrence"}, {"occurrence_start", start.toStdString()}};
}

QRgb calendarColor(const Json &calendar) {
    const JsonValues values(calendar);
    const Json &display = values.value("display_color");
    QString text = display.is_null() ? values.text("color") : json::toQString(json::textForm(display));
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) text.remove(hash, 1);
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 16);
    if (!ok || text.trimmed().isEmpty()) return kDefaultColor;
    // Forces full opacity and drops digits above the low six: both "#2A9D8F" and "#802A9D8F" give
    // 0xFF2A9D8F.
    return 0xFF000000u | static_cast<QRgb>(value & 0xFFFFFFu);
}

} // namespace calendar
