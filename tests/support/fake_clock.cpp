/*
 * Simulates timers without real waiting. Each timer notes when it is due in elapsed time and takes
 * a number from the clock's shared sequence; advance() picks the earliest one again and again,
 * moves the clock there, fires it and drains the event loop. Timers started by those continuations
 * therefore still fire in the same advance() if they fall due in time.
 */
#include "fake_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

class FakeTimer final : public ClockTimer {
public:
    FakeTimer(FakeClock &clock, QObject *parent) : ClockTimer(parent), _clock(clock) {}

    void start(std::chrono::milliseconds interval) override {
        _interval = std::max<qint64>(interval.count(), 0);
        _due = _clock.elapsedMs() + _interval;
        // Breaks ties: of two timers due at the same moment, the one scheduled first fires first.
        _order = ++_clock._sequence;
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    qint64 due() const { return _due; }
    quint64 order() const { return _order; }

    void fire() {
        // State is settled before timeout() goes out, so a slot that stops or restarts the timer
        // has the last word. The next due time builds on the previous one: an interval of 100
        // started at 0 fires at 100, 200 and 300.
        if (_singleShot) {
            _active = false;
        } else {
            // A zero interval would fire forever within one instant.
            _due += std::max<qint64>(_interval, 1);
            _order = ++_clock._sequence;
        }
        Q_EMIT timeout();
    }

private:
    FakeClock &_clock;
    qint64 _interval = 0;
    qint64 _due = 0;
    quint64 _order = 0;
    bool _active = false;
};

FakeClock::FakeClock(qint64 startMs) : _now(startMs) {}

ClockTimer *FakeClock::createTimer(QObject *parent) {
    auto *timer = new FakeTimer(*this, parent);
    _timers.append(timer);
    return timer;
}

int FakeClock::activeTimers() const {
    return static_cast<int>(std::count_if(_timers.begin(), _timers.end(),
                                          [](const QPointer<ClockTimer> &t) { return t && t->isActive(); }));
}

void FakeClock::advance(std::chrono::milliseconds by) {
    // Timers fall due on elapsed time, which a step of the wall clock (setNow) does not move.
    const qint64 target = elapsedMs() + by.count();
    drainEvents();
    while (true) {
        // A fired slot may have deleted timers, so dead pointers go before each search
        // dereferences them.
        _timers.removeIf([](const QPointer<ClockTimer> &t) { return t.isNull(); });
        FakeTimer *next = nullptr;
        for (const auto &pointer : _timers) {
            auto *timer = static_cast<FakeTimer *>(pointer.data());
            if (!timer->isActive() || timer->due() > target) continue;
            if (!next || timer->due() < next->due() || (timer->due() == next->due() && timer->order() < next->order()))
                next = timer;
        }
        if (!next) break;
        _now = std::max(elapsedMs(), next->due()) + _wallSteps;
        next->fire();
        drainEvents();
    }
    _now = target + _wallSteps;
    drainEvents();
}

void drainEvents() {
    // Continuations post further events; a few rounds settle chains of them.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
