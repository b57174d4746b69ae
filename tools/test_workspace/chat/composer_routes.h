#pragma once
// What the chat composer writes, as the local test workspace answers it: messages posted to a
// conversation or a thread, edits of one's own messages, typing notices, the sticker catalogue (with
// its images) and stickers posted, polls, scheduled messages, and the transcription of a recorded
// clip. Everything lives in memory.
//
// Writes that create something honour "Idempotency-Key": a request repeated under the same key (a
// retry after a lost reply) is answered with what the first one created, and creates nothing more.
// A message is also recognised by its "client_ref".
//
//     auto composer = std::make_shared<ComposerRoutes>(workspace);
//     ComposerRoutes::install(server, composer);      // later routes win: over the workspace's own
//     ... composer->polls(103).size()

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class TestWorkspace;

namespace message_routes {
class MessageStore;
}

class ComposerRoutes {
public:
    // The workspace tells who is signed in; it must outlive the routes.
    explicit ComposerRoutes(const TestWorkspace &workspace) : _workspace(&workspace) {}
    // Over the workspace's message store: messages are posted, and typing told, through the
    // message routes; edits, stickers and polls change and join that store.
    ComposerRoutes(const TestWorkspace &workspace, std::shared_ptr<message_routes::MessageStore> messages)
        : _workspace(&workspace), _shared(std::move(messages)) {}

    // Installs every route; the routes keep the object.
    static void install(FakeWorkspaceServer &server, std::shared_ptr<ComposerRoutes> routes);

    FakeReply postMessage(const FakeRequest &request);
    FakeReply postReply(const FakeRequest &request);
    FakeReply editMessage(const FakeRequest &request);
    FakeReply typing(const FakeRequest &request);
    FakeReply stickerCatalogue(const FakeRequest &request) const;
    FakeReply stickerImage(const FakeRequest &request) const;
    FakeReply postSticker(const FakeRequest &request);
    FakeReply createPoll(const FakeRequest &request);
    FakeReply schedule(const FakeRequest &request);
    FakeReply scheduledList(const FakeRequest &request) const;
    FakeReply cancelScheduled(const FakeRequest &request);
    FakeReply transcribe(const FakeRequest &request);

    // What was created, for tests: the messages of a conversation (replies included), in order.
    Json messages(int64_t conversationId) const;
    Json polls(int64_t conversationId) const;
    Json scheduled(int64_t conversationId) const;
    // Typing notices received per conversation.
    int typingNotices(int64_t conversationId) const;

    // The seeded catalogue.
    static Json stickers();

private:
    // A reply already given for (user, request key), or none.
    const FakeReply *repeated(const FakeRequest &request, int64_t userId) const;
    FakeReply remember(const FakeRequest &request, int64_t userId, FakeReply reply);
    Json newMessage(const Json &user, int64_t conversationId, const Json &body, const QString &type);

    // A message of the shared store, to change in place; null when unknown.
    Json *sharedMessage(int64_t messageId) const;

    const TestWorkspace *_workspace;
    std::shared_ptr<message_routes::MessageStore> _shared;
    int64_t _nextId = 9001;
    // Every message, by id.
    std::map<int64_t, Json> _messages;
    std::map<int64_t, Json> _polls;
    std::map<int64_t, Json> _scheduled;
    std::map<int64_t, int> _typing;
    // (user id, method and path, key) → the reply given.
    std::map<std::pair<int64_t, QString>, FakeReply> _idempotent;
};

namespace composer_routes {

// The routes for the seeded users of the test workspace, over its message store.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace,
             std::shared_ptr<message_routes::MessageStore> messages);

} // namespace composer_routes
