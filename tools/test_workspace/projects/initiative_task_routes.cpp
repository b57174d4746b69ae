// The tasks of all projects of an initiative that the user may see, filtered together by "q" (part
// of the title, any case), "status" (the board column), "priority", "project_id" and
// "assignee_id":
//  - GET /api/v1/initiatives/<id>/tasks: "filters" (the projects, the columns' names and the
//    assignees to choose from, whatever the filters), "total" and "open" of the matching tasks, the
//    flat "tasks" and one board per project that has a matching task ("can_move" and
//    "can_edit_tasks" for its members but viewers, as its own board gives them);
//  - GET /api/v1/initiatives/<id>/gantt: the schedule of the matching tasks, laid out as a
//    project's (project_gantt_routes.h) with one group per project.
// Moves go through the projects' own route (project_task_routes).

#include "initiative_task_routes.h"

#include "project_gantt_routes.h"
#include "test_workspace.h"

#include <QDate>
#include <QSet>
#include <algorithm>
#include <map>
#include <optional>

namespace projects_routes {

namespace {

struct InitiativeTaskQuery {
    QString search;
    QString status;
    QString priority;
    std::optional<int64_t> projectId;
    std::optional<int64_t> assigneeId;

    bool matches(const Task &task) const {
        if (!search.isEmpty() && !task.title.contains(search, Qt::CaseInsensitive)) return false;
        if (!status.isEmpty() && task.column != status) return false;
        if (!priority.isEmpty() && task.priority != priority) return false;
        if (assigneeId && std::find(task.assignees.begin(), task.assignees.end(), *assigneeId) == task.assignees.end()) return false;
        return true;
    }
};

std::optional<int64_t> positiveQueryId(const FakeRequest &request, const QString &name) {
    bool ok = false;
    const int64_t id = request.queryItem(name).toLongLong(&ok);
    return ok && id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

InitiativeTaskQuery initiativeTaskQuery(const FakeRequest &request) {
    return {.search = request.queryItem(QStringLiteral("q")).trimmed(),
            .status = request.queryItem(QStringLiteral("status")),
            .priority = request.queryItem(QStringLiteral("priority")),
            .projectId = positiveQueryId(request, QStringLiteral("project_id")),
            .assigneeId = positiveQueryId(request, QStringLiteral("assignee_id"))};
}

// A project of the initiative as the user sees it, with their role.
struct SeenProject {
    Project *project = nullptr;
    QString role;
};

std::vector<SeenProject> seenProjects(ProjectStore &store, const Initiative &initiative, int64_t user) {
    std::vector<SeenProject> seen;
    for (const int64_t id : initiative.projectIds) {
        Project *project = store.findProject(id);
        if (!project) continue;
        QString role = store.roleOf(*project, user);
        if (role.isEmpty() && !project->isPublic) continue;
        seen.push_back({project, role.isEmpty() ? QStringLiteral("viewer") : role});
    }
    return seen;
}

Json initiativeTaskCard(const ProjectStore &store, const Project &project, const Task &task) {
    Json card = store.taskRow(project, task);
    Json people = Json::array();
    for (const int64_t id : task.assignees) people.push_back(store.person(id));
    card["assignees"] = std::move(people);
    card["status"] = task.column.toStdString();
    return card;
}

} // namespace

void installInitiativeTasks(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store,
                            std::shared_ptr<std::vector<Initiative>> initiatives) {
    TestWorkspace *owner = &workspace;
    // The initiative of the path the user may see, or null.
    const auto initiativeOf = [owner, initiatives](const FakeRequest &request, int64_t &user) -> const Initiative * {
        user = owner->userIdOf(request);
        const int64_t id = request.path.section(QLatin1Char('/'), 4, 4).toLongLong();
        for (const Initiative &initiative : *initiatives) {
            if (initiative.id == id) return initiativeVisibleTo(initiative, user) ? &initiative : nullptr;
        }
        return nullptr;
    };
    const auto missing = [] { return FakeReply::json({{"code", "not_found"}, {"message", "This initiative is no longer available."}}, 404); };

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/tasks"), [initiativeOf, missing, store](const FakeRequest &request) {
        int64_t user = 0;
        const Initiative *initiative = initiativeOf(request, user);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!initiative) return missing();
        const InitiativeTaskQuery query = initiativeTaskQuery(request);
        Json projects = Json::array();
        Json statuses = Json::array();
        QSet<QString> statusSeen;
        std::map<QString, int64_t> people; // by name, so the list reads in order
        Json tasks = Json::array();
        Json boards = Json::array();
        int total = 0;
        int open = 0;
        for (const SeenProject &seen : seenProjects(*store, *initiative, user)) {
            const Project &project = *seen.project;
            projects.push_back({{"id", project.id}, {"name", project.name.toStdString()}});
            for (const Column &column : project.columns) {
                if (statusSeen.contains(column.name)) continue;
                statusSeen.insert(column.name);
                statuses.push_back(column.name.toStdString());
            }
            for (const Task &task : project.tasks) {
                for (const int64_t id : task.assignees) people.emplace(store->personName(id), id);
            }
            if (query.projectId && *query.projectId != project.id) continue;
            Json columns = Json::array();
            int matching = 0;
            for (const Column &column : project.columns) {
                Json cards = Json::array();
                for (const Task &task : project.tasks) {
                    if (task.column != column.name || !query.matches(task)) continue;
                    cards.push_back(initiativeTaskCard(*store, project, task));
                    tasks.push_back(initiativeTaskCard(*store, project, task));
                    ++matching;
                    if (!task.done) ++open;
                }
                columns.push_back({{"id", column.id}, {"name", column.name.toStdString()}, {"tasks", std::move(cards)}});
            }
            total += matching;
            if (matching == 0) continue;
            const bool canWork = seen.role != QLatin1String("viewer");
            boards.push_back({{"project", {{"id", project.id}, {"name", project.name.toStdString()}}},
                              {"can_move", canWork},
                              {"can_edit_tasks", canWork},
                              {"columns", std::move(columns)}});
        }
        Json assignees = Json::array();
        for (const auto &[name, id] : people) assignees.push_back({{"id", id}, {"name", name.toStdString()}});
        return FakeReply::json({{"filters", {{"projects", projects}, {"statuses", statuses}, {"assignees", assignees}}},
                                {"total", total},
                                {"open", open},
                                {"tasks", tasks},
                                {"boards", boards}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/gantt"), [initiativeOf, missing, store](const FakeRequest &request) {
        int64_t user = 0;
        const Initiative *initiative = initiativeOf(request, user);
        if (user == 0) return TestWorkspace::unauthenticated();
        if (!initiative) return missing();
        const InitiativeTaskQuery query = initiativeTaskQuery(request);
        // One project's layout over the matching tasks, each project standing as a column.
        Project merged;
        for (const SeenProject &seen : seenProjects(*store, *initiative, user)) {
            const Project &project = *seen.project;
            if (query.projectId && *query.projectId != project.id) continue;
            merged.columns.push_back({.id = project.id, .name = project.name});
            for (const Task &task : project.tasks) {
                if (!query.matches(task)) continue;
                Task shown = task;
                shown.column = project.name;
                merged.tasks.push_back(std::move(shown));
            }
        }
        return FakeReply::json({{"gantt", ganttOf(merged, QDate::currentDate())}});
    });
}

} // namespace projects_routes
