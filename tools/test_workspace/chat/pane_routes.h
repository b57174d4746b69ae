#pragma once
// The write of a chat pane's header that the conversation list's and the people routes do not
// answer: the conversation's default reaction. It changes the user's row, which the conversation's
// detail shows.

#include "chat_routes.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace pane_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::RowLookup rows);

} // namespace pane_routes
