/*
 * Orders coroutine work with completers. A write in a chain waits for the completion left by the
 * one before it, while a coalescing run keeps one loop going and folds requests made meanwhile
 * into a single following pass. Both hold their state behind shared pointers, so the detached
 * coroutines can carry on after the chain or coalescing object is gone. A debouncer instead delays
 * a callback on a clock timer, restarted by each trigger.
 */
#include "core/base/async.h"

#include <QTimer>

namespace async {

namespace detail {

void resumeLater(std::coroutine_handle<> handle) {
    if (auto *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
        handle.resume();
    }
}

} // namespace detail

QCoro::Task<> WriteChain::enqueue(Write write) {
    auto previous = _tail;
    auto done = std::make_shared<Completer<>>();
    // The new tail is in place before the task is spawned, because tasks start eagerly: a first
    // write begins inside this call, and anything it enqueues must line up behind it.
    _tail = done;
    ++*_pending;
    // Run the write in a detached task so it proceeds even when nobody awaits this one.
    auto outcome = std::make_shared<Completer<>>();
    spawn([](std::shared_ptr<Completer<>> previous, std::shared_ptr<Completer<>> done,
             std::shared_ptr<Completer<>> outcome, std::shared_ptr<int> pending, Write write) -> QCoro::Task<> {
        if (previous) co_await previous->future(); // never fails: each step completes, whatever happened
        try {
            co_await write();
            outcome->complete();
        } catch (...) {
            outcome->fail(std::current_exception());
        }
        --*pending;
        done->complete();
    }(previous, done, outcome, _pending, std::move(write)));
    return outcome->future();
}

QCoro::Task<> WriteChain::idle() const {
    auto tail = _tail;
    if (tail) co_await tail->future();
}

Debouncer::Debouncer(std::chrono::milliseconds delay, std::function<void()> action, QObject *parent, Clock &clock)
    : QObject(parent), _delay(delay), _action(std::move(action)), _timer(clock.createTimer(this)) {
    _timer->setSingleShot(true);
    connect(_timer, &ClockTimer::timeout, this, [this] { _action(); });
}

void Debouncer::trigger() { _timer->start(_delay); }

void Debouncer::cancel() { _timer->stop(); }

void Debouncer::flush() {
    if (!_timer->isActive()) return;
    // Stopping first lets the action trigger the debouncer again without that new wait being
    // cancelled here.
    _timer->stop();
    _action();
}

bool Debouncer::pending() const { return _timer->isActive(); }

QCoro::Task<> nextTurn() {
    Completer<> turn;
    QTimer::singleShot(0, [turn]() mutable { turn.complete(); });
    co_await turn.future();
}

QCoro::Task<> done() { co_return; }

} // namespace async

namespace async {

QCoro::Task<> Coalescing::run(Operation operation) {
    const auto state = _state;
    if (state->running) {
        // Only the latest waiting operation is kept. If B and C are requested while A runs, C
        // replaces B, and both callers complete when C's run ends.
        state->again = std::move(operation);
        if (!state->next) state->next.emplace();
        return state->next->future();
    }
    state->running = true;
    Completer<> done;
    spawn(loop(state, std::move(operation), done));
    return done.future();
}

QCoro::Task<> Coalescing::loop(std::shared_ptr<State> state, Operation operation, Completer<> done) {
    for (;;) {
        std::exception_ptr error;
        try {
            co_await operation();
        } catch (...) {
            error = std::current_exception();
        }
        const bool again = state->next.has_value();
        // With nothing queued, the flag is cleared before the result goes out, so a caller that
        // resumes and requests again starts a new loop.
        if (!again) state->running = false;
        if (error) {
            done.fail(error);
        } else {
            done.complete();
        }
        if (!again) co_return;
        operation = std::move(state->again);
        done = *state->next;
        state->next.reset();
    }
}

} // namespace async
