#pragma once
// What the actions on a message write and read in the local test workspace, over its one message
// store: saves, pins, acknowledgements, reactions and who reacted, deletions, translations,
// forwarding, poll votes and closing, the pinned list and the read status with names.
//
// Forwarding honours "Idempotency-Key": a request repeated under the same key is answered with the
// first reply and forwards nothing more. Saves, acknowledgements, poll votes and reactions are kept
// per user: every message the routes answer with ("saved", "acknowledged", each poll option's
// "voted", each reaction's "mine") is as the asking user sees it, with everyone's counts. Messages
// seeded with those flags hold them for the seed's viewer (the demo user unless told otherwise).
// A save of a message the store does not hold is left to the routes installed before.
//
//     auto store = std::make_shared<message_routes::MessageStore>();
//     action_routes::install(server, store, [](const FakeRequest &) { return int64_t(7); });

#include "core/base/json.h"
#include "message_routes.h"

#include <memory>

class FakeWorkspaceServer;

namespace action_routes {

// Installs the routes (later routes win, so install after the message routes).
void install(FakeWorkspaceServer &server, std::shared_ptr<message_routes::MessageStore> store,
             message_routes::UserOf userOf, int64_t seedViewer = 1);

// The made-up translation the workspace returns for a body.
QString translationOf(const QString &body);

} // namespace action_routes
