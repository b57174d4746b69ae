#pragma once
// Work handed to a pool of worker threads and awaited by a coroutine on the calling thread.
//
// The pool is the workers' own, not Qt's global one: Qt's painting and image conversion split
// their work over the global pool and wait for it on the user-interface thread, so a parse of
// several hundred milliseconds holding a global thread would stall the paint that waits behind it
// (with one processor, every paint of a progress bar until the parse ends).

#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace worker {

// The workers' threads: as many as the processors, and at least two, so that one long job does not
// hold up the next.
inline QThreadPool &pool() {
    static QThreadPool threads;
    static const bool sized = [] {
        threads.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        // Like Qt's global pool, the application waits for running jobs as it ends, before the
        // objects their results go to are gone.
        qAddPostRoutine([] { threads.waitForDone(); });
        return true;
    }();
    (void)sized;
    return threads;
}

namespace detail {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> {
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on a pool thread and gives its result to the awaiting coroutine, rethrowing there what
// the work threw. The result is moved out of the future: awaiting a QFuture directly copies it,
// which for megabytes of JSON doubles the memory for a moment.
template <typename F> auto run(F work) -> QCoro::Task<std::invoke_result_t<F &>> {
    using T = std::invoke_result_t<F &>;
    QFuture<detail::Outcome<T>> future = QtConcurrent::run(&pool(), [work = std::move(work)]() mutable {
        detail::Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    co_await QFuture<void>(future);
    detail::Outcome<T> outcome = future.takeResult();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

} // namespace worker
