#pragma once
// The workspace notifications of the local test workspace ("activity"): a seeded list per user,
// its pages (by page number or by cursor, all or only unread), the unread count, one notification,
// and marking one or all of them read.

#include "fake_workspace_server.h"

class TestWorkspace;

namespace notification_routes {

// Installs the routes; the workspace (for the signed-in user) must live as long as the server answers.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace notification_routes
