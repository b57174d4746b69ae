#pragma once
// The chat search routes of the local test workspace: message search over a few seeded messages,
// the people directory, the open groups, one conversation by id and the direct conversation with a
// person, so the inbox's search can be tried by hand.

#include "core/base/json.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace search_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

// The seeded messages every search looks in, for a user id.
Json seededMessages(int64_t userId);
// The people of the workspace.
Json seededPeople();

} // namespace search_routes
