/*
 * Shows one initiative's tasks on three interchangeable pages and keeps them in step with a single
 * loader. A choice in the bar, a finished move or a closed dialog leads to reload(), which hands
 * the present filters to the loader; the loader's change signal runs loaderChanged() and then
 * redraw(), which passes the data and the blocked state on to the page in view. _dataVersion ties
 * this together: a page compares it with the version it last took and refills only when they
 * differ. Coroutines that wait for a move or a dialog check that the view still exists before
 * using it again.
 */
#include "features/projects/project_initiative_tasks.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/initiative_tasks.h"
#include "core/projects/initiative_task_moves.h"
#include "core/projects/projects.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_initiative_boards.h"
#include "features/projects/project_task.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kInitiativeSearchPause = 300ms;

// A filter value of a select: the whole number, none for 0 (or anything that is not one).
std::optional<int64_t> initiativeIdChoice(const QVariant &value) {
    // toLongLong() gives 0 for a value it cannot convert, so such a choice counts as no filter,
    // just like the 0 that initiativeIdItems() puts in the first entry.
    const qint64 id = value.toLongLong();
    return id == 0 ? std::nullopt : std::optional<int64_t>(id);
}

// The entries of a project or assignee select: the first, then one per map of the list (value its
// "id" as a whole number, 0 when it is not one; text its "name").
QList<SelectItem> initiativeIdItems(const QString &first, const Json &list) {
    QList<SelectItem> items{{.value = qint64(0), .text = first}};
    for (const Json &entry : api::rows(list)) {
        const JsonValues values(entry);
        items.append({.value = qint64(api::tryParseInteger(json::textForm(values.value("id"))).value_or(0)), .text = values.text("name")});
    }
    return items;
}

} // namespace

// These names serve as button text, as part of the buttons' object names and as the value of
// _view. reload() and redraw() compare _view with "Gantt" and "List" literally, and redraw() takes
// anything else for the boards, so a renamed or added view needs those branches changed too.
const QStringList &ProjectInitiativeTasks::views() {
    static const QStringList all{QStringLiteral("Board"), QStringLiteral("List"), QStringLiteral("Gantt")};
    return all;
}

// The loader is connected and the first load started only after the bar and the pages are built:
// reload() reads the search field, and redraw() writes to the view buttons, the load state and the
// pages, so all of them must exist before either can run.
ProjectInitiativeTasks::ProjectInitiativeTasks(Session &session, int64_t initiativeId, QWidget *parent)
    : QWidget(parent), _session(session), _initiativeId(initiativeId), _moves(std::make_unique<InitiativeTaskMoves>(session)) {
    setObjectName(QStringLiteral("initiativeTasks"));
    _loader = new ProjectsController(this);
    _debounce = new async::Debouncer(kInitiativeSearchPause, [this] { async::spawn(reload()); }, this, session.clock());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBar());

    _moveProgress = new QProgressBar(this);
    _moveProgress->setObjectName(QStringLiteral("initiativeMoveProgress"));
    _moveProgress->setAccessibleName(QStringLiteral("Moving task"));
    _moveProgress->setRange(0, 0);
    _moveProgress->setTextVisible(false);
    _moveProgress->setFixedHeight(2);
    _moveProgress->hide();
    column->addWidget(_moveProgress);

    // The handlers below hold this guarded pointer, which turns null with the view, so a call that
    // arrives late does nothing instead of starting a coroutine on a destroyed object.
    QPointer<ProjectInitiativeTasks> self(this);
    _boards = new ProjectInitiativeBoards({.open = [self](int64_t taskId) {
                                               if (self) async::spawn(self->open(taskId));
                                           },
                                           .add = [self](Json board, int64_t columnId) {
                                               if (self) async::spawn(self->create(std::move(board), columnId));
                                           },
                                           .move = [self](Json task, Json board, Json target) {
                                               if (self) async::spawn(self->move(std::move(task), std::move(board), std::move(target)));
                                           }});
    _noMatches = new EmptyState(QStringLiteral("No matching tasks"), QStringLiteral("Try another search or adjust the filters."), icons::kSearch,
                                true);
    _boardPage = new QStackedWidget;
    _boardPage->addWidget(_boards);
    _boardPage->addWidget(_noMatches);
    _list = new ProjectTaskList([self](int64_t taskId) {
        if (self) async::spawn(self->open(taskId));
    });
    _ganttHolder = new QWidget;
    new QVBoxLayout(_ganttHolder);
    _ganttHolder->layout()->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget;
    _pages->addWidget(_boardPage);
    _pages->addWidget(_list);
    _pages->addWidget(_ganttHolder);
    _loadState = new ProjectLoadState(_pages, [self] {
        if (self) async::spawn(self->reload());
    });
    column->addWidget(_loadState, 1);

    connect(_loader, &Notifier::changed, this, &ProjectInitiativeTasks::loaderChanged);
    async::spawn(reload());
    redraw();
}

