// The people screens' list (JsonRowsModel painted by RowDelegate in a RowListView: the directory,
// the members, saved messages) with 10,000 rows against a bare QListView over a QStringListModel
// holding the same titles, in the same run and window size:
//
//  - first show: the model is filled, the view made, shown and painted once;
//  - new list, unchanged: the server's list comes again and is merged (no row changes; the bare
//    list is given the same strings, which resets it), until the view is painted and settled;
//  - new list, one row changed and one removed: the merge reports exactly those rows.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "core/base/api.h"
#include "core/people/json_rows_model.h"
#include "features/people/row_list.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1000, 780>;

Json people(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", i}, {"name", "Person " + std::to_string(i)}, {"email", "person" + std::to_string(i) + "@example.test"}});
    }
    return list;
}

QStringList titles(const Json &list) {
    QStringList texts;
    for (const Json &person : list) texts << JsonValues(person).text("name");
    return texts;
}

JsonRowsModel::Look personLook(const Json &person) {
    const JsonValues values(person);
    JsonRowsModel::Look look;
    look.title = values.text("name");
    look.subtitle = values.text("email");
    look.avatarName = look.title;
    return look;
}

void peopleFirstShow(benchmark::State &state) {
    const Json list = people(kRows);
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *model = new JsonRowsModel(personLook, {}, &window.window);
        model->setRows(list);
        auto *view = new RowListView(32);
        view->setModel(model);
        window.hold(view);
        widget_bench::PaintCounter painted(view->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

void peopleNewList(benchmark::State &state, bool change) {
    const Json list = people(kRows);
    Json changed = list;
    changed[5]["name"] = "Renamed person";
    changed.erase(changed.begin() + 7);
    Window window;
    auto *model = new JsonRowsModel(personLook, {}, &window.window);
    model->setRows(list);
    auto *view = new RowListView(32);
    view->setModel(model);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    bool flip = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        model->setRows(change && (flip = !flip) ? changed : list);
        widget_bench::settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles(people(kRows))); }
void bareNewList(benchmark::State &state) { widget_bench::bareListNewRows<Window>(state, titles(people(kRows))); }

} // namespace

BENCHMARK(peopleFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peopleNewList, unchanged, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peopleNewList, oneChangedOneRemoved, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareNewList)->UseManualTime()->Unit(benchmark::kMillisecond);
