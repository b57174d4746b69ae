#pragma once
// The chat routes of the local test workspace: each seeded user's conversation list and the row
// actions of the inbox (favourite, mute, mark read or unread, leave). The lists live in memory and
// start afresh with the workspace.

#include "core/base/json.h"

#include <functional>

class FakeWorkspaceServer;
class TestWorkspace;

namespace chat_routes {

// A user's row of a conversation in the kept lists, or null (the message routes read and change it).
using RowLookup = std::function<Json *(int64_t userId, int64_t conversationId)>;

// A user's whole list, made from the seed on first use (the people routes add new groups and
// direct conversations to it).
using ListLookup = std::function<Json &(int64_t userId)>;

// Installs the routes; the workspace must live as long as the server answers. With lists, it
// receives the lookup of whole lists.
RowLookup install(FakeWorkspaceServer &server, const TestWorkspace &workspace, ListLookup *lists = nullptr);

// The conversations a seeded user starts with, by user id (an empty list for anyone else).
Json seededConversations(int64_t userId);

} // namespace chat_routes