// Cancelling the pause keeps a pending search from starting reload() on a view being torn down,
// and disposing the loader drops a reply still on its way. Both happen here, while the members are
// alive, because child objects are deleted later, in the QWidget destructor.
ProjectInitiativeTasks::~ProjectInitiativeTasks() {
    _debounce->cancel();
    _loader->dispose();
}

// The project, status and assignee selects start with just their no-filter entry and get the rest
// from each new reply in fillSelects(). The priorities are a fixed list, filled here once and not
// touched by replies.
QWidget *ProjectInitiativeTasks::buildBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("initiativeTasksBar"));
    auto *row = new FlowLayout(bar, {.gap = 8, .lineGap = 8});
    row->setContentsMargins(12, 10, 12, 10);
    for (const QString &view : views()) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, view, bar);
        button->setObjectName(QStringLiteral("view:") + view);
        connect(button, &QAbstractButton::clicked, this, [this, view] { setView(view); });
        _viewButtons << button;
        row->addWidget(button);
    }
    _search = new OrvelInput({.label = QStringLiteral("Search initiative tasks"),
                              .hint = QStringLiteral("Search initiative tasks"),
                              .autofocus = true,
                              .showLabel = false,
                              .showCounter = false,
                              .prefixIcon = icons::kSearch},
                             bar);
    connect(_search, &OrvelInput::textChanged, this, [this] { _debounce->trigger(); });
    fitSearch();
    row->addWidget(_search);

    _project = new OrvelSelect({.value = qint64(0),
                                .items = {{.value = qint64(0), .text = QStringLiteral("All projects")}},
                                .onChanged = [this](const QVariant &value) { setProjectFilter(initiativeIdChoice(value)); },
                                .label = QStringLiteral("Project")},
                               bar);
    _project->setFixedWidth(185);
    row->addWidget(_project);
    _status = new OrvelSelect({.value = QString(),
                               .items = {{.value = QString(), .text = QStringLiteral("Any status")}},
                               .onChanged = [this](const QVariant &value) { setStatusFilter(value.toString()); },
                               .label = QStringLiteral("Status")},
                              bar);
    _status->setFixedWidth(150);
    row->addWidget(_status);
    QList<SelectItem> priorities{{.value = QString(), .text = QStringLiteral("Any priority")}};
    for (const QString &priority : projects::taskPriorities()) priorities.append({.value = priority, .text = projects::projectLabel(priority)});
    _priority = new OrvelSelect({.value = QString(),
                                 .items = priorities,
                                 .onChanged = [this](const QVariant &value) { setPriorityFilter(value.toString()); },
                                 .label = QStringLiteral("Priority")},
                                bar);
    _priority->setFixedWidth(135);
    row->addWidget(_priority);
    _assignee = new OrvelSelect({.value = qint64(0),
                                 .items = {{.value = qint64(0), .text = QStringLiteral("Any assignee")}},
                                 .onChanged = [this](const QVariant &value) { setAssigneeFilter(initiativeIdChoice(value)); },
                                 .label = QStringLiteral("Assignee")},
                                bar);
    _assignee->setFixedWidth(175);
    row->addWidget(_assignee);

    _counts = new QLabel(bar);
    _counts->setObjectName(QStringLiteral("initiativeTaskCounts"));
    theme::styleLabel(_counts, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.muted()); });
    row->addWidget(_counts);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh initiative tasks"), bar);
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(reload()); });
    row->addWidget(_refresh);
    return bar;
}

// Outside the desktop layout the field follows the view's width less 48 but never goes under 160:
// a view 400 wide gives 352, one 200 wide gives 160.
void ProjectInitiativeTasks::fitSearch() { _search->setFixedWidth(theme::desktopLayout(this) ? 180 : std::max(160, width() - 48)); }

void ProjectInitiativeTasks::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitSearch();
}

OrvelButton *ProjectInitiativeTasks::viewButton(const QString &view) const {
    for (OrvelButton *button : _viewButtons) {
        if (button->text() == view) return button;
    }
    return nullptr;
}

bool ProjectInitiativeTasks::busy() const { return _loader->loading() || _loader->error(); }

