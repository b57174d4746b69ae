// The chat search's hit list with 1,000 and 10,000 message hits against a bare QListView over a
// QStringListModel holding the same rows (their titles), in the same run and window size:
//
//  - first show: the list is made over a model holding the hits, shown, and painted once (the
//    hit list measures its rows in batches, so only the first batch before that paint; the rows
//    in view painted with their highlighted excerpts);
//  - new hits: the model is given the hits of a new query (a reset, as a new query is a new list),
//    then the event loop runs until the view is up to date.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/chat/chat_search_model.h"
#include "features/chat/chat_search_results.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

Json hits(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", i},
                        {"conversation_id", 10 + i % 40},
                        {"parent_message_id", i % 7 == 0 ? Json(i - 1) : Json()},
                        {"conversation_title", "Release planning " + std::to_string(i % 40)},
                        {"created_at", "2026-03-02T09:15:00.000000Z"},
                        {"body", "We moved the release of build " + std::to_string(i) +
                                     " to Thursday, so the release notes need another pass before the review."},
                        {"author", {{"name", "Sam Taylor"}}}});
    }
    return list;
}

using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

using Window = widget_bench::ThemedWindow<420, 780, false>;

QListView *hitList(QAbstractItemModel *model) {
    auto *view = new QListView;
    ChatSearchResultDelegate::setUp(*view);
    view->setModel(model);
    return view;
}

QStringList titles(const ChatSearchResultModel &model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.row(row).title;
    return out;
}

void SearchHitsFirstShow(benchmark::State &state) {
    const Json list = hits(int(state.range(0)));
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *model = new ChatSearchResultModel(&window.window);
        model->setResults(ChatSearchCategory::messages, QStringLiteral("release"), false, 7, list);
        QListView *view = hitList(model);
        window.hold(view);
        PaintCounter painted(view->viewport());
        window.window.show();
        untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(list.size());
}

QStringList hitTitles(int count) {
    ChatSearchResultModel source;
    source.setResults(ChatSearchCategory::messages, QStringLiteral("release"), false, 7, hits(count));
    return titles(source);
}

void ListViewFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, hitTitles(int(state.range(0))));
}

void SearchHitsNewQuery(benchmark::State &state) {
    const Json list = hits(int(state.range(0)));
    Window window;
    auto *model = new ChatSearchResultModel(&window.window);
    model->setResults(ChatSearchCategory::messages, QStringLiteral("release"), false, 7, list);
    QListView *view = hitList(model);
    window.hold(view);
    PaintCounter painted(view->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    bool flip = false;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        flip = !flip;
        model->setResults(ChatSearchCategory::messages, flip ? QStringLiteral("notes") : QStringLiteral("release"), false, 7, list);
        untilPainted(painted, before);
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(list.size());
}

void ListViewNewQuery(benchmark::State &state) {
    widget_bench::bareListNewRows<Window>(state, hitTitles(int(state.range(0))));
}

void sizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(ListViewFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(SearchHitsFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(ListViewNewQuery)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(SearchHitsNewQuery)->Apply(sizes)->Iterations(bench_runs::iterations(20));

} // namespace

