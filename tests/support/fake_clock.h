#pragma once
// A clock whose time moves only when a test says so. advance() fires every timer that falls due
// on the way, in time order, and lets the continuations they wake run before moving on.

#include "core/base/clock.h"

#include <QList>
#include <QPointer>

class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);

    qint64 nowMs() const override { return _now; }
    // Moves with advance() only; setNow() steps the wall clock without it.
    // Timers run on it, as the system's timers do.
    qint64 elapsedMs() const override { return _now - _wallSteps; }
    ClockTimer *createTimer(QObject *parent) override;

    // Moves time forward, firing due timers on the way.
    void advance(std::chrono::milliseconds by);
    // Sets the wall time without firing anything (a clock change, not time passing).
    void setNow(qint64 ms) {
        _wallSteps += ms - _now;
        _now = ms;
    }

    int activeTimers() const;

private:
    friend class FakeTimer;
    qint64 _now;
    qint64 _wallSteps = 0;
    quint64 _sequence = 0;
    QList<QPointer<ClockTimer>> _timers;
};

// Runs the event loop until it has nothing left to do right now.
void drainEvents();
