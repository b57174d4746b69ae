#pragma once
// The chat search route of the local test workspace: message search over a few seeded messages, so
// the inbox's search can be tried by hand. The people directory, the open groups and direct
// conversations are the people routes', a conversation's detail the message routes'.

#include "core/base/json.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace search_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

// The seeded messages every search looks in, for a user id.
Json seededMessages(int64_t userId);

} // namespace search_routes
