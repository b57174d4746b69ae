// The Finance directory's figures with 10,000 pages (one area holding them all), against a bare
// QListView over a QStringListModel holding the same titles, in the same run and window size:
//  - first show: the directory is made over a loaded catalog, the area's pages filtered into its
//    grid, shown and painted once;
//  - a search keystroke: one character typed into (or removed from) the search field, until the
//    grid has painted the pages that match;
//  - scrolling the grid one page per frame, until painted.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "core/account/session.h"
#include "core/finance/finance_catalog.h"
#include "core/finance/finance_module.h"
#include "core/finance/finance_pages_model.h"
#include "core/net/api_client.h"
#include "fake_workspace_server.h"
#include "features/finance/finance_directory.h"
#include "features/finance/finance_page_grid.h"
#include "memory_store.h"
#include "ui/orvel_input.h"
#include "widget_bench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

namespace {

constexpr int kPages = 10'000;

using Window = widget_bench::ThemedWindow<1280, 820>;

// Pages are numbered from 1 and share the group "reports", the same id makeDirectory redraws, so
// filtering by area keeps all 10,000. Every tenth page is "quarterly" and the others "monthly":
// 1,000 against 9,000.
Json catalogReply() {
    Json items = Json::array();
    for (int i = 1; i <= kPages; ++i) {
        const std::string number = std::to_string(i);
        items.push_back({{"id", "report-" + number},
                         {"title", "Report " + number},
                         {"group", "reports"},
                         {"path", "/reports/generated/" + number},
                         {"keywords", i % 10 == 0 ? "quarterly" : "monthly"}});
    }
    return {{"items", std::move(items)}, {"groups", {{"reports", "Reports"}}}};
}

QStringList titles() {
    QStringList texts;
    for (int i = 1; i <= kPages; ++i) texts << QStringLiteral("Report %1").arg(i);
    return texts;
}

// A session on a fake workspace serving the catalog, and the catalog loaded once.
struct Loaded {
    // Members go in reverse order on destruction: the catalog, built on a reference to the
    // session, goes before it, and the session before the server it talks to.
    FakeWorkspaceServer server;
    std::unique_ptr<Session> session;
    std::unique_ptr<FinanceCatalog> catalog;

    Loaded() {
        server.route("GET", QString::fromLatin1(finance::kCatalogPath), FakeReply::json(catalogReply()));
        session = std::make_unique<Session>(std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token")),
                                            Json{{"user", {{"id", 1}, {"name", "Bench"}}}},
                                            std::make_shared<MemoryStore>());
        catalog = std::make_unique<FinanceCatalog>(*session);
        bool done = false;
        // The lambda captures nothing and takes references as parameters, because the lambda
        // object is gone after this statement while the coroutine may still be waiting for the
        // reply; parameters live in the coroutine's own frame.
        [](FinanceCatalog &catalog, bool &done) -> QCoro::Task<> {
            co_await catalog.load();
            done = true;
        }(*catalog, done);
        // The reply arrives through the event loop, so the constructor has to run it by hand.
        // After 30 seconds the wait ends even if done is still false.
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 30'000) QCoreApplication::processEvents();
    }
};

Loaded &loaded() {
    // The first call pays for the loading, so the benchmarks make it before their timers start.
    // The object is never deleted, which keeps Qt and network objects out of static destruction at
    // exit.
    static Loaded *shared = new Loaded;
    return *shared;
}

FinanceDirectory *makeDirectory(Window &window, FinancePagesModel &model) {
    auto *directory = new FinanceDirectory(*loaded().catalog, model);
    window.hold(directory);
    directory->redraw(QStringLiteral("reports"));
    return directory;
}

void directoryFirstShow(benchmark::State &state) {
    Loaded &data = loaded();
    for (auto _ : state) {
        // A fresh window per iteration makes each one a first show. It is made before the timer
        // starts, so only the model, the directory and the painting are timed.
        Window window;
        QElapsedTimer timer;
        timer.start();
        FinancePagesModel model;
        model.setPages(data.catalog->pages());
        FinanceDirectory *directory = makeDirectory(window, model);
        // An item view paints its rows on the viewport, so paints are counted there. Counting
        // begins before show, so 0 is the right number to wait past.
        widget_bench::PaintCounter painted(directory->resultsGrid()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        // Manual time is given in seconds: 25,000,000 ns becomes 0.025 and is reported as 25 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["pages"] = double(data.catalog->pages().size());
}

void directorySearchKeystroke(benchmark::State &state) {
    Loaded &data = loaded();
    Window window;
    FinancePagesModel model;
    model.setPages(data.catalog->pages());
    FinanceDirectory *directory = makeDirectory(window, model);
    QObject::connect(directory, &FinanceDirectory::searchChanged, directory,
                     [directory] { directory->redraw(QStringLiteral("reports")); });
    widget_bench::PaintCounter painted(directory->resultsGrid()->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    QLineEdit *field = directory->search()->lineEdit();
    QTest::keyClicks(field, QStringLiteral("report 1"));
    widget_bench::settle();
    // Tells what the field holds: false for "report 1", true for "report 12". Switching between
    // the two keeps the text from growing with the iterations.
    bool typed = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Read before the key is sent: a paint that happens during the key click would otherwise
        // be missed, and the wait would go on for another.
        const int before = painted.paints;
        // "report 1" ⇄ "report 12": 1,111 and 111 matches.
        if (typed)
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, Qt::Key_2);
        typed = !typed;
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["pages"] = double(data.catalog->pages().size());
}

void directoryScroll(benchmark::State &state) {
    Window window;
    FinancePagesModel model;
    model.setPages(loaded().catalog->pages());
    FinanceDirectory *directory = makeDirectory(window, model);
    widget_bench::PaintCounter painted(directory->resultsGrid()->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, directory->resultsGrid(), painted);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles()); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, titles()); }

} // namespace

// UseManualTime makes the library report what SetIterationTime was given, which leaves out making
// and closing windows. Each bare benchmark asks for the same number of iterations as its directory
// counterpart.
BENCHMARK(directoryFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(directorySearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));
BENCHMARK(directoryScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
