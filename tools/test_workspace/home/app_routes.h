#pragma once
// What the main window reads beside the user's own record: the mail summary behind the rail's
// badge for the users the mail module does not seed.

class FakeWorkspaceServer;
class TestWorkspace;

void installAppRoutes(FakeWorkspaceServer &server, const TestWorkspace &workspace);
