#pragma once
// Mailbox connection in the local test workspace, over the state of mail_routes.h: the providers
// it knows (one of them, "Cloudmail", only connectable in the web application), discovery of
// server settings by the address's domain, a connection test (an address already connected says
// so; the password "wrong" is refused) and the connection itself, which adds the mailbox to the
// demo user's rail (a repeated Idempotency-Key gets its first reply again).
//
//     auto mail = mail_routes::install(server, workspace);
//     connect_routes::install(server, workspace, mail);

#include "fake_workspace_server.h"

#include <memory>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace connect_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail);

} // namespace connect_routes
