#pragma once
// The Gantt layout of one project: its "gantt" tab with the search, priority and assignee filters
// (each left out when empty), answered as {"gantt": the layout map}, an empty map when the reply
// has none.

#include "core/base/json.h"
#include "core/projects/projects_api.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace project_gantt {

inline constexpr auto kGanttTab = "gantt";

struct GanttQuery {
    QString search;
    QString priority;
    std::optional<int64_t> assignee;
};

QCoro::Task<Json> fetchGantt(ProjectsApi api, int64_t projectId, GanttQuery query);
// The same through the account's session, for screens, which hold no client.
QCoro::Task<Json> fetchGantt(Session &session, int64_t projectId, GanttQuery query);

} // namespace project_gantt