// An unknown name is ignored. The page changes at once with the data at hand; the reload must come
// after _view is set, because reload() decides from it whether to ask for the schedule, which a
// reply fetched for another view was not asked to bring.
void ProjectInitiativeTasks::setView(const QString &view) {
    if (!views().contains(view)) return;
    _view = view;
    redraw();
    async::spawn(reload());
}

// Each select shows the choice at once; its entries follow the reply.
void ProjectInitiativeTasks::setStatusFilter(const QString &status) {
    _statusFilter = status;
    _status->setValue(status);
    async::spawn(reload());
}

void ProjectInitiativeTasks::setPriorityFilter(const QString &priority) {
    _priorityFilter = priority;
    _priority->setValue(priority);
    async::spawn(reload());
}

void ProjectInitiativeTasks::setProjectFilter(std::optional<int64_t> projectId) {
    _projectFilter = projectId;
    _project->setValue(qint64(projectId.value_or(0)));
    async::spawn(reload());
}

void ProjectInitiativeTasks::setAssigneeFilter(std::optional<int64_t> assigneeId) {
    _assigneeFilter = assigneeId;
    _assignee->setValue(qint64(assigneeId.value_or(0)));
    async::spawn(reload());
}

QCoro::Task<> ProjectInitiativeTasks::reload() {
    // This load already takes the present search text, so a pause still running would only load
    // the same thing a second time.
    _debounce->cancel();
    const initiative_tasks::Filters filters{.search = _search->text(),
                                            .status = _statusFilter,
                                            .priority = _priorityFilter,
                                            .projectId = _projectFilter,
                                            .assigneeId = _assigneeFilter};
    const QPointer<Session> session(&_session);
    const initiative_tasks::FetchOptions options{.gantt = _view == QLatin1String("Gantt"),
                                                 .isClosed = [session] { return !session || session->isClosed(); }};
    Session *account = &_session;
    const int64_t id = _initiativeId;
    // The fetch captures the account, the id and copies of the filters and options rather than the
    // view, so a filter changed during the load does not alter this request but starts another
    // one.
    ProjectsController::Fetch fetch = [account, id, filters, options] {
        return initiative_tasks::fetch(*account, id, filters, options);
    };
    // The loader outlives nothing it is given: it is disposed with this view, and drops late replies.
    QCoro::Task<> loading = _loader->load(std::move(fetch));
    // Nothing of the view is used after this wait, so no check that it still exists is needed
    // here.
    co_await std::move(loading);
}

std::optional<project_board::HeldMove> ProjectInitiativeTasks::heldMove() const { return _moves->held(); }

// Returns without a message when another move runs, the data is loading or failed, or the board's
// "can_move" flag is off. Otherwise _moving stays set through the reload that follows a success,
// so the boards remain blocked until that reload is over and no second move starts from the old
// order.
QCoro::Task<> ProjectInitiativeTasks::move(Json task, Json board, Json column) {
    const JsonValues boardValues(board);
    if (_moving || busy() || !boardValues.flag("can_move")) co_return;
    QPointer self(this);
    const QPointer<Session> session(&_session);
    _moving = true;
    redraw();
    const int64_t columnId = JsonValues(column).number("id");
    const int64_t projectId = initiative_tasks::boardProjectId(board);
    std::function<bool()> isClosed = [self, session] { return !self || !session || session->isClosed(); };
    bool moved = false;
    try {
        co_await _moves->move(std::move(task), projectId, columnId, std::move(isClosed));
        moved = true;
    } catch (...) {
        // A failed move leaves moved false: the error is shown, no reload follows, and the code
        // below only lifts the block.
        if (self) theme::showError(self, std::current_exception());
    }
    // The view may have been destroyed during the wait, so this check comes before the next use of
    // a member.
    if (!self) co_return;
    if (moved) {
        if (session && !session->isClosed()) {
            co_await reload();
            if (!self) co_return;
        }
    }
    _moving = false;
    redraw();
}

// Works during a load or a move too, since it does not ask busy(). The reload follows whether or
// not the task was changed on its screen.
QCoro::Task<> ProjectInitiativeTasks::open(int64_t taskId) {
    QPointer self(this);
    const QPointer<Session> session(&_session);
    co_await project_task::openProjectTask(this, _session, taskId);
    if (self && session && !session->isClosed()) co_await reload();
}

