#pragma once
// The projects of the local test workspace, in memory: about 60 projects that demo (user 1) sees,
// some of them shared with sam (user 2), each with a few tasks; with ORVEL_TEST_WORKSPACE_LARGE set
// in the environment (the workspace's --large) 10,000 more for demo. Answers the directory (25 a page, "has_more"), "my-tasks" by tab, "by-ids",
// "new-meta", "clients", the people and task searches, and creates projects. A create repeated
// with the same "Idempotency-Key" gets the first reply again and stores nothing more; a project
// whose name holds "[timeout]" is stored but its first answer is a gateway time-out (504), so the
// client's retry under the same key is what tells it the outcome.

#include "fake_workspace_server.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TestWorkspace;

namespace projects_routes {

struct Task {
    int64_t id = 0;
    QString title;
    QString column; // the board column: its status
    QString priority;
    QString dueDate; // "" for none
    bool done = false;
    std::vector<int64_t> assignees;
};

struct Project {
    int64_t id = 0;
    QString code;
    QString name;
    QString status;
    int64_t managerId = 0;
    bool isPublic = false;
    std::vector<int64_t> members;
    std::vector<Task> tasks;
};

class ProjectStore {
public:
    // Seeded: demo's projects (some shared with sam), and `extra` more for demo.
    explicit ProjectStore(int extra = 0);

    std::vector<Project> &projects() { return _projects; }
    // The projects a user may see, in directory order (newest first).
    std::vector<const Project *> visibleTo(int64_t userId) const;
    // The row of the directory and by-ids replies, as the user sees it.
    Json row(const Project &project, int64_t userId) const;
    Json taskRow(const Project &project, const Task &task) const;
    QString personName(int64_t userId) const;

    // The stored reply of an earlier create under this key, or null.
    Json replyFor(const QByteArray &key) const { return _created.value(key); }
    void remember(const QByteArray &key, Json reply) { _created.insert(key, std::move(reply)); }
    int64_t nextProjectId() { return ++_lastProjectId; }
    bool timedOut(const QByteArray &key) const { return _timedOut.contains(key); }
    void markTimedOut(const QByteArray &key) { _timedOut.insert(key); }

private:
    std::vector<Project> _projects;
    QHash<QByteArray, Json> _created;
    QSet<QByteArray> _timedOut;
    int64_t _lastProjectId = 0;
};

// Installs the routes over a store of its own (with the long list when ORVEL_TEST_WORKSPACE_LARGE is set).
void install(FakeWorkspaceServer &server, TestWorkspace &workspace);
// Installs the routes over the given store, which they keep alive.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);

} // namespace projects_routes
