#pragma once
// The calendars and events of the local test workspace's calendar, around the day it starts:
// a personal, a shared team, a read-only and an archived calendar, and a hidden "Busy" one of
// 2,000 events; overlapping, overnight, all-day and multi-day events, meetings that can be
// joined, and a weekly series in Europe/Berlin that runs across the zone's next changes of the
// clocks (expanded by calendar_routes in that zone).

#include "core/base/json.h"

#include <QDate>
#include <cstdint>

namespace calendar_seed {

inline constexpr int64_t kPersonal = 1;
inline constexpr int64_t kTeam = 2;
inline constexpr int64_t kReadOnly = 3;
inline constexpr int64_t kArchived = 4;
inline constexpr int64_t kBusy = 5;
// The weekly series, and the first id of the busy calendar's events.
inline constexpr int64_t kSeriesId = 200;
inline constexpr int64_t kFirstBusyId = 10000;
inline constexpr int kBusyEvents = 2000;
// The series' zone and wall-clock start.
inline constexpr auto kSeriesZone = "Europe/Berlin";

Json calendars();
// Every single event (the series apart), placed around `today` in the process's local zone.
Json events(QDate today);
// The series' record; its occurrences come from calendar_routes.
Json series(QDate today);

} // namespace calendar_seed
