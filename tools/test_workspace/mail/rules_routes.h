#pragma once
// Mail rules and mailbox connection in the local test workspace, over the state of mail_routes.h.
// Rules: each mailbox's ordered rules with the vocabulary the workspace accepts, toggled,
// reordered, deleted, created (a repeated Idempotency-Key gets its first reply again) and changed;
// a rule without a name is refused.
//
//     auto mail = mail_routes::install(server, workspace);
//     rules_routes::install(server, workspace, mail);

#include "fake_workspace_server.h"

#include <memory>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace rules_routes {

// The vocabulary every mailbox's rules come with.
Json vocabulary();

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail);

} // namespace rules_routes
