#pragma once
// What the UI-thread benchmarks measure and how they wait: this thread's processor time (time spent
// blocked is left out, so a busy machine inflates it less than wall time), and running events until
// a condition holds, or until a task ends (its failure swallowed: the figures say what was done).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <ctime>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace bench_support {

// This thread's processor time, in milliseconds.
inline double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs events until done() holds or the limit passes.
inline void spin(const std::function<bool()> &done, int limitMs = 20'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs events until the task has ended.
template <typename T> void finish(QCoro::Task<T> task) {
    bool done = false;
    auto waiter = [](QCoro::Task<T> task, bool &done) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    }(std::move(task), done);
    spin([&] { return done; });
}

} // namespace bench_support
