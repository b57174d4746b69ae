/*
 * Runs one project's screen around two server replies, the board and the overview, which load
 * separately and arrive in either order. User actions start coroutines that write or open
 * something and then reload; redraw() then works out the header, the filtered tasks and the chosen
 * task view from the latest replies and the local filters. A coroutine that touches the screen
 * after a wait first tests a QPointer to it, because the widget can be destroyed while the
 * coroutine is suspended. Moves share _moving, _held and the board's generation, which decide when
 * another move may start and when an unanswered one is settled.
 */
#include "features/projects/project_workspace.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/project_member_writes.h"
#include "core/projects/projects.h"
#include "core/projects/project_workspace_controller.h"
#include "core/projects/projects_controller.h"
#include "features/home/module_placeholder.h"
#include "features/projects/project_board_view.h"
#include "features/projects/project_members_view.h"
#include "features/projects/project_overview_view.h"
#include "ui/remote_picker.h"
#include "features/projects/project_settings_view.h"
#include "features/projects/project_task.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_timeline.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace_tab.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These strings serve as button texts, as object name suffixes and as the values of _taskView.
// redraw() compares "List" and "Gantt" literally and treats everything else as the board, so a
// rename has to be made there too.
const QStringList kViews{QStringLiteral("Board"), QStringLiteral("List"), QStringLiteral("Gantt")};

// A section that comes in a later version: its name and a sentence saying so.
QWidget *notYet(const QString &name) {
    return new EmptyState(name, ModulePlaceholder::message(name), icons::kProjects);
}

// The workspace's Gantt view in its holder, made at the first call; later calls pass the filters on.
void showTimeline(QWidget *holder, Session &session, int64_t projectId, ProjectTimelineFilters filters, ProjectTimeline::Open open) {
    // The chart is found as a child of the holder because adding it to the holder's layout
    // reparents it. From then on only the project and filters are passed; the open callback of a
    // later call is dropped, and the first one stays in use.
    if (auto *shown = holder->findChild<ProjectTimeline *>()) {
        shown->setProject(projectId, std::move(filters));
        return;
    }
    // Needs a holder that already has a layout; buildTasks() gives _gantt one for this purpose.
    holder->layout()->addWidget(new ProjectTimeline(session, projectId, std::move(open), std::move(filters)));
}


} // namespace

// Each name is a button text and a key of _pages, and four of them are lowercased in makeSection()
// to choose the tab's kind. showSection() ignores names outside this list.
const QStringList &ProjectWorkspace::sections() {
    static const QStringList all{QStringLiteral("Tasks"),   QStringLiteral("Overview"), QStringLiteral("Documents"),
                                 QStringLiteral("Files"),   QStringLiteral("Time"),     QStringLiteral("Members"),
                                 QStringLiteral("Activity"), QStringLiteral("Settings")};
    return all;
}

// Everything redraw() touches has to exist before the loads start, so the header, section bar and
// task page are built first, then the change signal is connected, and only then are the two
// requests spawned. The last redraw() shows the loading state without waiting for a reply.
ProjectWorkspace::ProjectWorkspace(Session &session, int64_t projectId, QList<OrvelBreadcrumb> ancestors, std::function<void()> onBack,
                                   QWidget *parent)
    : QWidget(parent), _session(session), _projectId(projectId), _onBack(std::move(onBack)),
      _controller(new ProjectWorkspaceController(session, projectId, this)) {
    setObjectName(QStringLiteral("projectWorkspace"));
    // "Tasks" is built here and not on a first visit, so it counts as visited from the start.
    _visited.insert(QString::fromLatin1(kTasks));
    // The board belongs to the controller; this pointer is only a shortcut to it.
    _board = &_controller->board();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _title = new QLabel(QStringLiteral("Project"));
    _title->setTextFormat(Qt::PlainText);
    auto *refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh project"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { async::spawn(reload()); });
    _newTask = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New task"));
    _newTask->setGlyph(icons::kAdd);
    connect(_newTask, &QAbstractButton::clicked, this, [this] { async::spawn(add()); });
    IconButton *back = nullptr;
    // Tests the member, since the onBack parameter was moved from in the initializer list. On the
    // desktop layout, or without a callback, back stays null and the page bar gets no leading
    // button.
    if (_onBack && !theme::desktopLayout(this)) {
        back = new IconButton(icons::kBack, QStringLiteral("Back to projects"));
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (_onBack) _onBack();
        });
    }
    column->addWidget(navigation::orvelPageBar(this, _title, {.actions = {refresh, _newTask}, .ancestors = std::move(ancestors), .leading = back}));
    column->addWidget(buildHeader());

    // Fills _sectionButtons, which styleButtons() and sectionButton() read later.
    column->addWidget(project_widgets::sectionBar(sections(), [this](const QString &name) { showSection(name); }, _sectionButtons));

    _body = new QStackedWidget(this);
    QWidget *tasks = buildTasks();
    _body->addWidget(tasks);
    // Registering the page under its name keeps showSection("Tasks") from ever reaching
    // makeSection().
    _pages[QString::fromLatin1(kTasks)] = tasks;
    column->addWidget(_body, 1);

    connect(_board, &Notifier::changed, this, &ProjectWorkspace::redraw);
    async::spawn(loadOverview());
    async::spawn(_controller->loadBoard());
    styleButtons();
    redraw();
}

