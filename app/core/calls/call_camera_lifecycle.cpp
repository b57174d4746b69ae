#include "core/calls/call_camera_lifecycle.h"

CallCameraLifecycle::CallCameraLifecycle(Apply apply) : _state(std::make_shared<State>()) {
    _state->apply = std::move(apply);
}

QCoro::Task<> CallCameraLifecycle::setWanted(bool wanted) {
    _state->wanted = wanted;
    return sync();
}

QCoro::Task<> CallCameraLifecycle::lifecycle(Qt::ApplicationState state) {
    _state->resumed = state == Qt::ApplicationActive;
    return sync();
}

QCoro::Task<> CallCameraLifecycle::sync() {
    _state->dirty = true;
    if (_state->running) return _state->running->future();
    async::Completer<> done;
    _state->running = done;
    // Taken before the drain starts: a drain whose switches finish at once completes right away.
    QCoro::Task<> outcome = done.future();
    async::spawn(drain(_state, done));
    return outcome;
}

void CallCameraLifecycle::reset() {
    _state->wanted = false;
    _state->dirty = true;
}

// The state is shared, so a drain runs to its end even when its owner went meanwhile.
QCoro::Task<> CallCameraLifecycle::drain(std::shared_ptr<State> state, async::Completer<> done) {
    try {
        while (state->dirty) {
            state->dirty = false;
            const bool on = state->wanted && state->resumed;
            co_await state->apply(on);
        }
    } catch (...) {
        state->running.reset();
        done.fail(std::current_exception());
        co_return;
    }
    state->running.reset();
    done.complete();
}
