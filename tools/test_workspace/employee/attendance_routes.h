#pragma once
// Attendance in the local test workspace: each user's workplace, open shift and recent shifts, and
// checking in and out.
//
// demo (user 1) works at "Harbour Trading HQ", which asks no position; sam (user 2) at "Harbour
// Trading Warehouse", which requires one for every check-in and check-out. Both start checked out
// with a few recent shifts (one late, one with a note). With ORVEL_TEST_WORKSPACE_LARGE (--large)
// demo has kLargeCount more, older shifts.
//
// - GET "/api/v1/attendance" answers {"open_shift": null or the open shift, "recent": [shifts,
//   newest first], "business_unit": {"id", "name", "timezone", "requires_geo"}}; a shift is {"id",
//   "checked_in_at", "checked_out_at", "is_open", "duration_minutes", "is_late", "minutes_late",
//   "notes"}. 403 without the gate "view-attendance-self".
// - POST "/api/v1/attendance/check-in" and ".../check-out" with {"latitude", "longitude",
//   "accuracy"} (all three or none), "notes" and "expected_shift_id", and an Idempotency-Key:
//   409 when "expected_shift_id" is not the open shift's id (0: none open), 422 when the workplace
//   requires a position and none came or it is not three finite numbers; otherwise the shift opens
//   or closes and the reply is {"shift": {…}}. A key sent again gets its first reply; the fault
//   "employee-drop-reply" records the action and drops the reply.

#include <cstdint>

class FakeWorkspaceServer;
class TestWorkspace;

namespace attendance_routes {

inline constexpr int kLargeCount = 10000;

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace attendance_routes
