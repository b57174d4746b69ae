#pragma once
// The people routes of the local test workspace: person cards and the people search, direct
// conversations, groups (creation, settings, picture, members, the open groups, joining and
// leaving), the signed-in user's presence, saved messages, the staff profile and record links.
// Everything lives in memory and starts afresh with the workspace.

#include "chat_routes.h"
#include "core/base/json.h"

class FakeWorkspaceServer;
class TestWorkspace;

#include <cstdint>
#include <functional>

namespace people_routes {

// Installs the routes over the chat routes' conversation lists. A group's detail is answered here
// (members with roles, permission flags and read marks); every other conversation's by the message
// routes. `lastRead` gives a member's read mark in a conversation (the message routes keep them).
using LastRead = std::function<int64_t(int64_t conversationId, int64_t userId)>;
// A user's presence as the presence route answers it: the entry, or null for the offline.
using Presence = std::function<Json(int64_t userId)>;
Presence install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::ListLookup lists,
             LastRead lastRead = {});

// The seeded people: {"id", "name", "email", ...} as the directory lists them.
Json seededPeople();

} // namespace people_routes
