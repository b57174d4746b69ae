#pragma once
// The people routes of the local test workspace: person cards and the people search, direct
// conversations, groups (creation, settings, picture, members, the open groups, joining and
// leaving), the signed-in user's presence, saved messages, the staff profile and record links.
// Everything lives in memory and starts afresh with the workspace.

#include "chat_routes.h"
#include "core/base/json.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace people_routes {

// Installs the routes over the chat routes' conversation lists. A group's detail is answered here
// (members with roles, permission flags); every other conversation's by the message routes.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::ListLookup lists);

// The seeded people: {"id", "name", "email", ...} as the directory lists them.
Json seededPeople();

} // namespace people_routes
