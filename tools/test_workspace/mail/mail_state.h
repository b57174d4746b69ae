#pragma once
// What the mail routes of the local test workspace hold: the seeded mailboxes and messages, the
// server drafts and outbox, and the first reply of each Idempotency-Key. Shared by the route files
// of the mail folder.

#include "fake_workspace_server.h"
#include "mail_seed.h"

#include <QByteArray>
#include <map>

namespace mail_routes {

struct State {
    Json mailboxes = mail_seed::mailboxes();
    Json messages = mail_seed::messages();
    Json drafts = Json::array();
    Json outbox = Json::array();
    Json uploads = Json::array();
    // Idempotency-Key → the first reply, for sends and draft saves.
    std::map<QByteArray, FakeReply> replies;
    int64_t nextId = 5000;
    bool dropNextSendReply = false;
};

} // namespace mail_routes
