// An initiative's task boards at its largest: 30 projects of 6 columns of 50 tasks (9,000 cards),
// against a bare QListView of 9,000 titles in the same run and window:
//
//  - first show: the boards are made from the reply, shown and painted once (the first board's
//    first column painted); the bare list shows the titles likewise;
//  - first show, then until the boards within a page below the view are made as well (they
//    follow one per turn of the event loop after the first paint);
//  - a filter change: the shown boards take a reply that keeps one task in five (as a search
//    does), until painted again; then the whole reply again, so every iteration changes as much;
//    the bare list is given its 9,000 titles again (a reset), until painted and settled.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "features/projects/project_board_view.h"
#include "features/projects/project_initiative_boards.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

constexpr int kProjects = 30;
constexpr int kColumns = 6;
constexpr int kTasks = 50;
constexpr int kCards = kProjects * kColumns * kTasks;

using Window = widget_bench::ThemedWindow<1600, 1000>;

const char *const kInitiativePriorities[] = {"urgent", "high", "medium", "low", "none"};

// The reply's "boards"; with `every` above 1 only each task whose id that divides.
Json initiativeBoards(int every = 1) {
    Json boards = Json::array();
    for (int p = 0; p < kProjects; ++p) {
        Json columns = Json::array();
        for (int c = 0; c < kColumns; ++c) {
            Json tasks = Json::array();
            for (int i = 0; i < kTasks; ++i) {
                const int id = (p * kColumns + c) * kTasks + i + 1;
                if (id % every != 0) continue;
                Json task = {{"id", id},
                             {"title", "Task " + std::to_string(id) + (id % 3 == 0 ? " with a longer title that wraps onto a second line" : "")},
                             {"priority", kInitiativePriorities[id % 5]},
                             {"is_overdue", id % 7 == 0},
                             {"assignees", Json::array({{{"id", 1}, {"name", "Demo User"}}, {{"id", 2}, {"name", "Sam Rivera"}}})}};
                if (id % 4 != 0) task["due_date"] = "2026-01-15";
                tasks.push_back(std::move(task));
            }
            columns.push_back({{"id", (p + 1) * 10 + c}, {"name", "Column " + std::to_string(c + 1)}, {"tasks", tasks}});
        }
        boards.push_back({{"project", {{"id", p + 1}, {"name", "Project " + std::to_string(p + 1)}}},
                          {"can_move", true},
                          {"can_edit_tasks", true},
                          {"columns", columns}});
    }
    return boards;
}

QStringList initiativeTitles() {
    QStringList texts;
    for (int i = 1; i <= kCards; ++i) texts << QStringLiteral("Task %1").arg(i);
    return texts;
}

// The boards in a shown window. A board's columns are made when it is shown in view; the paint
// comes from the event loop.
ProjectInitiativeBoards *showBoards(Window &window, const Json &boards) {
    auto *view = new ProjectInitiativeBoards({});
    view->setBoards(boards, false);
    window.hold(view);
    window.window.show();
    return view;
}

void BoardsFirstShow(benchmark::State &state) {
    const Json boards = initiativeBoards();
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        ProjectInitiativeBoards *view = showBoards(window, boards);
        widget_bench::PaintCounter painted(view->boardAt(0)->columns().constFirst()->list()->viewport());
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["cards"] = kCards;
}

// Whether the boards whose top lies within a page below the view are made (board i shows project
// i + 1).
bool initiativeBoardsNearMade(const ProjectInitiativeBoards *view) {
    for (int i = 0; i < view->count(); ++i) {
        const int top = view->boardAt(i)->mapTo(view->viewport(), QPoint(0, 0)).y();
        if (top > 2 * view->viewport()->height()) break;
        if (!view->isShowing(i + 1)) return false;
    }
    return true;
}

void BoardsFirstShowAndNext(benchmark::State &state) {
    const Json boards = initiativeBoards();
    int made = 0;
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        ProjectInitiativeBoards *view = showBoards(window, boards);
        QElapsedTimer guard;
        guard.start();
        while (!initiativeBoardsNearMade(view) && guard.elapsed() < 10'000) QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!initiativeBoardsNearMade(view)) {
            state.SkipWithError("the boards near the view were not made within 10 s");
            break;
        }
        made = 0;
        for (int i = 0; i < view->count(); ++i) made += view->boardAt(i)->columns().isEmpty() ? 0 : 1;
    }
    state.counters["cards"] = kCards;
    state.counters["boards made"] = made;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, initiativeTitles()); }

void ListViewNewRows(benchmark::State &state) { widget_bench::bareListNewRows<Window>(state, initiativeTitles()); }

void BoardsFilterChange(benchmark::State &state) {
    const Json all = initiativeBoards();
    const Json filtered = initiativeBoards(5);
    Window window;
    auto *view = new ProjectInitiativeBoards({});
    view->setBoards(all, false);
    window.hold(view);
    window.window.show();
    widget_bench::PaintCounter painted(view->boardAt(0)->columns().constFirst()->list()->viewport());
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    bool narrowed = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        narrowed = !narrowed;
        view->setBoards(narrowed ? filtered : all, false);
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["cards"] = kCards;
}

} // namespace

BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(BoardsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(BoardsFirstShowAndNext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(ListViewNewRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(BoardsFilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
