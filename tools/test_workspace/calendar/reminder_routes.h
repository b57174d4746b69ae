#pragma once
// The calendar's reminders in the local test workspace: the due alerts of every event with
// "reminder_minutes" (an alert's id is its event's), dismissed and snoozed per user, a snoozed
// alert due again under its id when its snooze ends. Two events with reminders (in the hidden "Busy"
// calendar) are placed around the moment the workspace starts: one due at once, one that falls due about three minutes later and
// then comes to the client as a workspace notification (with its link to the event) on the client's
// next read of new notifications, so it raises a desktop toast. ORVEL_WORKSPACE_DUE_REMINDERS=500
// adds that many due alerts, for trying a long list.

#include "calendar_state.h"

#include <QDateTime>
#include <functional>
#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace reminder_routes {

inline constexpr int64_t kDueNowId = 131;
inline constexpr int64_t kDueSoonId = 132;
// The first id of the extra alerts the environment asks for.
inline constexpr int64_t kFirstExtraId = 700000;
// The notifications of reminders: ids above every seeded notification's.
inline constexpr int64_t kFirstNotificationId = 900000;

struct Options {
    // The workspace's time; the wall clock when empty.
    std::function<QDateTime()> now = {};
    // Extra due alerts; ORVEL_WORKSPACE_DUE_REMINDERS when negative.
    int extraDue = -1;
};

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<calendar_routes::State> state,
             Options options = {});

} // namespace reminder_routes
