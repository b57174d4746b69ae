// The agreements pages' figures.
//
// The list as the screen shows it (AgreementsModel painted as cards by AgreementRowsView) with
// 10,000 agreements, against a bare QListView over a QStringListModel holding the same titles, in
// the same run and window size:
//  - first show: the model is filled, the view made, shown and painted once;
//  - scrolling: one page down per frame, until painted.
//
// Opening a 1 MB agreement: the body view is given the HTML and the event loop runs until the
// prepared document is shown and painted, then until the view has laid it out to its end.
// Counters: stall_ms (mean) and worst_stall_ms, the longest single event the user-interface thread
// handled meanwhile (the preparation runs on a worker; this is what the user feels); open_ms, the
// time until the document showed; laid_out_ms, until it was laid out to its end.
//
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "core/account/session.h"
#include "core/agreements/agreement_document.h"
#include "core/agreements/agreements_model.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "features/agreements/agreement_body_view.h"
#include "features/agreements/agreement_rows_view.h"
#include "memory_store.h"
#include "timing_application.h"
#include "ui/theme.h"
#include "widget_bench.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QStringListModel>
#include <memory>

namespace {

constexpr int kRows = 10'000;

using Window = widget_bench::ThemedWindow<1280, 820>;

Json agreements(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row{{"id", i + 1}, {"title", "Agreement " + std::to_string(i + 1)}, {"version", std::to_string(1 + i % 4)},
                 {"can_sign", i % 3 == 0}};
        if (i % 3 != 0) row["signed_at"] = "2025-03-07T09:30:00Z";
        list.push_back(row);
    }
    return list;
}

QStringList titles(const Json &list) {
    QStringList texts;
    for (const Json &item : list) texts << JsonValues(item).text("title");
    return texts;
}

AgreementRowsView *makeList(Window &window, const Json &list) {
    auto *model = new AgreementsModel(&window.window);
    model->assign(list);
    auto *view = new AgreementRowsView;
    view->setModel(model);
    window.hold(view);
    return view;
}

void agreementsFirstShow(benchmark::State &state) {
    const Json list = agreements(kRows);
    widget_bench::listFirstShow<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void agreementsScroll(benchmark::State &state) {
    const Json list = agreements(kRows);
    widget_bench::listScroll<Window>(state, [&](Window &window) { return makeList(window, list); }, kRows);
}

void bareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, titles(agreements(kRows))); }

void bareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, titles(agreements(kRows))); }

// About a megabyte of agreement: headings, paragraphs with links and emphasis, lists and tables.
QString megabyteBody() {
    QString html;
    html.reserve(1'100'000);
    for (int section = 1; html.size() < 1'000'000; ++section) {
        html += QStringLiteral("<h2>Section %1</h2>").arg(section);
        for (int p = 0; p < 6; ++p) {
            html += QStringLiteral("<p>The employee agrees to the terms of clause %1.%2, as amended, and to the "
                                   "<a href=\"/policies/%1\">policy</a> it names. <b>Obligations</b> continue after the "
                                   "end of employment where the law allows; <i>confidential</i> information stays so.</p>")
                        .arg(section)
                        .arg(p);
        }
        html += QStringLiteral("<ul><li>First duty</li><li>Second duty</li><li>Third duty</li></ul>");
        if (section % 10 == 0) {
            html += QStringLiteral("<table border=\"1\"><tr><th>Term</th><th>Meaning</th></tr>"
                                   "<tr><td>Employer</td><td>The company</td></tr><tr><td>Day</td><td>A working day</td></tr></table>");
        }
    }
    return html;
}

void agreementOpenMegabyte(benchmark::State &state) {
    const QString body = megabyteBody();
    auto client = std::make_unique<ApiClient>(QStringLiteral("https://acme.example"), QStringLiteral("token"));
    Session session(std::move(client), Json{{"user", {{"id", 1}}}}, std::make_shared<MemoryStore>());
    double stall = 0;
    double open = 0;
    double worstStall = 0;
    double laid = 0;
    for (auto _ : state) {
        Window window;
        auto *view = new AgreementBodyView(session);
        window.hold(view);
        window.window.show();
        widget_bench::settle();
        widget_bench::PaintCounter painted(view->viewport());
        bool shown = false;
        bool laidOut = false;
        QObject::connect(view, &AgreementBodyView::bodyShown, view, [&shown] { shown = true; });
        QObject::connect(view, &AgreementBodyView::laidOut, view, [&laidOut] { laidOut = true; });
        timingApp()->longestNs = 0;
        timingApp()->measuring = true;
        QElapsedTimer timer;
        timer.start();
        view->showBody(body);
        const int before = painted.paints;
        spin([&] { return shown && painted.paints > before; });
        const double openMs = double(timer.nsecsElapsed()) / 1e6;
        // The layout the view finishes in slices belongs to the opening too.
        spin([&] { return laidOut; });
        const double laidOutMs = double(timer.nsecsElapsed()) / 1e6;
        widget_bench::settle();
        timingApp()->measuring = false;
        const double stallMs = double(timingApp()->longestNs) / 1e6;
        state.SetIterationTime(openMs / 1e3);
        stall += stallMs;
        open += openMs;
        laid += laidOutMs;
        worstStall = std::max(worstStall, stallMs);
    }
    state.counters["stall_ms"] = stall / double(state.iterations());
    state.counters["worst_stall_ms"] = worstStall;
    state.counters["open_ms"] = open / double(state.iterations());
    state.counters["laid_out_ms"] = laid / double(state.iterations());
    state.counters["bytes"] = double(body.toUtf8().size());
    session.close();
}

} // namespace

BENCHMARK(agreementsFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(bareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(agreementsScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(bareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(agreementOpenMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));

int main(int argc, char **argv) { return runTimedBenchmarks(argc, argv); }
