#pragma once
// The self-review of an appraisal in the local test workspace.
//
// Every appraisal of the user with "self_review_available" has a form: its "can_edit" follows the
// appraisal's "self_review_open" at the first request. demo's open one has three sections, a
// question of every kind the client knows (text, textarea, number, date, select, multi_select,
// checkbox, rating) with conditions of every operator and both matches, a 1-5 scale with bands
// and two goals; the closed one was submitted with answers.
//
// - GET "/api/v1/me/appraisals/<id>/self-review" answers {"review": …} to a holder of
//   "view-appraisals-self", 404 for an appraisal without a self-review.
// - POST the same path with {"revision", "answers", "goals", "submit"} and an Idempotency-Key saves
//   the answers of the form's questions and the goals' "self_status"/"self_comment", and answers
//   the saved {"review": …} under a new "revision". 409 when "revision" is not the current one,
//   403 once "can_edit" is false, 422 for answers or goals that are no map or a status the form
//   does not offer. "submit": true sets "submitted_at" and closes the review ("can_edit" false,
//   the appraisal's "self_review_open" false). A key sent again gets its first reply, and the
//   fault "employee-drop-reply" saves and drops the reply.

#include "staff_records.h"

#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace self_review_routes {

// The open self-review's goals.
inline constexpr int64_t kFirstGoal = 501;
inline constexpr int64_t kSecondGoal = 502;

// The records of the appraisals, shared with the staff-record routes.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<staff_records::Store> records);

} // namespace self_review_routes
