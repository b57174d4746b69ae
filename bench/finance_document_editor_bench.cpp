// The document editor's figures over a journal entry of 5,000 lines, served by a fake workspace:
//  - opening: the editor is made, its draft loads the references and the record, and the form is
//    painted; besides the wall time, the longest single stretch the UI thread was busy (stall_ms);
//  - a keystroke in a line's debit: one character typed into (or erased from) the first line,
//    until the field has repainted with the totals recomputed, and the longest stall meanwhile.
//
// Times are wall-clock per iteration (manual time), in milliseconds.
// Bench links: orvel_feature_finance_documents

#include "bench_runs.h"
#include "core/account/session.h"
#include "core/finance_documents/finance_document_draft.h"
#include "core/net/api_client.h"
#include "fake_workspace_server.h"
#include "features/finance_documents/finance_document_editor.h"
#include "features/finance_widgets/finance_widgets.h"
#include "memory_store.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "widget_bench.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>

namespace {

constexpr int kLines = 5'000;
constexpr int64_t kRecord = 7;

using Window = widget_bench::ThemedWindow<1280, 820>;

Json references() {
    return Json::parse(R"({"main_currency_id": 1, "default_paying_entity_id": 2,
        "currencies": [{"id": 1, "code": "MYR"}, {"id": 2, "code": "USD"}],
        "paying_entities": [{"id": 2, "name": "Orvel Sdn Bhd"}],
        "reporting_units": [{"id": 3, "label": "North"}, {"id": 4, "label": "South"}]})");
}

Json journal() {
    Json lines = Json::array();
    for (int i = 0; i < kLines; ++i) {
        const bool debit = i % 2 == 0;
        lines.push_back({{"account_id", 100 + i % 40},
                         {"account_label", "Account " + std::to_string(100 + i % 40)},
                         {"debit", debit ? std::to_string(i) + ".25" : "0"},
                         {"credit", debit ? "0" : std::to_string(i - 1) + ".25"},
                         {"memo", "Allocation " + std::to_string(i)},
                         {"reporting_unit_id", 3 + i % 2},
                         {"reporting_unit_label", i % 2 ? "South" : "North"}});
    }
    return {{"entry",
             {{"id", kRecord},
              {"status", "draft"},
              {"revision", 1},
              {"can_edit", true},
              {"edit",
               {{"date", "2026-12-01"},
                {"currency_id", 1},
                {"paying_entity_id", 2},
                {"exchange_rate", "1"},
                {"reference", "ALLOC-12"},
                {"description", "Year-end allocation"},
                {"lines", std::move(lines)}}}}}};
}

// The longest stretch between two turns of the event loop while it runs.
class StallMeter {
public:
    StallMeter() {
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double now = double(_clock.nsecsElapsed()) / 1e6;
            _worst = std::max(_worst, now - _last);
            _last = now;
        });
    }
    void start() {
        _clock.start();
        _last = 0;
        _worst = 0;
        _timer.start();
    }
    // The longest stall, counting the stretch up to now.
    double stop() {
        _timer.stop();
        return std::max(_worst, double(_clock.nsecsElapsed()) / 1e6 - _last);
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _worst = 0;
};

struct Workspace {
    FakeWorkspaceServer server;
    std::unique_ptr<Session> session;
    Workspace() {
        const QString base = QStringLiteral("/api/v1/desktop/finance/documents/journals");
        server.route("GET", base + QStringLiteral("/references"), FakeReply::json(references()));
        server.route("GET", base + QStringLiteral("/7"), FakeReply::json(journal()));
        session = std::make_unique<Session>(
            std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token")),
            Json{{"user", {{"id", 1}, {"name", "Bench"}}}, {"gates", {"create-journal-entries", "manage-journal-entries"}}},
            std::make_shared<MemoryStore>());
    }
};

Workspace &workspace() {
    static auto *shared = new Workspace;
    return *shared;
}

// Runs the event loop until the editor shows its form (or ten seconds passed).
void untilForm(FinanceDocumentEditor *editor) {
    QElapsedTimer guard;
    guard.start();
    while (!editor->findChild<QWidget *>(QStringLiteral("documentForm")) && guard.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    widget_bench::settle();
}

void editorOpen(benchmark::State &state) {
    Workspace &data = workspace();
    double worstStall = 0;
    for (auto _ : state) {
        Window window;
        StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        stalls.start();
        auto *editor = new FinanceDocumentEditor(*data.session, FinanceDocument::Journals, kRecord);
        window.hold(editor);
        window.window.show();
        untilForm(editor);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, stalls.stop());
        if (!editor->findChild<QWidget *>(QStringLiteral("documentForm"))) state.SkipWithError("the form did not open");
        delete editor;
        widget_bench::settle();
    }
    state.counters["lines"] = kLines;
    state.counters["stall_ms"] = worstStall;
}

void lineKeystroke(benchmark::State &state) {
    Workspace &data = workspace();
    Window window;
    auto *editor = new FinanceDocumentEditor(*data.session, FinanceDocument::Journals, kRecord);
    window.hold(editor);
    window.window.show();
    untilForm(editor);
    QWidget *line = editor->findChild<QWidget *>(QStringLiteral("line-0"));
    auto *debit = line ? line->findChild<FinanceText *>(QStringLiteral("debit")) : nullptr;
    if (!debit) {
        state.SkipWithError("no line to type in");
        return;
    }
    QLineEdit *field = debit->input()->input()->lineEdit();
    widget_bench::PaintCounter painted(field);
    StallMeter stalls;
    stalls.start();
    widget_bench::typeInTurn(state, field, painted, QLatin1Char('5'));
    state.counters["stall_ms"] = stalls.stop();
    state.counters["lines"] = kLines;
    auto *totals = editor->findChild<QLabel *>(QStringLiteral("journalTotals"));
    if (!totals || !totals->text().startsWith(QLatin1String("Debit MYR "))) state.SkipWithError("no totals");
    delete editor;
}

} // namespace

BENCHMARK(editorOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(lineKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
