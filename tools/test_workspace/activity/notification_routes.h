#pragma once
// The workspace notifications of the local test workspace ("activity"): a seeded list per user,
// its pages (by page number or by cursor, all or only unread), the unread count, one notification,
// and marking one or all of them read; the chat ping, which hands out a message from the other
// seeded user now and then so that the client raises a toast, and the presence heartbeat.

#include "fake_workspace_server.h"

class TestWorkspace;

namespace notification_routes {

// A user's first message comes with that user's third ping, the next ones every tenth ping (with
// the client's 6 s pings: after about 12 s, then every minute).
inline constexpr int kFirstMessagePing = 3;
inline constexpr int kMessageEveryPings = 10;

// Installs the routes; the workspace (for the signed-in user) must live as long as the server answers.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace notification_routes
