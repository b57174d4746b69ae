#pragma once
// What the mail composer needs of the local test workspace beyond the mail routes: the prefilled
// draft of a reply, reply to all or forward (its quote after an <hr>, with a blockquote and a
// quoted inline image marked by its part), and contact suggestions from the directory and the
// mail history.
//
//     auto mail = mail_routes::install(server, workspace);
//     compose_routes::install(server, workspace, mail);

#include "fake_workspace_server.h"

#include <QStringList>
#include <memory>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace compose_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail);

// The prefill of a message for a mode ("reply", "reply_all", "forward"), as the route answers it to
// the owner of the addresses `own` (left out of a reply to all).
Json prefill(const Json &message, const QString &mode, int64_t mailboxId, const QStringList &own);

} // namespace compose_routes
