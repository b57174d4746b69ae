#pragma once
// Time as the client sees it. Everything that waits, ticks, polls or debounces takes a Clock, so
// tests drive minutes of timers in milliseconds with a fake one instead of sleeping.

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <qcoro/qcorotask.h>

class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts (or restarts) the timer; it fires every interval until stopped, or once when single-shot.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }

Q_SIGNALS:
    void timeout();

protected:
    bool _singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
    // Milliseconds from an arbitrary start that only ever move forward: a change of the wall clock
    // (by the user or the network) leaves them alone. Countdowns measure with these. A clock whose
    // wall time never steps may keep the default.
    virtual qint64 elapsedMs() const { return nowMs(); }

    // A stopped timer driven by this clock, owned by the given parent.
    virtual ClockTimer *createTimer(QObject *parent) = 0;

    // Completes after the interval has passed on this clock.
    QCoro::Task<> sleep(std::chrono::milliseconds interval);

    // The wall clock and Qt's timers.
    static Clock &system();
};