// The destructor body runs before the QObject base deletes the children, so the board reached
// through the controller can still be used here.
ProjectWorkspace::~ProjectWorkspace() { _board->dispose(); }

void ProjectWorkspace::fitSearch() {
    // Off the desktop a 400 wide screen gives a 376 wide field, while a 170 wide one would give
    // 146 and is held at 160.
    _search->setFixedWidth(theme::desktopLayout(this) ? 240 : std::max(160, width() - 24));
}

void ProjectWorkspace::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitSearch();
}

QWidget *ProjectWorkspace::buildHeader() {
    _header = new ProjectBand(this);
    _header->setObjectName(QStringLiteral("projectHeader"));
    // The code, the badges and the owner wrap onto a second line in a narrow window.
    _headerItems = new FlowLayout(_header, {.gap = 12, .lineGap = 8});
    _headerItems->setContentsMargins(16, 10, 16, 10);
    // The code label is the first item of the row and the only lasting one: redrawHeader() removes
    // everything from index 1 on, so a permanent item added after this label would be deleted at
    // the next redraw.
    _code = new QLabel(_header);
    _code->setTextFormat(Qt::PlainText);
    theme::styleLabel(_code, [](const theme::Theme &t) { return t.text.bodyMedium.withWeight(600).withColor(t.color(t.colors.onSurface)); });
    _headerItems->addWidget(_code);
    return _header;
}

