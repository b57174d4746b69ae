#pragma once
// The projects of the local test workspace, in memory: about 60 projects that demo (user 1) sees,
// some of them shared with sam (user 2), each with a few tasks; with ORVEL_TEST_WORKSPACE_LARGE set
// in the environment (the workspace's --large) 10,000 more for demo. Answers the directory (25 a page, "has_more"), "my-tasks" by tab, "by-ids",
// "new-meta", "clients", the people and task searches, and creates projects. A create repeated
// with the same "Idempotency-Key" gets the first reply again and stores nothing more; a project
// whose name holds "[timeout]" is stored but its first answer is a gateway time-out (504), so the
// client's retry under the same key is what tells it the outcome.
//
// "Website relaunch" (project 3) is the full one: demo manages it, sam is a member, Noah a viewer;
// about 40 tasks of every priority (overdue and undated ones among them) with tags, properties of
// every type, subtasks, relations, attachments and time, task 14 being the one demo's activity
// names. Each project has a board (project_workspace_routes) and each task its details and writes
// (project_task_routes); every write repeated under the same "Idempotency-Key" is answered as the
// first was and changes nothing more. The fault "projects-drop-reply" makes the next write of a
// project or task take effect while its reply is cut off.

#include "fake_workspace_server.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TestWorkspace;

namespace projects_routes {

struct Column {
    int64_t id = 0;
    QString name;
    bool done = false;
    QString color = QStringLiteral("default");
};

struct Tag {
    int64_t id = 0;
    QString name;
    QString color = QStringLiteral("default");
};

// A custom property of the project's tasks.
struct FieldDefinition {
    int64_t id = 0;
    QString label;
    QString type; // text, long_text, checkbox, select, multi_select, number, date
    QStringList options;
    bool required = false;
};

struct Relation {
    int64_t id = 0;
    QString bucket; // related, blocks, blocked_by
    int64_t otherTaskId = 0;
};

struct Attachment {
    int64_t id = 0;
    QString name;
    QByteArray bytes;
};

struct TimeEntry {
    Json hours;
    QString workDate;
    int64_t userId = 0;
    QString notes;
    bool billable = false;
};

struct Event {
    QString text;
    int64_t actorId = 0;
    QString createdAt;
};

// A comment of a task's discussion; its replies point at it by parentId.
struct Comment {
    int64_t id = 0;
    int64_t authorId = 0;
    QString createdAt;
    int64_t parentId = 0; // 0: a top-level comment
    int64_t quotedId = 0; // 0: quotes nothing
    QString body;
    bool edited = false;
    std::vector<Attachment> files;
    std::vector<std::pair<QString, QSet<int64_t>>> reactions; // by emoji, in order of first use
};

// A page of a project's documents; pages nest under their parent.
struct Document {
    int64_t id = 0;
    int64_t parentId = 0; // 0: a top-level page
    QString title;
    QString html; // the stored body
    QString updatedAt; // moves with every save
    int64_t updatedBy = 0;
    QSet<int64_t> readers; // members who may read the page but not edit it
};

struct Task {
    int64_t id = 0;
    QString title;
    QString column; // the board column: its status
    QString priority;
    QString dueDate; // "" for none
    bool done = false;
    std::vector<int64_t> assignees;
    QString description;
    QString startDate;
    std::vector<int64_t> tags;
    QHash<int64_t, Json> fields; // by definition id
    int64_t parentId = 0;
    std::vector<Relation> relations;
    std::vector<Attachment> attachments;
    std::vector<TimeEntry> time;
    QSet<int64_t> watchers;
    QSet<int64_t> muters;
    std::vector<Event> events;
    std::vector<Comment> comments;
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
    std::vector<Column> columns;
    std::vector<Tag> tags;
    std::vector<FieldDefinition> fields;
    std::vector<FieldDefinition> projectFields; // the custom properties of the project itself
    QHash<int64_t, QString> roles; // by user: manager, member, viewer (member when unlisted)
    QString description;
    QString clientName;
    QString startDate;
    QString endDate;
    QString budget;
    QString currency = QStringLiteral("USD");
    QStringList reportingUnits;
    Json properties = Json::array(); // the project's own properties: label and value
    std::vector<Document> documents; // in the order the tab lists them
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

    // The project and task of a task id, or nulls.
    std::pair<Project *, Task *> findTask(int64_t taskId);
    Project *findProject(int64_t projectId);
    // A member's role ("manager", "member", "viewer"), or "" for someone outside the project.
    QString roleOf(const Project &project, int64_t userId) const;
    const Column *columnNamed(const Project &project, const QString &name) const;
    const Column *columnWithId(const Project &project, int64_t columnId) const;
    Json person(int64_t userId) const;
    int64_t nextId() { return ++_lastId; }

    // A write's first reply under its "Idempotency-Key", given again for a repeat of the key. A
    // write that took effect while the fault "projects-drop-reply" is armed has its reply cut off.
    FakeReply once(const FakeRequest &request, TestWorkspace &workspace, const std::function<FakeReply()> &write);

    // The stored reply of an earlier create under this key, or null.
    Json replyFor(const QByteArray &key) const { return _created.value(key); }
    void remember(const QByteArray &key, Json reply) { _created.insert(key, std::move(reply)); }
    int64_t nextProjectId() { return ++_lastProjectId; }
    bool timedOut(const QByteArray &key) const { return _timedOut.contains(key); }
    void markTimedOut(const QByteArray &key) { _timedOut.insert(key); }

private:
    std::vector<Project> _projects;
    QHash<QByteArray, Json> _created;
    QHash<QByteArray, FakeReply> _replies;
    int64_t _lastId = 10'000;
    QSet<QByteArray> _timedOut;
    int64_t _lastProjectId = 0;
};

inline constexpr auto kDropReply = "projects-drop-reply";

// The seeded "Website relaunch" (project 3), filled in place.
void seedWebsiteRelaunch(Project &project);
// The board, overview, members and new-task routes of every project.
void installWorkspace(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The details and writes of every task.
void installTasks(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The comment routes: posting (JSON or multipart "files[]"), reacting, editing and deleting.
void installComments(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The task's "conversation" as the user sees it: top-level comments with their replies nested.
Json conversationOf(const ProjectStore &store, const Task &task, int64_t userId, const QString &role);
// Task 14's seeded discussion.
void seedDiscussion(Task &task);
// The settings of every project: columns and tags written as whole lists, custom properties of
// both scopes (project_settings_routes).
void installSettings(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The workspace tabs of every project: pages, files, time and activity (project_tab_routes).
void installTabs(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The Gantt layout of every project, from the tasks' dates (project_gantt_routes.h).
void installGantt(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// The initiatives (list and overview) and the three project reports (initiative_routes).
void installPortfolio(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// One document page read and saved ("can_edit" per user, "updated_at" moving per save, a save
// answered once per "Idempotency-Key"), the editor's file uploads and their links; seeds the
// "Team handbook" page (and with --large the 200-page "Operations manual") in "Website relaunch".
void installDocumentEditing(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);
// Moves a task to the column, whose tasks then stand in the order of the ids given.
void moveTask(Project &project, Task &moved, const Column &column, const Json &orderedIds);
// The replies both share.
FakeReply notFound();
FakeReply forbidden();
FakeReply refused(const QString &message, const char *field);

// Installs the routes over a store of its own (with the long list when ORVEL_TEST_WORKSPACE_LARGE is set).
void install(FakeWorkspaceServer &server, TestWorkspace &workspace);
// Installs the routes over the given store, which they keep alive.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store);

} // namespace projects_routes
