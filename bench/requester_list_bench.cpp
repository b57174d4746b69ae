// A requests list as the screen shows it (RequesterRowsModel under RequesterRowsFilter, painted as
// cards by RequestRowsView) with 10,000 requests, each with a compact two-level ladder, against a
// bare QListView over a QStringListModel holding the same titles, in the same run and window size:
//
//  - first show: the model is filled, the view made, shown and painted once;
//  - a search keystroke: the filter runs over the 10,000 rows for one more letter, until painted;
//  - a tab change: "All", "Drafts", "In progress", "Completed" in turn, until painted;
//  - scrolling: one page down per frame, until painted (the bare list scrolls the same way).
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/base/api.h"
#include "core/requester/requester_rows_model.h"
#include "features/requester/request_rows_view.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QStringListModel>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1280, 820>;

Json requests(int count) {
    static const char *const statuses[] = {"draft", "pending_l1", "pending_l2", "submitted", "approved", "rejected", "withdrawn"};
    static const char *const subjects[] = {"Maya Lind", "Sam Rivera", "Alex Tan", "Noor Aziz"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string status = statuses[i % 7];
        list.push_back({{"id", 100000 + i},
                        {"number", "BON-" + std::to_string(100000 + i)},
                        {"status", status},
                        {"title", "Generated request " + std::to_string(i + 1)},
                        {"subject_name", subjects[i % 4]},
                        {"submitted_at", "2025-03-07T09:30:00Z"},
                        {"total", "MYR " + std::to_string(100 + i % 9000) + ".00"},
                        {"can_edit", status == "draft"},
                        {"ladder", Json::array({{{"level", 1}, {"name", "Manager"}, {"status", "approved"}},
                                                {{"level", 2}, {"name", "HR"}, {"status", "current"}}})}});
    }
    return list;
}

QStringList titles(const Json &list) {
    QStringList texts;
    for (const Json &item : list) texts << JsonValues(item).text("title");
    return texts;
}

struct List {
    RequesterRowsModel *model;
    RequesterRowsFilter *filter;
    RequestRowsView *view;
};

List makeList(Window &window, const Json &list) {
    auto *model = new RequesterRowsModel(RequesterArea::Bonuses, &window.window);
    model->assign(list);
    auto *filter = new RequesterRowsFilter(&window.window);
    filter->setSourceModel(model);
    auto *view = new RequestRowsView;
    view->setModel(filter);
    window.hold(view);
    return {model, filter, view};
}

void requestsFirstShow(benchmark::State &state) {
    const Json list = requests(kRows);
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        const List shown = makeList(window, list);
        widget_bench::PaintCounter painted(shown.view->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

// A shown list, painted and settled.
struct Shown {
    Window window;
    List list;
    widget_bench::PaintCounter painted;
    explicit Shown(const Json &rows) : list(makeList(window, rows)), painted(list.view->viewport()) {
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        widget_bench::settle();
    }
};

void requestsSearchKeystroke(benchmark::State &state) {
    Shown shown(requests(kRows));
    // Each step narrows or widens the rows; the screen repaints after every keystroke.
    const QStringList typed{QStringLiteral("request 1"), QStringLiteral("request 12"), QStringLiteral("request 123"),
                            QStringLiteral("request 12")};
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = shown.painted.paints;
        shown.list.filter->setSearch(typed[at++ % typed.size()]);
        shown.list.view->viewport()->update();
        widget_bench::untilPainted(shown.painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

void requestsTabChange(benchmark::State &state) {
    Shown shown(requests(kRows));
    const QString tabs[] = {QLatin1String(requester::kDrafts), QLatin1String(requester::kInProgress),
                            QLatin1String(requester::kCompleted), QLatin1String(requester::kAll)};
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = shown.painted.paints;
        shown.list.filter->setFilter(tabs[at++ % 4]);
        shown.list.view->viewport()->update();
        widget_bench::untilPainted(shown.painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

void requestsScroll(benchmark::State &state) {
    Shown shown(requests(kRows));
    widget_bench::scrollPageFrames(state, shown.list.view, shown.painted);
    state.counters["rows"] = kRows;
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles(requests(kRows))); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, titles(requests(kRows))); }

} // namespace

BENCHMARK(requestsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(requestsSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(requestsTabChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(requestsScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
