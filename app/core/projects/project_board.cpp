/*
 * Finds columns and tasks of a board by id, and derives from them the order a move sends and
 * whether a held move can be repeated. Everything is computed from the board passed in.
 */
#include "core/projects/project_board.h"

#include "core/base/api.h"

namespace project_board {

namespace {

int64_t idOf(const Json &record) { return JsonValues(record).number("id"); }

} // namespace

// The pointer refers into the board, so it is good only while that board lives unchanged.
const Json *columnOf(const Json &board, int64_t columnId) {
    const Json &columns = JsonValues(board).value("columns");
    if (!columns.is_array()) return nullptr;
    for (const Json &column : columns) {
        if (column.is_object() && idOf(column) == columnId) return &column;
    }
    return nullptr;
}

Json orderedIdsForMove(const Json &board, int64_t taskId, int64_t columnId) {
    Json ids = Json::array();
    if (const Json *column = columnOf(board, columnId)) {
        for (const Json &task : api::rows(JsonValues(*column).value("tasks"))) {
            const int64_t id = idOf(task);
            // Moving 9 within a column of 4, 9, 6 gives 4, 6, 9; with no such column the result is
            // just 9.
            if (id != taskId) ids.push_back(id);
        }
    }
    ids.push_back(taskId);
    return ids;
}

bool taskInColumn(const Json &board, int64_t taskId, int64_t columnId) {
    const Json *column = columnOf(board, columnId);
    if (!column) return false;
    for (const Json &task : api::rows(JsonValues(*column).value("tasks"))) {
        if (idOf(task) == taskId) return true;
    }
    return false;
}

bool taskOnBoard(const Json &board, int64_t taskId) {
    for (const Json &column : api::rows(JsonValues(board).value("columns"))) {
        for (const Json &task : api::rows(JsonValues(column).value("tasks"))) {
            if (idOf(task) == taskId) return true;
        }
    }
    return false;
}

bool HeldMove::repeatableOn(const Json &board) const {
    // Landing is ruled out first because orderedIdsForMove drops the moved task before appending
    // it, so a column where it already sits last would compare equal to the held order.
    if (settle(board) == Outcome::Landed || !taskOnBoard(board, taskId)) return false;
    return orderedIdsForMove(board, taskId, columnId) == orderedIds;
}

} // namespace project_board
