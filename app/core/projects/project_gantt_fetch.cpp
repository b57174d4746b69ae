/*
 * Requests one project's Gantt tab with the query's filters and reduces the reply to its layout
 * map; the session overload only builds a client and forwards.
 */
#include "core/projects/project_gantt_fetch.h"

#include "core/base/api.h"

namespace project_gantt {

QCoro::Task<Json> fetchGantt(Session &session, int64_t projectId, GanttQuery query) {
    return fetchGantt(ProjectsApi(session), projectId, std::move(query));
}

// The client is taken by value, so the coroutine's frame keeps it alive across the await.
QCoro::Task<Json> fetchGantt(ProjectsApi api, int64_t projectId, GanttQuery query) {
    Json values = Json::object();
    values["q"] = json::fromQString(query.search);
    values["priority"] = json::fromQString(query.priority);
    values["assignee_id"] = query.assignee ? Json(*query.assignee) : Json();
    const Json reply = co_await api.tab(projectId, QString::fromLatin1(kGanttTab), std::move(values));
    const Json gantt = JsonValues(reply).obj("gantt");
    Json answer = Json::object();
    // A missing or non-map layout becomes an empty map.
    answer["gantt"] = gantt.is_object() ? gantt : Json::object();
    co_return answer;
}

} // namespace project_gantt
