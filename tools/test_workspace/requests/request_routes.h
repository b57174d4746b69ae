#pragma once
// The employee's own requests in the local test workspace: salary increments, bonuses and manpower
// under "/api/v1/me/requests/<segment>", and profile changes under "/api/v1/me/info-changes".
//
// demo (user 1) has about forty of them in every status (drafts, the pending levels, awaiting HR,
// submitted, approved, rejected with a reason, cancelled, withdrawn, completed, reviewed), each
// with its approval ladder, and several profile changes (one still withdrawable, one with a field
// turned down). Increment 303 and bonus 304 are the requests sam sees in Approvals: their status
// and ladder are read from the approvals records (TestWorkspace::approvalRecords), so a decision
// there shows here; 303 also carries its discussion from Approvals, where sam has asked demo for
// more figures. Bonus 42 is demo's draft for colleagues paid in MYR, JPY and KWD, with payment
// schedules and every custom field answered. With ORVEL_TEST_WORKSPACE_LARGE set (the workspace's
// --large) demo has 10,000 more increments and the person search 10,000 more people. The seeded
// rows are made at the first request, so the workspace starts at once.
//
// "<area>/options" answers the form's choices for the employee, increment form and bonus type of
// its query ("user_id", "increment_form_id", "bonus_request_type_id"), with the custom fields of
// that choice; "<area>/options?search=" the people whose name or email holds the text, each with
// the currency they are paid in. A file field's upload answers the request with the file's name
// and a link that serves the bytes without a token, as a browser opens it.
//
// Lists are paged by 25, newest first: "next" is the id of the last row of the page when older
// rows follow (0 otherwise), and "?before=<that id>" reads the rows after it. Every write honours
// "Idempotency-Key": a write repeated under a key that already succeeded gets its first reply again
// and changes nothing. A write carrying an old "revision" is refused with 409, a save or submit
// missing a required value with 422 and its field errors under "errors". The fault
// "requests-drop-reply" (--fault) lets the next write of these routes take effect and cuts its
// reply off, so the client's unconfirmed path can be tried by hand.

class FakeWorkspaceServer;
class TestWorkspace;

namespace request_routes {

inline constexpr auto kDropReply = "requests-drop-reply";
inline constexpr int kPageSize = 25;
inline constexpr int kLargeCount = 10000;

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace request_routes
