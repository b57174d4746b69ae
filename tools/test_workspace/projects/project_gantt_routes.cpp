// GET /api/v1/projects/<id>/gantt: the project's Gantt layout (project_gantt_routes.h).

#include "project_gantt_routes.h"

#include "test_workspace.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

namespace projects_routes {

namespace {

// Builds the Gantt chart of one project as ready-made pixel geometry and serves it as JSON. The
// route checks the user and the project, turns the query into filters and hands both to ganttOf,
// which sorts the matching tasks into dated and undated, fixes the period from the dated ones,
// then lays out day cells, month headers, rows and connectors. The steps depend on each other:
// bars need the period's first day, and connectors need the row and bar recorded for each drawn
// task. A generator can also add a large project to the store, with tasks in the same form.
constexpr int64_t kGanttDemo = 1;

struct DatedTask {
    const Task *task = nullptr;
    QDate start;
    QDate end;
};

bool ganttMatches(const Task &task, const GanttFilters &filters) {
    // The filters combine, so a task must pass each one that is set; an empty text or an unset
    // assignee lets everything through. The priority must match exactly, while the title search
    // ignores case.
    if (!filters.search.isEmpty() && !task.title.contains(filters.search, Qt::CaseInsensitive)) return false;
    if (!filters.priority.isEmpty() && task.priority != filters.priority) return false;
    if (filters.assignee && std::find(task.assignees.begin(), task.assignees.end(), *filters.assignee) == task.assignees.end()) return false;
    return true;
}

std::string ganttDateText(const QDate &date) { return date.toString(Qt::ISODate).toStdString(); }

} // namespace

Json ganttOf(const Project &project, const QDate &today, const GanttFilters &filters) {
    std::vector<DatedTask> dated;
    Json undated = Json::array();
    for (const Task &task : project.tasks) {
        // Filtering comes before the split, so a task filtered out is missing from the undated
        // list too and cannot stretch the period.
        if (!ganttMatches(task, filters)) continue;
        const QDate start = QDate::fromString(task.startDate, Qt::ISODate);
        const QDate due = QDate::fromString(task.dueDate, Qt::ISODate);
        if (!start.isValid() && !due.isValid()) {
            undated.push_back({{"id", task.id}, {"title", task.title.toStdString()}});
            continue;
        }
        // A task with a single date gets a one-day bar on that date. Dates in reverse order are
        // swapped: start 10 March and due 5 March give a bar from the 5th to the 10th.
        const QDate first = start.isValid() ? start : due;
        const QDate last = due.isValid() ? due : start;
        dated.push_back({&task, std::min(first, last), std::max(first, last)});
    }

    // Starting from today keeps today inside the chart even when all tasks lie in the past or
    // future. With no dated task the period runs from 3 days before today to 7 after: 11 days, 330
    // px wide.
    QDate begin = today;
    QDate end = today;
    for (const DatedTask &entry : dated) {
        begin = std::min(begin, entry.start);
        end = std::max(end, entry.end);
    }
    begin = begin.addDays(-3);
    end = end.addDays(7);
    const qint64 dayCount = begin.daysTo(end) + 1;

    Json days = Json::array();
    Json months = Json::array();
    for (QDate day = begin; day <= end; day = day.addDays(1)) {
        days.push_back({{"date", ganttDateText(day)},
                        {"dom", QString::number(day.day()).toStdString()},
                        {"weekend", day.dayOfWeek() >= 6},
                        {"today", day == today}});
        // The first day opens a header even in mid-month, and the last header is cut at the
        // period's end, so the spans add up to the number of days. From 29 January to 8 February
        // they are 3 and 8.
        if (day == begin || day.day() == 1) {
            const QDate monthEnd = std::min(end, QDate(day.year(), day.month(), day.daysInMonth()));
            // The C locale keeps month names in English whatever the machine's language is.
            const QString label = QLocale::c().monthName(day.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(day.year());
            months.push_back({{"label", label.toStdString()}, {"span", day.daysTo(monthEnd) + 1}});
        }
    }

    // Rows: each board column's dated tasks under its name, in board order.
    Json rows = Json::array();
    QHash<int64_t, int> rowOf;
    QHash<int64_t, std::pair<double, double>> barOf; // left, width
    // Kept as text because the overdue test compares it with the task's own due date text; ISO
    // dates sort as text in date order. A task due today is not yet overdue.
    const QString now = today.toString(Qt::ISODate);
    for (const Column &column : project.columns) {
        std::vector<const DatedTask *> inColumn;
        for (const DatedTask &entry : dated) {
            if (entry.task->column == column.name) inColumn.push_back(&entry);
        }
        if (inColumn.empty()) continue;
        // The pointers lead into "dated", which must not grow from here on. The stable sort leaves
        // tasks with the same start in project order.
        std::stable_sort(inColumn.begin(), inColumn.end(), [](const DatedTask *a, const DatedTask *b) { return a->start < b->start; });
        rows.push_back({{"type", "group"}, {"name", column.name.toStdString()}, {"count", inColumn.size()}});
        for (const DatedTask *entry : inColumn) {
            const Task &task = *entry->task;
            const double left = double(begin.daysTo(entry->start)) * kGanttDayWidth;
            // Both end days count, hence the 1. With a period from 1 March, a task from the 3rd to
            // the 5th gets left 60 and width 90.
            const double width = double(entry->start.daysTo(entry->end) + 1) * kGanttDayWidth;
            // Taken before the row is added, so the size is the index the task is about to get.
            // Group rows count as well: the first task under the first group is row 1.
            rowOf.insert(task.id, int(rows.size()));
            barOf.insert(task.id, {left, width});
            rows.push_back({{"type", "task"},
                            {"id", task.id},
                            {"title", task.title.toStdString()},
                            {"leftPx", left},
                            {"widthPx", width},
                            {"startDate", ganttDateText(entry->start)},
                            {"dueDate", ganttDateText(entry->end)},
                            {"done", task.done},
                            {"overdue", !task.done && !task.dueDate.isEmpty() && task.dueDate < now}});
        }
    }

    // A connector from the end of the blocking task's bar to the start of the blocked one's.
    Json edges = Json::array();
    for (const DatedTask &entry : dated) {
        for (const Relation &relation : entry.task->relations) {
            if (relation.bucket != QLatin1String("blocks")) continue;
            // Both ends need a drawn bar. A task that is filtered out, undated or in a column the
            // project does not list has no row, and its connectors are left out.
            if (!rowOf.contains(entry.task->id) || !rowOf.contains(relation.otherTaskId)) continue;
            const auto [fromLeft, fromWidth] = barOf.value(entry.task->id);
            const double half = kGanttRowHeight / 2.0;
            // The line runs from the right edge of one bar to the left edge of the other, at
            // mid-row height: row 1 gives 1 * 38 + 19 = 57.
            edges.push_back({{"from", entry.task->id},
                             {"to", relation.otherTaskId},
                             {"x1", fromLeft + fromWidth},
                             {"y1", rowOf.value(entry.task->id) * kGanttRowHeight + half},
                             {"x2", barOf.value(relation.otherTaskId).first},
                             {"y2", rowOf.value(relation.otherTaskId) * kGanttRowHeight + half}});
        }
    }

    return {{"dayWidth", kGanttDayWidth},
            {"rowHeight", kGanttRowHeight},
            {"totalWidthPx", dayCount * kGanttDayWidth},
            {"start", ganttDateText(begin)},
            {"end", ganttDateText(end)},
            {"empty", dated.empty()},
            {"days", days},
            {"months", months},
            {"rows", rows},
            {"undated", undated},
            {"edges", edges}};
}

void addLargeSchedule(ProjectStore &store) {
    const QDate today = QDate::currentDate();
    Project project;
    project.id = store.nextProjectId();
    project.name = QStringLiteral("Release train schedule");
    project.code = QStringLiteral("SCH-5000");
    project.status = QStringLiteral("active");
    project.managerId = kGanttDemo;
    project.members = {kGanttDemo};
    project.roles.insert(kGanttDemo, QStringLiteral("manager"));
    const QStringList columns{QStringLiteral("To do"), QStringLiteral("In progress"), QStringLiteral("Done")};
    for (int c = 0; c < columns.size(); ++c) {
        project.columns.push_back({.id = project.id * 10 + c + 1, .name = columns[c], .done = c == 2});
    }
    std::vector<int64_t> ids;
    for (int i = 0; i < 5000; ++i) {
        Task task;
        task.id = store.nextId();
        task.title = QStringLiteral("Train step %1").arg(i + 1);
        // The remainder that picks the third column also sets "done", so each task's flag agrees
        // with its column.
        task.column = columns[i % 3];
        task.done = i % 3 == 2;
        task.priority = QStringLiteral("medium");
        // Starts run from 60 days before today to 119 after, and each task is due 1 to 9 days
        // later. Step i = 200 starts 40 days ago and is due 3 days after that.
        const QDate start = today.addDays(i % 180 - 60);
        task.startDate = start.toString(Qt::ISODate);
        task.dueDate = start.addDays(1 + i % 9).toString(Qt::ISODate);
        project.tasks.push_back(std::move(task));
        ids.push_back(project.tasks.back().id);
    }
    // Two of every five steps block the next one: about 2,000 connectors.
    for (size_t i = 0; i + 1 < project.tasks.size(); ++i) {
        if (i % 5 < 2) project.tasks[i].relations.push_back({store.nextId(), QStringLiteral("blocks"), ids[i + 1]});
    }
    store.projects().push_back(std::move(project));
}

void installGantt(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    // Only the variable's presence counts, so even an empty value adds the project.
    if (qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE")) addLargeSchedule(*store);
    // The route keeps this plain pointer, so the workspace must outlive the route; the store is
    // kept alive by the shared pointer.
    TestWorkspace *owner = &workspace;
    server.route("GET", QStringLiteral("/api/v1/projects/*/gantt"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QStringList parts = request.path.split(QLatin1Char('/'));
        Project *project = parts.size() > 4 ? store->findProject(parts[4].toLongLong()) : nullptr;
        if (!project) return notFound();
        // A private project answers a stranger just as a missing one does, so its existence is not
        // revealed.
        if (store->roleOf(*project, user).isEmpty() && !project->isPublic) return notFound();
        GanttFilters filters{.search = request.queryItem(QStringLiteral("q")), .priority = request.queryItem(QStringLiteral("priority")), .assignee = std::nullopt};
        bool ok = false;
        const int64_t assignee = request.queryItem(QStringLiteral("assignee_id")).toLongLong(&ok);
        // A missing, non-numeric, zero or negative assignee means no filter, not an error.
        if (ok && assignee > 0) filters.assignee = assignee;
        return FakeReply::json({{"gantt", ganttOf(*project, QDate::currentDate(), filters)}});
    });
}

} // namespace projects_routes
