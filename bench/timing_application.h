#pragma once
// For benchmarks that report the longest stall of the user-interface thread: an application that
// times every event it hands out (only the outermost, not nested ones) while `measuring` is set.
// Such a benchmark's main returns runTimedBenchmarks(argc, argv).

#include <QApplication>
#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <functional>

class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (_depth > 0) return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --_depth;
        if (measuring && ns > longestNs) longestNs = ns;
        return handled;
    }
    bool measuring = false;
    qint64 longestNs = 0;

private:
    int _depth = 0;
};

inline TimingApplication *timingApp() { return static_cast<TimingApplication *>(QCoreApplication::instance()); }

// Runs the event loop until done() holds or the limit passed.
inline void spin(const std::function<bool()> &done, int limitMs = 30'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The benchmarks of the program run under a TimingApplication (offscreen unless a platform is set).
inline int runTimedBenchmarks(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
