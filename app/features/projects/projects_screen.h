#pragma once
// The projects application: the directory ("Projects": All, Starred and Recent, search, status,
// paging, stars, the new-project form), "My tasks" (the user's tasks across projects, by tab) and
// the portfolio's "Initiatives" and "Reports". Opening a project shows its workspace in place of
// the whole screen until the user goes back. Stars and recently opened projects are kept on the
// device (ProjectPreferences).
//
// One loader holds what the directory and My tasks show, so only the newest of overlapping loads
// is shown; search and the status filter narrow the loaded rows without a request. "Load more
// projects" asks for the next page and counts it as loaded only once its rows arrived, so a failed
// press is simply pressed again.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class ProjectDirectoryView;
class ProjectLoadState;
class ProjectPreferences;
class ProjectTaskList;
class ProjectsDirectoryController;
class ProjectsController;
class QLabel;
class QStackedWidget;
class Session;

class ProjectsScreen : public QWidget {
    Q_OBJECT
public:
    // What tests put in place of an opened project's workspace and an opened task (the real ones
    // when unset). The portfolio's sections have no stand-in: they are always ProjectPortfolio.
    struct StandIns {
        std::function<QWidget *(Session &session, int64_t projectId, QList<OrvelBreadcrumb> crumbs)> workspace = {};
        std::function<QCoro::Task<>(QWidget *context, Session &session, int64_t taskId)> openTask = {};
    };
    static void setStandIns(StandIns standIns);

    static constexpr auto kProjects = "Projects";
    static constexpr auto kMyTasks = "My tasks";
    static constexpr auto kInitiatives = "Initiatives";
    static constexpr auto kReports = "Reports";

    ProjectsScreen(Session &session, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);
    ~ProjectsScreen() override;

    // Switches the section, closes an open project, clears the search; reloads Projects and My tasks.
    // Refused while the open project's workspace is busy.
    void select(const QString &section);
    // Records the project as opened and shows its workspace.
    void openProject(int64_t projectId);
    // Closes the open project and reloads; refused while the project's workspace is busy.
    void closeProject();
    // The open project's workspace runs an upload or delete; the screen then stays on it.
    bool workspaceBusy() const;
    // The main window's own "Projects" crumb over a page pushed above this screen (a project or a
    // task a notification opened): back to this screen, which shows its "Projects" section again.
    OrvelBreadcrumb homeCrumb();
    // Loads what the current section and filter show.
    QCoro::Task<> reload();
    // "All", "Starred" or "Recent".
    void setDirectoryFilter(const QString &filter);
    void setStatusFilter(const QString &status);
    void setMyTasksTab(const QString &tab);
    QCoro::Task<> toggleStar(int64_t projectId);
    QCoro::Task<> loadMore();
    QCoro::Task<> create();

    const QString &section() const { return _section; }
    const QString &directoryFilter() const { return _directoryFilter; }
    int page() const;
    std::optional<int64_t> openedProject() const { return _openProject; }
    ProjectsController &state() const { return *_state; }
    ProjectPreferences &preferences() const { return *_preferences; }
    OrvelInput *searchField() const { return _search; }
    OrvelSelect *statusSelect() const { return _statusSelect; }
    OrvelSelect *tabSelect() const { return _tabSelect; }
    ProjectDirectoryView *directory() const { return _directory; }
    ProjectTaskList *taskList() const { return _tasks; }
    ProjectLoadState *loadState() const { return _loadState; }
    OrvelButton *loadMoreButton() const { return _loadMore; }
    OrvelButton *newProjectButton() const { return _newProject; }
    OrvelButton *sectionButton(const QString &section) const;
    OrvelButton *filterButton(const QString &filter) const;
    // The empty view shown instead of the rows, or null while rows show.
    EmptyState *shownEmptyState() const;
    QLabel *preferencesError() const { return _preferencesError; }
    QWidget *workspacePage() const { return _workspace; }
    QWidget *portfolioPage() const { return _portfolio; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHome(QList<OrvelBreadcrumb> ancestors);
    void redraw();
    void refilter();
    void styleButtons();

    Session &_session;
    ProjectsDirectoryController *_controller;
    ProjectsController *_state;
    ProjectPreferences *_preferences;
    QString _section = QString::fromLatin1(kProjects);
    QString _directoryFilter = QStringLiteral("All");
    QString _statusFilter;
    QString _myTasksTab = QStringLiteral("open");
    std::optional<int64_t> _openProject;

    QStackedWidget *_pages;
    QWidget *_home;
    QPointer<QWidget> _workspace;
    QPointer<QWidget> _portfolio;
    QStackedWidget *_sectionContent;
    QWidget *_card;
    QWidget *_filterRow;
    QList<OrvelButton *> _sectionButtons;
    QList<OrvelButton *> _filterButtons;
    OrvelButton *_newProject;
    QLabel *_preferencesError;
    OrvelInput *_search;
    OrvelSelect *_statusSelect;
    OrvelSelect *_tabSelect;
    ProjectLoadState *_loadState;
    QStackedWidget *_content;
    QWidget *_directoryPage;
    ProjectDirectoryView *_directory;
    OrvelButton *_loadMore;
    ProjectTaskList *_tasks;
    EmptyState *_noProjects;
    EmptyState *_noTasks;
};
