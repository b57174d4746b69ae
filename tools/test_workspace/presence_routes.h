#pragma once
// The chat presence route of the local test workspace: a fixed status for each seeded person, so
// the inbox's avatars show their dots.

class FakeWorkspaceServer;
class TestWorkspace;

namespace presence_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace presence_routes
