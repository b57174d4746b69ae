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

// Makes a user's list follow a new message of one of its conversations: the row's preview (in a
// group, "You: " or the author's first name before the text) and time become the message's, and
// the row moves to the top. Nothing for a conversation the list does not hold.
void followMessage(Json &list, const Json &message, int64_t userId);

// The conversations a seeded user starts with, by user id (an empty list for anyone else).
Json seededConversations(int64_t userId);

} // namespace chat_routes