QWidget *ProjectWorkspace::buildTasks() {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *filters = new QWidget(page);
    auto *row = new FlowLayout(filters, {.gap = 10, .lineGap = 10});
    row->setContentsMargins(12, 10, 12, 10);
    _search = new OrvelInput({.label = QStringLiteral("Search tasks"), .hint = QStringLiteral("Search tasks"), .autofocus = true,
                              .showLabel = false, .showCounter = false, .prefixIcon = icons::kSearch},
                             filters);
    fitSearch();
    row->addWidget(_search);
    // The first choice carries an empty string, the same value _priorityFilter starts with, so the
    // select and the filter agree before the user picks anything.
    QList<SelectItem> priorities{{.value = QString(), .text = QStringLiteral("All priorities")}};
    for (const QString &priority : projects::taskPriorities()) priorities.append({.value = priority, .text = projects::projectLabel(priority)});
    _priority = new OrvelSelect({.value = QString(),
                                 .items = priorities,
                                 .onChanged = [this](const QVariant &value) { setPriorityFilter(value.toString()); },
                                 .label = QStringLiteral("Priority")},
                                filters);
    _priority->setFixedWidth(140);
    row->addWidget(_priority);
    _assignee = new OrvelSelect({.value = qint64(0),
                                 .items = {{.value = qint64(0), .text = QStringLiteral("All assignees")}},
                                 .onChanged = [this](const QVariant &value) {
                                     // A select value cannot be missing, so 0 stands for all
                                     // assignees and becomes an empty optional here: 0 gives
                                     // nullopt, 42 gives a filter on person 42.
                                     const qint64 id = value.toLongLong();
                                     setAssigneeFilter(id == 0 ? std::nullopt : std::optional<int64_t>(id));
                                 },
                                 .label = QStringLiteral("Assignee")},
                                filters);
    _assignee->setFixedWidth(170);
    row->addWidget(_assignee);
    // The button text must stay equal to the view name, since viewButton() finds a button by its
    // text.
    for (const QString &view : kViews) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, view, filters);
        button->setObjectName(QStringLiteral("view:") + view);
        connect(button, &QAbstractButton::clicked, this, [this, view] { setTaskView(view); });
        _viewButtons << button;
        row->addWidget(button);
    }
    column->addWidget(filters);

    // The callbacks below are stored in child widgets and start coroutines, so they capture a
    // guarded pointer and do nothing once the workspace is gone.
    QPointer<ProjectWorkspace> self(this);
    _taskViews = new QStackedWidget;
    _boardView = new ProjectBoardView({.open = [self](int64_t taskId) {
                                           if (self) async::spawn(self->open(taskId));
                                       },
                                       .add = [self](int64_t columnId) {
                                           if (self) async::spawn(self->add(columnId));
                                       },
                                       .move = [self](Json task, Json target) {
                                           if (self) async::spawn(self->move(std::move(task), std::move(target)));
                                       }});
    _taskViews->addWidget(_boardView);
    _noColumns = new EmptyState(QStringLiteral("No task columns"), QStringLiteral("Project managers can configure this workflow in Settings."),
                                icons::kGrid);
    _taskViews->addWidget(_noColumns);
    _list = new ProjectTaskList([self](int64_t taskId) {
        if (self) async::spawn(self->open(taskId));
    });
    _taskViews->addWidget(_list);
    // The chart is made (and loads) when the Gantt view is first chosen.
    _gantt = new QWidget;
    new QVBoxLayout(_gantt);
    _gantt->layout()->setContentsMargins(0, 0, 0, 0);
    _taskViews->addWidget(_gantt);
    // Wraps the whole stack of views, so one loading or error state covers the board, the list and
    // the chart alike. Its callback runs a full reload().
    _loadState = new ProjectLoadState(_taskViews, [self] {
        if (self) async::spawn(self->reload());
    });
    column->addWidget(_loadState, 1);
    // Typing narrows the loaded tasks; nothing is asked of the server.
    connect(_search, &OrvelInput::textChanged, this, &ProjectWorkspace::redraw);
    return page;
}

void ProjectWorkspace::showEvent(QShowEvent *event) {
    // Runs again at each showing, for example on return from a page that covered this one, so the
    // guard is set and the search focused each time.
    QWidget::showEvent(event);
    // Pushed as a page of its own (a notification opened it over the home), the workspace is what
    // the home's Back pops: while a tab uploads or deletes, that would drop the files still to go.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->top() == this) {
        // The guard is stored in the navigator and can outlive this page, so both objects are held
        // weakly.
        QPointer<ProjectWorkspace> self(this);
        QPointer<Navigator> held(navigator);
        // Refuses a pop only when all of these hold: the workspace and navigator exist, the
        // workspace is still the top page, and a tab is busy. A guard left behind by a closed
        // workspace, or one covered by another page, lets the pop through.
        navigator->setPopGuard([self, held] { return !self || !held || held->top() != self || !self->busy(); });
    }
    if (_section == QLatin1String(kTasks) && _search->field()) _search->field()->setFocus();
}

// Null when no button has that text.
OrvelButton *ProjectWorkspace::sectionButton(const QString &section) const {
    for (OrvelButton *button : _sectionButtons) {
        if (button->text() == section) return button;
    }
    return nullptr;
}

OrvelButton *ProjectWorkspace::viewButton(const QString &view) const {
    for (OrvelButton *button : _viewButtons) {
        if (button->text() == view) return button;
    }
    return nullptr;
}

QWidget *ProjectWorkspace::sectionPage(const QString &section) const {
    const auto found = _pages.find(section);
    return found == _pages.end() ? nullptr : found->second;
}

// Asks only pages already made, since a tab never visited cannot be running anything. The cast
// skips pages of other types, such as the task page and the settings.
bool ProjectWorkspace::busy() const {
    for (const auto &[name, page] : _pages) {
        if (const auto *tab = qobject_cast<const ProjectWorkspaceTab *>(page); tab && tab->busy()) return true;
    }
    return false;
}

