/*
 * Keeps one project's schedule chart in step with a load controller. Construction, a change of
 * project or filters, Retry, the chart's refresh and the return from an opened task all end in
 * load(). The controller's change signal then runs redraw(), which shows a blank filler while
 * there is no data, builds the chart from the first reply and hands later replies to that same
 * chart. Callbacks given to child widgets hold a QPointer and check it before use.
 */
#include "features/projects/project_timeline.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/project_gantt_fetch.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_views.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>


ProjectTimeline::ProjectTimeline(Session &session, int64_t projectId, Open open, ProjectTimelineFilters filters,
                                 std::optional<int64_t> focusTaskId, QWidget *parent)
    : QWidget(parent), _session(session), _projectId(projectId), _open(std::move(open)), _filters(std::move(filters)), _focus(focusTaskId) {
    setObjectName(QStringLiteral("projectTimeline"));
    _state = new ProjectsController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget;
    _filler = new QWidget;
    _stack->addWidget(_filler);
    QPointer<ProjectTimeline> self(this);
    _loadState = new ProjectLoadState(_stack, [self] {
        if (self) async::spawn(self->load());
    });
    column->addWidget(_loadState);
    // Connected before the first load is started, so none of its notifications is missed. redraw()
    // needs _loadState and _stack, so both must exist by now.
    connect(_state, &Notifier::changed, this, &ProjectTimeline::redraw);
    async::spawn(load());
    redraw();
}

// Runs while the child widgets still exist; the controller is a child of this widget, and Qt
// deletes it after this body.
ProjectTimeline::~ProjectTimeline() { _state->dispose(); }

QCoro::Task<> ProjectTimeline::load() {
    Session *account = &_session;
    const int64_t project = _projectId;
    const project_gantt::GanttQuery query{.search = _filters.search, .priority = _filters.priority, .assignee = _filters.assignee};
    // The fetch captures copies and the session pointer, not this widget, so a later setProject
    // cannot alter a request already under way.
    ProjectsController::Fetch fetch = [account, project, query] { return project_gantt::fetchGantt(*account, project, query); };
    return _state->load(std::move(fetch));
}

void ProjectTimeline::setProject(int64_t projectId, ProjectTimelineFilters filters) {
    if (projectId == _projectId && filters == _filters) return;
    _projectId = projectId;
    _filters = std::move(filters);
    async::spawn(load());
}

void ProjectTimeline::setFocusTask(std::optional<int64_t> taskId) {
    // Stored even without a chart, because redraw() passes _focus to the chart when it makes it.
    _focus = taskId;
    if (_gantt) _gantt->setFocusTask(taskId);
}

void ProjectTimeline::redraw() {
    _loadState->setState(_state->loading(), _state->error());
    const Json &data = _state->data();
    if (data.empty()) {
        _stack->setCurrentWidget(_filler);
        return;
    }
    const Json gantt = JsonValues(data).obj("gantt");
    if (!_gantt) {
        QPointer<ProjectTimeline> self(this);
        _gantt = new ProjectGantt(gantt, {.title = QStringLiteral("Project schedule"),
                                          .open = [self](int64_t id) { return self ? self->openThenReload(id) : async::done(); },
                                          .refresh = [self] {
                                              if (self) async::spawn(self->load());
                                          },
                                          .focusTaskId = _focus});
        _stack->addWidget(_gantt);
        _appliedGeneration = _state->generation();
    } else if (!_state->loading() && !_state->error() && _appliedGeneration != _state->generation()) {
        // Each finished load is a new layout (and a new focus); a failed one leaves the last chart.
        _gantt->setGantt(gantt);
        _appliedGeneration = _state->generation();
    }
    _stack->setCurrentWidget(_gantt);
}

QCoro::Task<> ProjectTimeline::openThenReload(int64_t taskId) {
    QPointer self(this);
    Session *session = &_session;
    if (_open) co_await _open(taskId);
    // The widget may have been destroyed during the wait, so self is tested before any member is
    // touched; session is a local copy for the same reason.
    if (!self || session->isClosed()) co_return;
    co_await load();
}
