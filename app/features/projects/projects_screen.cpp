/*
 * Runs the projects home: a bar, a section row and either a card with the directory or My tasks,
 * or a portfolio view, with an opened project's workspace stacked over all of it. User actions
 * change a member such as _section, _directoryFilter or _statusFilter, then either refilter the
 * loaded rows or spawn a load. Loads write into the controller's shared state, whose change signal
 * leads to redraw(), and redraw() alone decides which rows, controls and empty states show.
 * Coroutines and callbacks that can outlive the screen hold a QPointer and check it after each
 * wait. A busy workspace blocks changing section and closing the project.
 */
#include "features/projects/projects_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/project_preferences.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "core/projects/projects_directory_controller.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_directory_view.h"
#include "features/projects/project_form.h"
#include "features/projects/project_portfolio.h"
#include "features/projects/project_task.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_workspace.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr auto kPreferencesNotSaved = "Project preferences could not be saved on this device.";
// The names double as keys: select() stores the pressed one in _section, and redraw() and reload()
// compare it with the same constants.
const QStringList kSections{QString::fromLatin1(ProjectsScreen::kProjects), QString::fromLatin1(ProjectsScreen::kMyTasks),
                            QString::fromLatin1(ProjectsScreen::kInitiatives), QString::fromLatin1(ProjectsScreen::kReports)};
// These texts are button captions, the value kept in _directoryFilter and the argument of
// loadProjects(), so rewording one changes all three.
const QStringList kFilters{QStringLiteral("All"), QStringLiteral("Starred"), QStringLiteral("Recent")};
const QStringList kTabs{QStringLiteral("open"), QStringLiteral("done"), QStringLiteral("all")};

// One set for the whole process, built on first use. Its workspace and openTask functions may be
// empty, and the real screens are then opened.
ProjectsScreen::StandIns &standIns() {
    static ProjectsScreen::StandIns current;
    return current;
}

// A rounded card with an outline, behind the directory and My tasks.
class OutlinedCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset keeps the outline sharp and whole. A 1 px pen is centred on its path,
    // so on a 100 px wide card the path runs from 0.5 to 99.5 and the strokes fill 0 to 1 and 99
    // to 100. Without it, half of each stroke would fall outside the widget.
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t.outline(), 1));
        painter.setBrush(t.color(t.colors.surface));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// The set is read at the moment a project or task is opened, so a replacement affects later
// openings and leaves open ones alone.
void ProjectsScreen::setStandIns(StandIns replacement) { standIns() = std::move(replacement); }

