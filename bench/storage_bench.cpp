// The key-value stores under load, on real SQLite files in a temporary folder:
//  - 10,000 writes, then 10,000 reads, of 1 KiB values through CacheStore (bulk keys, cache worker);
//  - one 5 MiB value rewritten 100 times through PreferencesStore, beside other keys.
// The user-interface thread must never wait on the disk, so each run reports separately
//  - call_us: time the calling thread spends inside one store call (mean and max);
//  - the run's time (manual time): from the first call until every operation is done (durable
//    for writes: committed by the worker);
//  - loop_gap_ms: the longest pause of the calling thread's event loop while the worker works,
//    seen by a 1 ms timer (a blocked thread shows as a long gap; IdleEventLoop gives the baseline);
//  - ui_cpu_us_per_op: CPU time of the calling thread per operation, calls and replies together.

#include "bench_runs.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the event loop until the task is done; meanwhile a 1 ms timer measures the longest gap
// between two turns of the loop.
template <typename T> T drive(QCoro::Task<T> task, double *longestGapMs = nullptr) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> task, QEventLoop &loop, bool &finished, std::exception_ptr &error,
                     std::optional<T> &result) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    }(std::move(task), loop, finished, error, result);
    QTimer ticker;
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, millis(now - last));
        last = now;
    });
    ticker.start(1);
    if (!finished) loop.exec();
    if (longestGapMs) *longestGapMs = longest;
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

QCoro::Task<int> awaitAll(std::vector<QCoro::Task<>> tasks) {
    for (auto &task : tasks) co_await std::move(task);
    co_return static_cast<int>(tasks.size());
}

QCoro::Task<int> awaitAllReads(std::vector<QCoro::Task<std::optional<QString>>> tasks) {
    int found = 0;
    for (auto &task : tasks) {
        if (co_await std::move(task)) ++found;
    }
    co_return found;
}

struct Stores {
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<CacheStore> cache;

    Stores() {
        preferences = drive(PreferencesStore::open(dir.filePath("preferences.sqlite3")));
        cache = drive(CacheStore::open(dir.filePath("cache.sqlite3"), preferences));
    }
};

QString text(int size, char fill) { return QString(size, QLatin1Char(fill)); }

QString bulkKey(int i) { return QStringLiteral("orvel:aHR0cHM6Ly93LmV4YW1wbGU=:cache:/api/v1/items/%1").arg(i); }

// Time spent by the calling thread inside each store call.
struct CallTimes {
    std::vector<double> samples;
    double total = 0;
    double longest = 0;
    void add(Clock::duration d) {
        const double us = micros(d);
        samples.push_back(us);
        total += us;
        longest = std::max(longest, us);
    }
    double percentile(double p) {
        if (samples.empty()) return 0;
        std::sort(samples.begin(), samples.end());
        return samples[std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()))];
    }
    void report(benchmark::State &state) {
        state.counters["call_us_mean"] = total / samples.size();
        state.counters["call_us_p99"] = percentile(0.99);
        state.counters["call_us_max"] = longest;
    }
};

// CPU time of the calling thread, to tell its own work from waiting.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

constexpr int kSmallCount = 10'000;

