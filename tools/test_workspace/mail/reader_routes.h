#pragma once
// What the mail reader needs of the local test workspace beyond the mail routes: body pages at
// signed addresses ("/mail-body/<id>?images=0|1&expires=<s>&signature=<hex>": HMAC-SHA256 over
// id, images and expiry; a wrong signature answers 403, an expired one 410), the sender pinning
// of the actions menu, the hostile messages of hostile_mail.h, and a second loopback server (the
// "remote" one) that answers anything and counts every request, so a test or a developer can see
// whether a body reached outside the workspace.
//
//     auto mail = mail_routes::install(server, workspace);
//     reader_routes::install(server, workspace, mail);

#include "fake_workspace_server.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace reader_routes {

struct State;

// Installs the routes; the state (and the remote server) live as long as the server's routes.
std::shared_ptr<State> install(FakeWorkspaceServer &server, const TestWorkspace &workspace,
                               std::shared_ptr<mail_routes::State> mail);

// The signed body path of a message, valid for ten minutes from now (or until expiresAt, seconds
// since the epoch).
std::string bodyPath(int64_t id, bool images);
std::string bodyPath(int64_t id, bool images, qint64 expiresAt);

// The state installed on that server (by the test workspace's mail module), or null.
std::shared_ptr<State> installed(const FakeWorkspaceServer &server);

// The remote server, and every request it received.
FakeWorkspaceServer &remote(State &state);
// Every pinning the actions menu sent: {"message_id", "bucket"} maps in order.
Json pins(const State &state);

} // namespace reader_routes