// The order matters: the controller takes the preferences, _state points at the controller's
// state, and buildHome() creates the directory that the connections below name. Both loads start
// after the connections, so that no change they report is missed, and the final redraw() gives the
// page a consistent look before any data arrives.
ProjectsScreen::ProjectsScreen(Session &session, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(session) {
    setObjectName(QStringLiteral("projectsScreen"));
    _preferences = ProjectPreferences::of(session, this);
    _controller = new ProjectsDirectoryController(session, _preferences, this);
    _state = &_controller->state();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    column->addWidget(_pages);
    _home = buildHome(std::move(ancestors));
    _pages->addWidget(_home);

    connect(_preferences, &Notifier::changed, this, &ProjectsScreen::redraw);
    connect(_preferences, &Notifier::changed, _directory, &ProjectDirectoryView::refreshStars);
    connect(_state, &Notifier::changed, this, &ProjectsScreen::redraw);
    async::spawn(_preferences->load());
    // The marked filter button comes from _directoryFilter, so its initial value and this literal
    // have to agree.
    async::spawn(_controller->loadProjects(QStringLiteral("All")));
    styleButtons();
    redraw();
}

// This body runs before the QWidget base deletes the child objects, so _state, which was obtained
// from the controller, can still be reached here.
ProjectsScreen::~ProjectsScreen() {
    _state->dispose();
    _preferences->dispose();
}

// Builds the widgets that redraw() later fills and shows or hides. The members are assigned here
// once, and redraw() uses them without null checks, so it must not run before this returns.
QWidget *ProjectsScreen::buildHome(QList<OrvelBreadcrumb>) {
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh projects"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { async::spawn(reload()); });
    _newProject = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New project"));
    _newProject->setGlyph(icons::kAdd);
    connect(_newProject, &QAbstractButton::clicked, this, [this] { async::spawn(create()); });
    // The projects home shows no breadcrumbs in its bar.
    column->addWidget(navigation::orvelPageBar(home, QStringLiteral("Projects"), {.actions = {refresh, _newProject}, .tabRoot = true}));

    column->addWidget(project_widgets::sectionBar(kSections, [this](const QString &name) { select(name); }, _sectionButtons));

    _sectionContent = new QStackedWidget(home);
    column->addWidget(_sectionContent, 1);

    // The card of the directory and My tasks.
    auto *cardHolder = new QWidget;
    auto *holderColumn = new QVBoxLayout(cardHolder);
    holderColumn->setContentsMargins(16, 16, 16, 16);
    _card = new OutlinedCard(cardHolder);
    holderColumn->addWidget(_card);
    auto *cardColumn = new QVBoxLayout(_card);
    // The 1 px margins at the sides and bottom keep the contents off the outline that the card
    // paints along its edge.
    cardColumn->setContentsMargins(1, 8, 1, 1);
    cardColumn->setSpacing(8);

    _filterRow = new QWidget(_card);
    auto *filterRow = new QHBoxLayout(_filterRow);
    filterRow->setContentsMargins(15, 0, 15, 0);
    // Indexed in step with kFilters, so both lists need the same length and order: i = 1 pairs
    // Starred with the star.
    const std::vector<char32_t> filterIcons{icons::kList, icons::kStar, icons::kHistory};
    for (int i = 0; i < kFilters.size(); ++i) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, kFilters[i], _filterRow);
        button->setObjectName(QStringLiteral("filter:") + kFilters[i]);
        button->setGlyph(filterIcons[size_t(i)], 16);
        connect(button, &QAbstractButton::clicked, this, [this, name = kFilters[i]] { setDirectoryFilter(name); });
        _filterButtons << button;
        filterRow->addWidget(button);
    }
    filterRow->addStretch(1);
    cardColumn->addWidget(_filterRow);

    _preferencesError = new QLabel(QString::fromUtf8(kPreferencesNotSaved), _card);
    _preferencesError->setContentsMargins(16, 0, 16, 0);
    theme::styleLabel(_preferencesError, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.error)); });
    _preferencesError->hide();
    cardColumn->addWidget(_preferencesError);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    _search = new OrvelInput({.label = QStringLiteral("Search projects"), .hint = QStringLiteral("Search loaded projects"),
                              .autofocus = true, .showLabel = false, .showCounter = false, .prefixIcon = icons::kSearch},
                             _card);
    searchRow->addWidget(_search);
    // The first entry has no value and stands for no filter: the directory's row test looks at the
    // status only when _statusFilter is not empty.
    QList<SelectItem> statuses{{.value = QString(), .text = QStringLiteral("All statuses")}};
    for (const QString &status : projects::projectStatuses()) statuses.append({.value = status, .text = projects::projectLabel(status)});
    _statusSelect = new OrvelSelect({.value = QString(),
                                     .items = statuses,
                                     .onChanged = [this](const QVariant &value) { setStatusFilter(value.toString()); },
                                     .label = QStringLiteral("Status")},
                                    _card);
    _statusSelect->setFixedWidth(160);
    searchRow->addWidget(_statusSelect);
    QList<SelectItem> tabs;
    for (const QString &tab : kTabs) tabs.append({.value = tab, .text = projects::projectLabel(tab)});
    _tabSelect = new OrvelSelect({.value = _myTasksTab,
                                  .items = tabs,
                                  .onChanged = [this](const QVariant &value) { setMyTasksTab(value.toString()); },
                                  .label = QStringLiteral("Tasks to show")},
                                 _card);
    _tabSelect->setFixedWidth(160);
    searchRow->addWidget(_tabSelect);
    searchRow->addStretch(1);
    cardColumn->addLayout(searchRow);

    _content = new QStackedWidget;
    _directoryPage = new QWidget;
    auto *directoryColumn = new QVBoxLayout(_directoryPage);
    directoryColumn->setContentsMargins(0, 0, 0, 0);
    // The callbacks below copy this pointer. It turns null when the screen is destroyed, and they
    // then do nothing or answer false.
    QPointer<ProjectsScreen> self(this);
    _directory = new ProjectDirectoryView(
        {.isStarred = [self](int64_t id) { return self && self->_preferences->isStarred(id); },
         .toggleStar = [self](int64_t id) {
             if (self) async::spawn(self->toggleStar(id));
         },
         .open = [self](int64_t id) {
             if (self) self->openProject(id);
         }},
        _directoryPage);
    directoryColumn->addWidget(_directory, 1);
    // The next page is offered after the last row, in the rows' own scroll.
    _loadMore = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Load more projects"));
    // redraw() disables this button while a page loads, and Qt moves the focus off a disabled
    // widget, so the load goes through a helper that is given the button and the list view.
    connect(_loadMore, &QAbstractButton::clicked, this, [this] {
        QPointer self(this);
        async::spawn(project_widgets::loadMoreKeepingFocus(_loadMore, _directory->view(), [self] {
            return self ? self->loadMore() : async::done();
        }));
    });
    _directory->setFooter(_loadMore);
    _content->addWidget(_directoryPage);

    _tasks = new ProjectTaskList([self](int64_t taskId) {
        if (!self) return;
        const auto &open = standIns().openTask;
        // The task's screen reloads the list once it closes.
        async::spawn([](QPointer<ProjectsScreen> screen, QCoro::Task<> opening) -> QCoro::Task<> {
            // The screen and the task are parameters, not captures, because parameters live in the
            // coroutine's frame, while the lambda object is gone once the spawn statement ends.
            // The screen is checked after the wait since it may have been closed meanwhile.
            co_await std::move(opening);
            if (screen) co_await screen->reload();
        }(self, open ? open(self, self->_session, taskId) : project_task::openProjectTask(self, self->_session, taskId)));
    }, {.projectColumn = true});
    _content->addWidget(_tasks);
    _noProjects = new EmptyState(QStringLiteral("No projects"),
                                 QStringLiteral("Projects you can access appear here. Create a project or change the filters."),
                                 icons::kProjects);
    _noTasks = new EmptyState(QStringLiteral("No tasks here"), QStringLiteral("Tasks assigned to you will appear in this view."),
                              icons::kCheckCircle);
    _content->addWidget(_noProjects);
    _content->addWidget(_noTasks);
    // Wraps _content, so redraw() reports loading and errors here while the pages inside switch
    // separately. The callback reloads by the current section and filter.
    _loadState = new ProjectLoadState(_content, [self] {
        if (self) async::spawn(self->reload());
    });
    cardColumn->addWidget(_loadState, 1);
    // This has to be the first page added: select() returns to the card by index 0, and portfolio
    // views are added after it.
    _sectionContent->addWidget(cardHolder);

    // A row must pass both tests: the exact status, if one is chosen, and the search. The search
    // is trimmed and lower-cased, so " Web " looks for "web" and a search of spaces alone keeps
    // every row. The row's text is compared as given, so it has to arrive in lower case for case
    // to be ignored.
    _directory->filter()->setTest([this](const Json &project, const QString &text) {
        if (!_statusFilter.isEmpty() && JsonValues(project).text("status") != _statusFilter) return false;
        const QString search = _search->text().trimmed().toLower();
        return search.isEmpty() || text.contains(search);
    });
    // The status is left out on purpose of the section: select() does not reset _statusFilter, and
    // its control is hidden on My tasks.
    _tasks->filter()->setTest([this](const Json &, const QString &text) {
        const QString search = _search->text().trimmed().toLower();
        return search.isEmpty() || text.contains(search);
    });
    // Typing only narrows the rows already loaded.
    connect(_search, &OrvelInput::textChanged, this, &ProjectsScreen::refilter);
    return home;
}

