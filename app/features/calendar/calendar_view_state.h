#pragma once
// What the calendar page's views read of the page: the loaded events and their day index, the
// hidden calendars, the moves that run, the focused day and the rights the calendars reply gives.
// The page owns it; views keep a pointer and are told to look again after each change.

#include "core/calendar/calendar_events.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

struct CalendarViewState {
    CalendarEvents events;
    QSet<int64_t> hidden;
    QSet<QString> moving;
    QDate focus;
    QDate today;
    // "can_create" of the calendars reply: new events by selecting time.
    bool canCreate = false;
    // The calendars whose "can_write_events" is set.
    QSet<int64_t> writable;

    bool visible(const CalendarEntry &entry) const { return !hidden.contains(entry.calendarId); }
    // The visible entries of a day, in start order.
    std::vector<int> forDay(QDate day) const;
    // The organiser may move an event, and so may anyone who may write to its calendar.
    bool canMove(const CalendarEntry &entry) const;
    // canMove, and no move of it runs now.
    bool draggable(const CalendarEntry &entry) const { return canMove(entry) && !moving.contains(entry.key); }
    // The entry of a key, or -1.
    int indexOf(const QString &key) const;
};
