/*
 * Serves fake project endpoints from an in-memory ProjectStore that is filled when it is
 * constructed and shared by the route handlers. The constructor derives names, dates and
 * memberships from the loop index, so ids and names repeat from run to run while due dates move
 * with the current day. A read route resolves the user, narrows the projects through visibleTo and
 * turns them into JSON with row or taskRow. Creating a project appends to the same store, so later
 * reads see it at once. Writes are made repeatable by remembering replies under the request's
 * idempotency key, which must happen before any simulated failure is sent.
 */
#include "projects_routes.h"

#include "test_workspace.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace projects_routes {

namespace {

constexpr int kPageSize = 25;
// These ids must match the entries for the same users in people().
constexpr int64_t kDemo = 1;
constexpr int64_t kSam = 2;

struct Person {
    int64_t id;
    const char *name;
    const char *email;
};

// The order matters as well as the ids: the store's constructor picks managers by position,
// entries 2 to 5, which are ids 3 to 6. Inserting or reordering people changes who manages the
// seeded projects.
const std::vector<Person> &people() {
    static const std::vector<Person> all{
        {1, "Demo User", "demo@example.test"},   {2, "Sam Rivera", "sam@example.test"},
        {3, "Ada Park", "ada@example.test"},     {4, "Noah Lind", "noah@example.test"},
        {5, "Mia Chen", "mia@example.test"},     {6, "Leo Varga", "leo@example.test"},
    };
    return all;
}

const std::vector<std::pair<int64_t, const char *>> &clientList() {
    static const std::vector<std::pair<int64_t, const char *>> all{
        {1, "Northwind Traders"}, {2, "Contoso Health"}, {3, "Blue Harbor Logistics"}, {4, "Greenfield Schools"},
        {5, "Atlas Manufacturing"}};
    return all;
}

// Twelve areas times the five kinds give 60 pairs, as many as there are seeded projects;
// shortening either list makes pairs repeat. These lists are built during static initialization,
// so a ProjectStore must not be constructed before that is finished.
const QStringList kAreas{QStringLiteral("Website"),  QStringLiteral("Mobile app"), QStringLiteral("Warehouse"),
                         QStringLiteral("Payroll"),  QStringLiteral("Onboarding"), QStringLiteral("Data platform"),
                         QStringLiteral("Support"),  QStringLiteral("Brand"),      QStringLiteral("Security"),
                         QStringLiteral("Finance"),  QStringLiteral("Field sales"), QStringLiteral("Office move")};
const QStringList kKinds{QStringLiteral("relaunch"), QStringLiteral("migration"), QStringLiteral("audit"),
                         QStringLiteral("rollout"),  QStringLiteral("refresh")};
// Repeated entries are weights: the constructor cycles through the eight slots, so "active" falls
// on half of the projects.
const QStringList kStatuses{QStringLiteral("active"),  QStringLiteral("active"),    QStringLiteral("draft"),
                            QStringLiteral("active"),  QStringLiteral("on_hold"),   QStringLiteral("completed"),
                            QStringLiteral("active"),  QStringLiteral("cancelled")};
// The position of a name sets the column's id in each project, and "Done" is compared by its text
// in the constructor to mark finished tasks and the finishing column.
const QStringList kColumns{QStringLiteral("To do"), QStringLiteral("In progress"), QStringLiteral("In review"),
                           QStringLiteral("Done")};
const QStringList kPriorities{QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low"),
                              QStringLiteral("urgent"), QStringLiteral("none")};
const QStringList kTaskTitles{QStringLiteral("Write the brief"), QStringLiteral("Review the estimate"),
                              QStringLiteral("Plan the kickoff"), QStringLiteral("Update the risk log"),
                              QStringLiteral("Prepare the demo"), QStringLiteral("Sign off the scope")};

// The status is written into the body as well as sent by the caller as the reply's own status, so
// both arguments have to be kept equal at the call site.
Json error(const QString &code, const QString &message, int status) {
    return {{"code", code.toStdString()}, {"message", message.toStdString()}, {"status", status}};
}

// The message appears twice: once for the whole reply and once in a one-element list under the
// field's name, so that a form can show it beside the input.
FakeReply refusal(const QString &message, const char *field) {
    return FakeReply::json({{"code", "validation_failed"},
                            {"message", message.toStdString()},
                            {"fields", {{field, Json::array({message.toStdString()})}}}},
                           422);
}

// A body that is no object, a missing key and a value of another type all come back as an empty
// string, so callers need a single emptiness test. The contains check has to come first, because
// indexing a const JSON object with a missing key is not allowed.
QString stringOf(const Json &body, const char *key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return QString::fromStdString(body[key].get<std::string>());
}

bool contains(const std::vector<int64_t> &ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

} // namespace

// Indexes below 60 make the varied seeded projects and the rest make plain archive ones. Ids count
// up from 1 in the order of insertion, which visibleTo relies on for its newest-first order.
ProjectStore::ProjectStore(int extra) {
    const QDate today = QDate::currentDate();
    // Task ids are counted across all projects, since findTask looks one up without knowing its
    // project. The first one handed out here is 501, so lower numbers stay free for tasks that are
    // seeded by hand.
    int64_t taskId = 500;
    const int seeded = 60;
    for (int i = 0; i < seeded + extra; ++i) {
        Project project;
        project.id = ++_lastProjectId;
        const bool large = i >= seeded;
        const QString area = kAreas[i % kAreas.size()];
        // The kind changes once every area has been used: i = 13 gives area 1 and kind 1, "Mobile
        // app migration".
        const QString kind = kKinds[(i / kAreas.size()) % kKinds.size()];
        project.name = large ? QStringLiteral("Archive project %1").arg(i - seeded + 1) : area + QLatin1Char(' ') + kind;
        // "Website relaunch" is project 3's alone.
        if (i == 0) project.name = QStringLiteral("Website audit");
        // The id is padded to at least four digits and grows beyond that: project 7 is "PRJ-0007",
        // project 61 "ARC-0061" and project 10060 "ARC-10060".
        project.code = (large ? QStringLiteral("ARC-") : QStringLiteral("PRJ-")) + QStringLiteral("%1").arg(project.id, 4, 10, QLatin1Char('0'));
        project.status = kStatuses[i % kStatuses.size()];
        project.managerId = people()[size_t(2 + i % 4)].id;
        // Every fifth project is public, which lets visibleTo show it to people who are not
        // members.
        project.isPublic = i % 5 == 0;
        // Demo belongs to every generated project, archive ones included, so this user sees the
        // full list. The manager is added here, before sam may take over below.
        project.members = {kDemo, project.managerId};
        // Every third of the seeded projects is shared with sam, who manages a few of them.
        if (!large && i % 3 == 0) {
            project.members.push_back(kSam);
            // The person picked first stays in the members but loses the manager's post. The role
            // is inserted only after this, further down, so it goes to sam.
            if (i % 9 == 0) project.managerId = kSam;
        }
        // Seeded projects get 3 to 6 tasks and archive projects 2.
        const int taskCount = large ? 2 : 3 + i % 4;
        for (int t = 0; t < taskCount; ++t) {
            Task task;
            task.id = ++taskId;
            task.title = kTaskTitles[(i + t) % kTaskTitles.size()];
            // Title and column both start at the project's index, so neighbouring projects do not
            // begin with the same task in the same column.
            task.column = kColumns[(i + t) % kColumns.size()];
            task.done = task.column == QLatin1String("Done");
            task.priority = kPriorities[(i * 3 + t) % kPriorities.size()];
            // The condition skips the tasks that landed in "Done", so generated open tasks have a
            // date and finished ones have none. The offset runs from six days ago upwards: i = 0,
            // t = 0 gives -6 and is overdue, while i = 6, t = 0 gives +12.
            if ((i + t) % 4 != 3) task.dueDate = today.addDays((i % 7) * 3 - 6 + t).toString(Qt::ISODate);
            if (!large && t % 2 == 0) task.assignees.push_back(kDemo);
            // Demo takes the even tasks and sam the odd ones, so the two never share a task
            // through these lines.
            if (contains(project.members, kSam) && t % 2 == 1) task.assignees.push_back(kSam);
            // The third task also goes to the manager. It has an even index and demo is never the
            // manager here, so nobody is listed twice. Archive projects have only two tasks and
            // never get this far, which leaves their tasks unassigned.
            if (t == 2) task.assignees.push_back(project.managerId);
            project.tasks.push_back(std::move(task));
        }
        for (int c = 0; c < kColumns.size(); ++c) {
            // Ids are derived from the project, so they are unique across the generated projects
            // while there are fewer than ten columns: project 7 has 71 to 74.
            project.columns.push_back({.id = project.id * 10 + c + 1, .name = kColumns[c], .done = kColumns[c] == QLatin1String("Done")});
        }
        // Tag ids use the same formula as column ids, so project 7 has both a tag 71 and a column
        // 71. An id must be looked up in the list of its own kind.
        if (!large) project.tags = {{project.id * 10 + 1, QStringLiteral("planning")}, {project.id * 10 + 2, QStringLiteral("review")}};
        project.roles.insert(project.managerId, QStringLiteral("manager"));
        // Runs last, on the finished generic project, and before the move into the store, so that
        // what it changes is what gets stored.
        if (project.id == 3) seedWebsiteRelaunch(project);
        _projects.push_back(std::move(project));
    }
}

// Scans every project, visible to the user or not, so access has to be checked by the caller. The
// pointers lead into the store's vectors: adding a project or a task can move the elements and
// leave them dangling, so use them at once and do not keep them.
std::pair<Project *, Task *> ProjectStore::findTask(int64_t taskId) {
    for (Project &project : _projects) {
        for (Task &task : project.tasks) {
            if (task.id == taskId) return {&project, &task};
        }
    }
    return {nullptr, nullptr};
}

// Makes no visibility check, and the pointer is good only until the list of projects grows.
Project *ProjectStore::findProject(int64_t projectId) {
    for (Project &project : _projects) {
        if (project.id == projectId) return &project;
    }
    return nullptr;
}

// Membership is tested before the role, so someone who can see a public project without belonging
// to it gets an empty role. A member with no entry of their own counts as "member".
QString ProjectStore::roleOf(const Project &project, int64_t userId) const {
    if (!contains(project.members, userId)) return {};
    return project.roles.value(userId, QStringLiteral("member"));
}

// The match is exact, including upper and lower case; null means the project has no such column.
const Column *ProjectStore::columnNamed(const Project &project, const QString &name) const {
    for (const Column &column : project.columns) {
        if (column.name == name) return &column;
    }
    return nullptr;
}

const Column *ProjectStore::columnWithId(const Project &project, int64_t columnId) const {
    for (const Column &column : project.columns) {
        if (column.id == columnId) return &column;
    }
    return nullptr;
}

Json ProjectStore::person(int64_t userId) const {
    return {{"id", userId}, {"name", personName(userId).toStdString()}, {"avatar_url", nullptr}};
}

// Runs the write at most once per successful key. The key alone identifies the reply, not the path
// or the user, so a client needs a fresh key for each separate write. Requests without a key run
// every time.
FakeReply ProjectStore::once(const FakeRequest &request, TestWorkspace &workspace, const std::function<FakeReply()> &write) {
    const QByteArray key = request.header("Idempotency-Key");
    if (!key.isEmpty()) {
        const auto earlier = _replies.constFind(key);
        if (earlier != _replies.constEnd()) return *earlier;
    }
    FakeReply reply = write();
    // Only successful replies are remembered, so a refused write can be corrected and sent again
    // under the same key.
    const bool done = reply.status >= 200 && reply.status < 300;
    if (!key.isEmpty() && done) _replies.insert(key, reply);
    // The full reply is already stored at this point, so the retry after a cut connection receives
    // it instead of writing twice. Testing done first keeps a refused write from using up the
    // armed fault.
    if (done && workspace.takeFault(QString::fromLatin1(kDropReply))) return FakeReply::dropMidBody();
    return reply;
}

FakeReply notFound() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This project or task is no longer available."}}, 404);
}