QCoro::Task<> ProjectInitiativeTasks::create(Json board, int64_t columnId) {
    const JsonValues values(board);
    // Refused when the board's "can_edit_tasks" flag is off, and while the data is loading or
    // failed, as the form's columns come from that data.
    if (!values.flag("can_edit_tasks") || busy()) co_return;
    QPointer self(this);
    const QPointer<Session> session(&_session);
    project_task::NewTaskOptions options{.column = columnId};
    co_await project_task::createProjectTask(this, _session, initiative_tasks::boardProjectId(board), values.list("columns"), std::move(options));
    if (self && session && !session->isClosed()) co_await reload();
}

void ProjectInitiativeTasks::loaderChanged() {
    // Only a settled load without an error raises the version. A load that starts or fails still
    // redraws the state, but the pages keep the last good reply. The first reply makes it 1, which
    // differs from the 0 each page starts with, so the page in view is filled then.
    if (!_loader->loading() && !_loader->error()) ++_dataVersion;
    redraw();
}

void ProjectInitiativeTasks::fillSelects() {
    if (_selectsAt == _dataVersion) return;
    _selectsAt = _dataVersion;
    const JsonValues data(_loader->data());
    const Json filters = data.obj("filters");
    const JsonValues options(filters);
    _project->setItems(initiativeIdItems(QStringLiteral("All projects"), options.value("projects")));
    // The choice is set again after its entries were replaced, and from the member rather than the
    // reply: the user may have picked another project while this reply was on its way.
    _project->setValue(qint64(_projectFilter.value_or(0)));
    QList<SelectItem> statuses{{.value = QString(), .text = QStringLiteral("Any status")}};
    for (const Json &status : options.value("statuses").is_array() ? options.value("statuses") : Json::array()) {
        const QString text = json::toQString(json::textForm(status));
        statuses.append({.value = text, .text = text});
    }
    _status->setItems(statuses);
    _status->setValue(_statusFilter);
    _assignee->setItems(initiativeIdItems(QStringLiteral("Any assignee"), options.value("assignees")));
    _assignee->setValue(qint64(_assigneeFilter.value_or(0)));
    _counts->setText(QString::number(data.number("total")) + QStringLiteral(" tasks · ") + QString::number(data.number("open")) +
                     QStringLiteral(" open"));
    _counts->setAccessibleName(_counts->text());
}

// Brings the widgets in line with the view, the load state and the data. Only the page in view is
// refilled; a hidden one keeps its old version number and catches up when it is chosen. A list
// last filled at version 3 while the data is at 5 is filled once, straight from 5.
void ProjectInitiativeTasks::redraw() {
    project_widgets::markCurrent(_viewButtons, _view);
    fillSelects();
    _moveProgress->setVisible(_moving);
    _loadState->setState(_loader->loading(), _loader->error());
    const bool blocked = busy() || _moving;
    const JsonValues data(_loader->data());
    if (_view == QLatin1String("List")) {
        if (_listAt != _dataVersion) {
            _listAt = _dataVersion;
            _list->setTasks(data.list("tasks"));
        }
        _pages->setCurrentWidget(_list);
    } else if (_view == QLatin1String("Gantt")) {
        // The chart is made on first use and then kept. Just after a switch of view the reply at
        // hand may have been fetched without the schedule; the reload that setView() starts raises
        // the version, and the branch below then gives the chart the new data.
        if (!_gantt) {
            QPointer self(this);
            // No refresh of its own and no task to focus: the bar reloads.
            ProjectGantt::Options options{.title = QStringLiteral("Task schedule"),
                                          .open = [self](int64_t taskId) { return self ? self->open(taskId) : async::done(); },
                                          .refresh = {},
                                          .focusTaskId = std::nullopt};
            _gantt = new ProjectGantt(data.obj("gantt"), std::move(options));
            _ganttHolder->layout()->addWidget(_gantt);
            _ganttAt = _dataVersion;
        } else if (_ganttAt != _dataVersion) {
            _ganttAt = _dataVersion;
            _gantt->setGantt(data.obj("gantt"));
        }
        _pages->setCurrentWidget(_ganttHolder);
    } else {
        if (_boardsAt != _dataVersion) {
            _boardsAt = _dataVersion;
            _boards->setBoards(data.value("boards"), blocked);
        } else {
            _boards->setBlocked(blocked);
        }
        // Empty boards mean "no matches" only once a load has settled without error. Before the
        // first reply there are no boards either, and the message would be wrong then.
        const bool none = api::rows(data.value("boards")).empty() && !busy();
        _boardPage->setCurrentWidget(none ? static_cast<QWidget *>(_noMatches) : _boards);
        _pages->setCurrentWidget(_boardPage);
    }
}