// The field gets the focus only if it can be seen. isVisible() is false while a portfolio view
// covers the card, because a stacked widget hides the pages that are not current.
void ProjectsScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_pages->currentWidget() == _home && _search->isVisible() && _search->field()) _search->field()->setFocus();
}

// Finds the button by its caption, and gives null for a name that no button carries.
OrvelButton *ProjectsScreen::sectionButton(const QString &section) const {
    for (OrvelButton *button : _sectionButtons) {
        if (button->text() == section) return button;
    }
    return nullptr;
}

OrvelButton *ProjectsScreen::filterButton(const QString &filter) const {
    for (OrvelButton *button : _filterButtons) {
        if (button->text() == filter) return button;
    }
    return nullptr;
}

// Looks only at _content, which redraw() leaves untouched on the two portfolio sections, so the
// answer there is still that of the last card section shown.
EmptyState *ProjectsScreen::shownEmptyState() const {
    QWidget *current = _content->currentWidget();
    if (current == _noProjects) return _noProjects;
    if (current == _noTasks) return _noTasks;
    return nullptr;
}

void ProjectsScreen::styleButtons() {
    project_widgets::markCurrent(_sectionButtons, _section);
    project_widgets::markCurrent(_filterButtons, _directoryFilter);
}

// Both filters run before redraw(), because the choice between rows and an empty state depends on
// the filtered row count.
void ProjectsScreen::refilter() {
    _directory->filter()->refilter();
    _tasks->filter()->refilter();
    redraw();
}

