#pragma once
// The Gantt layout the test workspace computes for a project, as the real server lays it out: a
// 30 px day, a 38 px row, the period from a few days before the first date (or today) to a week
// after the last, the tasks grouped by board column, the undated ones apart, and a connector for
// every "blocks" relation between two dated tasks. Offsets count calendar days (QDate::daysTo), so
// a period across a daylight-saving change or a month end never shifts a bar.

#include "projects_routes.h"

#include <QDate>
#include <QString>
#include <optional>

namespace projects_routes {

struct GanttFilters {
    QString search;   // "q": part of the title, any case
    QString priority; // "" for all
    std::optional<int64_t> assignee;
};

inline constexpr int kGanttDayWidth = 30;
inline constexpr int kGanttRowHeight = 38;

// The reply's "gantt" map for the project as of `today`.
Json ganttOf(const Project &project, const QDate &today, const GanttFilters &filters = {});

// A project of 5,000 dated tasks, about 2,000 of them blocking the next, managed by demo.
void addLargeSchedule(ProjectStore &store);

} // namespace projects_routes
