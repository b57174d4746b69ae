#pragma once
// The discussions of the salary increments in the test workspace: Sam's increment 18, which demo
// decides, and Demo's increment 303, which sam decides and on which he has asked for more figures.
// The requester and the approvers take part; only approvers see and post approvers-only comments.
// A post repeated under the same Idempotency-Key by the same user gets the first reply again and
// adds nothing.

#include "approvals_routes.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace approval_comments_routes {

// Installs the comment route and gives what adds a discussion to a request's record as a user sees it.
approvals_routes::RecordExtension install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace approval_comments_routes
