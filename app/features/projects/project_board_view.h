#pragma once
// The task board of a project workspace: its columns side by side in a horizontal scroll (280 px
// each on the desktop, otherwise sized to the screen; 10 px apart), each a header (a done mark for done columns, the name, the
// number of cards shown, "New task in …") over a list of painted cards.
//
// Cards are dragged with QDrag under a MIME type of our own that carries the task. A column takes
// a drop only when the drag started on a card list of this very board (the drag's source is
// checked, not just the payload, so a card from another workspace window or another program is
// refused), the board lets the user move tasks, no move runs and the task is not in that column
// already. On the desktop a card's drag starts with the pointer's movement; on a narrow screen it
// starts only after the card has been held for half a second, so a touch that moves on scrolls or
// does nothing instead of picking the card up. While an acceptable card hovers, the column is tinted in the accent colour. A dropped
// card is handed to the move handler; the board itself never changes its cards: the workspace
// reloads it.
//
// A board among other projects' boards (an initiative's, Options::amongProjects) is one project's
// board too: its add buttons name the project, a column takes only tasks whose "project_id" is the
// board's project, and each card has a "Move task" button (also the Menu key on a focused card)
// offering the board's other columns. Its owner blocks it while its data is loading or failed or
// a move runs: then nothing drags, drops, moves or adds.

#include "core/base/json.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>

class IconButton;
class ProjectBoardView;
class ProjectRecordsModel;
class ProjectTaskCardDelegate;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMimeData;
class QTimer;

namespace project_board_view {

inline constexpr auto kTaskMimeType = "application/x-orvel-project-task";
inline constexpr auto kMoveTask = "Move task";
inline constexpr int kColumnWidth = 280;
// How long a card must be held before it is picked up on a narrow screen.
inline constexpr int kLongPressMs = 500;
// A column's width: kColumnWidth on the desktop layout, otherwise the width the board has less 32,
// kept between 250 and 340.
int columnWidth(bool desktop, int availableWidth);
// The task a drag carries, or null when the data is not ours.
Json draggedTask(const QMimeData *mime);

} // namespace project_board_view

// The cards of one column; dragging a card starts the board's drag.
class ProjectCardList : public QListView {
    Q_OBJECT
public:
    ProjectCardList(ProjectBoardView *board, QWidget *parent = nullptr);

    ProjectBoardView *board() const { return _board; }
    ProjectTaskCardDelegate *delegate() const { return _delegate; }
    // The data a drag of the row carries (the caller owns it).
    QMimeData *dragData(const QModelIndex &index) const;

    // The "Move task" button of the row, in the viewport; empty when cards have none.
    QRect moveButtonRect(const QModelIndex &index) const;
    // The cards are to be measured again (their width or look changed); layOutNow() does it, or
    // the view's own turn.
    void relayout() { scheduleDelayedItemsLayout(); }
    // Lays out what changed now, once, so the next paint shows every card in its place.
    void layOutNow() { executeDelayedItemsLayout(); }

Q_SIGNALS:
    void opened(int64_t taskId);
    // Right before a card's drag runs.
    void dragStarting(int64_t taskId);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool holdToDrag() const;
    void showMoveMenu(const QModelIndex &index, const QPoint &globalPos);

    ProjectBoardView *_board;
    ProjectTaskCardDelegate *_delegate;
    QTimer *_hold;
    QPoint _pressAt;
    // The card the left button went down on, until the drag starts or the button is released.
    QPersistentModelIndex _pressedCard;
    // A drag ran since the last press.
    bool _dragRan = false;
};

class ProjectBoardColumn : public QWidget {
    Q_OBJECT
public:
    ProjectBoardColumn(ProjectBoardView *board, QWidget *parent = nullptr);

    // The column as the board has it, and its cards after the workspace's filters (tasks of other
    // columns among them are left out). The cards are laid out by the list's next layout.
    void setColumn(const Json &column, Json tasks, bool canEditTasks);
    int64_t columnId() const { return _id; }
    const Json &column() const { return _column; }
    ProjectRecordsModel *model() const { return _model; }
    ProjectCardList *list() const { return _list; }
    QLabel *nameLabel() const { return _name; }
    QLabel *countLabel() const { return _count; }
    IconButton *addButton() const { return _add; }
    // Whether a drop of this data from this source would be taken now.
    bool accepts(const QMimeData *mime, const QObject *source) const;
    // Takes the drop when it is acceptable; true when it was handed to the move.
    bool drop(const QMimeData *mime, const QObject *source);
    bool highlighted() const { return _highlighted; }
    // Fixes the column's width; true when it changed (the cards are then laid out again).
    bool setWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHighlighted(bool highlighted);

    ProjectBoardView *_board;
    Json _column = Json::object();
    int64_t _id = 0;
    QLabel *_mark;
    QLabel *_name;
    QLabel *_count;
    IconButton *_add;
    ProjectCardList *_list;
    ProjectRecordsModel *_model;
    bool _highlighted = false;
};

class ProjectBoardView : public QScrollArea {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(int64_t taskId)> open = {};
        std::function<void(int64_t columnId)> add = {};
        std::function<void(Json task, Json column)> move = {};
    };
    struct Options {
        // Every column this wide on the desktop layout and elsewhere; 0 keeps the workspace's rule.
        int desktopColumnWidth = 0;
        int narrowColumnWidth = 0;
        // The room between a column's edges and its cards, on each side.
        int cardInset = 18;
        // One project's board among others' (see the top of this file).
        bool amongProjects = false;
        qreal draggedOpacity = 0.35;
    };

    explicit ProjectBoardView(Handlers handlers, QWidget *parent = nullptr);
    ProjectBoardView(Handlers handlers, Options options, QWidget *parent = nullptr);

    // The board reply, the filtered tasks (each with its "column_id") and whether a move runs.
    void setBoard(const Json &board, const Json &filteredTasks, bool moving);
    // Refuses drags, drops, moves and new tasks (the owner's data is loading or failed).
    void setBlocked(bool blocked);
    bool canMove() const { return _canMove; }
    bool moving() const { return _moving; }
    bool blocked() const { return _blocked; }
    // A task may be moved now: the board allows it and nothing blocks it.
    bool movable() const { return _canMove && !_moving && !_blocked; }
    const Options &options() const { return _options; }
    // The board's project ("project" of the board reply): its id and name.
    int64_t projectId() const { return _projectId; }
    const QString &projectName() const { return _projectName; }
    // Whether this board would move the task now (its project, a movable board).
    bool takes(const Json &task) const;
    // The "Move task" menu of a card: "Move to " and each other column of the board, in board
    // order; choosing one hands the task and the column to the move handler. Null when the task
    // cannot move now.
    QMenu *moveMenu(const Json &task, QWidget *parent);
    const QList<ProjectBoardColumn *> &columns() const { return _columns; }
    ProjectBoardColumn *column(int64_t columnId) const;
    const Handlers &handlers() const { return _handlers; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Sets every column's width; true when one changed.
    bool sizeColumns();
    void fitColumns();

    Handlers _handlers;
    Options _options;
    QWidget *_row;
    QHBoxLayout *_layout;
    QList<ProjectBoardColumn *> _columns;
    bool _canMove = false;
    bool _moving = false;
    bool _blocked = false;
    int64_t _projectId = 0;
    QString _projectName;
};