// Builds the page but does not register it; showSection() stores it in _pages and in the stack.
// The overview and members pages start from the overview held so far, possibly still the empty
// object, and loadOverview() refreshes them when a reply arrives.
QWidget *ProjectWorkspace::makeSection(const QString &section) {
    QPointer<ProjectWorkspace> self(this);
    if (section == QLatin1String("Overview")) {
        _overviewView = new ProjectOverviewView;
        _overviewView->setOverview(_overview);
        return _overviewView;
    }
    if (section == QLatin1String("Members")) {
        _membersView = new ProjectMembersView(_session, {.add = [self] {
                                                              if (self) async::spawn(self->addMember());
                                                          },
                                                          .role = [self](Json member, QString role) {
                                                              if (self) async::spawn(self->setRole(std::move(member), std::move(role)));
                                                          },
                                                          .remove = [self](Json member) {
                                                              if (self) async::spawn(self->removeMember(std::move(member)));
                                                          }});
        _membersView->setOverview(_overview);
        return _membersView;
    }
    if (section == QLatin1String("Settings")) {
        // A changed, reordered or removed column or tag shows on the board at once.
        _settingsView = new ProjectSettings(_session, _projectId, [self] {
            if (self) async::spawn(self->reload());
        });
        return _settingsView;
    }
    if (section == QLatin1String("Documents") || section == QLatin1String("Files") || section == QLatin1String("Time") ||
        section == QLatin1String("Activity")) {
        // The tab awaits the returned task, so a vanished workspace answers with a finished one.
        // The tab's kind is the lowercased section name, "Files" becoming "files".
        return new ProjectWorkspaceTab(_session, _projectId, section.toLower(), [self](int64_t taskId) {
            return self ? self->open(taskId) : async::done();
        });
    }
    return notYet(section);
}

// Creates a page at most once per name and never discards it, which lets a tab's upload go on
// while another section is shown.
void ProjectWorkspace::showSection(const QString &section) {
    if (!sections().contains(section)) return;
    _section = section;
    _visited.insert(section);
    QWidget *page = sectionPage(section);
    if (!page) {
        page = makeSection(section);
        _pages[section] = page;
        _body->addWidget(page);
    }
    _body->setCurrentWidget(page);
    styleButtons();
}

// Only records the choice; redraw() switches the stack and creates the chart if this is the first
// visit to "Gantt".
void ProjectWorkspace::setTaskView(const QString &view) {
    if (!kViews.contains(view)) return;
    _taskView = view;
    redraw();
}

void ProjectWorkspace::setPriorityFilter(const QString &priority) {
    _priorityFilter = priority;
    redraw();
}

// An empty optional lifts the filter. The select is not updated from here: it calls this method,
// not the other way round.
void ProjectWorkspace::setAssigneeFilter(std::optional<int64_t> assignee) {
    _assigneeFilter = assignee;
    redraw();
}

// Filters the last board reply by the search text, assignee and priority together. It is computed
// anew at each call, so no filtered copy can go stale.
Json ProjectWorkspace::filteredTasks() const {
    return projects::filterProjectTasks(projects::projectTasks(_board->data()), _search->text(), _assigneeFilter, _priorityFilter);
}

void ProjectWorkspace::styleButtons() {
    project_widgets::markCurrent(_sectionButtons, _section);
    project_widgets::markCurrent(_viewButtons, _taskView);
}

