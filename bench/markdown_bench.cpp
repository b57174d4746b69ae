// The Markdown renderer and the code highlighter at message sizes far above the usual:
//
//  - a 5,000-line Markdown message (paragraphs with styles and links, lists, quotes, tables and a
//    few code blocks): parsing alone; parsing plus the first layout of the view at 640 px (what
//    can be in view); and the view shown in a window until painted, then until the blocks below
//    are laid out too, with the longest gap between 1 ms ticks on the UI thread meanwhile;
//  - a 2,000-line code block: the block's first layout (unstyled), highlight.js on it (the engine
//    loaded beforehand) and the load of the engine itself;
//  - the UI thread while the highlighter thread works: a 1 ms timer on the UI thread records the
//    longest gap between its ticks, from the request until the colours are shown (2,000 lines of
//    C++), and for two seconds of a pathological 64K-character line that keeps one regular
//    expression busy for seconds (its result is dropped when its block goes).
//
// Times are wall-clock per iteration (manual time) in milliseconds; the stalls are counters.

#include "bench_runs.h"
#include "widget_bench.h"
#include "ui/markdown/code_block.h"
#include "ui/markdown/code_highlighter.h"
#include "ui/markdown/markdown_document.h"
#include "ui/markdown/markdown_view.h"
#include "ui/markdown/syntax_text.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QString longMessage(int lines) {
    QStringList out;
    int line = 0;
    while (line < lines) {
        const int n = line / 40;
        out << QStringLiteral("## Section %1").arg(n) << QString();
        out << QStringLiteral("Some **bold** text, some _emphasis_ and a [link](https://a.example/%1) to read,").arg(n)
            << QStringLiteral("then `inline code` and ~~struck~~ words on a second line of the same paragraph.")
            << QString();
        for (int i = 0; i < 5; ++i) out << QStringLiteral("- item %1 with https://b.example/%2 inside").arg(i).arg(n);
        out << QString() << QStringLiteral("> a quoted line %1").arg(n) << QStringLiteral("> and another") << QString();
        out << QStringLiteral("| a | b |") << QStringLiteral("|---|--:|") << QStringLiteral("| %1 | **%2** |").arg(n).arg(n * 2)
            << QString();
        if (n % 10 == 0) {
            out << QStringLiteral("```python") << QStringLiteral("def f%1(x):").arg(n)
                << QStringLiteral("    return x * %1").arg(n) << QStringLiteral("```") << QString();
        }
        for (int i = 0; i < 12; ++i)
            out << QStringLiteral("Plain line %1 of a long message, long enough to wrap once on a narrow view.").arg(i);
        out << QString();
        line = static_cast<int>(out.size());
    }
    out.resize(lines);
    return out.join(u'\n');
}

QString longCode(int lines) {
    // About 30 characters a line, so that 2,000 lines stay under the highlighting limit.
    const QStringList pattern = {
        QStringLiteral("#include <map> // %1"),
        QStringLiteral("struct B%1 : Base<int> {"),
        QStringLiteral("  int get() { return %1; }"),
        QStringLiteral("  char s[4] = \"a%1\";"),
        QStringLiteral("  /* c */ int v = 0x%1;"),
        QStringLiteral("}; // %1"),
    };
    QStringList out;
    for (int i = 0; i < lines; ++i) out << pattern[i % pattern.size()].arg(i);
    return out.join(u'\n');
}

struct ThemedWindow {
    QWidget window;
    ThemedWindow() {
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(700, 800);
    }
};

void parse5000LineMessage(benchmark::State &state) {
    const QString text = longMessage(5000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto document = markdown::parse(text);
        benchmark::DoNotOptimize(document);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

void firstLayout5000LineMessage(benchmark::State &state) {
    ThemedWindow host;
    const QString text = longMessage(5000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new MarkdownView({}, &host.window);
        view->setMarkdown(text);
        benchmark::DoNotOptimize(view->heightForWidth(640));
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        delete view;
    }
}

// Runs the event loop until `done` or the deadline; gives the longest gap between 1 ms ticks.
double longestStallMs(const std::function<bool()> &done, int deadlineMs);

void show5000LineMessage(benchmark::State &state) {
    ThemedWindow host;
    const QString text = longMessage(5000);
    double painted = 0;
    double complete = 0;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new MarkdownView({}, &host.window);
        view->setMarkdown(text);
        view->resize(640, view->heightForWidth(640));
        widget_bench::PaintCounter paints(view);
        host.window.show();
        widget_bench::untilPainted(paints, 0);
        painted += timer.nsecsElapsed() / 1e6;
        stall = std::max(stall, longestStallMs([&] { return view->layoutComplete(); }, 60000));
        const double ms = timer.nsecsElapsed() / 1e6;
        complete += ms;
        state.SetIterationTime(ms / 1000);
        delete view;
        host.window.hide();
    }
    state.counters["painted_ms"] = painted / double(state.iterations());
    state.counters["complete_ms"] = complete / double(state.iterations());
    state.counters["longest_stall_ms"] = stall;
}

void firstLayout2000LineCodeBlock(benchmark::State &state) {
    ThemedWindow host;
    const QString code = longCode(2000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *block = new CodeBlock(code, QString(), &host.window); // unstyled: the layout alone
        block->resize(640, block->heightForWidth(640));
        benchmark::DoNotOptimize(block->body()->contentHeight());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        delete block;
    }
}

void highlighterLoad(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        HighlightEngine engine;
        if (!engine.loadError().isEmpty()) state.SkipWithError(qPrintable(engine.loadError()));
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

void highlight2000LineCode(benchmark::State &state) {
    HighlightEngine engine;
    const QString code = longCode(2000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto spans = syntax_text::codeSpans(engine, code, QStringLiteral("cpp"), theme::Brightness::Light);
        if (!spans) state.SkipWithError("not highlighted");
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

double longestStallMs(const std::function<bool()> &done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    while (!done() && clock.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The work that made `done` true ran after the last tick: it counts too.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

void uiWhileHighlighting2000Lines(benchmark::State &state) {
    ThemedWindow host;
    // The engine loads on the first request, outside the measurement.
    {
        SyntaxText warm(&host.window);
        warm.setCode(QStringLiteral("int x;"), QStringLiteral("cpp"));
        longestStallMs([&] { return warm.tokens().has_value(); }, 120000);
    }
    double stall = 0;
    for (auto _ : state) {
        // A different text each time, so nothing is reused.
        const QString code = longCode(2000) + QStringLiteral("\n// %1").arg(state.iterations());
        QElapsedTimer timer;
        timer.start();
        auto *text = new SyntaxText(&host.window);
        text->setCode(code, QStringLiteral("cpp"));
        stall = std::max(stall, longestStallMs([&] { return !text->spans().isEmpty(); }, 120000));
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        delete text;
    }
    state.counters["longest_stall_ms"] = stall;
}

void uiWhilePathologicalLineRuns(benchmark::State &state) {
    ThemedWindow host;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *text = new SyntaxText(&host.window);
        text->setCode(QString(65536, u'a'), QStringLiteral("javascript"));
        stall = std::max(stall, longestStallMs([] { return false; }, 2000));
        delete text; // its result, seconds later, goes nowhere
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["longest_stall_ms"] = stall;
}

} // namespace

BENCHMARK(parse5000LineMessage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(firstLayout5000LineMessage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(show5000LineMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(firstLayout2000LineCodeBlock)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(highlighterLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(highlight2000LineCode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(uiWhileHighlighting2000Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(uiWhilePathologicalLineRuns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(1));

