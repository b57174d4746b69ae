#pragma once
// The "Board" view of an initiative's tasks: one board per project, in reply order, each the
// project's name over a row of fixed height (300 on the desktop layout, 360 elsewhere) that
// scrolls sideways through the project's columns (265 wide, 260 elsewhere, 10 apart). Every board
// is a ProjectBoardView among others' boards: its columns take only its own project's tasks
// dragged from its own cards, and its cards offer "Move task".
//
// Boards are kept by project id: a new reply updates each board in place (its columns' models
// change row by row), adds and removes boards, and puts them in the reply's order.
//
// A board's columns and cards are made only once the board is in view: every board takes its
// name and its fixed height at once, so the list has its full length and scrolls as it will, but
// a board out of view stays an empty row until scrolling, a resize or keyboard focus brings it in.
// Once what is in view has been painted, the boards within a page above or below it follow, one
// per turn of the event loop, so the next board is ready before it scrolls in or a Tab reaches
// it, and so do boards that were made before and now show an older reply. A board whose map did
// not change keeps what it shows.

#include "core/base/json.h"
#include "features/projects/project_board_view.h"

#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace project_initiative_boards {

inline constexpr int kDesktopColumnWidth = 265;
inline constexpr int kNarrowColumnWidth = 260;
inline constexpr int kDesktopRowHeight = 300;
inline constexpr int kNarrowRowHeight = 360;

} // namespace project_initiative_boards

class ProjectInitiativeBoards : public QScrollArea {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(int64_t taskId)> open = {};
        // The board map of the reply, and the column's id.
        std::function<void(Json board, int64_t columnId)> add = {};
        std::function<void(Json task, Json board, Json column)> move = {};
    };

    explicit ProjectInitiativeBoards(Handlers handlers, QWidget *parent = nullptr);

    // The reply's "boards", and whether moves and new tasks are refused now (a move runs, the
    // data is loading or failed).
    void setBoards(const Json &boards, bool blocked);
    void setBlocked(bool blocked);

    int count() const { return int(_shown.size()); }
    ProjectBoardView *board(int64_t projectId) const;
    ProjectBoardView *boardAt(int index) const { return _shown[size_t(index)].view; }
    QLabel *nameAt(int index) const { return _shown[size_t(index)].name; }
    // The board map a board view shows (or will show once it comes into view).
    const Json &boardData(int64_t projectId) const;
    // Whether the board's view shows its present map (it has been in view since the map came).
    bool isShowing(int64_t projectId) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shown {
        int64_t projectId = 0;
        QLabel *name = nullptr;
        ProjectBoardView *view = nullptr;
        Json board = Json::object();
        // The view shows `board`; it has been given some board before.
        bool current = false;
        bool made = false;
    };
    Shown make(int64_t projectId);
    void fitRows();
    // Gives the board's view its map.
    void fill(Shown &shown);
    // Fills the boards in view (and the one holding the focus) now, and starts the pass for those
    // near it.
    void fillInView();
    // One board of those near the view, or made before and now out of date, per turn.
    void fillNext();
    // The part of the content in view, in the content's coordinates.
    QRect seenRect();

    Handlers _handlers;
    QWidget *_content;
    QVBoxLayout *_layout;
    QTimer *_nextFill;
    // Boards were made in view and not painted yet: the pass waits for the paint.
    bool _awaitingPaint = false;
    std::vector<Shown> _shown;
};
