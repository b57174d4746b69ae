// The document register's figures.
//
// The rows as the register shows them (FinanceRegisterModel painted by FinanceRegisterView, as the
// table of the wide layout and as the cards of the narrow one) with 10,000 documents, against a
// bare QListView over a QStringListModel holding the same document numbers, in the same run and
// window size:
//  - first show: the model is given the page, the view made, shown and painted once;
//  - scrolling: one page down per frame, until painted.
//
// Times are wall-clock per iteration (manual time), in milliseconds.
// Bench links: orvel_feature_finance_documents

#include "bench_runs.h"
#include "core/base/api.h"
#include "features/finance_documents/finance_register_model.h"
#include "features/finance_documents/finance_register_view.h"
#include "ui/theme.h"
#include "widget_bench.h"

#include <QStringList>
#include <string>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1280, 820>;

Json documents(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row{{"id", i + 1}, {"date", "2026-03-" + std::to_string(10 + i % 18)},
                 {"total", std::to_string(100 + i) + "." + std::to_string(10 + i % 90)}, {"currency_code", "MYR"}};
        if (i % 7 != 0) row["number"] = "PV-" + std::to_string(100000 + i);
        if (i % 3 == 0) row["payee"] = "Supplier " + std::to_string(i % 400);
        else row["description"] = "Monthly settlement of account " + std::to_string(i);
        list.push_back(row);
    }
    return list;
}

QStringList numbers(const Json &list) {
    QStringList texts;
    for (const Json &item : list) texts << JsonValues(item).text("number");
    return texts;
}

template <bool Wide> FinanceRegisterView *makeList(Window &window, const Json &list) {
    auto *model = new FinanceRegisterModel(&window.window);
    model->setRows(list, {});
    auto *view = new FinanceRegisterView;
    view->setWide(Wide);
    view->setModel(model);
    window.hold(view);
    return view;
}

template <bool Wide> void registerFirstShow(benchmark::State &state) {
    const Json list = documents(kRows);
    widget_bench::listFirstShow<Window>(state, [&](Window &window) { return makeList<Wide>(window, list); }, kRows);
}

template <bool Wide> void registerScroll(benchmark::State &state) {
    const Json list = documents(kRows);
    widget_bench::listScroll<Window>(state, [&](Window &window) { return makeList<Wide>(window, list); }, kRows);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, numbers(documents(kRows))); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, numbers(documents(kRows))); }

} // namespace

BENCHMARK(registerFirstShow<true>)->Name("tableFirstShow")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(registerFirstShow<false>)->Name("cardsFirstShow")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(registerScroll<true>)->Name("tableScroll")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(registerScroll<false>)->Name("cardsScroll")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
