/*
 * Backs the clock interface with real time: wall time from the system clock, elapsed time from a
 * steady one, and timers that forward a Qt timer's timeout. Sleeping is written against the
 * interface alone, so it waits on whichever clock it is called on.
 */
#include "core/base/clock.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject *parent) : ClockTimer(parent) {
        _timer.setTimerType(Qt::CoarseTimer);
        connect(&_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override {
        // The base class only stores the single-shot flag, so it is handed to Qt here; a change
        // made while the timer runs counts from the next start.
        _timer.setSingleShot(_singleShot);
        _timer.start(interval);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 elapsedMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    ClockTimer *createTimer(QObject *parent) override { return new SystemTimer(parent); }
};

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds interval) {
    // The timer lives in this coroutine's frame, so a sleep abandoned with its task cannot fire later.
    std::unique_ptr<ClockTimer> timer(createTimer(nullptr));
    timer->setSingleShot(true);
    timer->start(interval);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}