// Derives the home page from the members, the preferences and _state, so callers change those
// first. It runs on every change signal and starts no load itself; a load started here would
// signal again and repeat without end.
void ProjectsScreen::redraw() {
    const bool projectsSection = _section == QLatin1String(kProjects);
    const bool tasksSection = _section == QLatin1String(kMyTasks);
    _newProject->setVisible(projectsSection && !_openProject);
    _filterRow->setVisible(projectsSection);
    _statusSelect->setVisible(projectsSection);
    _tabSelect->setVisible(tasksSection);
    _search->lineEdit()->setPlaceholderText(projectsSection ? QStringLiteral("Search loaded projects") : QStringLiteral("Search my tasks"));
    _search->lineEdit()->setAccessibleName(projectsSection ? QStringLiteral("Search loaded projects") : QStringLiteral("Search my tasks"));
    _preferencesError->setVisible(bool(_preferences->error()));
    // Off the desktop layout the field follows the screen's width: 400 px gives 336, and below 184
    // px the floor of 120 holds.
    _search->setFixedWidth(theme::desktopLayout(this) ? 300 : std::max(120, width() - 64));

    const Json &data = _state->data();
    const JsonValues values(data);
    const bool loading = _state->loading();
    _loadState->setState(loading, _state->error());
    if (projectsSection) {
        _directory->setProjects(values.value("projects"));
        // A further page is offered under All alone; with Starred or Recent the reply's has_more
        // is ignored.
        const bool more = _directoryFilter == QLatin1String("All") && api::flagOf(values.value("has_more"));
        _loadMore->setVisible(more);
        _loadMore->setEnabled(!loading);
        // Counts the rows after filtering, and after setProjects() above, so a search without a
        // match shows the empty state just as an empty directory does. During a load the directory
        // page stays, which avoids a flash of "No projects".
        const bool empty = _directory->filter()->rowCount() == 0 && !loading;
        _content->setCurrentWidget(empty ? static_cast<QWidget *>(_noProjects) : _directoryPage);
    } else if (tasksSection) {
        _tasks->setTasks(values.value("tasks"));
        const bool empty = _tasks->filter()->rowCount() == 0 && !loading;
        // The cast gives both branches one type, since the conditional operator finds no common
        // type for pointers to two unrelated widget classes.
        _content->setCurrentWidget(empty ? static_cast<QWidget *>(_noTasks) : _tasks);
    }
    styleButtons();
}

int ProjectsScreen::page() const { return _controller->page(); }

// Reads the section, tab and filter when called, then hands back the controller's task. It is not
// a coroutine itself, so nothing here touches the screen after the load has begun.
QCoro::Task<> ProjectsScreen::reload() {
    if (_section == QLatin1String(kMyTasks)) return _controller->loadMyTasks(_myTasksTab);
    return _controller->loadProjects(_directoryFilter);
}

// Changes section, closing an open project on the way. The busy check comes first, so a refusal
// leaves everything as it was. _section is set before redraw() and reload(), which both read it.
void ProjectsScreen::select(const QString &section) {
    if (workspaceBusy()) return;
    _section = section;
    if (_openProject) {
        _openProject.reset();
        _pages->setCurrentWidget(_home);
        delete _workspace;
    }
    // The search does not carry over to the next section, while the status, the directory filter
    // and the tasks tab do.
    _search->setText(QString());
    delete _portfolio;
    if (section == QLatin1String(kInitiatives) || section == QLatin1String(kReports)) {
        // Each of the two views starts afresh.
        QPointer self(this);
        ProjectPortfolio::OpenProject open = [self](int64_t projectId) {
            if (self) self->openProject(projectId);
        };
        _portfolio = new ProjectPortfolio(_session, section, std::move(open));
        _sectionContent->addWidget(_portfolio);
        _sectionContent->setCurrentWidget(_portfolio);
    } else {
        _sectionContent->setCurrentIndex(0);
    }
    _directory->filter()->refilter();
    _tasks->filter()->refilter();
    redraw();
    // Only these two sections draw their rows from _state, so the portfolio views need no load
    // from here.
    if (section == QLatin1String(kProjects) || section == QLatin1String(kMyTasks)) async::spawn(reload());
}

