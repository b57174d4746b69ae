#pragma once
// One project's Gantt chart as the workspace's "Gantt" view and the task screen's second view show
// it: it loads the project's "gantt" tab with the filters it is given and shows the reply in a
// ProjectGantt titled "Project schedule". A change of project or filters loads again; a change of
// the focus task alone only refocuses. A task opened from the chart reloads the chart once it has
// been closed, unless the timeline is gone or the account signed out meanwhile. A failed load shows
// its error with "Retry" over the chart of the last reply.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ProjectGantt;
class ProjectLoadState;
class ProjectsController;
class QStackedWidget;
class Session;

struct ProjectTimelineFilters {
    QString search;
    QString priority;
    std::optional<int64_t> assignee;
    bool operator==(const ProjectTimelineFilters &) const = default;
};

class ProjectTimeline : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<QCoro::Task<>(int64_t taskId)>;

    ProjectTimeline(Session &session, int64_t projectId, Open open, ProjectTimelineFilters filters = {},
                    std::optional<int64_t> focusTaskId = std::nullopt, QWidget *parent = nullptr);
    ~ProjectTimeline() override;

    // Loads again when the project or a filter differs.
    void setProject(int64_t projectId, ProjectTimelineFilters filters);
    void setFocusTask(std::optional<int64_t> taskId);
    QCoro::Task<> load();

    ProjectsController &controller() const { return *_state; }
    ProjectLoadState *loadState() const { return _loadState; }
    // The chart, made with the first reply (null before).
    ProjectGantt *gantt() const { return _gantt; }

private:
    void redraw();
    QCoro::Task<> openThenReload(int64_t taskId);

    Session &_session;
    int64_t _projectId;
    Open _open;
    ProjectTimelineFilters _filters;
    std::optional<int64_t> _focus;
    ProjectsController *_state;
    QStackedWidget *_stack;
    QWidget *_filler;
    ProjectGantt *_gantt = nullptr;
    ProjectLoadState *_loadState;
    uint64_t _appliedGeneration = 0;
};
