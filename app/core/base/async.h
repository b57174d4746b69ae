#pragma once
// Asynchronous code of the client, and the few mechanisms it shares.
//
// One shape for a coroutine that belongs to a QObject (a controller, a store, a screen): a member
// function that takes a QPointer to its object before its first co_await and checks it after every
// co_await, before it touches a member. Whatever it needs after the object may be gone (the
// session, a store) it copies into locals first; parameters are taken by value.
//
//     QCoro::Task<> Loader::reload() {
//         QPointer self(this);
//         const std::shared_ptr<Store> store = _store;
//         const Json reply = co_await _session->client().request(kPath);
//         if (!self) co_return; // the loader went while the request ran
//         _rows = api::rows(reply);
//         Q_EMIT changed();
//         co_await store->write(kKey, json::toQString(json::dump(reply))); // a local: no member
//     }
//
// A continuation that must end with its context (a screen that shows a result) is tied to it with
// QCoro::connect; the callback runs only while the context lives, and a failure is dropped:
//
//     QCoro::connect(loader->reload(), this, &RowsView::showRows);
//
// Work that must go on when its owner is gone (a queued write, a poll) is a free function, or a
// static one beside the state it shares: it takes copies or a shared state, and a QPointer to each
// object it only looks at, checked after every co_await as above.
//
// Not in this shape: a coroutine lambda with captures (they live in the lambda object, which may be
// gone when the coroutine resumes), a static "...Run(QPointer self)" twin of a member, and an
// immediately invoked lambda standing in for a member. A lambda that a queue or a single flight
// stores only calls the member: [self] { return self ? self->body() : async::done(); }.
//
// g++ 12: the compiler this build uses (12.2) destroys a temporary twice when it is made by
// aggregate initialisation inside an expression that contains co_await: a braced or designated
// list of a struct (an options struct, an awaiter), a lambda with captures, or a struct default
// argument whose defaults own memory. A braced list for an initializer_list (a Json object, a
// QList) there does not even compile ("array used as initializer"). The test
// aggregateTemporariesInCoAwait in async_test measures it on every build. So a braced list or a
// lambda that an awaited call takes is always a named local, built before the co_await and moved
// in:
//
//     RequestOptions options{.method = QStringLiteral("POST"), .body = body};
//     const Json reply = co_await client.request(path, std::move(options));
//
// Calls, constructor calls (QString(...)) and tasks are destroyed once: they are awaited directly
// (co_await store->read(key)), no named local needed.
//
// The shared mechanisms:
//  - Completer: a result that many callers await;
//  - spawn: fire-and-forget with the failure reported or dropped, never lost silently by accident;
//  - completeWith: a completer that takes the outcome of a task running on by itself;
//  - SingleFlight: a second caller awaits the running operation instead of starting another;
//  - Coalescing: a request while the operation runs makes it run once more afterwards;
//  - WriteChain: writes run one after another, and a failed write does not block the next;
//  - Generation: a stale reply is recognised and dropped;
//  - Debouncer: the last of a burst of triggers runs once the input has been quiet;
//  - nextTurn: continue after the event loop has run once ("after the frame");
//  - done: a task that has already completed, for an early answer of a function returning a task.

#include "core/base/clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <vector>

namespace async {

namespace detail {

// Resumes a waiting coroutine on the next turn of the event loop, never inside the caller of
// complete(), so completing a result cannot re-enter the code that completed it.
void resumeLater(std::coroutine_handle<> handle);

template <typename T> struct Slot {
    std::optional<T> value;
};
template <> struct Slot<void> {};

template <typename T> struct CompleterState : Slot<T> {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void settle() {
        done = true;
        auto ready = std::move(waiters);
        waiters.clear();
        for (auto handle : ready) resumeLater(handle);
    }
};

// Built as a braced temporary in co_await, so it holds a plain pointer: a member with a destructor
// would be destroyed twice by g++ 12 (see the top of this file). The awaiting frame keeps the state
// alive.
template <typename T> struct CompleterAwaiter {
    CompleterState<T> *state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace detail

template <typename T = void> class Completer {
public:
    Completer() : _state(std::make_shared<detail::CompleterState<T>>()) {}

    bool isCompleted() const { return _state->done; }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value) {
        if (_state->done) return;
        _state->value = std::move(value);
        _state->settle();
    }

    template <typename U = T>
        requires std::is_void_v<U>
    void complete() {
        if (_state->done) return;
        _state->settle();
    }

    void fail(std::exception_ptr error) {
        if (_state->done) return;
        _state->error = std::move(error);
        _state->settle();
    }

    // A task that completes with the result; any number may be taken, each gets a copy.
    QCoro::Task<T> future() const {
        auto state = _state;
        co_await detail::CompleterAwaiter<T>{state.get()};
        if (state->error) std::rethrow_exception(state->error);
        // Through a const reference, so that each awaiter gets a copy: QCoro 0.8 moves from a
        // non-const lvalue given to co_return, which would leave the next awaiter an empty value.
        if constexpr (!std::is_void_v<T>) co_return static_cast<const T &>(*state->value);
    }

private:
    std::shared_ptr<detail::CompleterState<T>> _state;
};

using ErrorHandler = std::function<void(std::exception_ptr)>;

// Runs a task to its end without anyone awaiting it. A failure goes to onError; without one it is
// dropped on purpose (the caller decided that nobody needs to hear of it).
template <typename T> void spawn(QCoro::Task<T> task, ErrorHandler onError = {}) {
    [](QCoro::Task<T> running, ErrorHandler handler) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
            if (handler) handler(std::current_exception());
        }
    }(std::move(task), std::move(onError));
}

