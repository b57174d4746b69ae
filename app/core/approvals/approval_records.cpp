/*
 * Turns the type, id and times of approval items into the keys, names, icons and date texts the
 * views show. Names and icons come from one constant table, and a type it lacks falls back to its
 * own text and the default icon. Times are parsed by api::isoTime and, for display, moved to local
 * time; a text that does not parse comes back as itself, a dash or none, depending on the
 * function.
 */
#include "core/approvals/approval_records.h"

#include "core/base/api.h"
#include "core/base/local_time.h"

#include <QLocale>

namespace approval_records {

namespace {

struct TypeLabel {
    const char *type;
    const char *name;
    char32_t icon;
};

constexpr TypeLabel kTypes[] = {
    {"leave", "Leave", 0xF365},
    {"expense_claim", "Expense claim", 0xF3B9},
    {"increment", "Salary increment", 0xF1B2},
    {"bonus", "Bonus", 0xF288},
    {"purchase_request", "Purchase request", 0xF195},
    {"purchase_order", "Purchase order", 0xF2B3},
};

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid and must not be freed.
const TypeLabel *labelOf(const QString &type) {
    for (const TypeLabel &label : kTypes) {
        if (type == QLatin1String(label.type)) return &label;
    }
    return nullptr;
}

// Month names stay English whatever the machine's locale, as every other text of the views.
const QLocale &english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

std::optional<QDateTime> localTime(const QString &time) {
    const std::optional<QDateTime> parsed = api::isoTime(time);
    if (!parsed || !parsed->isValid()) return std::nullopt;
    return local_time::of(*parsed);
}

} // namespace

QString approvalKey(const QString &type, int64_t id) { return type + QLatin1Char(':') + QString::number(id); }

QString approvalKey(const Json &item) {
    const JsonValues values(item);
    return approvalKey(values.text("type"), values.number("id"));
}

QString approvalTypeName(const QString &type) {
    if (const TypeLabel *label = labelOf(type)) return QLatin1String(label->name);
    // Copied because replace() edits in place: "travel_request" gives "travel request", without a
    // capital.
    QString name = type;
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

char32_t approvalTypeIcon(const QString &type) {
    const TypeLabel *label = labelOf(type);
    return label ? label->icon : kDefaultIcon;
}

QString approvalDate(const QString &time) {
    const std::optional<QDateTime> local = localTime(time);
    if (!local) return time;
    return english().toString(*local, QStringLiteral("dd MMM yyyy, HH:mm"));
}

QString queueDate(const QString &time) {
    const std::optional<QDateTime> parsed = api::isoTime(time);
    if (!parsed || !parsed->isValid()) return QStringLiteral("—");
    return queueDate(*parsed);
}

QString queueDate(const QDateTime &moment) {
    // Written out rather than through QLocale's format: the queue writes ten thousand at a time.
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = local_time::of(moment);
    const QDate date = local.date();
    const QTime time = local.time();
    // The moment has to be valid. A valid month runs from 1 to 12 and the array from 0, so March,
    // 3, reads kMonths[2].
    return QString::asprintf("%02d %s, %02d:%02d", date.day(), kMonths[date.month() - 1], time.hour(), time.minute());
}

std::optional<qint64> instant(const QString &time) {
    const std::optional<QDateTime> parsed = api::isoTime(time);
    if (!parsed || !parsed->isValid()) return std::nullopt;
    // Not moved to local time, since milliseconds since the epoch are the same in every zone.
    return parsed->toMSecsSinceEpoch();
}

} // namespace approval_records
