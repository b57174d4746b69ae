/*
 * Exercises the coroutine helpers behind async.h, plus worker::run, by starting tasks, holding
 * them at a Completer used as a gate, and opening the gates in a chosen order. The order matters:
 * a second request has to arrive while the first is still suspended, or the sharing and queueing
 * rules would not be tested. testing_support::wait then takes a task's result or its exception,
 * while FakeClock replaces real time for the debouncer, timer and sleep cases. The Counted types
 * keep static books of live objects, shared by the rows of the aggregate test, which resets them
 * before each row.
 */
#include "core/base/async.h"
#include "core/base/worker_task.h"
#include "fake_clock.h"
#include "test_registry.h"
#include "wait.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <set>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Notices a destruction of an object that is not alive (destroyed already, or never made).
struct Counted {
    // Keyed by address: every constructor adds its object and the destructor takes it out, so a
    // second destruction at the same address finds nothing to erase.
    static inline std::set<const void *> alive;
    static inline int extraDestructions = 0;
    // Every shape in the table must yield 1: takeCounted returns this value, takeOptions adds an
    // extra of 0, and the lambda reads it from its captured copy.
    int value = 1;

    Counted() { alive.insert(this); }
    // Written by hand because a defaulted copy would not register the new address, and its one
    // proper destruction would then count as an extra one.
    Counted(const Counted &other) : value(other.value) { alive.insert(this); }
    Counted(Counted &&other) noexcept : value(other.value) { alive.insert(this); }
    // Assignment makes no new object, so the set of live addresses stays as it is.
    Counted &operator=(const Counted &) = default;
    ~Counted() {
        // erase returns how many entries it removed; 0 means this address was not registered as
        // alive.
        if (!alive.erase(this)) ++extraDestructions;
    }
};

// An aggregate like the options structs of the API client.
struct CountedOptions {
    Counted counted{};
    int extra = 0;
};

// Taking the argument by value puts a copy in the coroutine frame, and the suspension keeps the
// caller's temporary alive across its co_await, which is the situation under test.
QCoro::Task<int> takeCounted(Counted counted) {
    co_await async::nextTurn();
    co_return counted.value;
}

// The default argument builds a temporary aggregate at the call site, so a call without arguments
// is a case of its own in the table.
QCoro::Task<int> takeOptions(CountedOptions options = {}) {
    co_await async::nextTurn();
    co_return options.counted.value + options.extra;
}

// The callable is a by-value parameter, so it lives in the frame and can still be called after the
// suspension.
template <typename F> QCoro::Task<int> takeCallable(F callable) {
    co_await async::nextTurn();
    co_return callable();
}

using AwaitShape = QCoro::Task<int> (*)();

} // namespace

// Lets a QtTest data column carry the function pointers. The macro specialises a Qt template, so
// it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(AwaitShape)

class AsyncTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void completerReachesEveryWaiterAfterTheTurn() {
        async::Completer<int> completer;
        auto first = completer.future();
        auto second = completer.future();
        completer.complete(7);
        completer.complete(8); // the first result stands
        QCOMPARE(testing_support::wait(first), 7);
        QCOMPARE(testing_support::wait(second), 7);
        // A future taken only after completion must give the stored result as well, still 7 and
        // not the ignored 8.
        QCOMPARE(testing_support::wait(completer.future()), 7);
    }

    // Every awaiter gets its own copy: the first must not take the value away from the next.
    void completerGivesEveryWaiterTheWholeValue() {
        async::Completer<QString> completer;
        auto first = completer.future();
        auto second = completer.future();
        completer.complete(QStringLiteral("a text long enough to live on the heap"));
        QCOMPARE(testing_support::wait(first), QStringLiteral("a text long enough to live on the heap"));
        QCOMPARE(testing_support::wait(second), QStringLiteral("a text long enough to live on the heap"));
        QCOMPARE(testing_support::wait(completer.future()), QStringLiteral("a text long enough to live on the heap"));
    }

    void completerFailureReachesEveryWaiter() {
        async::Completer<> completer;
        auto waiter = completer.future();
        completer.fail(std::make_exception_ptr(std::runtime_error("gone")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(waiter));
    }

    void spawnReportsFailure() {
        std::exception_ptr seen;
        async::Completer<> gate;
        // The closure is a temporary, gone after this statement while the task is still suspended,
        // so the gate goes in as a parameter, which the frame keeps. The task awaits its own copy
        // of the Completer, yet completing the outer one wakes it: copies share one state.
        async::spawn([](async::Completer<> gate) -> QCoro::Task<> {
            co_await gate.future();
            throw std::runtime_error("boom");
        }(gate), [&](std::exception_ptr error) { seen = error; });
        gate.complete();
        QTRY_VERIFY(seen != nullptr);
    }

    void singleFlightSecondCallerAwaitsTheRunningOperation() {
        async::SingleFlight<int> flight;
        int started = 0;
        async::Completer<int> release;
        auto operation = [&]() -> QCoro::Task<int> {
            // Counted before the first suspension, so the number shows how often the operation was
            // really started, finished or not.
            ++started;
            co_return co_await release.future();
        };
        auto first = flight.run(operation);
        // Has to be called while the first run hangs on release; that is what makes it join
        // instead of starting its own.
        auto second = flight.run(operation);
        QVERIFY(flight.running());
        release.complete(5);
        QCOMPARE(testing_support::wait(first), 5);
        QCOMPARE(testing_support::wait(second), 5);
        QCOMPARE(started, 1);
        QVERIFY(!flight.running());

        // Once finished, the next caller starts a new run.
        async::Completer<int> again;
        auto third = flight.run([&]() -> QCoro::Task<int> {
            ++started;
            co_return co_await again.future();
        });
        again.complete(6);
        QCOMPARE(testing_support::wait(third), 6);
        QCOMPARE(started, 2);
    }

    void singleFlightFailureReachesBothCallersAndDoesNotStick() {
        async::SingleFlight<> flight;
        async::Completer<> release;
        auto operation = [&]() -> QCoro::Task<> {
            co_await release.future();
            throw std::runtime_error("disk full");
        };
        auto first = flight.run(operation);
        auto second = flight.run(operation);
        release.complete();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(first));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(second));
        // A failed run must clear the running state too, or later callers would be tied to an
        // operation that has ended.
        QVERIFY(!flight.running());
    }

    // Requests while a run goes on make exactly one more run, which sees what changed meanwhile;
    // its callers hear of that run, not of the one that was already under way.
    void coalescingRunsOnceMoreAfterTheRunningOne() {
        async::Coalescing sync;
        int state = 0;
        QList<int> seen;
        // One gate for each expected run, picked by run number, so the test decides when each run
        // ends.
        std::vector<async::Completer<>> gates(3);
        int runs = 0;
        auto operation = [&]() -> QCoro::Task<> {
            const int run = runs++;
            // Records what the run sees at its start. Run 0 sees 0; the requests made at state 1
            // and state 2 share run 1, which starts after gate 0 opens and sees 2. Hence seen is
            // {0, 2} and the 1 never appears.
            seen << state;
            co_await gates[size_t(run)].future();
            if (run == 1) throw std::runtime_error("toast refused");
        };
        auto first = sync.run(operation);
        state = 1;
        auto second = sync.run(operation);
        state = 2;
        auto third = sync.run(operation);
        QVERIFY(sync.running());
        gates[0].complete();
        testing_support::wait(first);
        // The follow-up run may start only in a later turn of the event loop than the one that
        // answered the first caller, so this polls.
        QTRY_COMPARE(runs, 2);
        QVERIFY(sync.running());
        gates[1].complete();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(second));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(third));
        QCOMPARE(seen, (QList<int>{0, 2}));
        QVERIFY(!sync.running());

        // Idle again: the next request runs at once.
        gates[2].complete();
        testing_support::wait(sync.run(operation));
        QCOMPARE(runs, 3);
    }

    void writeChainRunsInOrderAndSurvivesAFailure() {
        async::WriteChain chain;
        QStringList log;
        async::Completer<> slow;
        auto first = chain.enqueue([&]() -> QCoro::Task<> {
            log << "first start";
            co_await slow.future();
            log << "first end";
        });
        auto second = chain.enqueue([&]() -> QCoro::Task<> {
            log << "second";
            throw std::runtime_error("write failed");
            // Never reached, but the keyword makes this lambda a coroutine. Without it the throw
            // would leave the call itself instead of ending up in the returned task.
            co_return;
        });
        auto third = chain.enqueue([&]() -> QCoro::Task<> {
            log << "third";
            co_return;
        });
        QCOMPARE(chain.pending(), 3);
        // Gives the chain every chance to go on before the log is checked; the second write must
        // still be held back by the first.
        drainEvents();
        QCOMPARE(log, QStringList{"first start"}); // nothing overtakes the running write
        slow.complete();
        testing_support::wait(first);
        // The failure goes to the caller of this write alone, and the third write still runs after
        // it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing_support::wait(second));
        testing_support::wait(third);
        testing_support::wait(chain.idle());
        QCOMPARE(log, (QStringList{"first start", "first end", "second", "third"}));
        QCOMPARE(chain.pending(), 0);
    }

    void staleGenerationIsDropped() {
        async::Generation generation;
        QStringList shown;
        async::Completer<QString> slowReply;
        async::Completer<QString> fastReply;
        auto load = [&](async::Completer<QString> reply) -> QCoro::Task<> {
            // The number is taken before the suspension, so the order of the calls counts, not
            // that of the replies. The second load makes the first one's number stale, and "old",
            // arriving last, is not shown.
            const auto mine = generation.next();
            const QString value = co_await reply.future();
            if (generation.isCurrent(mine)) shown << value;
        };
        auto first = load(slowReply);
        auto second = load(fastReply);
        fastReply.complete(QStringLiteral("new"));
        testing_support::wait(second);
        slowReply.complete(QStringLiteral("old"));
        testing_support::wait(first);
        QCOMPARE(shown, QStringList{"new"});
    }

    void debouncerRunsOnceAfterQuiet() {
        FakeClock clock;
        QObject owner;
        int runs = 0;
        auto *debouncer = new async::Debouncer(300ms, [&] { ++runs; }, &owner, clock);
        debouncer->trigger();
        clock.advance(200ms);
        debouncer->trigger();
        // The second trigger, at 200 ms, restarted the 300 ms of quiet, moving the run to 500 ms.
        // At 400 ms there is none yet; the next 100 ms bring it.
        clock.advance(200ms);
        QCOMPARE(runs, 0);
        clock.advance(100ms);
        QCOMPARE(runs, 1);
        debouncer->trigger();
        debouncer->flush();
        QCOMPARE(runs, 2);
        // flush ran the pending call at once and must also have cancelled its timer, otherwise
        // this second would add a third run.
        clock.advance(1s);
        QCOMPARE(runs, 2);
    }

    void fakeClockRunsMinutesOfTicksAtOnce() {
        FakeClock clock;
        QObject owner;
        auto *timer = clock.createTimer(&owner);
        int ticks = 0;
        connect(timer, &ClockTimer::timeout, &owner, [&] { ++ticks; });
        timer->start(6s);
        const auto start = clock.nowMs();
        // 600 s divided by 6 s makes 100 ticks, each delivered within this one call.
        clock.advance(10min);
        QCOMPARE(ticks, 100);
        QCOMPARE(clock.nowMs() - start, qint64(600'000));
    }

    void sleepCompletesOnTheFakeClock() {
        FakeClock clock;
        bool woke = false;
        // Parameters, not captures: a coroutine must not refer to a lambda object that is gone.
        auto task = [](FakeClock &clock, bool &woke) -> QCoro::Task<> {
            co_await clock.sleep(30s);
            woke = true;
        }(clock, woke);
        clock.advance(29s);
        QVERIFY(!woke);
        clock.advance(1s);
        // Checked without waiting: advance resumes the sleeper before it returns.
        QVERIFY(woke);
    }

    // Which temporaries in a co_await expression the compiler destroys twice. Those marked
    // "aggregate" are what async.h tells to build as named locals; if this fails as an unexpected
    // pass, the compiler is fixed and the rule can go.
    void aggregateTemporariesInCoAwait_data() {
        QTest::addColumn<AwaitShape>("shape");
        QTest::addColumn<bool>("aggregate");
        // The plus turns the captureless lambda into a plain function pointer, so the coroutine
        // has no closure object that it could outlive.
        QTest::newRow("constructor call") << AwaitShape(+[]() -> QCoro::Task<int> {
            co_return co_await takeCounted(Counted());
        }) << false;
        QTest::newRow("braced constructor call") << AwaitShape(+[]() -> QCoro::Task<int> {
            co_return co_await takeCounted(Counted{});
        }) << false;
        QTest::newRow("task of a named argument") << AwaitShape(+[]() -> QCoro::Task<int> {
            Counted counted;
            co_return co_await takeCounted(counted);
        }) << false;
        QTest::newRow("named aggregate moved in") << AwaitShape(+[]() -> QCoro::Task<int> {
            CountedOptions options{.extra = 0};
            co_return co_await takeOptions(std::move(options));
        }) << false;
        QTest::newRow("braced aggregate") << AwaitShape(+[]() -> QCoro::Task<int> {
            co_return co_await takeOptions(CountedOptions{});
        }) << true;
        QTest::newRow("designated aggregate") << AwaitShape(+[]() -> QCoro::Task<int> {
            co_return co_await takeOptions({.extra = 0});
        }) << true;
        QTest::newRow("aggregate default argument") << AwaitShape(+[]() -> QCoro::Task<int> {
            co_return co_await takeOptions();
        }) << true;
        // A closure that captures a Counted holds it as a member without a constructor of its own,
        // and is marked like the aggregates.
        QTest::newRow("lambda with a capture") << AwaitShape(+[]() -> QCoro::Task<int> {
            Counted counted;
            co_return co_await takeCallable([counted] { return counted.value; });
        }) << true;
    }

    void aggregateTemporariesInCoAwait() {
        QFETCH(AwaitShape, shape);
        QFETCH(bool, aggregate);
        // The books are static and would otherwise carry the counts of one row into the next.
        Counted::alive.clear();
        Counted::extraDestructions = 0;
        QCOMPARE(testing_support::wait(shape()), 1);
        QVERIFY(Counted::alive.empty());
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
        // Clang defines __GNUC__ as well, hence the test for it above. The expected failure
        // applies to the next check, so it must stay directly before the comparison of
        // extraDestructions; Continue lets the row go on after it.
        if (aggregate) QEXPECT_FAIL("", "g++ 12 destroys it twice: build it as a named local", Continue);
#else
        Q_UNUSED(aggregate);
#endif
        QCOMPARE(Counted::extraDestructions, 0);
    }

    // Qt's painting splits work over its global pool and waits for it on this thread: a long job of
    // the workers must leave that pool free, or every paint waits until the job has ended.
    void workerJobLeavesQtsPoolFree() {
        QThreadPool *global = QThreadPool::globalInstance();
        const int threads = global->maxThreadCount();
        // With a single thread, a job that worker::run put into this pool would occupy all of it,
        // and the tryStart below would return false.
        global->setMaxThreadCount(1);
        QSemaphore release;
        QCoro::Task<int> job = worker::run([&release] {
            release.acquire();
            return 7;
        });
        QSemaphore painted;
        // tryStart does not queue: it returns false when no thread is free, which tells at once
        // whether the job took the pool's only thread.
        const bool started = global->tryStart([&painted] { painted.release(); });
        // Must come before the wait for the job, which is blocked in acquire until then.
        release.release();
        QCOMPARE(testing_support::wait(std::move(job)), 7);
        // Evaluated before the thread count is put back, and checked only after it, because a
        // failing QVERIFY returns at once and would leave the pool at one thread for later tests.
        const bool ran = started && painted.tryAcquire(1, 5000);
        global->setMaxThreadCount(threads);
        QVERIFY(started);
        QVERIFY(ran);
    }

    void nextTurnWaitsForTheEventLoop() {
        bool posted = false;
        // Queued before nextTurn is awaited, so it must have fired by the time the wait ends; a
        // nextTurn that resumed at once would leave posted false.
        QTimer::singleShot(0, [&] { posted = true; });
        testing_support::wait(async::nextTurn());
        QVERIFY(posted);
    }
};

ORVEL_TEST(AsyncTest)
#include "async_test.moc"
