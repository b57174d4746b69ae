// The attendance screen's figures: the recent shifts as the screen shows them (RecentShiftsModel
// painted as cards by RecentShiftsView) with 10,000 shifts, a late one and one with notes in every
// few, against a bare QListView over a QStringListModel holding the same check-in times, in the
// same run and window size:
//  - first show: the model is filled, the view made, shown and painted once;
//  - scrolling: one page down per frame, until painted.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "core/attendance/recent_shifts_model.h"
#include "features/attendance/recent_shifts_view.h"
#include "timing_application.h"
#include "widget_bench.h"

#include <QStringList>
#include <string>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1280, 820>;

Json shifts(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string day = "2025-03-" + std::to_string(10 + i % 18);
        Json row{{"id", count - i},
                 {"checked_in_at", day + "T08:" + std::to_string(10 + i % 50) + ":00Z"},
                 {"checked_out_at", day + "T16:30:00Z"},
                 {"duration_minutes", 420 + i % 90},
                 {"is_open", i == 0}};
        if (i % 7 == 3) {
            row["is_late"] = true;
            row["minutes_late"] = 5 + i % 20;
        }
        if (i % 5 == 1) row["notes"] = "Client visit in the afternoon, back at the office by four " + std::to_string(i);
        list.push_back(row);
    }
    return list;
}

QStringList checkInTimes(const Json &list) {
    RecentShiftsModel model;
    model.assign(list);
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, 0).data().toString();
    return texts;
}

RecentShiftsView *makeList(Window &window, const Json &list) {
    auto *model = new RecentShiftsModel(&window.window);
    model->assign(list);
    auto *view = new RecentShiftsView;
    view->setModel(model);
    window.hold(view);
    return view;
}

void shiftsFirstShow(benchmark::State &state) {
    const Json list = shifts(kRows);
    widget_bench::listFirstShow<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void shiftsScroll(benchmark::State &state) {
    const Json list = shifts(kRows);
    widget_bench::listScroll<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, checkInTimes(shifts(kRows))); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, checkInTimes(shifts(kRows))); }

} // namespace

BENCHMARK(shiftsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(shiftsScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));

int main(int argc, char **argv) { return runTimedBenchmarks(argc, argv); }
