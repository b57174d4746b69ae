#include "core/projects/initiative_task_moves.h"

#include "core/base/api.h"
#include "core/net/business_write.h"
#include "core/projects/projects.h"
#include "core/projects/projects_api.h"

#include <exception>
#include <utility>

struct InitiativeTaskMoves::State {
    std::unique_ptr<BusinessWrite> write = std::make_unique<BusinessWrite>();
    std::optional<project_board::HeldMove> held;

    // A write with no request id kept: the next move goes out afresh.
    void settle() {
        write = std::make_unique<BusinessWrite>();
        held.reset();
    }
};

InitiativeTaskMoves::InitiativeTaskMoves(Session &session) : _session(session), _state(std::make_shared<State>()) {}

InitiativeTaskMoves::~InitiativeTaskMoves() = default;

std::optional<project_board::HeldMove> InitiativeTaskMoves::held() const { return _state->held; }

QCoro::Task<> InitiativeTaskMoves::move(Json task, int64_t projectId, int64_t columnId, std::function<bool()> isClosed) {
    const std::shared_ptr<State> state = _state;
    const ProjectsApi api(_session);
    const int64_t taskId = JsonValues(task).number("id");
    // The order the fresh board gives this move, kept for the held move should the reply be lost.
    auto sentOrder = std::make_shared<Json>();
    projects::MoveWriteFor writeFor = [state, taskId, columnId, sentOrder](const Json &fresh) -> BusinessWrite & {
        // Asked right after isClosed answered false, before anything is sent.
        *sentOrder = project_board::orderedIdsForMove(fresh, taskId, columnId);
        const auto &held = state->held;
        if (held && held->taskId == taskId && held->columnId == columnId && !held->repeatableOn(fresh)) state->settle();
        return *state->write;
    };
    std::exception_ptr failure;
    try {
        co_await projects::moveInitiativeProjectTask(api, std::move(task), projectId, columnId, std::move(writeFor),
                                                     std::move(isClosed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        state->settle();
        co_return;
    }
    // A request that may have landed is held, unless the write refused it for another held move.
    const bool ours = !state->held || (state->held->taskId == taskId && state->held->columnId == columnId);
    if (state->write->uncertain() && ours && sentOrder->is_array()) {
        state->held = project_board::HeldMove{.taskId = taskId, .columnId = columnId, .orderedIds = *sentOrder};
    }
    std::rethrow_exception(failure);
}
