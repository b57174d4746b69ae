// The payroll batch's cost on the user-interface thread with 1,000 employees selected. Each figure
// is this thread's processor time (time blocked waiting for the fake server is left out; the
// decoding of the server's reply, which runs on this thread, is counted):
//  - SelectAll/1000: selectAllMatching() of 1,000 employees, from the request to the rows stored
//    on the device (one update);
//  - PickAll/Page: pickAll() of a page of 50 employees onto 950 selected, and its device write;
//  - EditRow/Key: one keystroke in a row's amount (editRow()) of a 1,000-row batch, over a burst of
//    keystrokes and the writes it costs; max_ms is the slowest editRow() call itself;
//  - Restore/1000: initialize() of a stored 1,000-row batch after a restart: the draft read, the
//    references, the first page and the re-read of the 1,000 employees' outstanding pay.
// Target: each under 50 ms. Measure in a release build; the sanitizer build's figures mean nothing.

#include "thread_time.h"
#include "bench_runs.h"
#include "core/account/session.h"
#include "core/base/async.h"
#include "core/finance_payroll/payroll_batch.h"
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
#include <functional>
#include <memory>
#include <string>

namespace {

using bench_support::threadMs;
using bench_support::finish;

const QString kPayroll = QStringLiteral("/api/v1/desktop/finance/payroll");

void spin(const std::function<bool()> &done, int limitMs = 20'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

Json employee(int id) {
    const char *codes[] = {"MYR", "USD", "EUR"};
    return {{"id", id},
            {"name", "Employee " + std::to_string(id)},
            {"code", "E" + std::to_string(id)},
            {"reporting_unit", "North"},
            {"business_unit", "Operations"},
            {"currency_code", codes[id % 3]},
            {"currency_id", 1 + id % 3},
            {"owed_total", std::to_string(1000 + id) + ".50"},
            {"bank",
             {{"name", "First Bank"},
              {"holder", "Employee " + std::to_string(id)},
              {"number", "0012-3456-" + std::to_string(id)},
              {"currency_code", codes[id % 3]},
              {"swift", "FBNKMYKL"},
              {"branch", "Central"},
              {"address", "1 Main Road"}}}};
}

Json employees(int from, int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(employee(from + i));
    return list;
}

struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Session> session;
    std::shared_ptr<PayrollBatch> batch;

    Account() {
        server.route("GET", kPayroll + QStringLiteral("/references"),
                     FakeReply::json({{"bank_accounts", Json::array({{{"id", 1},
                                                                      {"name", "Main"},
                                                                      {"currency_code", "MYR"},
                                                                      {"currency_id", 1},
                                                                      {"is_main", true}}})},
                                      {"currency", {{"code", "MYR"}}},
                                      {"can_post", true}}));
        const Json page = {{"employees", employees(1, 50)}, {"total", 1000}, {"has_more", true}};
        const Json all = {{"employees", employees(1, 1000)}, {"total", 1000}, {"has_more", false}};
        server.route("GET", kPayroll + QStringLiteral("/employees"), [page, all](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("all")) != QLatin1String("1")) return FakeReply::json(page);
            return FakeReply::json(all);
        });
        open();
    }
    ~Account() { close(); }

    void open() {
        Json me = {{"user", {{"id", 1}, {"name", "Demo"}}},
                   {"gates", Json::array({"create-payments", "update-payments"})}};
        auto client =
            std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), store, SessionOptions{.clock = &clock});
        batch = PayrollBatch::of(*session);
        finish(batch->initialize());
    }

    void close() {
        if (batch) batch->dispose();
        batch.reset();
        if (session) finish(session->close());
        session.reset();
    }
};

void selectAll(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        const double start = threadMs();
        finish(account.batch->selectAllMatching());
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        const double total = threadMs() - start;
        if (account.batch->selected().size() != 1000) state.SkipWithError("not every employee was selected");
        state.SetIterationTime(total / 1000);
    }
}

void pickPage(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        account.batch->pickAll(employees(51, 950));
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        const Json page = account.batch->employees();
        const double start = threadMs();
        account.batch->pickAll(page);
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        const double total = threadMs() - start;
        if (account.batch->selected().size() != 1000) state.SkipWithError("the page was not added");
        state.SetIterationTime(total / 1000);
    }
}

void editKey(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        account.batch->pickAll(employees(1, 1000));
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        const int keys = 40;
        double slowest = 0;
        const double start = threadMs();
        QString typed = QStringLiteral("1");
        for (int key = 0; key < keys; ++key) {
            typed += QString::number(key % 10);
            QElapsedTimer timer;
            timer.start();
            account.batch->editRow(QStringLiteral("500"), QStringLiteral("local_amount"), typed);
            slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        const double total = threadMs() - start;
        state.SetIterationTime(total / keys / 1000);
        state.counters["max_ms"] = slowest;
    }
}

void restore(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        account.batch->pickAll(employees(1, 1000));
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(account.batch->whenWritten());
        // A restart: the device copy stays, the session and the batch are new.
        account.close();
        const double start = threadMs();
        account.open();
        const double total = threadMs() - start;
        if (account.batch->selected().size() != 1000 || !account.batch->ready()) state.SkipWithError("not restored");
        state.SetIterationTime(total / 1000);
    }
}

} // namespace

BENCHMARK(selectAll)
    ->Name("SelectAll/1000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(5));
BENCHMARK(pickPage)
    ->Name("PickAll/Page")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(5));
BENCHMARK(editKey)
    ->Name("EditRow/Key")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(3));
BENCHMARK(restore)
    ->Name("Restore/1000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(3));
