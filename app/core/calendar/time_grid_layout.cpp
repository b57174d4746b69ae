/*
 * Computes where timed events sit in a day column and which quarter hour a drop lands on.
 * overlapColumns() gives each event its slot, blockMinutes() its vertical span, and blockRect()
 * joins the two into a rectangle. The drop functions go the other way, from y to a time. Nothing
 * here keeps state.
 */
#include "core/calendar/time_grid_layout.h"

#include "core/base/local_time.h"

#include <algorithm>
#include <cmath>

namespace time_grid_layout {

QDateTime effectiveEnd(const TimedEvent &event) {
    return event.end ? *event.end : event.start.addSecs(kMissingEndMinutes * 60);
}

std::vector<Slot> overlapColumns(const std::vector<TimedEvent> &events) {
    std::vector<Slot> placed(events.size());
    // Lies before any event since 1900, so the first one closes an empty cluster, which writes
    // nothing.
    QDateTime clusterEnd(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    size_t clusterFirst = 0;
    const auto close = [&](size_t past) {
        const int size = static_cast<int>(past - clusterFirst);
        for (size_t index = clusterFirst; index < past; ++index) {
            placed[index] = {.column = static_cast<int>(index - clusterFirst), .columns = size};
        }
        clusterFirst = past;
    };
    for (size_t index = 0; index < events.size(); ++index) {
        if (events[index].start >= clusterEnd) close(index);
        const QDateTime end = effectiveEnd(events[index]);
        // Keeps the latest end, so a long event holds the cluster open past shorter ones.
        // 09:00-10:00, 09:30-11:00 and 10:30-12:00 make three columns, though the first and third
        // never meet.
        if (end > clusterEnd) clusterEnd = end;
    }
    close(events.size());
    return placed;
}

Minutes blockMinutes(const TimedEvent &event, QDate day) {
    const int start = local_time::minuteOfDay(event.start, day);
    const int end = local_time::minuteOfDay(effectiveEnd(event), day);
    return {.start = start, .end = start + std::clamp(end - start, kMissingEndMinutes, kDayMinutes)};
}

QRectF blockRect(const Minutes &minutes, const Slot &slot, qreal width) {
    const qreal share = width / std::max(1, slot.columns);
    const qreal top = minutes.start / 60.0 * kHourHeight;
    const qreal height = (minutes.end - minutes.start) / 60.0 * kHourHeight;
    // Leaves 2 free on each side of the share; a very narrow share gives width 0, not a negative
    // one.
    return {share * slot.column + 2, top, std::max<qreal>(0, share - 4), height};
}

int dropMinutes(qreal y) {
    // std::round takes halves away from zero; clamped before the conversion, so any y is safe.
    const double quarters = std::clamp(std::round(y / kHourHeight * 60 / kStep), 0.0, double(kLastStart / kStep));
    // For example y = 100 is 115.4 minutes or 7.7 quarters, rounded to 8, so 120 (02:00).
    return static_cast<int>(quarters) * kStep;
}

QDateTime dropStart(QDate day, qreal y) { return local_time::wallClock(day, dropMinutes(y)); }

Minutes dropBlock(QDate day, qreal y, int length) {
    const int start = local_time::minuteOfDay(dropStart(day, y), day);
    return {.start = start, .end = std::min(kDayMinutes, start + std::max(length, kMissingEndMinutes))};
}

int lengthMinutes(const TimedEvent &event) {
    return int(std::max<qint64>(0, event.start.secsTo(effectiveEnd(event)) / 60));
}

} // namespace time_grid_layout
