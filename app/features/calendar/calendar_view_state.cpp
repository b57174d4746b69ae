/*
 * Answers the views' questions about days, rights and keys straight from the loaded events and id
 * sets on each call, so nothing derived can go stale here.
 */
#include "features/calendar/calendar_view_state.h"

#include "core/base/api.h"

std::vector<int> CalendarViewState::forDay(QDate day) const {
    std::vector<int> shown;
    for (const int index : events.onDay(day)) {
        if (visible(events.at(index))) shown.push_back(index);
    }
    return shown;
}

bool CalendarViewState::canMove(const CalendarEntry &entry) const {
    return JsonValues(entry.event).flag("is_owner") || writable.contains(entry.calendarId);
}

// Scans from the front; if a key repeats, the first entry wins.
int CalendarViewState::indexOf(const QString &key) const {
    for (int index = 0; index < events.size(); ++index) {
        if (events.at(index).key == key) return index;
    }
    return -1;
}
