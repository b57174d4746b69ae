#pragma once
// What the main window reads beside the user's own record: the pending approvals and the mail
// summary behind the rail's badges. The approvals and mail modules answer these more fully once
// they have routes of their own.

class FakeWorkspaceServer;
class TestWorkspace;

void installAppRoutes(FakeWorkspaceServer &server, const TestWorkspace &workspace);
