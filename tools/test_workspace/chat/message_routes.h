#pragma once
// The messages of the local test workspace's conversations, and the routes of an open chat pane:
// pages of a conversation (latest, before, after, around a message), threads and replies, sending,
// read marks and read status, mentions, typing and the conversation's detail. Tests use the store
// on their own server with a user of their choice; the test workspace installs it for its users.
//
//     auto store = std::make_shared<message_routes::MessageStore>();
//     store->addMany(12, 500, 2);                        // 500 messages by user 2 in conversation 12
//     message_routes::install(server, store, [](const FakeRequest &) { return int64_t(7); });

#include "core/base/json.h"

#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class FakeWorkspaceServer;
struct FakeRequest;

namespace message_routes {

// The most messages of one page when the request names no limit.
inline constexpr int kPageSize = 50;

class MessageStore {
public:
    // The people messages are written by: id → name.
    std::map<int64_t, QString> people{{1, QStringLiteral("Demo User")},
                                      {2, QStringLiteral("Sam Rivera")},
                                      {3, QStringLiteral("Alex Chen")},
                                      {4, QStringLiteral("Lina Park")}};

    // Appends a message (a thread reply when parentId is given) and returns it with its new id.
    Json add(int64_t conversationId, int64_t authorId, const QString &body, int64_t parentId = 0,
             std::vector<int64_t> mentions = {}, bool broadcast = false, const std::string &clientRef = {});
    // Appends count messages by the author ("Message 1", "Message 2", …).
    void addMany(int64_t conversationId, int count, int64_t authorId);
    // Marks a message deleted.
    void remove(int64_t messageId);
    // Sets fields of a stored message (kinds the plain add does not make: polls, stickers, calls).
    void update(int64_t messageId, const Json &fields);

    // The messages of the main timeline, oldest first (thread replies sent with broadcast included).
    std::vector<Json> timeline(int64_t conversationId) const;
    const Json *find(int64_t messageId) const;
    // A message's thread replies, oldest first.
    std::vector<Json> replies(int64_t parentId) const;
    int64_t lastId(int64_t conversationId) const;
    // The conversations that hold messages.
    std::vector<int64_t> conversations() const;

    // Read marks and mentions by (conversation, user).
    std::map<std::pair<int64_t, int64_t>, int64_t> lastRead;
    std::map<std::pair<int64_t, int64_t>, QSet<int64_t>> acknowledged;
    // Who types where until when (conversation → user → expiry in ms since the epoch).
    std::map<int64_t, std::map<int64_t, qint64>> typing;
    // The conversations' members (conversation → user ids); all people when not listed.
    std::map<int64_t, std::vector<int64_t>> members;
    // Ends the seeded history: a message added after it reads as sent now, those before it carry
    // the history's dates (90 s apart from a fixed day in the past).
    void endHistory() { _live = true; }
    // Told of every new message of a conversation's main timeline once it is complete (sent or
    // forwarded): the conversation lists follow it. The routes that add messages call announce().
    std::function<void(const Json &message)> onNew;
    void announce(int64_t messageId) const;
    // The presence entry of a user as the inbox reads it (null: offline or unknown), for the open
    // pane's "/live" answer; set by the routes that keep presence.
    std::function<Json(int64_t userId)> presenceOf;

    // Fills in what one user sees of a message beyond the shared copy (own saves and reactions);
    // set by the routes that keep such state. The pages and threads answer through it.
    std::function<void(Json &message, int64_t userId)> personalise;
    Json seenBy(Json message, int64_t userId) const {
        if (personalise) personalise(message, userId);
        return message;
    }

private:
    std::map<int64_t, std::vector<Json>> _messages; // by conversation, in id order
    int64_t _nextId = 1;
    bool _live = false;
};

// The user of a request (0: not signed in, answered 401).
using UserOf = std::function<int64_t(const FakeRequest &)>;
// The conversation's row as the conversation list shows it for the user (null when unknown); the
// detail and read routes read and clear its "unread" through it.
using ConversationRow = std::function<Json *(int64_t userId, int64_t conversationId)>;

void install(FakeWorkspaceServer &server, std::shared_ptr<MessageStore> store, UserOf userOf,
             ConversationRow rowOf = {});

// The test workspace's seeded messages: a long history in the product team's group, a few in the
// other conversations, unread messages and a mention matching the conversation list.
std::shared_ptr<MessageStore> seeded(const ConversationRow &rowOf);

} // namespace message_routes
