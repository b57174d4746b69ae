#pragma once
// The "Board" view of an initiative's tasks: one board per project, in reply order, each the
// project's name over a row of fixed height (300 on the desktop layout, 360 elsewhere) that
// scrolls sideways through the project's columns (265 wide, 260 elsewhere, 10 apart). Every board
// is a ProjectBoardView among others' boards: its columns take only its own project's tasks
// dragged from its own cards, and its cards offer "Move task".
//
// Boards are kept by project id: a new reply updates each board in place (its columns' models
// change row by row), adds and removes boards, and puts them in the reply's order.

#include "core/base/json.h"
#include "features/projects/project_board_view.h"

#include <QList>
#include <QScrollArea>
#include <cstdint>
#include <functional>

class QLabel;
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
    ProjectBoardView *boardAt(int index) const { return _shown[index].view; }
    QLabel *nameAt(int index) const { return _shown[index].name; }
    // The board map a board view shows.
    const Json &boardData(int64_t projectId) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Shown {
        int64_t projectId = 0;
        QLabel *name = nullptr;
        ProjectBoardView *view = nullptr;
        Json board = Json::object();
    };
    Shown make(int64_t projectId);
    void fitRows();

    Handlers _handlers;
    QWidget *_content;
    QVBoxLayout *_layout;
    QList<Shown> _shown;
};
