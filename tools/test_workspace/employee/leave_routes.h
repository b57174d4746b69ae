#pragma once
// Leave in the local test workspace: each user's balances for the year and leave requests,
// requesting leave and cancelling a request.
//
// demo (user 1) holds annual leave (14 days), sick leave (10) and unpaid leave, whose balance is not
// tracked, with a request in each status: waiting on the first level, on the second, approved
// (one still ahead, which may be cancelled), rejected and cancelled. sam (user 2) holds annual and
// sick leave; his leave 12 is the request demo decides in Approvals, so its status here is the
// one the approvals records give (TestWorkspace::approvalRecords). With ORVEL_TEST_WORKSPACE_LARGE
// (--large) demo has kLargeCount more requests from earlier years, which no balance counts.
//
// - GET "/api/v1/me/leave" answers {"year", "balances": [{"type": {"id", "name"}, "remaining"
//   (null when untracked), "used", "entitled" (absent when untracked)}], "requests": [{"id",
//   "type_name", "status", "start_date", "start_half_day", "end_date", "end_half_day",
//   "working_days", "l1_approver", "l2_approver", "reason", "can_cancel"}, newest first]}. 403
//   without the gate "view-leave-self". "used" counts approved days, "remaining" what is neither
//   approved nor waiting.
// - POST "/api/v1/me/leave" with {"leave_type_id", "start_date", "end_date", "start_half_day",
//   "end_half_day", "reason"} and an Idempotency-Key: the working days are the days Monday to
//   Friday from start to end, a half day at either end counting 0.5 (one day with a half day is
//   0.5). 422 for a type the user does not hold, dates that are not YYYY-MM-DD days, an end before
//   the start, no working day, more days than a tracked balance has left, or a reason over 1000
//   characters; otherwise the request waits on the first level and the reply is {"request": {…}}.
// - POST "/api/v1/me/leave/<id>/cancel" with an Idempotency-Key: 404 for a request the user does
//   not have, 422 once it cannot be cancelled; otherwise it is cancelled and the reply is
//   {"request": {…}}.
// A key sent again gets its first reply; the fault "employee-drop-reply" does the write and drops
// its reply.

#include <QDate>
#include <cstdint>

class FakeWorkspaceServer;
class TestWorkspace;

namespace leave_routes {

inline constexpr int kLargeCount = 10000;
// sam's request that demo decides in Approvals.
inline constexpr int64_t kDecidedInApprovals = 12;

// Monday to Friday from start to end, a half day at either end counting 0.5; 0 when end is before
// start.
double workingDays(QDate start, QDate end, bool startHalfDay, bool endHalfDay);

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace leave_routes
