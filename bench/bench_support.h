#pragma once
// Stand-ins the benchmarks share: a clock whose time stands still, so that no poll, tick or
// time-out falls inside a measurement, and a store that keeps nothing.

#include "core/base/clock.h"
#include "core/store/storage.h"

namespace bench_support {

class FrozenClock final : public Clock {
public:
    qint64 nowMs() const override { return 1'700'000'000'000; }
    ClockTimer *createTimer(QObject *parent) override { return new IdleTimer(parent); }

private:
    class IdleTimer final : public ClockTimer {
    public:
        using ClockTimer::ClockTimer;
        void start(std::chrono::milliseconds) override { _active = true; }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }

    private:
        bool _active = false;
    };
};

class NullStore final : public Store {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
    QCoro::Task<QStringList> keys(QString) override { co_return QStringList(); }
    QCoro::Task<> clearScope(QString) override { co_return; }
};

} // namespace bench_support