FakeReply forbidden() {
    return FakeReply::json({{"code", "forbidden"}, {"message", "You do not have permission to do that in this project."}}, 403);
}

// Makes the file-local refusal available to the other route files through the header.
FakeReply refused(const QString &message, const char *field) { return refusal(message, field); }

// Projects are appended as they are created, so walking backwards gives the newest first. The
// pointers refer to the store's own elements and must not outlive the request, as creating a
// project can move them.
std::vector<const Project *> ProjectStore::visibleTo(int64_t userId) const {
    std::vector<const Project *> visible;
    for (auto project = _projects.rbegin(); project != _projects.rend(); ++project) {
        if (project->isPublic || contains(project->members, userId)) visible.push_back(&*project);
    }
    return visible;
}

// An unknown id gives an empty name rather than an error, so the rows that use it are still
// produced.
QString ProjectStore::personName(int64_t userId) const {
    for (const Person &person : people()) {
        if (person.id == userId) return QString::fromUtf8(person.name);
    }
    return {};
}

// The counts depend on the viewer: done_count covers everybody's finished tasks, while
// my_open_tasks counts only unfinished ones assigned to userId.
Json ProjectStore::row(const Project &project, int64_t userId) const {
    int done = 0;
    int mine = 0;
    for (const Task &task : project.tasks) {
        if (task.done) ++done;
        else if (contains(task.assignees, userId)) ++mine;
    }
    return {{"id", project.id},
            {"name", project.name.toStdString()},
            {"code", project.code.toStdString()},
            {"status", project.status.toStdString()},
            {"manager_name", personName(project.managerId).toStdString()},
            {"done_count", done},
            {"task_count", project.tasks.size()},
            {"my_open_tasks", mine},
            {"is_public", project.isPublic}};
}

