#pragma once
// Blocks a test until a task finishes, running the event loop meanwhile. Unlike QCoro::waitFor it
// passes a failure on to the test and gives up after a time limit instead of hanging.

#include "core/base/errors.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace testing_support {

struct WaitTimedOut : std::runtime_error {
    WaitTimedOut() : std::runtime_error("the task did not finish in time") {}
};

template <typename T>
T wait(QCoro::Task<T> &&task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [](QCoro::Task<T> task, QEventLoop &loop, bool &finished, std::exception_ptr &error,
                     decltype(result) &result) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    }(std::move(task), loop, finished, error, result);
    if (!finished) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!finished) throw WaitTimedOut();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace testing_support

namespace testing_support {
template <typename T> T wait(QCoro::Task<T> &task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait(std::move(task), limit);
}
} // namespace testing_support

namespace testing_support {
// The user text of the task's failure (api::errorText), or an empty text when it succeeds.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (...) {
        return api::errorText(std::current_exception());
    }
    return {};
}
} // namespace testing_support
