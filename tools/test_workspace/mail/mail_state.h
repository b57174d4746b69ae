#pragma once
// What the mail routes of the local test workspace hold: each seeded user's mailboxes and messages,
// server drafts and outbox, and the first reply of each Idempotency-Key. Shared by the route files
// of the mail folder.
//
// Every user's mail sits in one post office, so that a message sent to another seeded user's
// address lands in their Inbox, and so that ids stay unique across users.

#include "fake_workspace_server.h"

#include <QByteArray>
#include <map>
#include <memory>
#include <string>

namespace mail_routes {

struct PostOffice;

struct State {
    // The seeded user who owns this mail ("demo", "sam"), their display name and their directory
    // address (mail to it lands in their primary mailbox).
    std::string user;
    std::string userName;
    std::string directoryEmail;
    Json mailboxes = Json::array();
    Json messages = Json::array();
    Json drafts = Json::array();
    Json outbox = Json::array();
    Json uploads = Json::array();
    // Idempotency-Key → the first reply, for sends and draft saves.
    std::map<QByteArray, FakeReply> replies;
    bool dropNextSendReply = false;
    // Whether the long Newsletters folder has joined the messages (on the first mail request).
    bool newslettersAdded = false;
    // Not owned: the post office owns every user's state.
    PostOffice *post = nullptr;

    // A fresh id for a message, draft, outbox row or upload, unique across every user's mail.
    int64_t newId();
};

struct PostOffice {
    // By user name.
    std::map<std::string, std::unique_ptr<State>> users;
    int64_t lastId = 5000;

    // The user's mail, or null for a user without any.
    State *of(const std::string &user) const;
};

} // namespace mail_routes
