// The projects home's two long lists at 1,000 and 10,000 rows (to see that they grow linearly),
// against a bare QListView over a QStringListModel of the same titles, in the same run and window:
//
//  - first show: the directory table (ProjectDirectoryView) or the My tasks table (ProjectTaskList)
//    is made, filled, shown and painted once; the bare list likewise;
//  - a search keystroke: one more digit narrows the shown rows (the filter test over the texts
//    the rows keep lower-cased) until the view is painted; the bare list filters through a
//    QSortFilterProxyModel with a fixed string.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "features/projects/project_directory_view.h"
#include "features/projects/project_task_list.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVBoxLayout>

namespace {

using Window = widget_bench::ThemedWindow<1300, 800>;

const char *const kStatuses[] = {"active", "draft", "on_hold", "completed", "cancelled"};
const char *const kPriorities[] = {"urgent", "high", "medium", "low", "none"};

Json projects(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", i},
                        {"name", "Project " + std::to_string(i)},
                        {"code", "PRJ-" + std::to_string(i)},
                        {"status", kStatuses[i % 5]},
                        {"manager_name", "Manager " + std::to_string(i % 40)},
                        {"done_count", i % 7},
                        {"task_count", 7},
                        {"my_open_tasks", i % 3},
                        {"is_public", i % 2 == 0}});
    }
    return list;
}

Json tasks(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", i},
                        {"title", "Task " + std::to_string(i)},
                        {"project_name", "Project " + std::to_string(i % 60)},
                        {"column_name", i % 4 == 0 ? "Done" : "In progress"},
                        {"priority", kPriorities[i % 5]},
                        {"assignees", Json::array({{{"id", 1}, {"name", "Demo User"}}})},
                        {"due_date", "2026-01-15"},
                        {"is_overdue", i % 9 == 0}});
    }
    return list;
}

QStringList titles(const Json &list, const char *key) {
    QStringList texts;
    for (const Json &row : list) texts << JsonValues(row).text(key);
    return texts;
}

// The screen's search: the trimmed, lower-cased text inside each row's search text.
template <typename View> void searchOn(View *view, std::shared_ptr<QString> search) {
    view->filter()->setTest([search](const Json &, const QString &text) { return search->isEmpty() || text.contains(*search); });
}

template <typename View> View *makeView();
template <> ProjectDirectoryView *makeView<ProjectDirectoryView>() {
    return new ProjectDirectoryView({.isStarred = [](int64_t id) { return id % 10 == 0; }});
}
template <> ProjectTaskList *makeView<ProjectTaskList>() { return new ProjectTaskList({}); }

void fill(ProjectDirectoryView *view, const Json &rows) { view->setProjects(rows); }
void fill(ProjectTaskList *view, const Json &rows) { view->setTasks(rows); }

template <typename View> void listFirstShow(benchmark::State &state, const Json &rows) {
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        View *view = makeView<View>();
        fill(view, rows);
        window.hold(view);
        widget_bench::PaintCounter painted(view->view()->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(rows.size());
}

// Each iteration types one more digit of "1234" (then starts again), as a user narrowing the list
// does; every step changes the rows shown, so the view repaints the rows left.
template <typename View> void listSearchKeystroke(benchmark::State &state, const Json &rows, const QString &typed) {
    Window window;
    View *view = makeView<View>();
    auto search = std::make_shared<QString>();
    searchOn(view, search);
    fill(view, rows);
    window.hold(view);
    widget_bench::PaintCounter painted(view->view()->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    int length = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        *search = typed.left(length);
        view->filter()->refilter();
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(rows.size());
}

void bareSearchKeystroke(benchmark::State &state, const QStringList &texts, const QString &typed) {
    Window window;
    auto *model = new QStringListModel(texts, &window.window);
    auto *proxy = new QSortFilterProxyModel(&window.window);
    proxy->setSourceModel(model);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto *view = new QListView;
    view->setModel(proxy);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    int length = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        proxy->setFilterFixedString(typed.left(length));
        widget_bench::untilPainted(painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(texts.size());
}

void DirectoryFirstShow(benchmark::State &state) { listFirstShow<ProjectDirectoryView>(state, projects(int(state.range(0)))); }
void MyTasksFirstShow(benchmark::State &state) { listFirstShow<ProjectTaskList>(state, tasks(int(state.range(0)))); }
void ListViewFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, titles(projects(int(state.range(0))), "name"));
}
void DirectorySearchKeystroke(benchmark::State &state) {
    listSearchKeystroke<ProjectDirectoryView>(state, projects(int(state.range(0))), QStringLiteral("1234"));
}
void MyTasksSearchKeystroke(benchmark::State &state) {
    listSearchKeystroke<ProjectTaskList>(state, tasks(int(state.range(0))), QStringLiteral("1234"));
}
void ListViewSearchKeystroke(benchmark::State &state) {
    bareSearchKeystroke(state, titles(projects(int(state.range(0))), "name"), QStringLiteral("1234"));
}

void sizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ListViewFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(5));
BENCHMARK(DirectoryFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(5));
BENCHMARK(MyTasksFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewSearchKeystroke)->Apply(sizes)->Iterations(bench_runs::iterations(18));
BENCHMARK(DirectorySearchKeystroke)->Apply(sizes)->Iterations(bench_runs::iterations(18));
BENCHMARK(MyTasksSearchKeystroke)->Apply(sizes)->Iterations(bench_runs::iterations(18));
