// A Gantt chart of 5,000 tasks (three groups, 240 days) and 2,000 connectors, against a bare
// QListView of 5,000 titles in the same run and window:
//
//  - first show: the chart is made from the reply, shown and its body painted once; the bare list
//    shows its titles likewise;
//  - scrolling: the body scrolls one page down per frame (back to the top at the end) until
//    painted, names and bars together; the bare list scrolls its titles the same way;
//  - sideways: the body scrolls one page right per frame, the header following;
//  - zoom: "Days" and "Months" alternately, the same day kept in the middle, until painted.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/projects/project_gantt_layout.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_gantt_canvas.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QStringList>

namespace {

// Builds one layout in memory and times the chart made from it, with a plain list of as many
// titles as the baseline. The first-show run makes a new window and chart per iteration, while
// scrolling and zooming reuse one that is shown, painted and settled before the loop. A paint
// counter on the body canvas ends each measurement: its count is read before the change, and the
// wait lasts until it has moved on.
constexpr int kGanttTasks = 5'000;
// At most two fifths of kGanttTasks: the edge loop takes two tasks in five, so 2,000 edges reach
// task 4,996, and one more would index rowOf past its end.
constexpr int kGanttEdges = 2'000;
// Keep this a multiple of 30, or the month spans add up to fewer days than the day row has.
constexpr int kGanttDays = 240;

using GanttWindow = widget_bench::ThemedWindow<1600, 900>;

Json ganttBenchLayout() {
    Json days = Json::array();
    for (int i = 0; i < kGanttDays; ++i) {
        days.push_back({{"dom", std::to_string(i % 30 + 1)}, {"weekend", i % 7 >= 5}, {"today", i == 60}});
    }
    Json months = Json::array();
    for (int m = 0; m < kGanttDays / 30; ++m) months.push_back({{"label", "Month " + std::to_string(m + 1)}, {"span", 30}});
    Json rows = Json::array();
    std::vector<int> rowOf(kGanttTasks);
    for (int i = 0; i < kGanttTasks; ++i) {
        // The divisor is 1,667, so group rows come before tasks 0, 1,667 and 3,334. Without the +
        // 1 a fourth group would start at task 4,998.
        if (i % (kGanttTasks / 3 + 1) == 0) rows.push_back({{"type", "group"}, {"name", "Group " + std::to_string(i)}, {"count", kGanttTasks / 3}});
        rowOf[size_t(i)] = int(rows.size());
        // Bars start one day further right per task, wrapping after 180, and last 1 to 9 days: i =
        // 10 starts at 300 px and is 60 px wide. The dates are the same for each task and do not
        // follow the bar.
        rows.push_back({{"id", i + 1},
                        {"title", "Train step " + std::to_string(i + 1)},
                        {"leftPx", (i % 180) * 30},
                        {"widthPx", (1 + i % 9) * 30},
                        {"startDate", "2026-01-01"},
                        {"dueDate", "2026-01-09"},
                        {"overdue", i % 11 == 0},
                        {"done", i % 3 == 2}});
    }
    Json edges = Json::array();
    for (int e = 0, i = 0; e < kGanttEdges; ++i) {
        if (i % 5 >= 2) continue;
        // From the right end of bar i to the left end of bar i + 1, at mid-row; rowOf counts the
        // group rows too. For i = 1: x1 = (1 + 1 + 1) * 30 = 90, y1 = 2 * 38 + 19 = 95, x2 = 60
        // and y2 = 133.
        edges.push_back({{"x1", (i % 180 + 1 + i % 9) * 30},
                         {"y1", rowOf[size_t(i)] * 38 + 19},
                         {"x2", ((i + 1) % 180) * 30},
                         {"y2", rowOf[size_t(i + 1)] * 38 + 19}});
        ++e;
    }
    return {{"dayWidth", 30}, {"rowHeight", 38}, {"days", days}, {"months", months}, {"rows", rows}, {"edges", edges}};
}

QStringList ganttTitles() {
    QStringList texts;
    for (int i = 1; i <= kGanttTasks; ++i) texts << QStringLiteral("Train step %1").arg(i);
    return texts;
}

// The chart is returned without a parent, and each caller passes it to window.hold. Its open
// callback ignores the id and completes at once.
ProjectGantt *makeGantt(const Json &layout) {
    return new ProjectGantt(layout, {.title = QStringLiteral("Project schedule"),
                                     .open = [](int64_t) -> QCoro::Task<> { co_return; },
                                     .refresh = {},
                                     .focusTaskId = std::nullopt});
}

void GanttFirstShow(benchmark::State &state) {
    const Json layout = ganttBenchLayout();
    for (auto _ : state) {
        GanttWindow window;
        // Started once the window exists, so its construction is not timed; its destruction comes
        // after the time has been set.
        QElapsedTimer timer;
        timer.start();
        ProjectGantt *gantt = makeGantt(layout);
        window.hold(gantt);
        // Attached before show(), so that the first paint is counted.
        widget_bench::PaintCounter painted(gantt->bodyCanvas());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["tasks"] = kGanttTasks;
    state.counters["edges"] = kGanttEdges;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<GanttWindow>(state, ganttTitles()); }

// One page per frame along a scroll bar, back to the start at the end, until the body painted.
void ganttPageFrames(benchmark::State &state, QScrollBar *bar, const widget_bench::PaintCounter &painted) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        const int next = bar->value() + bar->pageStep();
        // A step past the maximum goes to 0, skipping a last partial page: with maximum 1,000 and
        // page 400 the values run 0, 400, 800, 0. The range must hold at least one page, since
        // setting an unchanged value asks for no paint.
        bar->setValue(next > bar->maximum() ? 0 : next);
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void GanttScroll(benchmark::State &state) {
    GanttWindow window;
    ProjectGantt *gantt = makeGantt(ganttBenchLayout());
    window.hold(gantt);
    widget_bench::PaintCounter painted(gantt->bodyCanvas());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    ganttPageFrames(state, gantt->verticalScroll(), painted);
    state.counters["tasks"] = kGanttTasks;
}

void GanttScrollSideways(benchmark::State &state) {
    GanttWindow window;
    ProjectGantt *gantt = makeGantt(ganttBenchLayout());
    window.hold(gantt);
    widget_bench::PaintCounter painted(gantt->bodyCanvas());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    // Half way down, so the sideways frames draw rows from the middle of the chart; settling again
    // keeps this jump out of the first frame.
    gantt->verticalScroll()->setValue(gantt->verticalScroll()->maximum() / 2);
    widget_bench::settle();
    ganttPageFrames(state, gantt->bodyScroll(), painted);
    state.counters["tasks"] = kGanttTasks;
}

void ListViewScroll(benchmark::State &state) {
    GanttWindow window;
    auto *model = new QStringListModel(ganttTitles(), &window.window);
    auto *view = new QListView;
    view->setModel(model);
    // List views scroll by whole items by default; per pixel, the bar's page step is in pixels.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, view, painted);
    state.counters["rows"] = kGanttTasks;
}

void GanttZoom(benchmark::State &state) {
    GanttWindow window;
    ProjectGantt *gantt = makeGantt(ganttBenchLayout());
    window.hold(gantt);
    widget_bench::PaintCounter painted(gantt->bodyCanvas());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    gantt->bodyScroll()->setValue(gantt->bodyScroll()->maximum() / 2);
    widget_bench::settle();
    bool months = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        // Flipped each time so that the requested scale differs from the last one; the first
        // iteration asks for months.
        months = !months;
        gantt->zoom(months ? project_gantt::GanttScale::months : project_gantt::GanttScale::days);
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["tasks"] = kGanttTasks;
}

} // namespace

// UseManualTime reports what SetIterationTime was given; without it, making the window inside the
// loop would count as well.
BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(GanttFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(GanttScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(GanttScrollSideways)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(GanttZoom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
