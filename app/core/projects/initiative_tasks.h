#pragma once
// The tasks of every project of one initiative, filtered together: the one request that gives the
// filters, the counts, the flat task list and one board per project, and for the Gantt view a
// second request, over the same query, for the schedule. The paths live here and nowhere else.
//
//     initiative_tasks::Filters filters{.search = QStringLiteral(" web "), .projectId = 3};
//     initiative_tasks::FetchOptions options{.gantt = true};
//     const Json reply = co_await initiative_tasks::fetch(ProjectsApi(session.client()), 5, filters, std::move(options));
//     // "filters", "total", "open", "tasks", "boards", and "gantt" (the second reply's "gantt" map)

#include "core/base/json.h"
#include "core/projects/projects_api.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace initiative_tasks {

// "/api/v1/initiatives/<id>" followed by one of these.
inline constexpr auto kTasksTail = "/tasks";
inline constexpr auto kGanttTail = "/gantt";

QString tasksPath(int64_t initiativeId);
QString ganttPath(int64_t initiativeId);

struct Filters {
    QString search;   // sent trimmed, as "q"
    QString status;   // "" for any
    QString priority; // "" for any
    std::optional<int64_t> projectId = std::nullopt;
    std::optional<int64_t> assigneeId = std::nullopt;
};

// The query both requests carry: "q", "status", "priority", "project_id", "assignee_id" in this
// order, empty ones left out; "" when every filter is empty.
QString query(const Filters &filters);

struct FetchOptions {
    // Ask for the schedule too, after the tasks.
    bool gantt = false;
    // Asked once the tasks have arrived: true stops there (the session has closed).
    std::function<bool()> isClosed = {};
};

// The tasks reply; with the schedule, a copy of it with "gantt" set to the "gantt" map of the
// second reply (an empty map when it has none). The two requests run one after the other; a
// failure of either fails the whole. The account's client must outlive the call.
QCoro::Task<Json> fetch(ProjectsApi api, int64_t initiativeId, Filters filters, FetchOptions options = {});
// The same through the account's session, for screens, which hold no client.
QCoro::Task<Json> fetch(Session &session, int64_t initiativeId, Filters filters, FetchOptions options = {});

// The tasks a board of the reply shows, column by column: copies of its columns' task maps, each
// with "project_id" (the board's project) and "column_id" (the column holding it), both whole
// numbers, 0 when the id is not one. The copies are what a card drags and a move is given.
Json boardTasks(const Json &board);

// The board's project id (0 when it is not a whole number).
int64_t boardProjectId(const Json &board);

} // namespace initiative_tasks
