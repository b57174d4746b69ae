#pragma once
// Work handed to the global thread pool and awaited by a coroutine on the calling thread.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace worker {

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
    QFuture<detail::Outcome<T>> future = QtConcurrent::run([work = std::move(work)]() mutable {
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