Json ProjectStore::taskRow(const Project &project, const Task &task) const {
    Json assignees = Json::array();
    for (const int64_t id : task.assignees) assignees.push_back({{"id", id}, {"name", personName(id).toStdString()}});
    // Dates in ISO form sort as text in calendar order, so a string comparison is enough, provided
    // that every stored due date keeps that form. A task due today is not overdue yet, and
    // finished or undated tasks never are.
    const bool overdue = !task.done && !task.dueDate.isEmpty() && task.dueDate < QDate::currentDate().toString(Qt::ISODate);
    Json row = {{"id", task.id},
                {"title", task.title.toStdString()},
                {"project_id", project.id},
                {"project_name", project.name.toStdString()},
                {"column_name", task.column.toStdString()},
                {"priority", task.priority.toStdString()},
                {"assignees", assignees},
                {"is_overdue", overdue},
                {"is_done", task.done}};
    // An undated task has no due_date key at all, rather than a null or an empty string.
    if (!task.dueDate.isEmpty()) row["due_date"] = task.dueDate.toStdString();
    return row;
}

void install(FakeWorkspaceServer &server, TestWorkspace &workspace) {
    // Only the presence of the variable counts, not its value. With the 60 seeded projects the
    // large store holds 10,060.
    install(server, workspace, std::make_shared<ProjectStore>(qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE") ? 10'000 : 0));
}

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    // The handlers hold this plain pointer, so the workspace must live as long as the server may
    // call them. The store needs no such care, because each handler that uses it holds a
    // shared_ptr.
    TestWorkspace *owner = &workspace;
    // A project's own pages answer after the directory's fixed paths are known (they pass on
    // those), so they go first: a later route wins.
    installWorkspace(server, workspace, store);
    installTasks(server, workspace, store);
    installComments(server, workspace, store);
    installSettings(server, workspace, store);
    installTabs(server, workspace, store);
    installGantt(server, workspace, store);
    installDocumentEditing(server, workspace, store);

    server.route("GET", QStringLiteral("/api/v1/projects"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        bool ok = false;
        const int page = request.queryItem(QStringLiteral("page")).toInt(&ok);
        // A missing or non-numeric page fails the conversion and is refused just like 0 or a
        // negative number.
        if (!ok || page < 1) return FakeReply::json(error(QStringLiteral("invalid_page"), QStringLiteral("Pages start at 1."), 422), 422);
        const std::vector<const Project *> visible = store->visibleTo(user);
        Json rows = Json::array();
        // The conversion to size_t comes before the multiplication, so a huge page number does not
        // overflow an int. Page 3 starts at index 50.
        const size_t first = size_t(page - 1) * kPageSize;
        for (size_t i = first; i < visible.size() && i < first + kPageSize; ++i) rows.push_back(store->row(*visible[i], user));
        // A page past the end is a normal reply with no rows. With 60 visible projects, page 2
        // reports more because 50 < 60, and page 3 does not because 75 is beyond the end.
        return FakeReply::json({{"projects", rows}, {"has_more", first + kPageSize < visible.size()}, {"page", page}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/my-tasks"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QString tab = request.queryItem(QStringLiteral("tab"));
        Json tasks = Json::array();
        for (const Project *project : store->visibleTo(user)) {
            for (const Task &task : project->tasks) {
                if (!contains(task.assignees, user)) continue;
                // An absent tab means "open". Any value other than "open" and "done" passes both
                // filters and returns finished and unfinished tasks together.
                if ((tab.isEmpty() || tab == QLatin1String("open")) && task.done) continue;
                if (tab == QLatin1String("done") && !task.done) continue;
                tasks.push_back(store->taskRow(*project, task));
            }
        }
        return FakeReply::json({{"tasks", tasks}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/by-ids"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        // A set drops repeated ids. Text that is no number becomes 0, which matches nothing
        // because project ids start at 1.
        QSet<int64_t> wanted;
        for (const QString &part : request.queryItem(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            wanted.insert(part.trimmed().toLongLong());
        }
        // In the directory's order, not the order asked for: the client puts recents in its own.
        Json rows = Json::array();
        for (const Project *project : store->visibleTo(user)) {
            // Ids that do not exist and ids the user may not see are left out alike, without an
            // error.
            if (wanted.contains(project->id)) rows.push_back(store->row(*project, user));
        }
        return FakeReply::json({{"projects", rows}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/new-meta"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        // The default manager is the asking user, the same choice the create route makes when no
        // manager is sent.
        return FakeReply::json(
            {{"statuses", {"draft", "active", "on_hold", "completed", "cancelled"}},
             {"default_manager", {{"id", user}, {"name", store->personName(user).toStdString()}}},
             {"default_currency_id", 1},
             {"currencies", Json::array({{{"id", 1}, {"code", "USD"}}, {{"id", 2}, {"code", "EUR"}}, {{"id", 3}, {"code", "MYR"}}})},
             {"reporting_units", Json::array({{{"id", 1}, {"code", "HQ"}, {"name", "Headquarters"}},
                                              {{"id", 2}, {"code", "NE"}, {"name", "North East"}},
                                              {{"id", 3}, {"code", ""}, {"name", "Field office"}}})}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/clients"), [owner](const FakeRequest &request) {
        if (owner->userIdOf(request) == 0) return TestWorkspace::unauthenticated();
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        Json clients = Json::array();
        for (const auto &[id, name] : clientList()) {
            if (q.isEmpty() || QString::fromUtf8(name).contains(q, Qt::CaseInsensitive)) clients.push_back({{"id", id}, {"name", name}});
        }
        return FakeReply::json({{"clients", clients}});
    });

    // Matches the query against name or email, ignoring case; an empty query matches everyone. A
    // non-null within limits the result to those ids, and null searches the whole workspace.
    const auto peopleMatching = [](const QString &q, const std::vector<int64_t> *within) {
        Json users = Json::array();
        for (const Person &person : people()) {
            if (within && !contains(*within, person.id)) continue;
            const QString name = QString::fromUtf8(person.name);
            if (!q.isEmpty() && !name.contains(q, Qt::CaseInsensitive) && !QString::fromUtf8(person.email).contains(q, Qt::CaseInsensitive)) continue;
            users.push_back({{"id", person.id}, {"name", person.name}, {"email", person.email}});
        }
        return users;
    };

    server.route("GET", QStringLiteral("/api/v1/projects/users"), [owner, peopleMatching](const FakeRequest &request) {
        if (owner->userIdOf(request) == 0) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"users", peopleMatching(request.queryItem(QStringLiteral("q")).trimmed(), nullptr)}});
    });

    const auto projectOf = [store](const FakeRequest &request, int64_t user) -> const Project * {
        const QStringList parts = request.path.split(QLatin1Char('/'));
        // The leading slash makes the first part empty, so in "/api/v1/projects/7/task-search" the
        // id is part 4. A short path or a non-numeric id gives 0 and finds nothing.
        const int64_t id = parts.size() > 4 ? parts[4].toLongLong() : 0;
        // Searching only the visible projects makes a hidden project look exactly like one that
        // does not exist.
        for (const Project *project : store->visibleTo(user)) {
            if (project->id == id) return project;
        }
        return nullptr;
    };
    // Within this function the name refers to this ready-made reply and hides the notFound()
    // function of the namespace. The handlers capture their own copy.
    const FakeReply notFound = FakeReply::json(error(QStringLiteral("not_found"), QStringLiteral("This project is no longer available."), 404), 404);

    server.route("GET", QStringLiteral("/api/v1/projects/*/assignable-users"),
                 [owner, peopleMatching, projectOf, notFound](const FakeRequest &request) {
                     const int64_t user = owner->userIdOf(request);
                     if (user == 0) return TestWorkspace::unauthenticated();
                     const Project *project = projectOf(request, user);
                     if (!project) return notFound;
                     // Anyone of the workspace may be given a task (and so be added to the project).
                     Q_UNUSED(project)
                     return FakeReply::json({{"users", peopleMatching(request.queryItem(QStringLiteral("q")).trimmed(), nullptr)}});
                 });

    server.route("GET", QStringLiteral("/api/v1/projects/*/task-search"), [owner, store, projectOf, notFound](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const Project *project = projectOf(request, user);
        if (!project) return notFound;
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        // Without the parameter this is 0, so no generated task is excluded.
        const int64_t except = request.queryItem(QStringLiteral("except")).toLongLong();
        Json tasks = Json::array();
        for (const Task &task : project->tasks) {
            if (task.id == except) continue;
            // The title may match in part, but an id only as a whole: "512" finds task 512 and
            // "51" does not.
            if (!q.isEmpty() && !task.title.contains(q, Qt::CaseInsensitive) && QString::number(task.id) != q) continue;
            tasks.push_back(store->taskRow(*project, task));
        }
        return FakeReply::json({{"tasks", tasks}});
    });

    // Checks everything before it changes anything: a refused request takes no project id, stores
    // nothing and leaves its key unused, so the corrected form can be sent under the same key.
    server.route("POST", QStringLiteral("/api/v1/projects"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QByteArray key = request.header("Idempotency-Key");
        if (!key.isEmpty()) {
            // Has to come before the validation, or a repeat would be refused because its own
            // first attempt already took the project code. These keys are kept apart from those of
            // ProjectStore::once.
            const Json earlier = store->replyFor(key);
            if (!earlier.is_null()) return FakeReply::json(earlier, 201);
        }
        // (A repeated key finds its reply above, time-out or not.)
        const Json &body = request.json;
        const QString code = stringOf(body, "code").trimmed();
        const QString name = stringOf(body, "name").trimmed();
        if (code.isEmpty() || name.isEmpty()) return refusal(QStringLiteral("Enter a project code and name."), code.isEmpty() ? "code" : "name");
        // Money travels as decimal text; a number (or a null where "inf" once went) is refused.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
        // The budget is required, since a missing or non-text value reads as empty and fails the
        // pattern. "1200" and "1200.50" pass; "-5", ".5" and "1,200" do not.
        if (!decimal.match(stringOf(body, "budget_amount")).hasMatch()) {
            return refusal(QStringLiteral("The budget must be a decimal amount."), "budget_amount");
        }
        // Compares with every stored project, including those the user cannot see, and ignores
        // case, so "prj-0007" clashes with "PRJ-0007".
        for (const Project &project : store->projects()) {
            if (project.code.compare(code, Qt::CaseInsensitive) == 0) {
                return refusal(QStringLiteral("A project with the code %1 already exists.").arg(code), "code");
            }
        }
        Project project;
        project.id = store->nextProjectId();
        project.code = code;
        project.name = name;
        project.status = stringOf(body, "status").isEmpty() ? QStringLiteral("active") : stringOf(body, "status");
        // Reading the value as JSON first allows its type to be checked before it is converted;
        // anything but an integer falls back to the creator.
        project.managerId = body.is_object() && body.value("manager_id", Json()).is_number_integer() ? body["manager_id"].get<int64_t>() : user;
        project.isPublic = body.is_object() && body.value("is_public", false) == true;
        project.members = {user};
        // Adds the manager only when it is someone else, so the creator is not listed twice.
        if (project.managerId != user) project.members.push_back(project.managerId);
        // Stores a copy at the end of the list, which puts the project first in the directory.
        // This may move the other projects, so pointers taken earlier are no longer valid.
        store->projects().push_back(project);
        const Json reply = {{"project", {{"id", project.id}, {"name", name.toStdString()}, {"code", code.toStdString()}}}};
        // Must stay ahead of the simulated time-out below, because the retry can learn the outcome
        // only from a reply that was already remembered.
        if (!key.isEmpty()) store->remember(key, reply);
        // The stored project whose first answer is a gateway's time-out: the client learns of it by
        // retrying under the same key.
        if (name.contains(QLatin1String("[timeout]")) && !key.isEmpty() && !store->timedOut(key)) {
            store->markTimedOut(key);
            return FakeReply::json({{"code", "gateway_timeout"}, {"message", "The workspace took too long to answer."}}, 504);
        }
        return FakeReply::json(reply, 201);
    });

    // After the project routes: the reports' paths lie under "/api/v1/projects/".
    installPortfolio(server, workspace, store);
}

} // namespace projects_routes
