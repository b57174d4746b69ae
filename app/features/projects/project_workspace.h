#pragma once
// One project's screen: its header (code, status, progress, owner, overdue count) and eight
// sections: "Tasks" (the board, the list or the Gantt chart, with search, priority and assignee
// filters), "Overview", "Documents", "Files", "Time", "Members", "Activity" and "Settings". Every
// section but "Tasks" is made the first time it is shown and then kept as it was while hidden.
//
// The board and the overview load side by side when the screen opens. Every task action (open,
// add, move) and "Refresh project" reloads the board and then the overview; member actions reload
// the overview alone. Only the newest board load is shown (ProjectsController).
//
// Moves: one at a time, each sending the whole target column as loaded (project_board) through one
// BusinessWrite. A move whose outcome stayed unknown is held until a reload shows where the task
// is; that reload settles it and the next move goes out under a fresh request id, so a lost reply
// never locks the board. Member actions keep one write per action and member while uncertain
// (ProjectMemberWrites).

#include "core/base/json.h"
#include "core/projects/project_board.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class FlowLayout;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class ProjectBoardView;
class ProjectLoadState;
class ProjectMembersView;
class ProjectOverviewView;
class ProjectSettings;
class ProjectTaskList;
class ProjectWorkspaceController;
class ProjectsController;
class QLabel;
class QStackedWidget;
class Session;

class ProjectWorkspace : public QWidget {
    Q_OBJECT
public:
    static const QStringList &sections();
    static constexpr auto kTasks = "Tasks";

    ProjectWorkspace(Session &session, int64_t projectId, QList<OrvelBreadcrumb> ancestors = {},
                     std::function<void()> onBack = {}, QWidget *parent = nullptr);
    ~ProjectWorkspace() override;

    int64_t projectId() const { return _projectId; }
    // The board's loader; its data is the last board reply.
    ProjectsController &board() const { return *_board; }
    const Json &overview() const { return _overview; }

    // The board, then the overview.
    QCoro::Task<> reload();
    QCoro::Task<> loadOverview();
    // The task's screen; the board and overview reload once it closes.
    QCoro::Task<> open(int64_t taskId);
    // The new task form (preselecting the column when given); reloads afterwards, also when cancelled.
    QCoro::Task<> add(std::optional<int64_t> columnId = std::nullopt);
    // Moves the task to the end of the column (see the class comment).
    QCoro::Task<> move(Json task, Json column);
    // The member actions of the "Members" section.
    QCoro::Task<> addMember();
    QCoro::Task<> setRole(Json member, QString role);
    QCoro::Task<> removeMember(Json member);

    // Shows a section (made on its first visit).
    void showSection(const QString &section);
    // "Board", "List" or "Gantt".
    void setTaskView(const QString &view);
    void setPriorityFilter(const QString &priority);
    void setAssigneeFilter(std::optional<int64_t> assignee);

    const QString &section() const { return _section; }
    const QString &taskView() const { return _taskView; }
    bool moving() const { return _moving; }
    // An upload or delete of one of its tabs runs: leaving now would end it half done, so the
    // screen showing the workspace refuses to close it.
    bool busy() const;
    bool visited(const QString &section) const { return _visited.contains(section); }
    // The shown section's page (null before its first visit).
    QWidget *sectionPage(const QString &section) const;
    // The move held while its outcome is unknown.
    std::optional<project_board::HeldMove> heldMove() const { return _held; }
    // The filtered tasks the board, the list and the counts show.
    Json filteredTasks() const;

    QLabel *titleLabel() const { return _title; }
    OrvelButton *newTaskButton() const { return _newTask; }
    OrvelButton *sectionButton(const QString &section) const;
    OrvelButton *viewButton(const QString &view) const;
    OrvelInput *searchField() const { return _search; }
    OrvelSelect *prioritySelect() const { return _priority; }
    OrvelSelect *assigneeSelect() const { return _assignee; }
    ProjectLoadState *loadState() const { return _loadState; }
    ProjectBoardView *boardView() const { return _boardView; }
    ProjectTaskList *taskList() const { return _list; }
    EmptyState *noColumns() const { return _noColumns; }
    ProjectOverviewView *overviewView() const { return _overviewView; }
    ProjectMembersView *membersView() const { return _membersView; }
    ProjectSettings *settingsView() const { return _settingsView; }
    QWidget *header() const { return _header; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The search field: 240 wide on the desktop, the width less 24 on a phone.
    void fitSearch();
    QWidget *buildTasks();
    QWidget *buildHeader();
    QWidget *makeSection(const QString &section);
    void redraw();
    void redrawHeader();
    void styleButtons();
    void settleHeldMove();
    QCoro::Task<> memberWrite(QCoro::Task<Json> writing);

    Session &_session;
    int64_t _projectId;
    std::function<void()> _onBack;
    ProjectWorkspaceController *_controller;
    ProjectsController *_board;
    Json _overview = Json::object();
    QString _section = QString::fromLatin1(kTasks);
    QString _taskView = QStringLiteral("Board");
    QString _priorityFilter;
    std::optional<int64_t> _assigneeFilter;
    std::optional<project_board::HeldMove> _held;
    uint64_t _heldAfterGeneration = 0;
    bool _moving = false;
    QSet<QString> _visited;

    QLabel *_title;
    OrvelButton *_newTask;
    QWidget *_header;
    QLabel *_code;
    FlowLayout *_headerItems;
    QList<OrvelButton *> _sectionButtons;
    QList<OrvelButton *> _viewButtons;
    QStackedWidget *_body;
    std::map<QString, QWidget *> _pages;
    OrvelInput *_search;
    OrvelSelect *_priority;
    OrvelSelect *_assignee;
    ProjectLoadState *_loadState;
    QStackedWidget *_taskViews;
    ProjectBoardView *_boardView;
    EmptyState *_noColumns;
    ProjectTaskList *_list;
    QWidget *_gantt;
    ProjectOverviewView *_overviewView = nullptr;
    ProjectMembersView *_membersView = nullptr;
    ProjectSettings *_settingsView = nullptr;
};
