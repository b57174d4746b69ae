// The accounting document form's cost on the user-interface thread, with a 5,000-line journal:
//  - LineEdit/5000: one keystroke is a line() that changes one line's debit, then everything it
//    sets off on this thread until the device copy is stored. Counters: ms_per_key this thread's
//    processor time per keystroke over a burst and its writes (target under 50 ms), max_ms the
//    slowest line() call itself;
//  - Totals/10000: the journal's two totals as an editor shows them: the debit and credit texts of
//    the 5,000 lines read from the values and summed by financeSum (10,000 texts; ms per pair).
// Measure in a release build; the sanitizer build's figures mean nothing.

#include "thread_time.h"
#include "bench_runs.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/finance_documents/finance_document.h"
#include "core/finance_documents/finance_document_draft.h"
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
using bench_support::spin;
using bench_support::finish;

Json journalValues() {
    Json lines = Json::array();
    for (int i = 0; i < 5000; ++i) {
        const bool debit = i % 2 == 0;
        lines.push_back({{"account_id", 4000 + i % 40},
                         {"account_label", "4000-" + std::to_string(1000 + i % 40) + " Accrued expenses"},
                         {"debit", debit ? std::to_string(i) + ".25" : "0"},
                         {"credit", debit ? "0" : std::to_string(i - 1) + ".25"},
                         {"memo", "Line " + std::to_string(i) + " of the monthly accrual, with its usual words"},
                         {"reporting_unit_id", 1 + i % 4},
                         {"reporting_unit_label", "North"}});
    }
    return {{"date", "2026-12-18"}, {"currency_id", 1}, {"exchange_rate", "1"}, {"reference", "JE-2026-12"},
            {"lines", lines}};
}

struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Session> session;

    Account() {
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        server.route("GET", finance_document::path(FinanceDocument::Journals) + QStringLiteral("/references"),
                     FakeReply::json({{"main_currency_id", 1}, {"currencies", {{{"id", 1}, {"code", "MYR"}}}}}));
        Json me = {{"user", {{"id", 1}, {"name", "Demo"}}}, {"gates", {"create-journal-entries"}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), store, SessionOptions{.clock = &clock});
    }
    ~Account() { finish(session->close()); }
};

void lineEdit(benchmark::State &state) {
    const Json values = journalValues();
    for (auto _ : state) {
        Account account;
        auto draft = FinanceDocumentDraft::of(*account.session, FinanceDocument::Journals, std::nullopt);
        finish(draft->initialize());
        finish(draft->reset(values));
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(draft->whenWritten());
        const int keys = 40;
        double slowest = 0;
        const double start = threadMs();
        for (int key = 0; key < keys; ++key) {
            QElapsedTimer timer;
            timer.start();
            draft->line(2500, QStringLiteral("debit"), std::to_string(key + 1) + ".5");
            slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        account.clock.advance(FinanceDraft::kDevicePause);
        finish(draft->whenWritten());
        const double total = threadMs() - start;
        state.SetIterationTime(total / 1000);
        state.counters["ms_per_key"] = total / keys;
        state.counters["max_ms"] = slowest;
        draft.reset();
        QCoreApplication::processEvents();
    }
}

void totals(benchmark::State &state) {
    const Json values = journalValues();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QStringList debits;
        QStringList credits;
        const Json &lines = values["lines"];
        debits.reserve(static_cast<qsizetype>(lines.size()));
        credits.reserve(static_cast<qsizetype>(lines.size()));
        for (const Json &line : lines) {
            const JsonValues read(line);
            debits << read.text("debit");
            credits << read.text("credit");
        }
        const QString debit = finance_draft::financeSum(debits);
        const QString credit = finance_draft::financeSum(credits);
        benchmark::DoNotOptimize(debit);
        benchmark::DoNotOptimize(credit);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

BENCHMARK(lineEdit)->Name("LineEdit/5000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(totals)->Name("Totals/10000")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(30));