void ProjectsScreen::setDirectoryFilter(const QString &filter) {
    _directoryFilter = filter;
    // Moves the mark at once instead of waiting for the load to bring a redraw.
    styleButtons();
    async::spawn(reload());
}

// Narrows the loaded rows without a request, so a matching project on a later page appears only
// after that page is loaded.
void ProjectsScreen::setStatusFilter(const QString &status) {
    _statusFilter = status;
    refilter();
}

// Unlike the status, the tab is an argument of the load, so changing it needs a reload. An empty
// value falls back to "open".
void ProjectsScreen::setMyTasksTab(const QString &tab) {
    _myTasksTab = tab.isEmpty() ? QStringLiteral("open") : tab;
    async::spawn(reload());
}

// Puts a workspace for the project on top of the home page, replacing the previous one. The home
// page stays alive beneath, with its section and filters, for closeProject() to return to.
void ProjectsScreen::openProject(int64_t projectId) {
    async::spawn(_preferences->opened(projectId));
    _openProject = projectId;
    // _workspace is a guarded pointer: deleting it when null does nothing, and it clears itself
    // when the widget dies.
    delete _workspace;
    QPointer self(this);
    const OrvelBreadcrumb crumb{.label = QStringLiteral("Projects"), .onPressed = [self] {
                                    if (self) self->closeProject();
                                }};
    const auto &workspace = standIns().workspace;
    // The breadcrumb and the last argument carry the same callback, so both ways back go through
    // closeProject() and its busy check.
    _workspace = workspace ? workspace(_session, projectId, {crumb}) : new ProjectWorkspace(_session, projectId, {crumb}, crumb.onPressed);
    _pages->addWidget(_workspace);
    _pages->setCurrentWidget(_workspace);
    redraw();
}

// Extends the route's own crumb: it first returns to this screen, then selects Projects, which
// also closes a project opened here. select() checks this screen's own workspace; the check here
// is for a different one, lying on top of the navigator. Without a navigator there is nothing to
// check and the crumb goes ahead.
OrvelBreadcrumb ProjectsScreen::homeCrumb() {
    const OrvelBreadcrumb back = OrvelBreadcrumb::toRoute(this, QString::fromLatin1(kProjects));
    QPointer self(this);
    return {back.label, [self, pop = back.onPressed] {
                // A busy workspace pushed over this screen (a notification opened it) stays.
                const Navigator *navigator = self ? Navigator::of(self) : nullptr;
                const auto *above = navigator ? qobject_cast<const ProjectWorkspace *>(navigator->top()) : nullptr;
                if (above && above->busy()) return;
                if (pop) pop();
                if (self) self->select(QString::fromLatin1(kProjects));
            }};
}

// _openProject is tested as well because after closeProject() the old workspace exists until its
// deferred deletion. A widget of another type, as a replaced factory may return, fails the cast
// and counts as not busy.
bool ProjectsScreen::workspaceBusy() const {
    const auto *workspace = qobject_cast<const ProjectWorkspace *>(_workspace.data());
    return _openProject && workspace && workspace->busy();
}

void ProjectsScreen::closeProject() {
    // An upload or delete of the open project runs: closing would drop the files still to go.
    if (workspaceBusy()) return;
    _openProject.reset();
    _pages->setCurrentWidget(_home);
    // Deletion is deferred because the call can come from the workspace's own breadcrumb, whose
    // click handler is still running. select() deletes directly.
    if (_workspace) _workspace->deleteLater();
    redraw();
    // Work in the project may have changed what the list shows, so the rows are fetched again.
    async::spawn(reload());
}

// The star itself is redrawn through the preferences' change signal. A reload is needed only where
// the star decides which rows are listed. Section and filter are read after the wait, so a switch
// made meanwhile counts.
QCoro::Task<> ProjectsScreen::toggleStar(int64_t projectId) {
    QPointer self(this);
    co_await _preferences->toggle(projectId);
    if (!self) co_return;
    if (_directoryFilter == QLatin1String("Starred") && _section == QLatin1String(kProjects)) co_await reload();
}

QCoro::Task<> ProjectsScreen::loadMore() { return _controller->loadMore(); }

