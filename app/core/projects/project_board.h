#pragma once
// The rules of a project's task board that its screen follows: the order a move sends, and how a
// reload settles a move whose outcome stayed unknown.
//
// A move puts the task last in its new column and sends every id of that column as the board was
// loaded (the filters the user sees do not apply), so the server keeps the order of tasks the
// user could not see. One guard carries every move of a board; after a move whose reply was lost
// that guard would refuse any other move until the same one is sent again, but the next reload
// changes the column the order was taken from, so the same move can never be formed again. Each
// reload therefore settles the held move: the task in its target column confirms it, anywhere else
// means it did not land, and either way the next move goes out afresh under a new request id.
// A board that re-reads itself before each move (an initiative's, projects::moveInitiativeProjectTask)
// settles it the same way with the board it reads: see HeldMove::repeatableOn.

#include "core/base/json.h"

#include <cstdint>

namespace project_board {

// The task ids a move of the task to the column sends: the column's tasks as loaded, without the
// moved one, then the moved one.
Json orderedIdsForMove(const Json &board, int64_t taskId, int64_t columnId);

// The column of the board whose "id" is the given one, or null.
const Json *columnOf(const Json &board, int64_t columnId);

// Whether the board lists the task in the column.
bool taskInColumn(const Json &board, int64_t taskId, int64_t columnId);

// Whether any column of the board lists the task.
bool taskOnBoard(const Json &board, int64_t taskId);

// A move whose outcome is unknown, held until a reload shows where the task is.
struct HeldMove {
    int64_t taskId = 0;
    int64_t columnId = 0;
    // The order the held request sent (orderedIdsForMove of the board it was formed from).
    Json orderedIds = Json::array();
    // What the reload showed: the task in its target column (the move landed) or not.
    enum class Outcome { Landed, NotLanded };
    Outcome settle(const Json &board) const {
        return taskInColumn(board, taskId, columnId) ? Outcome::Landed : Outcome::NotLanded;
    }
    // Whether a board read afresh for a repeat of this move still forms the very request that was
    // held: the task outside its target column, which holds what it held in the same order. Only
    // then does the repeat keep the held request id. Otherwise the fresh board has settled the
    // move: landed, or not landed with the column since changed (or the task gone), so the held
    // request can never be formed again and the repeat goes out afresh.
    bool repeatableOn(const Json &board) const;
};

} // namespace project_board
