#pragma once
// Blocks a test until a task finishes, running the event loop meanwhile. Unlike QCoro::waitFor it
// passes a failure on to the test and gives up after a time limit instead of hanging.

#include "core/base/errors.h"
#include "fake_clock.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <source_location>
#include <stdexcept>
#include <type_traits>
#include <utility>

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

namespace testing_support {
// Runs the event loop until the condition holds. When it does not within the limit, the test fails
// right here, at the line that waited, naming what it waited for, and the answer is false, so that a
// helper can stop (`if (!waitUntil(...)) return ...;`) instead of the test failing later, somewhere
// else, on something that was never ready.
template <typename Condition>
bool waitUntil(Condition &&condition, const char *what, std::chrono::milliseconds limit = std::chrono::seconds(5),
               std::source_location where = std::source_location::current()) {
    if (QTest::qWaitFor(std::forward<Condition>(condition), int(limit.count()))) return true;
    const QByteArray message = QByteArray("Timed out after ") + QByteArray::number(qint64(limit.count())) +
                               " ms waiting for " + what;
    QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    return false;
}
} // namespace testing_support

namespace testing_support {
// Lets the client send what it was about to send, then waits until every request it sent through
// the network (a QNetworkAccessManager, or an object that owns one) has been answered: after it, a
// count of the requests a server received is final.
inline bool waitUntilAnswered(const QObject *network, std::chrono::milliseconds limit = std::chrono::seconds(5),
                              std::source_location where = std::source_location::current()) {
    drainEvents();
    const auto idle = [network] { return network->findChildren<QNetworkReply *>().isEmpty(); };
    return waitUntil(idle, "every request's answer", limit, where);
}
} // namespace testing_support
