#pragma once
// The server outbox of the local test workspace, over the state of mail_routes.h: a sent message
// waits in the outbox for a few checks and then leaves it (one whose subject holds "[fail]" fails
// with a last error instead), the seeded failed and scheduled entries and one whose preview fails
// every other time; previews; "Send now" and "Reschedule" (PATCH), "Cancel send" (DELETE) and
// "Clear" (discard).
//
//     auto mail = mail_routes::install(server, workspace);
//     outbox_routes::install(server, workspace, mail);

#include "fake_workspace_server.h"

#include <memory>

class TestWorkspace;

namespace mail_routes {
struct State;
}

namespace outbox_routes {

// The checks an entry being sent stays in the outbox for.
inline constexpr int kChecksInOutbox = 3;
// The seeded entry whose preview fails on every other request.
inline constexpr int64_t kFlakyPreviewId = 8003;

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> mail);

} // namespace outbox_routes
