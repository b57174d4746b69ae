/*
 * Presents a run of days as one flat list, with a header row before the visible events of each
 * day. assign builds the wanted rows afresh, then syncKeyedRows brings _rows into line with them
 * by key, and the row comparison decides whether a kept row is announced as changed. The texts are
 * composed during assign, so what data and event return stays the same until the next assign.
 */
#include "core/calendar/calendar_agenda_model.h"

#include "core/base/api.h"
#include "core/calendar/calendar_events.h"
#include "core/calendar/calendar_records.h"
#include "core/calendar/time_grid_layout.h"

#include <QLocale>

// The event record is left out of the comparison, so a change in a part of it that no row shows
// does not count as a change of the row.
bool CalendarAgendaModel::Row::operator==(const Row &other) const {
    return key == other.key && header == other.header && day == other.day && title == other.title &&
           times == other.times && color == other.color && meeting == other.meeting && canJoin == other.canJoin;
}

// The locale is fixed, so the names stay English whatever the system language: 2024-03-04 gives
// "Monday, 4 March".
QString CalendarAgendaModel::dayText(QDate day) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("dddd, d MMMM"));
}

// Joins times, calendar name and place, as in "09:00 – 09:30 · Team · Room 2"; the place is left
// out when empty.
QString CalendarAgendaModel::timesText(const Json &event) {
    const JsonValues values(event);
    QString text;
    if (values.flag("all_day")) {
        text = QStringLiteral("All day");
    } else {
        const auto start = calendar::calendarTime(values.value("starts_at"));
        const Json &endValue = values.value("ends_at");
        auto end = endValue.is_null() ? std::nullopt : calendar::calendarTime(endValue);
        // Without an end the row shows the 30 minutes the grid draws.
        if (start && !end) end = time_grid_layout::effectiveEnd({.start = *start, .end = std::nullopt});
        // Dereferencing end relies on the fallback above, which fills it in whenever a start is
        // known.
        if (start) text = start->toString(QStringLiteral("HH:mm")) + QStringLiteral(" – ") + end->toString(QStringLiteral("HH:mm"));
    }
    text += QStringLiteral(" · ") + JsonValues(values.obj("calendar")).text("name");
    const QString place = values.text("location_text");
    if (!place.isEmpty()) text += QStringLiteral(" · ") + place;
    return text;
}

// With days at zero or below, no row is wanted and the list empties.
void CalendarAgendaModel::assign(const CalendarEvents &events, const QSet<int64_t> &hidden, QDate first, int days) {
    std::vector<Row> incoming;
    for (int offset = 0; offset < days; ++offset) {
        const QDate day = first.addDays(offset);
        // The header waits for the first event that is not hidden, so a day whose calendars are
        // all hidden gets no header.
        bool headed = false;
        for (const int index : events.onDay(day)) {
            const CalendarEntry &entry = events.at(index);
            if (hidden.contains(entry.calendarId)) continue;
            if (!headed) {
                incoming.push_back({.key = QStringLiteral("day:") + day.toString(Qt::ISODate),
                                    .header = true,
                                    .day = day,
                                    .title = dayText(day)});
                headed = true;
            }
            const JsonValues values(entry.event);
            // The day is part of the key, so an event listed on two days gets two distinct rows;
            // the prefix keeps event keys apart from header keys.
            incoming.push_back({.key = QStringLiteral("event:") + day.toString(Qt::ISODate) + QLatin1Char(':') + entry.key,
                                .header = false,
                                .day = day,
                                .title = entry.title,
                                .times = timesText(entry.event),
                                .color = entry.color,
                                .meeting = values.flag("is_meeting"),
                                .canJoin = values.flag("can_join"),
                                .event = entry.event});
        }
    }
    std::vector<QString> keys;
    keys.reserve(incoming.size());
    for (const Row &row : incoming) keys.push_back(row.key);
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&](int i) { return incoming[size_t(i)]; },
        [&](int i) {
            // The same index serves both lists, so this relies on the row already standing at its
            // final place.
            Row &kept = _rows[size_t(i)];
            if (kept == incoming[size_t(i)]) {
                // Nothing visible changed, so no signal is sent, but event() must still hand out
                // the newest record.
                kept.event = incoming[size_t(i)].event;
                return;
            }
            // The row is replaced before the signal, because views may read it back while handling
            // dataChanged.
            kept = incoming[size_t(i)];
            Q_EMIT dataChanged(index(i), index(i));
        });
}

int CalendarAgendaModel::rowCount(const QModelIndex &parent) const {
    // A flat list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant CalendarAgendaModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.header ? row.title : row.title + QStringLiteral(", ") + row.times;
    case HeaderRole: return row.header;
    case DayRole: return row.day;
    case TitleRole: return row.title;
    case TimesRole: return row.times;
    case ColorRole: return QVariant::fromValue(row.color);
    case MeetingRole: return row.meeting;
    case CanJoinRole: return row.canJoin;
    case KeyRole: return row.key;
    default: return {};
    }
}

// The pointer leads into _rows, so it must not be kept across an assign. Headers and rows out of
// range give null.
const Json *CalendarAgendaModel::event(int row) const {
    if (row < 0 || row >= rowCount() || _rows[size_t(row)].header) return nullptr;
    return &_rows[size_t(row)].event;
}

// An event listed on several days counts once for each of them.
int CalendarAgendaModel::eventRows() const {
    return static_cast<int>(std::count_if(_rows.begin(), _rows.end(), [](const Row &row) { return !row.header; }));
}
