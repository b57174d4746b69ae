#pragma once
// The events of one loaded date window, read once per load: each listed event with its key, its
// local start and end, its calendar and its colour, sorted by start, and indexed by the local days
// of the window it falls on (calendar::eventOnDay). The views ask a day's events on every paint;
// nothing is parsed then.
//
//     CalendarEvents events;
//     events.reset(reply["events"], window.first, window.end);
//     for (int index : events.onDay(day)) paint(events.at(index));

#include "core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct CalendarEntry {
    Json event;
    QString key;                   // calendar::eventKey
    std::optional<QDateTime> start; // local; none when "starts_at" cannot be read
    std::optional<QDateTime> end;   // local; none when "ends_at" is missing or unreadable
    int64_t calendarId = 0;
    bool allDay = false;
    QString title;
    QRgb color = 0;
};

class CalendarEvents {
public:
    // Takes the listed events, sorted by start (unreadable starts first, as 1 January 1900; ties
    // keep the server's order), and indexes the days from `first` to `end` (exclusive).
    void reset(const Json &events, QDate first, QDate end);

    int size() const { return static_cast<int>(_entries.size()); }
    const CalendarEntry &at(int index) const { return _entries[static_cast<size_t>(index)]; }
    const std::vector<CalendarEntry> &entries() const { return _entries; }
    // The entries on the local day, in start order; empty outside the window.
    const std::vector<int> &onDay(QDate day) const;
    QDate first() const { return _first; }
    QDate end() const { return _end; }

private:
    std::vector<CalendarEntry> _entries;
    QHash<QDate, std::vector<int>> _byDay;
    QDate _first;
    QDate _end;
};
