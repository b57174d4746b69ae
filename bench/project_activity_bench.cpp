// A project's activity list of 10,000 items (avatar, name, time, two lines of text), against a bare
// QListView of the same texts in the same run and window:
//
//  - first show: the rows are made from the reply, shown and painted once; the bare list shows the
//    10,000 texts likewise;
//  - scrolling: the list scrolls one page down per frame until painted; the bare list the same way.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/base/api.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "features/projects/project_workspace_tab_list.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QStringListModel>

namespace {

// Both activity runs feed one generated JSON array through activityList, which turns it into a
// model and a list widget; the bare-list runs show plain strings instead. First show builds the
// widgets again in a fresh window for each iteration, while scrolling builds one window and keeps
// it for all frames. The paint counter goes onto the viewport before the window is shown, so the
// first paint cannot be missed.
constexpr int kItems = 10'000;

using Window = widget_bench::ThemedWindow<900, 900>;

const char *const kNames[] = {"Demo User", "Sam Rivera", "Ada Chen"};

Json activity() {
    Json items = Json::array();
    for (int i = 0; i < kItems; ++i) {
        // The minute is padded to two digits: item 7 gets 09:07:00Z and item 75 gets 09:15:00Z, so
        // the times repeat every 60 items.
        Json item = {{"id", i + 1},
                     {"created_at", "2026-01-15T09:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00Z"},
                     {"text", "moved “Task " + std::to_string(i) + "” to In progress and asked for a review of the copy before Friday"}};
        // Items 5, 16, 27 and so on have no user key at all, so activityAuthor also meets items
        // without one. Id and name both come from i % 3, which keeps them paired and inside
        // kNames.
        if (i % 11 != 5) item["user"] = {{"id", i % 3 + 1}, {"name", kNames[i % 3]}, {"avatar_url", nullptr}};
        items.push_back(std::move(item));
    }
    return items;
}

ProjectTabRowsModel::Texts describeActivity(const Json &item) {
    const JsonValues values(item);
    return {project_workspace_tab::activityAuthor(item), values.text("text"), project_workspace_tab::activityTime(values.text("created_at"))};
}

QStringList texts(int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i) rows << QStringLiteral("Demo User moved “Task %1” to In progress").arg(i);
    return rows;
}

// The list comes back without a parent, so the caller has to place it; both callers pass it to
// window.hold().
ProjectTabList *activityList(QObject *owner, const Json &items) {
    auto *model = new ProjectTabRowsModel(&describeActivity, owner);
    model->setRecords(items);
    auto *list = new ProjectTabList(model, ProjectTabList::Leading::Avatar, 78);
    list->setBoldTitles(true);
    list->setTrailingAfterTitle(true);
    return list;
}

void ActivityFirstShow(benchmark::State &state) {
    const Json items = activity();
    for (auto _ : state) {
        // Window and data exist before the timer starts, so only the list's making, showing and
        // painting are timed.
        Window window;
        QElapsedTimer timer;
        timer.start();
        ProjectTabList *list = activityList(&window.window, items);
        window.hold(list);
        widget_bench::PaintCounter painted(list->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        // Manual time is given in seconds: 250,000,000 ns becomes 0.25 and is reported as 250 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kItems;
}

void ListViewFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, texts(kItems)); }

void ActivityScroll(benchmark::State &state) {
    Window window;
    ProjectTabList *list = activityList(&window.window, activity());
    window.hold(list);
    widget_bench::PaintCounter painted(list->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, list, painted);
    state.counters["rows"] = kItems;
}

void ListViewScroll(benchmark::State &state) {
    Window window;
    // setModel() does not take ownership, so the window is made the model's parent and deletes it.
    auto *model = new QStringListModel(texts(kItems), &window.window);
    auto *view = new QListView;
    view->setModel(model);
    // In per-item mode the scroll bar counts rows; per pixel, a page step is a distance on screen.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    widget_bench::scrollPageFrames(state, view, painted);
    state.counters["rows"] = kItems;
}

} // namespace

BENCHMARK(ListViewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ActivityFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(ListViewScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(ActivityScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
