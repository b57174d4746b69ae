/*
 * Builds the paths and the one filter query for an initiative's tasks and schedule, sends the
 * requests in turn, and flattens a board of the reply into tasks. The query string is computed
 * once and appended to both paths, so the schedule is asked for under the same filters as the
 * tasks. The board readers keep no state and look only at the board they are given.
 */
#include "core/projects/initiative_tasks.h"

#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/projects.h"

namespace initiative_tasks {

QString tasksPath(int64_t initiativeId) { return project_portfolio::initiativePath(initiativeId, QLatin1String(kTasksTail)); }

QString ganttPath(int64_t initiativeId) { return project_portfolio::initiativePath(initiativeId, QLatin1String(kGanttTail)); }

QString query(const Filters &filters) {
    // An unset id becomes JSON null, which projectQuery leaves out like an empty text.
    const auto id = [](const std::optional<int64_t> &value) { return value ? Json(*value) : Json(nullptr); };
    return projects::projectQuery({{QStringLiteral("q"), Json(filters.search.trimmed().toStdString())},
                                   {QStringLiteral("status"), Json(filters.status.toStdString())},
                                   {QStringLiteral("priority"), Json(filters.priority.toStdString())},
                                   {QStringLiteral("project_id"), id(filters.projectId)},
                                   {QStringLiteral("assignee_id"), id(filters.assigneeId)}});
}

QCoro::Task<Json> fetch(Session &session, int64_t initiativeId, Filters filters, FetchOptions options) {
    return fetch(ProjectsApi(session), initiativeId, std::move(filters), std::move(options));
}

// The api is taken by value so that it lives in the coroutine frame across both awaits. The
// session overload passes a temporary, and a reference to it would dangle after the first
// suspension.
QCoro::Task<Json> fetch(ProjectsApi api, int64_t initiativeId, Filters filters, FetchOptions options) {
    const QString asked = query(filters);
    // Named options: see async.h on g++ 12 and temporaries in a co_await.
    RequestOptions tasksRequest;
    Json reply = co_await api.client().request(tasksPath(initiativeId) + asked, std::move(tasksRequest));
    // isClosed may be empty, so it is tested before it is called.
    if (!options.gantt || (options.isClosed && options.isClosed())) co_return reply;
    RequestOptions ganttRequest;
    const Json schedule = co_await api.client().request(ganttPath(initiativeId) + asked, std::move(ganttRequest));
    Json combined = api::object(reply);
    combined["gantt"] = JsonValues(schedule).obj("gantt");
    co_return combined;
}

int64_t boardProjectId(const Json &board) { return JsonValues(JsonValues(board).obj("project")).number("id"); }

Json boardTasks(const Json &board) {
    const int64_t projectId = boardProjectId(board);
    Json tasks = Json::array();
    // Each task is copied once, straight from the reply: a board of hundreds of cards is read on
    // every reply. Columns that are not maps hold nothing; tasks that are not maps are empty ones.
    const Json &columns = JsonValues(board).value("columns");
    if (!columns.is_array()) return tasks;
    for (const Json &column : columns) {
        if (!column.is_object()) continue;
        const JsonValues values(column);
        const int64_t columnId = values.number("id");
        const Json &list = values.value("tasks");
        if (!list.is_array()) continue;
        for (const Json &entry : list) {
            // An entry that is not a map is replaced before the keys are set, so a list entry of 7
            // yields a task holding just the two ids.
            Json task = entry.is_object() ? entry : Json::object();
            task["project_id"] = projectId;
            task["column_id"] = columnId;
            tasks.push_back(std::move(task));
        }
    }
    return tasks;
}

} // namespace initiative_tasks
