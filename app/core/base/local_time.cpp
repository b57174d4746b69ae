#include "core/base/local_time.h"

#include <QHash>
#include <QTimeZone>
#include <chrono>
#include <cstdlib>
#include <string>

namespace local_time {

namespace {

constexpr qint64 kHour = 3'600'000;

int libraryOffset(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime().offsetFromUtc();
}

qint64 floorHour(qint64 msecs) { return msecs >= 0 ? msecs / kHour : -((-msecs + kHour - 1) / kHour); }

// The offsets of whole UTC hours in which the zone's offset does not change.
struct Offsets {
    bool tzSet = false;
    std::string tz;
    std::chrono::steady_clock::time_point taken;
    QHash<qint64, int> byHour;
    // The zone's own table answers without the C library's file check; a zone Qt cannot read
    // leaves the library to answer.
    QTimeZone zone;

    int exactOffset(qint64 msecs) const {
        return zone.isValid() ? zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)) : libraryOffset(msecs);
    }
};

} // namespace

int offsetAt(qint64 msecsSinceEpoch) {
    thread_local Offsets cache;
    const char *tz = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    if ((tz != nullptr) != cache.tzSet || (tz && cache.tz != tz) || now - cache.taken > std::chrono::seconds(1)) {
        cache.tzSet = tz != nullptr;
        cache.tz = tz ? tz : "";
        cache.taken = now;
        cache.byHour.clear();
        cache.zone = QTimeZone::systemTimeZone();
    }
    const qint64 hour = floorHour(msecsSinceEpoch);
    if (const auto found = cache.byHour.constFind(hour); found != cache.byHour.constEnd()) return *found;
    const int first = cache.exactOffset(hour * kHour);
    // An hour in which the offset changes (daylight saving time starts or ends) is not kept.
    if (cache.exactOffset(hour * kHour + kHour - 1) != first) return cache.exactOffset(msecsSinceEpoch);
    if (cache.byHour.size() > 4096) cache.byHour.clear();
    cache.byHour.insert(hour, first);
    return first;
}

QDateTime of(const QDateTime &moment) {
    if (!moment.isValid()) return {};
    if (moment.timeSpec() == Qt::LocalTime) return moment;
    const qint64 msecs = moment.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offsetAt(msecs));
}

QDateTime wallClock(QDate day, int minutes) {
    const QDate date = day.addDays(minutes / 1440);
    int minute = minutes % 1440;
    for (; minute < 1440; minute += 15) {
        const QTime time(minute / 60, minute % 60);
        const QDateTime moment(date, time, Qt::LocalTime);
        // Qt leaves a skipped time invalid (6.4) or shifts it (later versions): both are the skip.
        if (moment.isValid() && moment.time() == time) return moment;
    }
    return date.addDays(1).startOfDay(Qt::LocalTime);
}

int minuteOfDay(const QDateTime &moment, QDate day) {
    const QDateTime local = moment.toLocalTime();
    if (local.date() < day) return 0;
    if (local.date() > day) return 1440;
    return local.time().hour() * 60 + local.time().minute();
}

} // namespace local_time
