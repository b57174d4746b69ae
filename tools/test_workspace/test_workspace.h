#pragma once
// The local test workspace on a FakeWorkspaceServer: password sign-in, the "me" record of the
// seeded users and sign-out, and every module's routes (route_modules.h: each module folder here
// holds its own). Tokens live in memory, so restarting the workspace signs every client out.

#include "fake_workspace_server.h"

class FakeRealtimeServer;

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace message_routes {
class MessageStore;
}

struct TestWorkspaceOptions {
    // The password of every seeded user.
    QString password = QStringLiteral("demo");
    // When given, every user's "me" names it as the workspace's realtime service, and the workspace
    // signs the signed-in user's subscriptions to its private channels; otherwise the client polls.
    // It must outlive the workspace.
    FakeRealtimeServer *realtime = nullptr;
    // Scripted faults armed from the start (--fault), by name; a module's routes take them.
    QStringList faults = {};
};

class TestWorkspace {
public:
    // What the modules around conversations share. The chat module makes it; the people routes add
    // new groups and direct conversations to the lists, tell presence and read the read marks; the
    // composer and the message actions write the messages.
    struct Conversations {
        // A user's whole conversation list, made from the seed on first use.
        std::function<Json &(int64_t userId)> lists;
        // A user's row of one conversation in those lists, or null.
        std::function<Json *(int64_t userId, int64_t conversationId)> row;
        // Every conversation's messages, seeded to match the lists (their unread counts, their
        // previews).
        std::shared_ptr<message_routes::MessageStore> messages;
    };

    // Installs the routes on the server; both must live as long as the server answers.
    explicit TestWorkspace(FakeWorkspaceServer &server, TestWorkspaceOptions options = {});

    TestWorkspace(const TestWorkspace &) = delete;
    TestWorkspace &operator=(const TestWorkspace &) = delete;

    // The seeded user holding the request's bearer token, or null. Module routes answer 401
    // without one.
    Json userOf(const FakeRequest &request) const;
    // That user's id, or 0.
    int64_t userIdOf(const FakeRequest &request) const;
    static FakeReply unauthenticated();
    // A new device token for the seeded user of that id, as a password sign-in gives one; empty
    // when there is no such user.
    QByteArray issueToken(int64_t userId);

    // Set by the chat module while it installs; the modules that follow it read it then.
    Conversations &conversations() { return _conversations; }

    // Arms a scripted fault by name; a route that knows it takes it once (takeFault).
    void armFault(const QString &name) { _faults.insert(name); }
    // Whether the fault was armed; it is disarmed by taking it.
    bool takeFault(const QString &name) { return _faults.remove(name); }

private:
    FakeReply login(const FakeRequest &request);
    FakeReply me(const FakeRequest &request) const;
    FakeReply logout(const FakeRequest &request);
    FakeReply authorizeChannel(const FakeRequest &request) const;

    TestWorkspaceOptions _options;
    Json _users;
    QHash<QByteArray, QString> _tokens; // token -> user name
    Conversations _conversations;
    QSet<QString> _faults;
};
