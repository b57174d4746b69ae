/*
 * Turns the loaded events into at most kLimit rows and passes them to the view as small changes.
 * assign() builds a fresh list from the events, gives each row a key of its own and lets
 * syncKeyedRows bring _rows in line with it. data() and event() read only _rows, so their answers
 * follow the last assign().
 */
#include "core/calendar/calendar_up_next_model.h"

#include "core/calendar/calendar_events.h"

#include <QHash>
#include <QLocale>

void CalendarUpNextModel::assign(const CalendarEvents &events, const QSet<int64_t> &hidden, const QDateTime &now) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    std::vector<Row> incoming;
    QHash<QString, int> seen;
    for (const CalendarEntry &entry : events.entries()) {
        if (int(incoming.size()) >= kLimit) break;
        // An event ending exactly at now counts as over. Skipped events use up none of the kLimit
        // places.
        if (hidden.contains(entry.calendarId) || !entry.end || *entry.end <= now) continue;
        // A server that lists an occurrence twice still gets two rows.
        const int times = seen.value(entry.key);
        seen.insert(entry.key, times + 1);
        // The first row keeps the plain key; repeats add a newline and a count, so three times "k"
        // gives "k", "k" with 1 and "k" with 2.
        incoming.push_back({.key = times > 0 ? entry.key + QLatin1Char('\n') + QString::number(times) : entry.key,
                            .title = entry.title,
                            .when = entry.start ? english.toString(*entry.start, QStringLiteral("ddd d, HH:mm")) : QString(),
                            .color = entry.color,
                            .event = entry.event});
    }
    std::vector<QString> keys;
    keys.reserve(incoming.size());
    for (const Row &row : incoming) keys.push_back(row.key);
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return incoming[size_t(i)]; },
        [&](int i) {
            Row &kept = _rows[size_t(i)];
            Row &fresh = incoming[size_t(i)];
            const bool same = kept.title == fresh.title && kept.when == fresh.when && kept.color == fresh.color;
            kept = std::move(fresh);
            // Sent after the move, so a view that reads back gets the new values. A change in the
            // event alone is stored without a signal.
            if (!same) Q_EMIT dataChanged(index(i), index(i));
        });
}

int CalendarUpNextModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant CalendarUpNextModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case Qt::AccessibleTextRole: return row.when.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.when;
    case WhenRole: return row.when;
    case ColorRole: return QVariant::fromValue(row.color);
    case KeyRole: return row.key;
    default: return {};
    }
}

const Json *CalendarUpNextModel::event(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    // Points into _rows, so it must not be kept across an assign().
    return &_rows[size_t(row)].event;
}
