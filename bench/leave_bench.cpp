// The leave screen's history figures.
//
// The history as the screen shows it (LeaveHistoryModel painted as cards by LeaveHistoryView) with
// 10,000 leave requests, against a bare QListView over a QStringListModel holding the same type
// names, in the same run and window size:
//  - first show: the model is filled, the view made, shown and painted once;
//  - scrolling: one page down per frame, until painted.
//
// Times are wall-clock per iteration (manual time), in milliseconds.
// Bench links: orvel_feature_leave

#include "bench_runs.h"
#include "core/base/api.h"
#include "core/employee/leave_history_model.h"
#include "features/leave/leave_history_view.h"
#include "widget_bench.h"

#include <QDate>
#include <QStringList>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1100, 820>;

Json requests(int count) {
    static const char *const kStatuses[] = {"pending_l1", "pending_l2", "approved", "rejected", "cancelled"};
    static const char *const kTypes[] = {"Annual", "Sick", "Unpaid", "Parental"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const QDate start = QDate(2020, 1, 6).addDays(i % 2000);
        Json row{{"id", i + 1},
                 {"type_name", kTypes[i % 4]},
                 {"status", kStatuses[i % 5]},
                 {"start_date", start.toString(Qt::ISODate).toStdString()},
                 {"start_half_day", i % 7 == 0},
                 {"end_date", start.addDays(i % 5).toString(Qt::ISODate).toStdString()},
                 {"end_half_day", i % 11 == 0 ? Json(1) : Json(false)},
                 {"working_days", (i % 5) + 1},
                 {"l1_approver", "Ada Lovelace"},
                 {"can_cancel", i % 5 < 2}};
        if (i % 3 == 0) row["l2_approver"] = "Grace Hopper";
        if (i % 4 == 0) row["reason"] = "Family visit abroad, booked months ahead; back on the next working day.";
        list.push_back(row);
    }
    return list;
}

QStringList names(const Json &list) {
    QStringList texts;
    for (const Json &item : list) texts << JsonValues(item).text("type_name");
    return texts;
}

LeaveHistoryView *makeList(Window &window, const Json &list) {
    auto *model = new LeaveHistoryModel(&window.window);
    model->assign(list);
    auto *view = new LeaveHistoryView;
    view->setModel(model);
    window.hold(view);
    return view;
}

void leaveFirstShow(benchmark::State &state) {
    const Json list = requests(kRows);
    widget_bench::listFirstShow<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void leaveScroll(benchmark::State &state) {
    const Json list = requests(kRows);
    widget_bench::listScroll<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, names(requests(kRows))); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, names(requests(kRows))); }

} // namespace

BENCHMARK(leaveFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(leaveScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
