#include "core/calendar/calendar_events.h"

#include "core/base/api.h"
#include "core/calendar/calendar_records.h"

#include <algorithm>

namespace {

// The last local day the entry touches, by the rule of calendar::eventOnDay: an end exactly at a
// day's start does not reach that day; without an end, the start's day.
std::optional<QDate> lastDay(const CalendarEntry &entry) {
    const QDate startDay = entry.start->date();
    if (!entry.end) return startDay;
    QDate day = entry.end->date();
    if (day.startOfDay(Qt::LocalTime) >= *entry.end) day = day.addDays(-1);
    if (day < startDay) {
        // Ends before its own start: still on the start's day while it ends after that day began.
        return *entry.end > startDay.startOfDay(Qt::LocalTime) ? std::optional<QDate>(startDay) : std::nullopt;
    }
    return day;
}

} // namespace

void CalendarEvents::reset(const Json &events, QDate first, QDate end) {
    _entries.clear();
    _byDay.clear();
    _first = first;
    _end = end;
    const Json rows = api::rows(events);
    _entries.reserve(rows.size());
    for (const Json &row : rows) {
        const JsonValues values(row);
        CalendarEntry entry;
        entry.start = calendar::calendarTime(values.value("starts_at"));
        const Json &endValue = values.value("ends_at");
        if (!endValue.is_null()) entry.end = calendar::calendarTime(endValue);
        entry.key = calendar::eventKey(row);
        const Json calendarMap = values.obj("calendar");
        entry.calendarId = JsonValues(calendarMap).number("id");
        entry.color = calendar::calendarColor(calendarMap);
        entry.allDay = values.flag("all_day");
        entry.title = values.text("title");
        entry.event = row;
        _entries.push_back(std::move(entry));
    }
    const QDateTime unreadable(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    std::stable_sort(_entries.begin(), _entries.end(), [&](const CalendarEntry &a, const CalendarEntry &b) {
        return a.start.value_or(unreadable) < b.start.value_or(unreadable);
    });
    for (int index = 0; index < size(); ++index) {
        const CalendarEntry &entry = _entries[static_cast<size_t>(index)];
        if (!entry.start) continue; // falls on no day
        const std::optional<QDate> last = lastDay(entry);
        if (!last) continue;
        for (QDate day = std::max(entry.start->date(), first); day <= *last && day < end; day = day.addDays(1)) {
            _byDay[day].push_back(index);
        }
    }
}

const std::vector<int> &CalendarEvents::onDay(QDate day) const {
    static const std::vector<int> none;
    const auto found = _byDay.constFind(day);
    return found == _byDay.constEnd() ? none : *found;
}