// Fetches the form's choices, shows the form and opens the project it created. The directory is
// not reloaded here; closeProject() does that when the user comes back.
QCoro::Task<> ProjectsScreen::create() {
    // Declared outside the try block so that the catch block can check it too.
    QPointer self(this);
    try {
        const Json meta = co_await _controller->newProjectMeta();
        if (!self) co_return;
        const JsonValues values(meta);

        ProjectField::Choices statuses;
        const Json &listed = values.value("statuses");
        // The built-in statuses are used only when the reply holds no array. An empty array counts
        // as an answer and leaves the field without choices.
        if (listed.is_array()) {
            for (const Json &status : listed) statuses.emplace_back(json::toQString(json::textForm(status)), projects::projectLabel(json::toQString(json::textForm(status))));
        } else {
            for (const QString &status : projects::projectStatuses()) statuses.emplace_back(status, projects::projectLabel(status));
        }
        ProjectField::Choices currencies{{QString(), QStringLiteral("Default currency")}};
        for (const Json &currency : values.list("currencies")) currencies.emplace_back(JsonValues(currency).text("id"), JsonValues(currency).text("code"));
        const Json managerRecord = values.obj("default_manager");
        const JsonValues manager(managerRecord);

        std::vector<ProjectField> fields;
        fields.push_back({.key = QStringLiteral("code"), .label = QStringLiteral("Project code"), .required = true});
        fields.push_back({.key = QStringLiteral("name"), .label = QStringLiteral("Name"), .required = true});
        fields.push_back({.key = QStringLiteral("description"), .label = QStringLiteral("Description"), .multiline = true});
        fields.push_back({.key = QStringLiteral("status"), .label = QStringLiteral("Status"), .choices = statuses, .initialValue = "active"});
        // This field has a search instead of fixed choices, so the initial id comes with the
        // manager's name to display before any search has run.
        fields.push_back({.key = QStringLiteral("manager_id"), .label = QStringLiteral("Manager"), .initialValue = manager.value("id"),
                          .search = _controller->peopleSearch(),
                          .searchListKey = QStringLiteral("users"), .initialChoiceLabel = manager.text("name")});
        fields.push_back({.key = QStringLiteral("client_id"), .label = QStringLiteral("Client"),
                          .search = _controller->clientSearch(),
                          .searchListKey = QStringLiteral("clients")});
        fields.push_back({.key = QStringLiteral("currency_id"), .label = QStringLiteral("Currency"), .choices = currencies,
                          .initialValue = values.value("default_currency_id")});
        fields.push_back({.key = QStringLiteral("budget_amount"), .label = QStringLiteral("Budget"), .initialValue = "0"});
        fields.push_back({.key = QStringLiteral("start_date"), .label = QStringLiteral("Start date · YYYY-MM-DD")});
        fields.push_back({.key = QStringLiteral("end_date"), .label = QStringLiteral("End date · YYYY-MM-DD")});
        fields.push_back({.key = QStringLiteral("is_public"), .label = QStringLiteral("Visibility"),
                          .choices = ProjectField::Choices{{QStringLiteral("false"), QStringLiteral("Members only")},
                                                           {QStringLiteral("true"), QStringLiteral("Workspace-wide")}},
                          .initialValue = "false"});
        fields.push_back({.key = QStringLiteral("is_billable"), .label = QStringLiteral("Billable"),
                          .choices = ProjectField::Choices{{QStringLiteral("false"), QStringLiteral("No")},
                                                           {QStringLiteral("true"), QStringLiteral("Yes")}},
                          .initialValue = "false"});
        ProjectField::Choices units;
        for (const Json &unit : values.list("reporting_units")) {
            const JsonValues unitValues(unit);
            const QString code = unitValues.text("code");
            // A unit with code "HR" and name "People" reads "HR — People"; without a code it reads
            // just "People".
            units.emplace_back(unitValues.text("id"), code.isEmpty() ? unitValues.text("name") : code + QStringLiteral(" — ") + unitValues.text("name"));
        }
        // With no reporting units the field is left out, rather than shown with nothing to pick.
        if (!units.empty()) fields.push_back({.key = QStringLiteral("reporting_unit_ids"), .label = QStringLiteral("Reporting units"), .options = units});

        project_widgets::ProjectSubmit submit = _controller->creation();
        project_widgets::ProjectFormOptions options{.button = QStringLiteral("Create project")};
        const std::optional<Json> reply =
            co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("New project"), std::move(options));
        // No reply means the form ended without creating a project, so there is nothing to open.
        if (!self || !reply) co_return;
        openProject(JsonValues(JsonValues(*reply).obj("project")).number("id"));
    } catch (...) {
        // If the screen was destroyed during a wait, the error is dropped, as there is no widget
        // left to show it on.
        if (self) theme::showError(self, std::current_exception());
    }
}
