#pragma once
// Sign-in codes of the local test workspace. "start" hands out a code that lives two minutes and
// prints it on standard output ("Sign-in code: ORVEL-LOGIN:…"), so it can be typed into a client
// that is signed in; "claim" answers "pending", "approved" (once, with a device token of the user
// who approved), "rejected" or "expired". A signed-in user reads a code's pending sign-in and
// approves or rejects it while it is pending; a decided or expired code is refused with 409 or 410.

#include "fake_workspace_server.h"

class TestWorkspace;

namespace qr_signin_routes {

void install(FakeWorkspaceServer &server, TestWorkspace &workspace);

} // namespace qr_signin_routes
