// A project's own pages: its board (a column's order kept as the last move sent it), overview,
// members with their roles, and new tasks (tags: project_settings_routes).

#include "projects_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace projects_routes {

namespace {

// Serves a project's board and overview as JSON and changes its members and tasks in the shared
// ProjectStore. Handlers resolve the project with visible, which also reports the user and role,
// and must test the user before the project. Changes then run inside store->once. Columns hold no
// tasks: a task carries its column's name, and its place in the project's single task vector is
// its place on the board. That is why moveTask rebuilds the vector, and why pointers to tasks do
// not survive it.
bool contains(const std::vector<int64_t> &ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

int64_t segment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

// Tells a real number from a word, which segment cannot do because it gives 0 for both. The
// converted number is dropped and the flag is the result; it stays false when the path is too
// short.
bool numericSegment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    bool ok = false;
    if (parts.size() > index) parts[index].toLongLong(&ok);
    return ok;
}

QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// Compares dates as ISO text, which sorts like the calendar. With today at 2024-05-10, a task due
// 2024-05-09 is late and one due 2024-05-10 is not. A finished task or one without a date is not
// late.
bool overdue(const Task &task) { return !task.done && !task.dueDate.isEmpty() && task.dueDate < today(); }

// The short form of a task for the board. Tags keep the task's order, and an id without a matching
// project tag is left out.
Json card(const ProjectStore &store, const Project &project, const Task &task) {
    Json tags = Json::array();
    for (const int64_t id : task.tags) {
        for (const Tag &tag : project.tags) {
            if (tag.id == id) tags.push_back({{"id", tag.id}, {"name", tag.name.toStdString()}});
        }
    }
    Json assignees = Json::array();
    for (const int64_t id : task.assignees) assignees.push_back(store.person(id));
    Json row = {{"id", task.id},
                {"title", task.title.toStdString()},
                {"priority", task.priority.toStdString()},
                {"tags", tags},
                {"is_overdue", overdue(task)},
                {"assignees", assignees},
                {"project_id", project.id},
                {"project_name", project.name.toStdString()}};
    if (!task.dueDate.isEmpty()) row["due_date"] = task.dueDate.toStdString();
    return row;
}

} // namespace

// Moves a task to a column; the column's tasks then stand in the order given (ids the column does
// not hold are skipped, its tasks the order leaves out follow in their old order).
void moveTask(Project &project, Task &moved, const Column &column, const Json &orderedIds) {
    // Set before the split below, so that the moved task is counted among its new column's tasks
    // and the order can place it. The done flag follows the column, so a move is also what
    // finishes or reopens a task.
    moved.column = column.name;
    moved.done = column.done;
    // Without an order the task keeps its place in the vector, and the references into it stay
    // good.
    if (!orderedIds.is_array()) return;
    std::vector<Task> others;
    std::vector<Task> inColumn;
    // Each task is moved out into one of two lists, which leaves emptied objects in project.tasks.
    // From here on the moved reference no longer stands for the task, and callers must not use it
    // afterwards either.
    for (Task &task : project.tasks) (task.column == column.name ? inColumn : others).push_back(std::move(task));
    std::vector<Task> ordered;
    for (const Json &id : orderedIds) {
        if (!id.is_number_integer()) continue;
        // Say tasks 1, 2 and 4 are in the column, 3 is elsewhere, and the order is 4, 1, 99. Then
        // 4 and 1 are taken, 99 is skipped, 2 follows as a leftover, and the vector ends up as 3,
        // 4, 1, 2.
        const auto found = std::find_if(inColumn.begin(), inColumn.end(), [&](const Task &task) { return task.id == id.get<int64_t>(); });
        if (found == inColumn.end()) continue;
        ordered.push_back(std::move(*found));
        // Taking the task out of the list means that an id repeated in the order finds nothing the
        // second time, so no task is doubled.
        inColumn.erase(found);
    }
    for (Task &task : inColumn) ordered.push_back(std::move(task));
    // The column's tasks go behind the others. This does not disturb the other columns, whose
    // tasks keep their order among themselves, and the board filters by column.
    project.tasks = std::move(others);
    for (Task &task : ordered) project.tasks.push_back(std::move(task));
}

