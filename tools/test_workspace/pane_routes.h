#pragma once
// The writes of a chat pane's header that the conversation list's routes do not answer: joining an
// open group and the conversation's default reaction. Both change the user's row, which the
// conversation's detail shows.

#include "chat_routes.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace pane_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::RowLookup rows);

} // namespace pane_routes
