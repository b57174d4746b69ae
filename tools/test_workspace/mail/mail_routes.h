#pragma once
// The mail routes of the local test workspace, over the seeded mail of mail_seed.h: the rail, list
// and search pages, full messages, opened notices, batch flags and moves, sync, threads, raw and
// attachment bytes, uploads, sending (a repeated Idempotency-Key gets its first reply again; mail to
// another seeded user's address lands in their Inbox), server drafts and their copy to the provider,
// and the server outbox. Each seeded user with mail (demo and sam) sees only their own.
//
//     mail_routes::install(server, workspace);

#include "fake_workspace_server.h"

#include <functional>
#include <memory>

class TestWorkspace;

namespace mail_routes {

struct State;

// Installs the routes for the seeded users (401 without a signed-in token), each over their own
// mail; the state lives as long as the server's routes. Returns the demo user's mail for tests that
// look at what arrived (userMail finds the others').
std::shared_ptr<State> install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

// A seeded user's mail, from any user's mail of the same installation; null for a user without.
State *userMail(const State &any, const QString &user);

using Handler = std::function<FakeReply(State &, const FakeRequest &)>;
// Installs a route answered over the signed-in user's own mail: 401 without a token, passed on to
// an earlier route for a user without mail.
void route(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> mail, const QByteArray &method,
           const QString &pattern, Handler handler);

// The state installed on that server (by the test workspace's mail module), or null.
std::shared_ptr<State> installed(const FakeWorkspaceServer &server);
// The next send is accepted (and answered again under its key) but its reply is dropped.
void dropNextSendReply(State &state);

// The send route's answer (tests wrap it in faults).
FakeReply sendReply(State &state, const FakeRequest &request);

// Every user's mail as JSON, for the state kept across restarts (--state), and back: restore takes
// what it can read of each seeded user's part and leaves the rest as seeded.
Json saved(const State &any);
void restore(State &any, const Json &saved);

// What the workspace holds now, for tests: every message, server draft and outbox row.
Json messages(const State &state);
Json outbox(const State &state);
Json drafts(const State &state);
// Every attachment uploaded, {"path", "filename", "size"} with the size of the file's bytes.
Json uploads(const State &state);

} // namespace mail_routes