void installWorkspace(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    TestWorkspace *owner = &workspace;
    // The project of the path as the user may see it, with the user's role.
    const auto visible = [owner, store](const FakeRequest &request, int64_t &user, QString &role) -> Project * {
        user = owner->userIdOf(request);
        Project *project = store->findProject(segment(request.path, 4));
        if (!project) return nullptr;
        role = store->roleOf(*project, user);
        if (role.isEmpty() && !project->isPublic) return nullptr;
        if (role.isEmpty()) role = QStringLiteral("viewer");
        return project;
    };

    server.route("GET", QStringLiteral("/api/v1/projects/*"), [visible, store](const FakeRequest &request) {
        // The pattern also fits paths with a word in this place. Those are answered with pass,
        // ahead of the login check, instead of being looked up as project 0.
        if (!numericSegment(request.path, 4)) return FakeReply::pass();
        int64_t user = 0;
        QString role;
        if (!request.hasHeader("Authorization")) return TestWorkspace::unauthenticated();
        Project *project = visible(request, user, role);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!project) return notFound();
        Json columns = Json::array();
        // Goes through the columns in project order and picks each one's tasks by name. An empty
        // column is still sent, with an empty list, and a task whose column name matches none of
        // them does not appear.
        for (const Column &column : project->columns) {
            Json tasks = Json::array();
            for (const Task &task : project->tasks) {
                if (task.column == column.name) tasks.push_back(card(*store, *project, task));
            }
            columns.push_back({{"id", column.id}, {"name", column.name.toStdString()}, {"is_done", column.done}, {"tasks", tasks}});
        }
        // Enough to tell workers from readers, because visible has already turned an empty role
        // into viewer.
        const bool canWork = role != QLatin1String("viewer");
        return FakeReply::json({{"project",
                                 {{"id", project->id}, {"name", project->name.toStdString()}, {"code", project->code.toStdString()},
                                  {"status", project->status.toStdString()}}},
                                {"columns", columns},
                                {"can_move", canWork},
                                {"can_edit_tasks", canWork}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/*/overview"), [visible, store](const FakeRequest &request) {
        int64_t user = 0;
        QString role;
        Project *project = visible(request, user, role);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!project) return notFound();
        int done = 0;
        int late = 0;
        int due = 0;
        // The counts overlap: due covers open tasks with a date, and late is the part of those
        // whose date has passed. With one finished task, one late, one due next week and one
        // undated, done is 1, late 1, due 2 and total 4.
        for (const Task &task : project->tasks) {
            if (task.done) ++done;
            if (overdue(task)) ++late;
            if (!task.done && !task.dueDate.isEmpty()) ++due;
        }
        const int total = int(project->tasks.size());
        Json members = Json::array();
        for (const int64_t id : project->members) {
            Json member = store->person(id);
            member["role"] = store->roleOf(*project, id).toStdString();
            members.push_back(member);
        }
        Json units = Json::array();
        for (const QString &unit : project->reportingUnits) units.push_back(unit.toStdString());
        // The percentage is multiplied by 100.0 to avoid whole-number division: 2 of 3 gives 66.67
        // and rounds to 67. An empty project is given 0 directly, since dividing by zero tasks has
        // no usable result to round.
        Json overview = {{"id", project->id},
                         {"name", project->name.toStdString()},
                         {"code", project->code.toStdString()},
                         {"status", project->status.toStdString()},
                         {"is_public", project->isPublic},
                         {"reporting_units", units},
                         {"stats", {{"done", done}, {"total", total}, {"overdue", late}, {"due", due},
                                    {"percent", total == 0 ? 0 : int(std::lround(done * 100.0 / total))}}},
                         {"owner", store->person(project->managerId)},
                         {"members", members},
                         {"can_edit", role == QLatin1String("manager")},
                         {"fields", project->properties}};
        // Leaves the key out when the text is empty, so a reader of the reply must expect these
        // keys to be missing.
        const auto optional = [&overview](const char *key, const QString &value) {
            if (!value.isEmpty()) overview[key] = value.toStdString();
        };
        optional("client_name", project->clientName);
        optional("start_date", project->startDate);
        optional("end_date", project->endDate);
        optional("description", project->description);
        // The currency is sent along with a budget and not by itself.
        if (!project->budget.isEmpty()) {
            overview["budget_amount"] = project->budget.toStdString();
            overview["currency_code"] = project->currency.toStdString();
        }
        return FakeReply::json(overview);
    });

    // Members: managers add people, change roles and remove members.
    const auto memberWrite = [owner, visible, store](const FakeRequest &request, const std::function<FakeReply(Project &)> &change) {
        int64_t user = 0;
        QString role;
        Project *project = visible(request, user, role);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!project) return notFound();
        if (role != QLatin1String("manager")) return forbidden();
        return store->once(request, *owner, [&] { return change(*project); });
    };
    server.route("POST", QStringLiteral("/api/v1/projects/*/members"), [memberWrite, store](const FakeRequest &request) {
        return memberWrite(request, [&](Project &project) {
            const int64_t userId = JsonValues(request.json).number("user_id");
            // An empty name is how the store's answer for an unknown person is recognised.
            if (store->personName(userId).isEmpty()) return refused(QStringLiteral("Choose a person of this workspace."), "user_id");
            // Keeps the list free of duplicates, which the delete route counts on: it erases a
            // single entry.
            if (contains(project.members, userId)) return refused(QStringLiteral("This person is already a member."), "user_id");
            // Membership lives in two places, the ordered list and the roles by user id, so adding
            // and removing must touch both.
            project.members.push_back(userId);
            project.roles.insert(userId, QStringLiteral("member"));
            return FakeReply::json({{"member", store->person(userId)}}, 201);
        });
    });
    server.route("PUT", QStringLiteral("/api/v1/projects/*/members/*"), [memberWrite](const FakeRequest &request) {
        return memberWrite(request, [&](Project &project) {
            const int64_t userId = segment(request.path, 6);
            const QString role = JsonValues(request.json).text("role");
            // Tested before the role, so a person who is not a member gives not found whatever
            // role was sent. It also keeps roles from gaining an entry for someone outside the
            // list.
            if (!contains(project.members, userId)) return notFound();
            if (role != QLatin1String("manager") && role != QLatin1String("member") && role != QLatin1String("viewer")) {
                return refused(QStringLiteral("Choose a project role."), "role");
            }
            project.roles.insert(userId, role);
            // Promoting someone also makes them the owner that the overview shows and the delete
            // route protects. The previous owner's entry in roles is not changed here, but they
            // can now be removed.
            if (role == QLatin1String("manager")) project.managerId = userId;
            return FakeReply::json({{"ok", true}});
        });
    });
    server.route("DELETE", QStringLiteral("/api/v1/projects/*/members/*"), [memberWrite](const FakeRequest &request) {
        return memberWrite(request, [&](Project &project) {
            const int64_t userId = segment(request.path, 6);
            if (!contains(project.members, userId)) return notFound();
            // The owner has to be replaced first, by making another member manager; otherwise
            // managerId would name someone outside the project.
            if (userId == project.managerId) return refused(QStringLiteral("The project owner cannot be removed."), "user_id");
            // The membership test above guarantees that find succeeds; erasing at the end iterator
            // would be undefined.
            project.members.erase(std::find(project.members.begin(), project.members.end(), userId));
            project.roles.remove(userId);
            return FakeReply::json({{"ok", true}});
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/*/tasks"), [owner, visible, store](const FakeRequest &request) {
        int64_t user = 0;
        QString role;
        Project *project = visible(request, user, role);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!project) return notFound();
        if (role == QLatin1String("viewer")) return forbidden();
        return store->once(request, *owner, [&]() -> FakeReply {
            const JsonValues body(request.json);
            const QString title = body.text("title").trimmed();
            if (title.isEmpty()) return refused(QStringLiteral("Enter a task title."), "title");
            // A null column id picks the project's first column, and a project without columns
            // gives no column at all. An id that was sent but does not belong to the project is
            // refused below instead of falling back to the first.
            const Column *column = body.value("column_id").is_null() ? (project->columns.empty() ? nullptr : &project->columns.front())
                                                                     : store->columnWithId(*project, body.number("column_id"));
            if (!column) return refused(QStringLiteral("Choose a status of this project."), "column_id");
            Task task;
            task.id = store->nextId();
            task.title = title;
            task.description = body.text("description");
            task.priority = body.text("priority", QStringLiteral("none"));
            task.dueDate = body.text("due_date");
            // Name and done flag are copied together, as moveTask does, so a task created in a
            // finished column starts out done.
            task.column = column->name;
            task.done = column->done;
            task.parentId = body.number("parent_task_id");
            if (body.flag("assign_me")) task.assignees.push_back(user);
            task.events.push_back({QStringLiteral("Created the task"), user, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            // Stored as a copy at the end of the vector, which puts it last in its column. Growing
            // the vector may relocate the other tasks, so pointers to them taken earlier must not
            // be used after this.
            project->tasks.push_back(task);
            return FakeReply::json({{"task", {{"id", task.id}, {"title", title.toStdString()}}}}, 201);
        });
    });
}

} // namespace projects_routes
