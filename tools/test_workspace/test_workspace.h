#pragma once
// The local test workspace on a FakeWorkspaceServer: password sign-in, the "me" record of the
// seeded users and sign-out, and every module's routes (route_modules.h: each module folder here
// holds its own). Tokens live in memory, so restarting the workspace signs every client out, unless
// it keeps its state in a folder (stateFolder, --state): then the sign-ins and what the modules
// chose to keep (keep) are written there before the reply to every request that may change them,
// so a client that heard of a change finds it after a restart, and read back when it starts.

#include "fake_workspace_server.h"

class FakeRealtimeServer;
class StateFile;

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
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
    // Where the state is kept across restarts; empty: in memory only.
    QString stateFolder = {};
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

    // What the approvals module shares of its records. It sets `record` while it installs; a module
    // that shows the requester's side of the same requests reads a record through it at each
    // request, so a decision made in Approvals shows there too.
    struct ApprovalRecords {
        // One record (its approvals type and id) as anyone but its approver sees it: "status"
        // ("pending", "pending_l2", "approved", "rejected"), "level" and "ladder" ({"level",
        // "name", "status": "approved", "rejected", "current" or "pending", "decided_at"}) among
        // its keys; null when there is none.
        std::function<Json(const std::string &type, int64_t id)> record;
        // Adds the discussion of a record to `item` (its "type" and "id" say which) as that user
        // sees it: "comments" and "can_comment"; leaves an item without a discussion as it is.
        std::function<void(Json &item, const std::string &username)> discussion;
    };

    // Installs the routes on the server; both must live as long as the server answers.
    explicit TestWorkspace(FakeWorkspaceServer &server, TestWorkspaceOptions options = {});

    ~TestWorkspace();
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
    // Set by the approvals module while it installs; read by the modules that follow it.
    ApprovalRecords &approvalRecords() { return _approvalRecords; }
    const ApprovalRecords &approvalRecords() const { return _approvalRecords; }

    // Arms a scripted fault by name; a route that knows it takes it once (takeFault).
    void armFault(const QString &name) { _faults.insert(name); }
    // Whether the fault was armed; it is disarmed by taking it.
    bool takeFault(const QString &name) { return _faults.remove(name); }

    // Keeps a module's records across restarts when the workspace has a state folder: `save` gives
    // them as JSON whenever the state is written, and `load` gets them back at once when the saved
    // state holds them (call it while installing, after seeding). Without a state folder nothing
    // is called.
    void keep(const QString &name, std::function<Json()> save, std::function<void(const Json &)> load);
    // A kept module's route has answered: unless the request was a GET or passed on, the state is
    // written now, before the reply goes out.
    void changed(const FakeRequest &request, const FakeReply &reply) const;

private:
    FakeReply login(const FakeRequest &request);
    FakeReply me(const FakeRequest &request) const;
    FakeReply logout(const FakeRequest &request);
    FakeReply authorizeChannel(const FakeRequest &request) const;
    void saveState() const;

    TestWorkspaceOptions _options;
    Json _users;
    QHash<QByteArray, QString> _tokens; // token -> user name
    Conversations _conversations;
    ApprovalRecords _approvalRecords;
    QSet<QString> _faults;
    std::unique_ptr<StateFile> _stateFile;
    Json _loadedState;
    std::map<QString, std::function<Json()>> _kept;
};
