#pragma once
// Where the time grid puts an event and where a drop lands. Both directions count wall-clock
// minutes of the day (09:00 is 540 also on the day summer time starts), the way the time selection
// does, so a block is drawn at the hour its chip shows and a drop lands at the hour under it.
//
// Overlapping timed events share a day column: each cluster of events whose spans chain into one
// another gives each of its n events a column of its own (events that only touch start a new
// cluster). An event without a readable end counts as 30 minutes, for its cluster and its block.

#include <QDate>
#include <QDateTime>
#include <QRectF>
#include <optional>
#include <vector>

namespace time_grid_layout {

inline constexpr qreal kHourHeight = 52;
inline constexpr int kDayMinutes = 1440;
inline constexpr int kLastStart = 1425;
inline constexpr int kStep = 15;
inline constexpr int kMissingEndMinutes = 30;

struct TimedEvent {
    QDateTime start;
    std::optional<QDateTime> end;
};

struct Slot {
    int column = 0;
    int columns = 1;
};

// The start plus 30 minutes when there is no end.
QDateTime effectiveEnd(const TimedEvent &event);
// One slot per event, the events in start order.
std::vector<Slot> overlapColumns(const std::vector<TimedEvent> &events);

struct Minutes {
    int start = 0;
    int end = 0;
};
// Wall-clock minutes of the block on the day: before the day is 0, after it 1440; at least 30
// minutes long (an event of ten minutes still shows its title).
Minutes blockMinutes(const TimedEvent &event, QDate day);
// The block in a column `width` wide.
QRectF blockRect(const Minutes &minutes, const Slot &slot, qreal width);

// The quarter hour nearest a dragged block's top edge at y (halves away from zero), 0..1425.
int dropMinutes(qreal y);
// The local moment of that quarter hour on the day (local_time::wallClock).
QDateTime dropStart(QDate day, qreal y);
// Where a dragged event `length` minutes long lands when its top edge is at y: from the wall-clock
// minutes of dropStart (past a skipped hour, as the drop) for its length, at least 30 minutes, cut
// at the end of the day.
Minutes dropBlock(QDate day, qreal y, int length);
// An event's length in minutes (30 without a readable end), never less than 0.
int lengthMinutes(const TimedEvent &event);

} // namespace time_grid_layout