// Runs the task to its end, whether or not anyone awaits the completer, and completes the
// completer with its outcome (its value, or its failure).
template <typename T> void completeWith(Completer<T> completer, QCoro::Task<T> task) {
    spawn([](Completer<T> completer, QCoro::Task<T> running) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                completer.complete();
            } else {
                completer.complete(co_await std::move(running));
            }
        } catch (...) {
            completer.fail(std::current_exception());
        }
    }(std::move(completer), std::move(task)));
}

// An operation that must not overlap with itself: while it runs, every further caller receives
// the running operation's result (or failure) instead of starting it again.
template <typename T = void> class SingleFlight {
public:
    bool running() const { return _current && !_current->isCompleted(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
        if (running()) return _current->future();
        auto completer = std::make_shared<Completer<T>>();
        _current = completer;
        completeWith(*completer, start(std::move(operation)));
        return completer->future();
    }

private:
    // The operation's task, or its failure to start as a failed task.
    static QCoro::Task<T> start(std::function<QCoro::Task<T>()> operation) { co_return co_await operation(); }

    std::shared_ptr<Completer<T>> _current;
};

// An operation that must not overlap and must not miss a request: it syncs something with a state
// that may change while it runs (a ring tone with the calls). A request while it runs makes it run
// once more after the running one ends, however many requests came meanwhile; each caller's task
// completes when a run that started after its request has ended (with that run's failure).
class Coalescing {
public:
    using Operation = std::function<QCoro::Task<>()>;

    bool running() const { return _state->running; }
    QCoro::Task<> run(Operation operation);

private:
    struct State {
        bool running = false;
        // The operation and the callers of the run to come, once one was asked for.
        Operation again;
        std::optional<Completer<>> next;
    };
    static QCoro::Task<> loop(std::shared_ptr<State> state, Operation operation, Completer<> done);

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Writes of one queue or draft, run strictly one after another in the order they were added.
// A failed write fails only its own task; the next write still runs.
class WriteChain {
public:
    using Write = std::function<QCoro::Task<>()>;

    // Adds a write after every write added before it; completes with that write's own outcome.
    QCoro::Task<> enqueue(Write write);

    // Completes when every write added so far has finished (whatever their outcome).
    QCoro::Task<> idle() const;

    // Number of writes added and not yet finished.
    int pending() const { return *_pending; }

private:
    std::shared_ptr<Completer<>> _tail;
    std::shared_ptr<int> _pending = std::make_shared<int>(0);
};

// Loads carry the generation current when they started; a reply is used only while its
// generation is still the current one.
class Generation {
public:
    uint64_t next() { return ++_current; }
    uint64_t current() const { return _current; }
    bool isCurrent(uint64_t generation) const { return generation == _current; }
    // Makes every running load stale without starting a new one.
    void invalidate() { ++_current; }

private:
    uint64_t _current = 0;
};

// Runs the action once the triggers have been quiet for the delay. Owned by a QObject, whose
// destruction cancels a pending run.
class Debouncer : public QObject {
    Q_OBJECT
public:
    Debouncer(std::chrono::milliseconds delay, std::function<void()> action, QObject *parent,
              Clock &clock = Clock::system());

    void trigger();
    void cancel();
    // Runs a pending action now.
    void flush();
    bool pending() const;

private:
    std::chrono::milliseconds _delay;
    std::function<void()> _action;
    ClockTimer *_timer;
};

// Completes after the event loop has run one more turn: laid-out widgets, delivered events.
QCoro::Task<> nextTurn();

// A task that has already completed.
QCoro::Task<> done();

} // namespace async
