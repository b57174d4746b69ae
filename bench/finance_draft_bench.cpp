// The finance draft's cost on the user-interface thread, and its exact sums:
//  - Update/1MB: a draft holding about 1 MB of values (5,000 journal lines); one keystroke is an
//    update() that changes one line's memo, then everything it sets off on this thread until the
//    device copy is stored (the copy of the state a write takes when it starts; the text itself is
//    made on a worker). A burst of keystrokes coalesces into the writes that run. Counters: ms_per_key
//    this thread's processor time per keystroke over a burst and its writes (target under 50 ms),
//    max_ms the slowest update() call itself, writes the device writes the burst cost;
//  - FinanceSum/5000: financeSum of 5,000 amounts of two to six decimals (ms per sum).
// Measure in a release build; the sanitizer build's figures mean nothing.

#include "thread_time.h"
#include "bench_runs.h"
#include "core/account/session.h"
#include "core/base/async.h"
#include "core/finance_draft/finance_draft.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <string>

namespace {

using bench_support::threadMs;
using bench_support::spin;
using bench_support::finish;

// About 1 MB of values: 5,000 journal lines.
Json largeValues() {
    Json lines = Json::array();
    for (int i = 0; i < 5000; ++i) {
        lines.push_back({{"account", "4000-" + std::to_string(1000 + i)},
                         {"debit", std::to_string(i) + ".25"},
                         {"credit", "0.00"},
                         {"memo", "Line " + std::to_string(i) + " of the monthly accrual, with its usual words"},
                         {"segment", "north"},
                         {"business_unit", "head office"}});
    }
    return {{"date", "2026-12-18"}, {"reference", "JE-2026-12"}, {"lines", lines}};
}

struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Session> session;

    Account() {
        Json me = {{"user", {{"id", 1}, {"name", "Demo"}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), store, SessionOptions{.clock = &clock});
    }
    ~Account() { finish(session->close()); }
};

void largeUpdate(benchmark::State &state) {
    const Json values = largeValues();
    for (auto _ : state) {
        Account account;
        auto draft = std::make_unique<FinanceDraft>(*account.session, QStringLiteral("journal.new"));
        finish(draft->load(values));
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(draft->whenWritten());
        const int writesBefore = account.store->writes();
        const int keys = 40;
        double slowest = 0;
        const double start = threadMs();
        for (int key = 0; key < keys; ++key) {
            QElapsedTimer timer;
            timer.start();
            draft->update([key](Json &edited) { edited["lines"][2500]["memo"] = "typed " + std::to_string(key); });
            slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(draft->whenWritten());
        const double total = threadMs() - start;
        state.SetIterationTime(total / 1000);
        state.counters["ms_per_key"] = total / keys;
        state.counters["max_ms"] = slowest;
        state.counters["writes"] = account.store->writes() - writesBefore;
        draft.reset();
        QCoreApplication::processEvents();
    }
}

void sumOf5000(benchmark::State &state) {
    QStringList amounts;
    for (int i = 0; i < 5000; ++i) {
        const int places = 2 + i % 5;
        amounts << QString::number(i * 37 % 100000) + QLatin1Char('.') + QString::number(i % 97).rightJustified(places, QLatin1Char('0'));
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString sum = finance_draft::financeSum(amounts);
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

BENCHMARK(largeUpdate)->Name("Update/1MB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(sumOf5000)->Name("FinanceSum/5000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));
