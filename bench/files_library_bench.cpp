// The file library screen over a folder of 20,000 items (200 folders, 19,800 documents), in list
// and in grid view, against a bare QListView over the same names in the same run and window size:
//
//  - first show: the screen is made, its listing fetched from a loopback workspace and read into
//    the library model, and the view painted once; the resident memory the screen added is
//    reported as "rss_mb" (the process's resident set after minus before, in MiB, the largest of the
//    iterations: later ones reuse what the first one's screen freed);
//  - sort: the size column is chosen (and chosen again, which turns the order round), until the
//    view has painted the new order;
//  - search: a search typed into the view is asked of the workspace, which answers with the
//    matching items (about 1,100), until the view has painted them; then the search is cleared and
//    the whole folder comes back;
//  - reload, unchanged: the folder is fetched again and merged into the model row by row.
//
// Nothing leaves the machine. Times are wall-clock per iteration (manual time).

#include "bench_runs.h"
#include "widget_bench.h"
#include "bench_support.h"
#include "core/account/session.h"
#include "core/base/async.h"
#include "core/files/files_controller.h"
#include "core/files/files_model.h"
#include "core/net/api_client.h"
#include "fake_workspace_server.h"
#include "features/files/files_screen.h"
#include "features/root/modules.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringListModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>

namespace {

using bench_support::FrozenClock;
using bench_support::NullStore;
using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

constexpr int kFolders = 200;
constexpr int kItems = 20000;

Json folderListing() {
    Json folders = Json::array();
    Json documents = Json::array();
    for (int i = 0; i < kFolders; ++i) {
        folders.push_back({{"id", i + 1}, {"name", "Project " + std::to_string(i + 1)}, {"can_manage", true},
                           {"owner", "Ada Lovelace"}, {"updated_at", "2025-03-07T10:00:00Z"}});
    }
    static const char *extensions[] = {".pdf", ".docx", ".xlsx", ".png", ".txt"};
    for (int i = 0; i < kItems - kFolders; ++i) {
        documents.push_back({{"id", i + 1},
                             {"name", "Report " + std::to_string(i + 1) + extensions[i % 5]},
                             {"can_manage", i % 7 != 0},
                             {"starred", i % 13 == 0},
                             {"size", 1024 + (i * 7919) % 50'000'000},
                             {"owner", i % 2 ? "Ada Lovelace" : "Sam Rivera"},
                             {"updated_at", "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:00:00Z"},
                             {"mime_type", "application/octet-stream"}});
    }
    return {{"folders", folders}, {"documents", documents}};
}

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

using Window = widget_bench::ThemedWindow<1280, 800>;

// One signed-in account whose workspace answers the library's listing with the folder of 20,000.
struct Account {
    FakeWorkspaceServer server;
    FrozenClock clock;
    std::unique_ptr<Session> session;
    QByteArray whole;

    Account() {
        modules::registerAll();
        const Json listing = folderListing();
        whole = QByteArray::fromStdString(listing.dump());
        // Everything else the session asks for is empty; a later route wins, so this one goes first.
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
        server.route("GET", QStringLiteral("/api/v1/files"), [this, listing](const FakeRequest &request) {
            const QString query = request.queryItem(QStringLiteral("q"));
            if (query.isEmpty()) return FakeReply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = whole};
            Json found{{"folders", Json::array()}, {"documents", Json::array()}};
            for (const char *key : {"folders", "documents"}) {
                for (const Json &item : listing[key]) {
                    if (QString::fromStdString(item["name"].get<std::string>()).contains(query, Qt::CaseInsensitive)) {
                        found[key].push_back(item);
                    }
                }
            }
            return FakeReply::json(found);
        });
        session = std::make_unique<Session>(
            std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("t"), ApiClientOptions{.clock = &clock}),
            Json{{"user", {{"id", 7}}}, {"workspace_id", 1}}, std::make_shared<NullStore>(), SessionOptions{.clock = &clock});
    }
    ~Account() {
        session->close();
        settle();
    }
};

QStringList names() {
    const Json listing = folderListing();
    QStringList out;
    for (const char *key : {"folders", "documents"}) {
        for (const Json &item : listing[key]) out << QString::fromStdString(item["name"].get<std::string>());
    }
    return out;
}

void untilLoaded(FilesScreen *screen) {
    QElapsedTimer guard;
    guard.start();
    while ((screen->controller()->loading() || screen->controller()->items().isEmpty()) && guard.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void waitForLoad(FilesScreen *screen) {
    QElapsedTimer guard;
    guard.start();
    QCoreApplication::processEvents();
    while (screen->controller()->loading() && guard.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void FilesFirstShow(benchmark::State &state) {
    const bool grid = state.range(0) == 1;
    Account account;
    double rss = 0;
    for (auto _ : state) {
        Window window;
        settle();
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        auto *screen = new FilesScreen(*account.session);
        if (grid) screen->setGrid(true);
        window.hold(screen);
        PaintCounter painted(screen->view()->viewport());
        window.window.show();
        untilLoaded(screen);
        const int seen = painted.paints;
        screen->view()->viewport()->update();
        untilPainted(painted, seen);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        rss = std::max(rss, residentMb() - before);
        if (screen->sortedModel()->rowCount() != kItems) state.SkipWithError("the listing did not load");
    }
    state.counters["rows"] = kItems;
    state.counters["rss_mb"] = rss;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, names()); }

void FilesSort(benchmark::State &state) {
    Account account;
    Window window;
    auto *screen = new FilesScreen(*account.session);
    screen->setGrid(state.range(0) == 1);
    window.hold(screen);
    PaintCounter painted(screen->view()->viewport());
    window.window.show();
    untilLoaded(screen);
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        screen->setSort(FilesSortModel::Key::Size);
        untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kItems;
}

void FilesSearch(benchmark::State &state) {
    Account account;
    Window window;
    auto *screen = new FilesScreen(*account.session);
    screen->setGrid(state.range(0) == 1);
    window.hold(screen);
    PaintCounter painted(screen->view()->viewport());
    window.window.show();
    untilLoaded(screen);
    settle();
    int found = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        async::spawn(screen->controller()->search(QStringLiteral("Report 1")));
        waitForLoad(screen);
        found = screen->sortedModel()->rowCount();
        const int before = painted.paints;
        screen->view()->viewport()->update();
        untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        async::spawn(screen->controller()->search(QString()));
        waitForLoad(screen);
        settle();
        state.ResumeTiming();
    }
    state.counters["found"] = found;
}

void FilesReloadUnchanged(benchmark::State &state) {
    Account account;
    Window window;
    auto *screen = new FilesScreen(*account.session);
    window.hold(screen);
    window.window.show();
    untilLoaded(screen);
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        async::spawn(screen->controller()->reload());
        waitForLoad(screen);
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kItems;
}

void ListViewNewRows(benchmark::State &state) { widget_bench::bareListNewRows<Window>(state, names()); }

} // namespace

BENCHMARK(FilesFirstShow)->ArgName("grid")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(FilesSort)->ArgName("grid")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(FilesSearch)->ArgName("grid")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(FilesReloadUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewNewRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
