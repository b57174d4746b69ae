#pragma once
// The employee's own staff records in the local test workspace: "/api/v1/me/<area>" answers the
// document of each of the seven areas (payslips, benefits, warnings, learning, shifts, contracts,
// appraisals) to a user holding the area's gate, 403 to anyone else.
//
// demo (user 1) has 24 monthly payslips (one giving its currency by the symbol alone, one without
// deductions), two benefit categories, a warning to acknowledge, one waiting for the legal signing
// of agreement 4 and one acknowledged, training requirements, sessions and completed courses (a
// certificate on the workspace and a link no browser is given), assigned and past shifts,
// contracts with and without an amount, and appraisals with and without a self-review. sam (user
// 2) has no records of his own; demo and sam see the same open shifts, so a shift one of them
// claims is gone for the other. With ORVEL_TEST_WORKSPACE_LARGE set (the workspace's --large) demo
// has 10,000 more payslips. The records are made at the first request.
//
// Writes are plain requests, without an Idempotency-Key:
// - POST "/api/v1/me/warnings/<id>/acknowledge" and "/api/v1/me/appraisals/<id>/acknowledge" with
//   {"notes"} (kept trimmed under "acknowledgement_notes"): 404 for a record the user does not
//   have, 422 for one that does not take an acknowledgement (any more).
// - POST "/api/v1/me/shifts/<id>/claim": the open shift moves to the claimer's "assigned"; 409
//   once anyone has taken it, 422 while it takes no claims, 404 for no such shift.
// Each answers {"ok": true}. The fault "employee-drop-reply" (--fault) lets the next of these
// writes take effect and cuts its reply off, so the client's unconfirmed path can be tried by hand.
//
// "/api/v1/me/payslips/<id>" answers {"payslip": …} with its lines and totals, and ".../pdf" a
// small PDF with the token (payslip 3 answers 503: that workspace exports no PDF). A certificate
// or a signed contract is served without a token under staff_records::kDocuments, as a browser
// opens it.

class FakeWorkspaceServer;
class TestWorkspace;

namespace employee_routes {

inline constexpr auto kDropReply = "employee-drop-reply";

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace employee_routes
