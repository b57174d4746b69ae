// The staff records list as the screen shows it (employee_records::content of the document, made
// into EmployeeRecordModel rows, painted by EmployeeRecordsView) against a bare QListView over a
// QStringListModel holding the same titles, in the same run and window size, for two documents:
// 10,000 payslips, and shifts with 3,000 assigned, 3,000 open and 3,000 past.
//
//  - first show: the content worked out, the rows made, the view shown and painted once;
//  - a search keystroke: the content worked out again for one more or one less letter and the
//    rows brought to it, until painted;
//  - scrolling: one page down per frame, until painted (the bare list scrolls the same way).
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/base/api.h"
#include "core/employee/employee_records.h"
#include "features/employee/employee_record_model.h"
#include "features/employee/employee_records_view.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QStringListModel>

namespace {

// Each benchmark here builds a large document once, turns it into sections of cards with
// employee_records::content, assigns those to a model, and times from that work until the
// viewport's paint counter has moved. The two cached documents are shared by the benchmarks and
// are never changed, so first show, search and scrolling all work on the same data. The bare-list
// benchmarks get only the titles, worked out before the call, so the cost of building them stays
// outside what the bare list measures.
constexpr int kPayslips = 10'000;
constexpr int kShiftsPerList = 3'000;

using Window = widget_bench::ThemedWindow<1000, 820>;

// Year, month and date each cycle on their own, so neighbouring values of i are not neighbouring
// days: day(0) is 2000-01-01 and day(27) is 2002-04-28. The date stops at 28, which keeps it valid
// in February too. The sequence repeats after 2,100 values.
std::string day(int i) {
    const int month = 1 + i % 12;
    const int date = 1 + i % 28;
    return std::to_string(2000 + i % 25) + (month < 10 ? "-0" : "-") + std::to_string(month) + (date < 10 ? "-0" : "-") +
           std::to_string(date);
}

// The numbers run from PS-100000 to PS-109999. All of them begin with PS-10, but only the first
// 1,000 with PS-100, which matters for the searches typed in payslipsSearchKeystroke.
Json payslips() {
    Json list = Json::array();
    for (int i = 0; i < kPayslips; ++i) {
        list.push_back({{"id", i + 1},
                        {"number", "PS-" + std::to_string(100000 + i)},
                        {"period_start", day(i)},
                        {"period_end", day(i + 27)},
                        {"net_pay", std::to_string(2000 + i % 3000) + ".50"},
                        {"currency_code", "MYR"}});
    }
    return {{"payslips", std::move(list)}};
}

Json shifts() {
    static const char *const types[] = {"Morning", "Evening", "Night", "Weekend"};
    static const char *const units[] = {"Store 4", "Warehouse", "Head office"};
    Json document = Json::object();
    int id = 1;
    // The id runs on across the three lists (1 to 3000, 3001 to 6000, 6001 to 9000) and stays
    // unique, while i starts again at 0, so the same names and days occur once in each list.
    for (const char *key : {"assigned", "open", "past"}) {
        Json list = Json::array();
        for (int i = 0; i < kShiftsPerList; ++i, ++id) {
            list.push_back({{"id", id},
                            {"type", {{"name", std::string(types[i % 4]) + " " + std::to_string(i)}}},
                            {"business_unit", units[i % 3]},
                            {"status", std::string(key) == "open" ? "open" : "scheduled"},
                            {"is_open", std::string(key) == "open"},
                            {"starts_at", day(i) + "T08:00:00Z"},
                            {"ends_at", day(i) + "T16:00:00Z"}});
        }
        document[key] = std::move(list);
    }
    return document;
}

// Section titles are taken as rows beside the card titles, with an empty search.
QStringList titles(EmployeeArea area, const Json &document) {
    QStringList texts;
    for (const auto &section : employee_records::content(area, document, {})) {
        texts << section.title;
        for (const auto &card : section.cards) texts << card.title;
    }
    return texts;
}

// Plain pointers that own nothing: they are valid only while the Window passed to makeList lives.
struct List {
    EmployeeRecordModel *model;
    EmployeeRecordsView *view;
};

List makeList(Window &window, EmployeeArea area, const Json &document) {
    // The window is the model's parent and deletes it. The model is filled before the view is
    // made, so the view starts with its rows in place.
    auto *model = new EmployeeRecordModel(area, &window.window);
    model->assign(employee_records::content(area, document, {}), {}, true, false);
    auto *view = new EmployeeRecordsView(model);
    window.hold(view);
    return {model, view};
}

void firstShow(benchmark::State &state, EmployeeArea area, const Json &document) {
    for (auto _ : state) {
        // A fresh window for each iteration, made before the timer starts and destroyed after the
        // time is taken, so neither is measured.
        Window window;
        QElapsedTimer timer;
        timer.start();
        const List shown = makeList(window, area, document);
        // The counter has to be in place before the window is shown, or the first paint could go
        // uncounted.
        widget_bench::PaintCounter painted(shown.view->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        // The library expects seconds here: 12,000,000 ns become 0.012, reported as 12 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// A shown list, painted and settled.
struct Shown {
    // The order of these members matters: the list is made in the window and the counter watches
    // the list's viewport. Destruction runs the other way, so the counter goes before the view it
    // watches.
    Window window;
    List list;
    widget_bench::PaintCounter painted;
    Shown(EmployeeArea area, const Json &document) : list(makeList(window, area, document)), painted(list.view->viewport()) {
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        widget_bench::settle();
    }
};

void keystroke(benchmark::State &state, EmployeeArea area, const Json &document, const QStringList &typed) {
    Shown shown(area, document);
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Read before the rows change, so that a paint caused by assign counts as well.
        const int before = shown.painted.paints;
        // Goes round the searches in turn; the list must not be empty, as the remainder is taken
        // by its size.
        const QString search = typed[at++ % typed.size()];
        shown.list.model->assign(employee_records::content(area, document, search), search, true, false);
        // Asks for a repaint even where the new search leaves the visible rows as they were;
        // otherwise the wait below might see no paint.
        shown.list.view->viewport()->update();
        widget_bench::untilPainted(shown.painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void scroll(benchmark::State &state, EmployeeArea area, const Json &document) {
    Shown shown(area, document);
    widget_bench::scrollPageFrames(state, shown.list.view, shown.painted);
}

void bareScroll(benchmark::State &state, const QStringList &rows) { widget_bench::bareListScroll<Window>(state, rows); }

// Built on the first call and kept until the program ends; callers fetch it before their timed
// loop.
const Json &payslipDocument() {
    static const Json document = payslips();
    return document;
}
const Json &shiftDocument() {
    static const Json document = shifts();
    return document;
}

void payslipsFirstShow(benchmark::State &state) {
    firstShow(state, EmployeeArea::Payslips, payslipDocument());
    state.counters["rows"] = kPayslips;
}
void payslipsBareFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, titles(EmployeeArea::Payslips, payslipDocument()));
}
void payslipsSearchKeystroke(benchmark::State &state) {
    keystroke(state, EmployeeArea::Payslips, payslipDocument(),
              {QStringLiteral("ps-1"), QStringLiteral("ps-10"), QStringLiteral("ps-100"), QStringLiteral("ps-10")});
    // The size of the document searched, not the number of matches.
    state.counters["rows"] = kPayslips;
}
void payslipsScroll(benchmark::State &state) {
    scroll(state, EmployeeArea::Payslips, payslipDocument());
    state.counters["rows"] = kPayslips;
}
void payslipsBareScroll(benchmark::State &state) { bareScroll(state, titles(EmployeeArea::Payslips, payslipDocument())); }

void shiftsFirstShow(benchmark::State &state) {
    firstShow(state, EmployeeArea::Shifts, shiftDocument());
    state.counters["rows"] = 3 * kShiftsPerList;
}
void shiftsBareFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, titles(EmployeeArea::Shifts, shiftDocument()));
}
void shiftsSearchKeystroke(benchmark::State &state) {
    // Going by the type names, each list has 750 that start with "Evening", 278 with "Evening 1"
    // and 28 with "Evening 12" (121, 125, 129 and 25 from 1201 to 1297), so the rows shrink and
    // grow again.
    keystroke(state, EmployeeArea::Shifts, shiftDocument(),
              {QStringLiteral("evening"), QStringLiteral("evening 1"), QStringLiteral("evening 12"), QStringLiteral("evening 1")});
    state.counters["rows"] = 3 * kShiftsPerList;
}
void shiftsScroll(benchmark::State &state) {
    scroll(state, EmployeeArea::Shifts, shiftDocument());
    state.counters["rows"] = 3 * kShiftsPerList;
}
void shiftsBareScroll(benchmark::State &state) { bareScroll(state, titles(EmployeeArea::Shifts, shiftDocument())); }

} // namespace

// With manual time the library reports only what SetIterationTime was given, so each iteration
// must call it.
BENCHMARK(payslipsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(payslipsBareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
// Forty is ten rounds of the four searches.
BENCHMARK(payslipsSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(payslipsScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(payslipsBareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(shiftsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(shiftsBareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(shiftsSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(shiftsScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(shiftsBareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
