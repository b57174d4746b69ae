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
    ClockTimer *createTimer(QObject *parent) override;

    // Moves time forward, firing due timers on the way.
    void advance(std::chrono::milliseconds by);
    // Sets the wall time without firing anything (a clock change, not time passing).
    void setNow(qint64 ms) { _now = ms; }

    int activeTimers() const;

private:
    friend class FakeTimer;
    qint64 _now;
    quint64 _sequence = 0;
    QList<QPointer<ClockTimer>> _timers;
};

// Runs the event loop until it has nothing left to do right now.
void drainEvents();
