#pragma once
// The approvals routes of the local test workspace: each user's pending requests, one request's
// record (facts, form sections, lines, the approval ladder, whether the user may decide it now) and
// deciding it. demo decides Sam's requests (leave 12 and expense claim 7 from the activity page, a
// bonus, an increment, a purchase order and a two-level purchase request that goes on to sam), sam
// decides Demo's (a leave, an expense claim and increment 303, which HR decides after him; Demo's
// bonus 304 has passed sam and waits for HR, whom no seeded user stands for). The claim's receipts
// are links relative to the workspace. Over-limit claims want an override reason ("override_required"), the bonus a
// paying entity ("entity_required"), a rejection a reason. A repeated Idempotency-Key of the same
// user gets the first reply again and changes nothing. With `large` demo also has 10,000 generated
// requests waiting.

#include "core/base/json.h"

#include <functional>
#include <string>
#include <vector>

class FakeWorkspaceServer;
class TestWorkspace;

namespace approvals_routes {

inline constexpr int kLargeCount = 10000;

// Adds what other route files keep to a request's record as the user (by user name) sees it.
using RecordExtension = std::function<void(Json &item, const std::string &user)>;

// Shares the records through TestWorkspace::approvalRecords.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false,
             std::vector<RecordExtension> extensions = {});

} // namespace approvals_routes