void CacheStoreWrite1KiB(benchmark::State &state) {
    const QString value = text(1024, 'v');
    for (auto _ : state) {
        Stores stores;
        std::vector<QCoro::Task<>> writes;
        writes.reserve(kSmallCount);
        CallTimes calls;
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        for (int i = 0; i < kSmallCount; ++i) {
            const auto before = Clock::now();
            writes.push_back(stores.cache->write(bulkKey(i), value));
            calls.add(Clock::now() - before);
        }
        const auto issued = Clock::now();
        double gap = 0;
        drive(awaitAll(std::move(writes)), &gap);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["ui_cpu_us_per_op"] = (threadCpuMs() - cpuStart) * 1000 / kSmallCount;
        calls.report(state);
        state.counters["issue_ms"] = millis(issued - start);
        state.counters["loop_gap_ms"] = gap;
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

void CacheStoreRead1KiB(benchmark::State &state) {
    const QString value = text(1024, 'v');
    Stores stores;
    {
        std::vector<QCoro::Task<>> writes;
        for (int i = 0; i < kSmallCount; ++i) writes.push_back(stores.cache->write(bulkKey(i), value));
        drive(awaitAll(std::move(writes)));
    }
    for (auto _ : state) {
        std::vector<QCoro::Task<std::optional<QString>>> reads;
        reads.reserve(kSmallCount);
        CallTimes calls;
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        for (int i = 0; i < kSmallCount; ++i) {
            const auto before = Clock::now();
            reads.push_back(stores.cache->read(bulkKey(i)));
            calls.add(Clock::now() - before);
        }
        double gap = 0;
        const int found = drive(awaitAllReads(std::move(reads)), &gap);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (found != kSmallCount) state.SkipWithError("a value was missing");
        state.counters["ui_cpu_us_per_op"] = (threadCpuMs() - cpuStart) * 1000 / kSmallCount;
        calls.report(state);
        state.counters["loop_gap_ms"] = gap;
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

constexpr int kRewrites = 100;
constexpr int kLargeSize = 5 * 1024 * 1024;

// Version i of the draft, as after i characters typed at its start: every page of the value
// differs from the previous version's, as it does for an edit near the top of a long draft.
QString draftVersion(const QString &base, int i) {
    QString version = QString(i + 1, QLatin1Char('x')) + base.left(kLargeSize - i - 1);
    version.detach();
    return version;
}

void preparePreferences(PreferencesStore &preferences) {
    std::vector<QCoro::Task<>> writes;
    for (int i = 0; i < 50; ++i) writes.push_back(preferences.write(QStringLiteral("orvel.setting.%1").arg(i), "on"));
    writes.push_back(preferences.write(QStringLiteral("orvel.other-draft"), text(kLargeSize, 'o')));
    drive(awaitAll(std::move(writes)));
}

// All 100 rewrites issued back to back, as fast as a burst of keystrokes can come.
void PreferencesRewrite5MiBBurst(benchmark::State &state) {
    const QString base = text(kLargeSize, 'd');
    for (auto _ : state) {
        Stores stores;
        preparePreferences(*stores.preferences);
        std::vector<QString> versions;
        for (int i = 0; i < kRewrites; ++i) versions.push_back(draftVersion(base, i));
        std::vector<QCoro::Task<>> writes;
        CallTimes calls;
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        for (const QString &version : versions) {
            const auto before = Clock::now();
            writes.push_back(stores.preferences->write(QStringLiteral("orvel.draft"), version));
            calls.add(Clock::now() - before);
        }
        double gap = 0;
        drive(awaitAll(std::move(writes)), &gap);
        const auto done = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        calls.report(state);
        state.counters["durable_ms_per_rewrite"] = millis(done - start) / kRewrites;
        state.counters["ui_cpu_us_per_op"] = (threadCpuMs() - cpuStart) * 1000 / kRewrites;
        state.counters["loop_gap_ms"] = gap;
    }
}

// One rewrite at a time, each waited for until it is on disk: the latency a saved draft sees.
void PreferencesRewrite5MiBPaced(benchmark::State &state) {
    const QString base = text(kLargeSize, 'd');
    for (auto _ : state) {
        Stores stores;
        preparePreferences(*stores.preferences);
        CallTimes calls;
        double longestDurable = 0;
        double longestGap = 0;
        double preparing = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRewrites; ++i) {
            const auto made = Clock::now();
            const QString version = draftVersion(base, i);
            const auto before = Clock::now();
            preparing += millis(before - made);
            auto write = stores.preferences->write(QStringLiteral("orvel.draft"), version);
            calls.add(Clock::now() - before);
            double gap = 0;
            std::vector<QCoro::Task<>> one;
            one.push_back(std::move(write));
            drive(awaitAll(std::move(one)), &gap);
            longestDurable = std::max(longestDurable, millis(Clock::now() - before));
            longestGap = std::max(longestGap, gap);
        }
        const double total = millis(Clock::now() - start) - preparing;
        state.SetIterationTime(total / 1000);
        calls.report(state);
        state.counters["durable_ms_mean"] = total / kRewrites;
        state.counters["durable_ms_max"] = longestDurable;
        state.counters["loop_gap_ms"] = longestGap;
    }
}

} // namespace

// The baseline for loop_gap_ms: the same measuring loop for 500 ms with nothing else to do. On a
// busy or virtual machine the gaps are not zero even here.
void IdleEventLoop(benchmark::State &state) {
    for (auto _ : state) {
        double gap = 0;
        drive(
            []() -> QCoro::Task<int> {
                // Not a wait on QTimer::timeout: its private-signal argument reaches the awaiter as a
                // null reference, which the undefined-behaviour sanitizer stops.
                co_await QCoro::sleepFor(std::chrono::milliseconds(500));
                co_return 0;
            }(),
            &gap);
        state.counters["loop_gap_ms"] = gap;
    }
}

BENCHMARK(IdleEventLoop)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(2));
BENCHMARK(CacheStoreWrite1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(CacheStoreRead1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(PreferencesRewrite5MiBBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(2));
BENCHMARK(PreferencesRewrite5MiBPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(2));
