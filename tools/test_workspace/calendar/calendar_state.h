#pragma once
// What the calendar routes of the local test workspace hold while it runs: the calendars, the
// single events and the weekly series, the changes to the series' occurrences, the external guests
// of each meeting and the replies already given to each Idempotency-Key. One state serves every
// signed-in user; what differs per user (owner or not, their answer) is worked out per request.

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QByteArray>
#include <cstdint>
#include <map>
#include <string>

namespace calendar_routes {

struct State {
    Json calendars;
    Json events;
    Json series;
    // Changed occurrences of the series: occurrence start → the keys that differ (times, texts,
    // "all_day", "meeting_room"), or {"removed": true} for a cancelled or deleted occurrence.
    std::map<std::string, Json> moved;
    // Idempotency-Key → the first reply.
    std::map<QByteArray, FakeReply> replies;
    int64_t nextId = 900;
    // Event id → its external guests, in the order invited.
    std::map<int64_t, Json> guests;
    int64_t nextGuestId = 1;
};

} // namespace calendar_routes
