#pragma once
// The mail routes that give the mail page something to show at scale, over the state of
// mail_routes.h: a "Newsletters" folder of 10,000 messages listed 500 at a time; mailbox and
// server searches (a server search is incomplete while the mailbox holds an unsubscribed folder);
// moves between the folders of one mailbox; deleting server drafts; and a few server drafts and
// outbox rows for the Drafts and Outbox views.
//
//     auto state = mail_routes::install(server, workspace);
//     mail_list_routes::install(server, workspace, state);

#include "fake_workspace_server.h"

#include <memory>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace mail_list_routes {

inline constexpr int64_t kNewslettersId = 19;
inline constexpr int kNewsletters = 10000;
inline constexpr int kNewsletterPage = 500;

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> state);

} // namespace mail_list_routes
