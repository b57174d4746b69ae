#pragma once
// The moves of tasks on an initiative's boards, each sent under the one held write: a move whose
// outcome is unknown keeps its request id and the order it sent (project_board::HeldMove), so that
// repeating it sends the very same request, until a board read afresh shows it settled. The
// initiative's task view makes one and asks it to move; the state it holds survives the view, so a
// reply arriving after the view closed still settles it.
//
//     InitiativeTaskMoves moves(session);
//     co_await moves.move(task, projectId, columnId, isClosed);    // throws as the move failed
//     if (moves.held()) ... only a repeat of that move goes out under the kept id.

#include "core/base/json.h"
#include "core/projects/project_board.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class InitiativeTaskMoves {
public:
    explicit InitiativeTaskMoves(Session &session);
    ~InitiativeTaskMoves();
    InitiativeTaskMoves(const InitiativeTaskMoves &) = delete;
    InitiativeTaskMoves &operator=(const InitiativeTaskMoves &) = delete;

    // Reads the task's project board afresh and moves the task to the end of the column
    // (projects::moveInitiativeProjectTask); fails as that does. isClosed answers true once the
    // caller or the session has gone: nothing is sent then. The session must outlive the call.
    QCoro::Task<> move(Json task, int64_t projectId, int64_t columnId, std::function<bool()> isClosed);

    // The move whose outcome is unknown, if any.
    std::optional<project_board::HeldMove> held() const;

private:
    struct State;
    Session &_session;
    std::shared_ptr<State> _state;
};