// Draws from whatever has arrived. With neither reply in yet, the title falls back to "Project"
// and the progress to "0/0 complete".
void ProjectWorkspace::redrawHeader() {
    const JsonValues overview(_overview);
    const Json project = JsonValues(_board->data()).obj("project");
    const JsonValues boardProject(project);
    // The overview's value wins and the board's project fills in where it is empty, so the name
    // and code can appear as soon as either load finishes.
    const auto either = [&](std::string_view key) {
        const QString own = overview.text(key);
        return own.isEmpty() ? boardProject.text(key) : own;
    };
    const QString name = either("name");
    _title->setText(name.isEmpty() ? QStringLiteral("Project") : name);
    _code->setText(either("code"));

    // Everything after the code is made again from the reply.
    FlowLayout *row = _headerItems;
    // takeAt() hands over the layout item but leaves its widget alive, so both are deleted;
    // dropping only the item would leave old badges on the header. Taking index 1 each time works
    // because the later items move up.
    while (row->count() > 1) {
        QLayoutItem *item = row->takeAt(1);
        delete item->widget();
        delete item;
    }
    row->addWidget(new ProjectBadge(projects::projectLabel(either("status")), QColor::fromRgba(project_widgets::kGreen)));
    const Json stats = overview.obj("stats");
    const JsonValues counts(stats);
    // With 3 tasks done of 8 this reads "3/8 complete".
    auto *progress = new QLabel(counts.text("done", QStringLiteral("0")) + QLatin1Char('/') + counts.text("total", QStringLiteral("0")) +
                                QStringLiteral(" complete"));
    progress->setObjectName(QStringLiteral("projectProgress"));
    theme::styleLabel(progress, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    row->addWidget(progress);
    if (counts.number("overdue") > 0) {
        row->addWidget(new ProjectBadge(QString::number(counts.number("overdue")) + QStringLiteral(" overdue"),
                                        QColor::fromRgba(project_widgets::kAccent)));
    }
    const Json owner = overview.obj("owner");
    if (!owner.empty()) row->addWidget(new ProjectPerson(_session, owner, true));
}

// The single place where state becomes visible: board changes, typing, filters, view switches and
// moves all end here. It may run at any moment after construction, including before the first
// reply, so it has to cope with empty data.
void ProjectWorkspace::redraw() {
    const JsonValues board(_board->data());
    const bool canEditTasks = board.flag("can_edit_tasks");
    _newTask->setVisible(canEditTasks);
    _newTask->setEnabled(!_moving);
    redrawHeader();

    // A move counts as loading until its own reload has finished, not just while the board is
    // being fetched.
    const bool loading = _board->loading() || _moving;
    _loadState->setState(loading, _board->error());
    // Filtered once and given to both the board and the list, so switching between them shows the
    // same tasks. The chart gets the filter values instead.
    const Json tasks = filteredTasks();
    _boardView->setBoard(_board->data(), tasks, _moving);
    _list->setTasks(tasks);
    if (_taskView == QLatin1String("List")) {
        _taskViews->setCurrentWidget(_list);
    } else if (_taskView == QLatin1String("Gantt")) {
        showTimeline(_gantt, _session, _projectId, {.search = _search->text(), .priority = _priorityFilter, .assignee = _assigneeFilter},
                     [self = QPointer<ProjectWorkspace>(this)](int64_t taskId) { return self ? self->open(taskId) : async::done(); });
        _taskViews->setCurrentWidget(_gantt);
    } else {
        // An empty column list means "no columns" only once loading is over; before that the board
        // view stays, so the first load does not flash the empty state.
        const bool noColumns = api::rows(board.value("columns")).empty() && !_board->loading();
        _taskViews->setCurrentWidget(noColumns ? static_cast<QWidget *>(_noColumns) : _boardView);
    }
    styleButtons();
}

// The overview is loaded even when the board failed, since the header and the member list depend
// on it.
QCoro::Task<> ProjectWorkspace::reload() {
    QPointer self(this);
    QCoro::Task<> loading = _controller->loadBoard();
    // QCoro tasks start running when called, so the load is already under way and the generation
    // read here can be compared after the wait.
    const uint64_t generation = _board->generation();
    co_await std::move(loading);
    if (!self) co_return;
    // The held move is settled only by a load that was not overtaken, ended without error and has
    // a later generation than the one noted when the reply was lost. Held at generation 7, a load
    // with generation 7 proves nothing about the move and one with 8 settles it. While a move runs
    // nothing is settled, as its outcome is still open.
    if (_board->generation() == generation && !_board->error() && _held && generation > _heldAfterGeneration && !_moving) settleHeldMove();
    co_await loadOverview();
}

// Both records go together: _held is what the screen reports, the controller's is what makes its
// write count as uncertain. Clearing only one would leave them contradicting each other.
void ProjectWorkspace::settleHeldMove() {
    // Landed or not, the reloaded board is what the next move is formed from: it goes out afresh.
    _held.reset();
    _controller->forgetMove();
}

// On failure the previous overview stays in place and only the error is shown.
QCoro::Task<> ProjectWorkspace::loadOverview() {
    QPointer self(this);
    try {
        Json reply = co_await _controller->overview();
        if (!self) co_return;
        _overview = std::move(reply);
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
        co_return;
    }
    // The entry for all assignees goes in again at the front, as the filter could not be lifted
    // without it.
    QList<SelectItem> people{{.value = qint64(0), .text = QStringLiteral("All assignees")}};
    for (const Json &member : api::rows(JsonValues(_overview).value("members"))) {
        const JsonValues values(member);
        people.append({.value = qint64(api::tryParseInteger(json::textForm(values.value("id"))).value_or(0)), .text = values.text("name")});
    }
    _assignee->setItems(people);
    // These pages exist only after their first visit; makeSection() hands the overview to the ones
    // made later.
    if (_overviewView) _overviewView->setOverview(_overview);
    if (_membersView) _membersView->setOverview(_overview);
    redraw();
}

QCoro::Task<> ProjectWorkspace::open(int64_t taskId) {
    QPointer self(this);
    co_await project_task::openProjectTask(this, _session, taskId);
    if (self) co_await reload();
}

QCoro::Task<> ProjectWorkspace::add(std::optional<int64_t> columnId) {
    QPointer self(this);
    // Copied before the form opens, so a board reload in the meantime cannot change the columns
    // under it.
    const Json columns = JsonValues(_board->data()).list("columns");
    project_task::NewTaskOptions options{.column = columnId};
    co_await project_task::createProjectTask(this, _session, _projectId, columns, std::move(options));
    if (self) co_await reload();
}

// The parameters are taken by value because the coroutine outlives the drop that started it.
QCoro::Task<> ProjectWorkspace::move(Json task, Json column) {
    const int64_t taskId = JsonValues(task).number("id");
    const int64_t columnId = JsonValues(column).number("id");
    // A drop on the task's own column sends nothing, so this is not a way to reorder within a
    // column.
    if (_moving || !JsonValues(_board->data()).flag("can_move") || JsonValues(task).number("column_id") == columnId) co_return;
    QPointer self(this);
    // Set before the first wait, so a second drop is turned away by the check above.
    _moving = true;
    redraw();
    const Json ordered = project_board::orderedIdsForMove(_board->data(), taskId, columnId);
    bool moved = false;
    // A move refused because an earlier one is still uncertain must not take that one's place.
    const bool heldBefore = _controller->moveWrite().uncertain();
    try {
        co_await _controller->move(taskId, columnId, ordered);
        // A catch block cannot contain co_await, so the outcome is noted in a flag and the reload
        // follows after the try.
        moved = true;
    } catch (...) {
        if (self) {
            // A reply that never came: the move is held until a reload shows where the task went.
            if (!heldBefore && _controller->moveWrite().uncertain()) {
                _held = project_board::HeldMove{.taskId = taskId, .columnId = columnId};
                // Marks the loads that are too old to tell where the task went; reload() compares
                // against it.
                _heldAfterGeneration = _board->generation();
            }
            theme::showError(self, std::current_exception());
        }
    }
    if (!self) co_return;
    // _moving stays true through this reload, so the next move is formed from the new column order
    // and not from the one just changed. After a failure no reload is made here.
    if (moved) {
        _held.reset();
        co_await reload();
        if (!self) co_return;
    }
    _moving = false;
    redraw();
}

// Shared ending of the three member actions. The write passed in has already begun, as QCoro tasks
// start when called; this waits for it, shows a failure, or reloads the overview, which also
// refreshes the members page and the assignee filter.
QCoro::Task<> ProjectWorkspace::memberWrite(QCoro::Task<Json> writing) {
    QPointer self(this);
    try {
        co_await std::move(writing);
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
        co_return;
    }
    if (self) co_await loadOverview();
}

QCoro::Task<> ProjectWorkspace::addMember() {
    QPointer self(this);
    remote_picker::Search search = _controller->assignableSearch();
    const std::optional<Json> person =
        co_await remote_picker::pick(this, {.title = QStringLiteral("Add project member"), .listKey = QStringLiteral("users")}, std::move(search));
    // Closing the picker without a choice yields no person, and nothing is sent.
    if (!self || !person) co_return;
    const int64_t userId = JsonValues(*person).number("id");
    co_await memberWrite(_controller->addMember(userId));
}

QCoro::Task<> ProjectWorkspace::setRole(Json member, QString role) {
    const int64_t memberId = JsonValues(member).number("id");
    co_await memberWrite(_controller->setRole(memberId, role));
}

QCoro::Task<> ProjectWorkspace::removeMember(Json member) {
    QPointer self(this);
    const JsonValues values(member);
    // Read before the question is asked; the member itself stays valid during the wait because it
    // was passed by value.
    const int64_t memberId = values.number("id");
    const bool confirmed = co_await project_widgets::projectConfirm(this, QStringLiteral("Remove member?"),
                                                                    values.text("name") + QStringLiteral(" will lose membership access."),
                                                                    QStringLiteral("Remove"));
    if (!self || !confirmed) co_return;
    co_await memberWrite(_controller->removeMember(memberId));
}
