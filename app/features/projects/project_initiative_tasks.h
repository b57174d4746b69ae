#pragma once
// The "Tasks" section of an initiative: the tasks of all its projects, filtered together and shown
// as one board per project, as a list or as a Gantt chart. It loads its own data.
//
// The bar: the views "Board", "List" and "Gantt", the search (300 ms after the last key, on the
// session's clock), the project, status, priority and assignee filters (their entries come from
// the last reply), the counts and "Refresh initiative tasks". Every change of view or filter, the
// search pause, a refresh, a retry, a finished move and the closing of a task or of the new-task
// form reload; only the newest reply is shown (ProjectsController). The Gantt view asks for the
// schedule after the tasks, with the same query.
//
// Moves: one at a time, each through InitiativeTaskMoves (core/projects), which reads the task's
// project board afresh and sends that column's order under one held write, renewed after each
// move that succeeded. A move whose outcome stayed unknown is held: its repeat keeps the
// request id and any other move is refused. The fresh board a repeat reads settles it: when that
// board no longer forms the held request (the column changed meanwhile, the task is gone), the
// move did not land and goes out afresh; when the task is in the column, the move landed. So a
// lost reply never locks the boards until the view closes.

#include "core/base/json.h"
#include "core/projects/project_board.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class InitiativeTaskMoves;
class EmptyState;
class IconButton;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class ProjectGantt;
class ProjectInitiativeBoards;
class ProjectLoadState;
class ProjectTaskList;
class ProjectsController;
class QLabel;
class QProgressBar;
class QStackedWidget;
class Session;

namespace async {
class Debouncer;
}

class ProjectInitiativeTasks : public QWidget {
    Q_OBJECT
public:
    static const QStringList &views();

    ProjectInitiativeTasks(Session &session, int64_t initiativeId, QWidget *parent = nullptr);
    ~ProjectInitiativeTasks() override;

    int64_t initiativeId() const { return _initiativeId; }
    // Its data is the last accepted reply.
    ProjectsController &loader() const { return *_loader; }

    // Loads with the present filters (a pending search pause is dropped).
    QCoro::Task<> reload();
    // Moves the task (a copy from a board, with "project_id" and "column_id") to the column of
    // the board (see the class comment).
    QCoro::Task<> move(Json task, Json board, Json column);
    // The task's screen; reloads once it has closed.
    QCoro::Task<> open(int64_t taskId);
    // The new-task form for the board's project with the column preset; reloads once it has closed.
    QCoro::Task<> create(Json board, int64_t columnId);

    // Each sets its choice and reloads (a view also when it is the one shown).
    void setView(const QString &view);
    void setStatusFilter(const QString &status);
    void setPriorityFilter(const QString &priority);
    void setProjectFilter(std::optional<int64_t> projectId);
    void setAssigneeFilter(std::optional<int64_t> assigneeId);

    const QString &view() const { return _view; }
    bool moving() const { return _moving; }
    // The loader is loading or its newest load failed: moves and new tasks are refused.
    bool busy() const;
    // The move held while its outcome is unknown.
    std::optional<project_board::HeldMove> heldMove() const;

    OrvelButton *viewButton(const QString &view) const;
    OrvelInput *searchField() const { return _search; }
    OrvelSelect *projectSelect() const { return _project; }
    OrvelSelect *statusSelect() const { return _status; }
    OrvelSelect *prioritySelect() const { return _priority; }
    OrvelSelect *assigneeSelect() const { return _assignee; }
    QLabel *countsLabel() const { return _counts; }
    IconButton *refreshButton() const { return _refresh; }
    QProgressBar *moveProgress() const { return _moveProgress; }
    ProjectLoadState *loadState() const { return _loadState; }
    ProjectInitiativeBoards *boards() const { return _boards; }
    EmptyState *noMatches() const { return _noMatches; }
    ProjectTaskList *taskList() const { return _list; }
    // Made the first time the Gantt view is shown.
    ProjectGantt *gantt() const { return _gantt; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBar();
    void fitSearch();
    void loaderChanged();
    void redraw();
    void fillSelects();

    Session &_session;
    int64_t _initiativeId;
    ProjectsController *_loader;
    std::unique_ptr<InitiativeTaskMoves> _moves;
    async::Debouncer *_debounce;
    QString _view = QStringLiteral("Board");
    QString _statusFilter;
    QString _priorityFilter;
    std::optional<int64_t> _projectFilter;
    std::optional<int64_t> _assigneeFilter;
    bool _moving = false;
    // Counts the replies the loader accepted; each view remembers the one it shows, so a redraw for
    // a change of state alone (a load began, a move ended) builds nothing again.
    uint64_t _dataVersion = 0;
    uint64_t _boardsAt = 0;
    uint64_t _listAt = 0;
    uint64_t _ganttAt = 0;
    uint64_t _selectsAt = 0;

    QList<OrvelButton *> _viewButtons;
    OrvelInput *_search;
    OrvelSelect *_project;
    OrvelSelect *_status;
    OrvelSelect *_priority;
    OrvelSelect *_assignee;
    QLabel *_counts;
    IconButton *_refresh;
    QProgressBar *_moveProgress;
    ProjectLoadState *_loadState;
    QStackedWidget *_pages;
    QStackedWidget *_boardPage;
    ProjectInitiativeBoards *_boards;
    EmptyState *_noMatches;
    ProjectTaskList *_list;
    QWidget *_ganttHolder;
    ProjectGantt *_gantt = nullptr;
};
