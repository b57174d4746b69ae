// A project's task board of 2,000 cards in 8 columns, against a bare QListView in the same run and
// window:
//
//  - first show: the board is made, filled, shown and painted once (every column painted); the
//    bare list shows the 2,000 titles likewise;
//  - scrolling: one column of 250 cards scrolls one page down per frame until painted; the bare
//    list scrolls 250 titles the same way (the board's cards are taller, so a page holds fewer).
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/base/api.h"
#include "core/projects/projects.h"
#include "features/projects/project_board_view.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// One generated board reply feeds both board runs: projectTasks derives the tasks from it, and
// setBoard gets the two together. First show makes a new window and view for each iteration and
// stops the clock when the last column's list has painted. Scrolling fills a single board once,
// waits for the first column to paint and settle, and then moves only that column. The bare-list
// scroll follows the same sequence with as many rows as one column holds.
constexpr int kColumns = 8;
// Keep this a multiple of kColumns. 2,000 / 8 gives exactly 250 cards a column; with 2,001 the
// division would drop one card while the counter still reported it.
constexpr int kCards = 2'000;

using Window = widget_bench::ThemedWindow<2400, 900>;

// Indexed with id % 5 in board(), so the divisor has to change along with the number of entries.
const char *const kPriorities[] = {"urgent", "high", "medium", "low", "none"};

Json board() {
    Json columns = Json::array();
    for (int c = 0; c < kColumns; ++c) {
        Json tasks = Json::array();
        for (int i = 0; i < kCards / kColumns; ++i) {
            // Ids run on across columns, so none repeats: the third column (c = 2) starts at 2 *
            // 250 + 0 + 1 = 501, and the last card is 2000.
            const int id = c * (kCards / kColumns) + i + 1;
            // The remainders mix the cards' looks within each column. Card 21, for example, has
            // the long title (21 % 3 is 0), priority "high" (21 % 5 is 1), the overdue mark (21 %
            // 7 is 0) and a due date.
            Json task = {{"id", id},
                         {"title", "Task " + std::to_string(id) + (id % 3 == 0 ? " with a longer title that wraps onto a second line" : "")},
                         {"priority", kPriorities[id % 5]},
                         {"tags", Json::array({{{"id", 1}, {"name", "frontend"}}})},
                         {"is_overdue", id % 7 == 0},
                         {"assignees", Json::array({{{"id", 1}, {"name", "Demo User"}}, {{"id", 2}, {"name", "Sam Rivera"}}})}};
            // Every fourth card lacks the due_date key altogether instead of holding null.
            if (id % 4 != 0) task["due_date"] = "2026-01-15";
            tasks.push_back(std::move(task));
        }
        columns.push_back({{"id", c + 1}, {"name", "Column " + std::to_string(c + 1)}, {"is_done", c == kColumns - 1}, {"tasks", tasks}});
    }
    return {{"project", {{"name", "Bench"}}}, {"columns", columns}, {"can_move", true}, {"can_edit_tasks", true}};
}

QStringList titles(int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i) texts << QStringLiteral("Task %1").arg(i);
    return texts;
}

void BoardFirstShow(benchmark::State &state) {
    const Json data = board();
    // Derived once before the loop, so its cost is not part of the first-show time.
    const Json tasks = projects::projectTasks(data);
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *view = new ProjectBoardView({});
        view->setBoard(data, tasks, false);
        window.hold(view);
        // The board has to be filled before this, because constLast() needs a non-empty list. Only
        // the last column is watched, so its first paint ends the measurement.
        widget_bench::PaintCounter painted(view->columns().constLast()->list()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["cards"] = kCards;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles(kCards)); }

void BoardColumnScroll(benchmark::State &state) {
    Window window;
    auto *view = new ProjectBoardView({});
    const Json data = board();
    view->setBoard(data, projects::projectTasks(data), false);
    window.hold(view);
    // The other seven columns stay visible in the window, but they are neither scrolled nor
    // watched by the counter.
    QListView *list = view->columns().front()->list();
    widget_bench::PaintCounter painted(list->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, list, painted);
    state.counters["cards"] = double(kCards / kColumns);
}

void ListViewScroll(benchmark::State &state) {
    Window window;
    auto *model = new QStringListModel(titles(kCards / kColumns), &window.window);
    auto *view = new QListView;
    view->setModel(model);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without this limit the list could spread over the 2400-wide window and repaint far more
    // pixels per frame.
    view->setFixedWidth(280);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, view, painted);
    state.counters["cards"] = double(kCards / kColumns);
}

} // namespace

BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(BoardFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(BoardColumnScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
