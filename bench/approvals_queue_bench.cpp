// The desktop approval queue's table (ApprovalQueueModel under ApprovalQueueProxy, painted by
// ApprovalQueueDelegate in an ApprovalQueueView) with 10,000 pending requests, against a bare
// QListView over a QStringListModel holding the same titles, in the same run and window size:
//
//  - first show: the model is filled, the view made, shown and painted once;
//  - a search keystroke: the proxy filters the 10,000 rows for one more letter, until painted;
//  - a sort change: the proxy sorts by another column, until painted;
//  - scrolling: one page down per frame, until painted (the bare list scrolls the same way).
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "widget_bench.h"
#include "bench_runs.h"
#include "core/approvals/approval_queue_model.h"
#include "core/base/api.h"
#include "features/approvals/approval_queue_view.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1400, 820>;

Json pending(int count) {
    static const char *const types[] = {"leave", "expense_claim", "increment", "bonus", "purchase_request", "purchase_order"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"type", types[i % 6]},
                        {"id", 100000 + i},
                        {"number", "BULK-" + std::to_string(100000 + i)},
                        {"title", "Generated request " + std::to_string(i + 1)},
                        {"summary", "RM " + std::to_string(10 + i % 990) + ".00"},
                        {"requester", {{"name", i % 2 ? "Sam Rivera" : "Alex Tan"}}},
                        {"submitted_at", now.addSecs(-int64_t(i) * 97).toOffsetFromUtc(3600 * (i % 3)).toString(Qt::ISODate).toStdString()},
                        {"level", 1 + i % 3}});
    }
    return list;
}

QStringList titles(const Json &list) {
    QStringList texts;
    for (const Json &item : list) texts << JsonValues(item).text("title");
    return texts;
}

struct Queue {
    ApprovalQueueModel *model;
    ApprovalQueueProxy *proxy;
    ApprovalQueueView *view;
};

Queue makeQueue(Window &window, const Json &list) {
    auto *model = new ApprovalQueueModel(&window.window);
    model->assign(list);
    auto *proxy = new ApprovalQueueProxy(&window.window);
    proxy->setSourceModel(model);
    auto *view = new ApprovalQueueView;
    view->setModel(proxy);
    window.hold(view);
    return {model, proxy, view};
}

void queueFirstShow(benchmark::State &state) {
    const Json list = pending(kRows);
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        const Queue queue = makeQueue(window, list);
        widget_bench::PaintCounter painted(queue.view->viewport());
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

// A shown queue, painted and settled.
struct Shown {
    Window window;
    Queue queue;
    widget_bench::PaintCounter painted;
    explicit Shown(const Json &list) : queue(makeQueue(window, list)), painted(queue.view->viewport()) {
        window.window.show();
        widget_bench::untilPainted(painted, 0);
        widget_bench::settle();
    }
};

void queueSearchKeystroke(benchmark::State &state) {
    Shown shown(pending(kRows));
    // Each step narrows or widens the rows (1,112, 111, 11, 111 of them): a letter every row
    // matches changes no row, so the view alone would not paint again. The queue's screen repaints
    // after every keystroke all the same, and so does this.
    const QStringList typed{QStringLiteral("request 1"), QStringLiteral("request 12"), QStringLiteral("request 123"),
                            QStringLiteral("request 12")};
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = shown.painted.paints;
        shown.queue.proxy->setSearch(typed[at++ % typed.size()]);
        shown.queue.view->viewport()->update();
        widget_bench::untilPainted(shown.painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

void queueSortChange(benchmark::State &state) {
    Shown shown(pending(kRows));
    using Sort = ApprovalQueueProxy::Sort;
    const Sort sorts[] = {Sort::Request, Sort::Requester, Sort::Level, Sort::Submitted};
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = shown.painted.paints;
        shown.queue.proxy->setSort(sorts[at % 4], at % 2 == 0);
        ++at;
        widget_bench::untilPainted(shown.painted, before);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = kRows;
}

template <typename View> void scrollFrames(benchmark::State &state, View *view, widget_bench::PaintCounter &painted) {
    widget_bench::scrollPageFrames(state, view, painted);
    state.counters["rows"] = kRows;
}

void queueScroll(benchmark::State &state) {
    Shown shown(pending(kRows));
    scrollFrames(state, shown.queue.view, shown.painted);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles(pending(kRows))); }

void bareScroll(benchmark::State &state) {
    Window window;
    auto *model = new QStringListModel(titles(pending(kRows)), &window.window);
    auto *view = new QListView;
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    window.hold(view);
    widget_bench::PaintCounter painted(view->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    scrollFrames(state, view, painted);
}

} // namespace

BENCHMARK(queueFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(queueSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(queueSortChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(40));
BENCHMARK(queueScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
