#pragma once
// Runs a task to its end on a local event loop, for benchmarks that set up or measure work that
// completes asynchronously; a failure is thrown on, as the task threw it.

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace bench_support {

template <typename T> T drive(QCoro::Task<T> task) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [](QCoro::Task<T> task, QEventLoop &loop, bool &finished, std::exception_ptr &error,
                     decltype(result) &result) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    }(std::move(task), loop, finished, error, result);
    if (!finished) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace bench_support
