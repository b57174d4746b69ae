// A project document of 200 pages (about 100,000 words in headings, paragraphs, lists and quotes,
// with 50 pictures) opened in the document editor against a fake workspace:
//
//  - first show: the screen is made, reads the document and shows it until all of it is in the
//    editor and the draft is ready; first_paint_ms is when the body first paints with the
//    document's text in it; longest_stall_ms is the longest single event the user-interface
//    thread handled meanwhile (the reply read, a part of the document going into the editor, a
//    paint): what the user feels as a stall, since the parse runs on a worker;
//  - keystroke: one typed character at the end of that document, handled along with what it posts
//    (the draft's device write, the repaint); ms_per_key is the mean, max_ms the slowest of 20;
//    key_event_ms is the mean of the key event alone (the edit and its hand-over to the draft), and
//    key_event_cpu_ms the processor time the user-interface thread spent on it: on a loaded machine
//    the wall-clock figures include the time other programs had the processor.
//
// Times are wall-clock per iteration (manual time).

#include "bench_runs.h"
#include "timing_application.h"
#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/projects/project_document_draft.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "features/projects/project_document_screen.h"
#include "memory_store.h"
#include "ui/rich_text_editor.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <memory>

namespace {

constexpr int kPages = 200;

// Processor time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
constexpr int kImages = 50;

class BodyPaints : public QObject {
public:
    BodyPaints(QWidget *widget, const QTextDocument *document, const QElapsedTimer *clock)
        : _document(document), _clock(clock) {
        widget->installEventFilter(this);
    }
    int paints = 0;
    // When the body first painted with text in it, -1 before.
    qint64 firstTextNs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        ++paints;
        if (firstTextNs < 0 && _clock && _document->characterCount() > 1) firstTextNs = _clock->nsecsElapsed();
        return false;
    }

private:
    const QTextDocument *_document;
    const QElapsedTimer *_clock;
};

// About 500 words a page.
QString documentHtml() {
    const QString sentence = QStringLiteral("The launch team reviews the <strong>open items</strong> with each owner and records "
                                            "what changed since the last review, so the plan stays current. ");
    QString html;
    for (int page = 0; page < kPages; ++page) {
        html += QStringLiteral("<h2>Section %1</h2>").arg(page + 1);
        for (int paragraph = 0; paragraph < 4; ++paragraph) html += QStringLiteral("<p>") + sentence.repeated(4) + QStringLiteral("</p>");
        html += QStringLiteral("<ul><li>First point of section %1</li><li>Second point</li></ul>").arg(page + 1);
        html += QStringLiteral("<blockquote>") + sentence + QStringLiteral("</blockquote>");
        if (page % (kPages / kImages) == 0) {
            // An https address on a closed loopback port: the picture fails at once, nothing leaves the machine.
            html += QStringLiteral("<p><img src=\"https://127.0.0.1:9/picture-%1.png\"></p>").arg(page);
        }
        if (page % 10 == 9) html += QStringLiteral("<hr>");
    }
    return html;
}

struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::unique_ptr<Session> session;
    QWidget window;

    Account() {
        static const Json reply = {
            {"document", {{"id", 7}, {"title", "Launch handbook"}, {"content", documentHtml().toStdString()}, {"updated_at", "2026-05-01T10:00:00Z"}}},
            {"can_edit", true}};
        server.route("GET", QStringLiteral("/api/v1/projects/3/documents/7"), FakeReply::json(reply));
        Json me = {{"user", {{"id", 1}, {"name", "Demo User"}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), std::make_shared<MemoryStore>(), SessionOptions{.clock = &clock});
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1000, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    ~Account() {
        qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        bool done = false;
        auto waiter = [](QCoro::Task<> task, bool &finished) -> QCoro::Task<> {
            co_await std::move(task);
            finished = true;
        }(session->close(), done);
        spin([&] { return done; }, 10000);
    }

    // Opens the document and returns once the body has painted it; firstTextNs gets when the body
    // first painted text (on the clock given).
    ProjectDocumentScreen *open(const QElapsedTimer *clock = nullptr, qint64 *firstTextNs = nullptr) {
        auto *screen = new ProjectDocumentScreen(*session, 3, 7, &window);
        BodyPaints painted(screen->editor()->viewport(), screen->editor()->document(), clock);
        window.layout()->addWidget(screen);
        spin([&] { return !screen->firstLoad() && screen->draft().ready() && painted.paints > 0; }, 60'000);
        const int before = painted.paints;
        spin([&] { return painted.paints > before; }, 200);
        if (firstTextNs) *firstTextNs = painted.firstTextNs;
        return screen;
    }
};

void OpenLongDocument(benchmark::State &state) {
    double longest = 0;
    double words = 0;
    double firstPaint = 0;
    for (auto _ : state) {
        Account account;
        QCoreApplication::processEvents();
        timingApp()->longestNs = 0;
        timingApp()->measuring = true;
        QElapsedTimer timer;
        timer.start();
        qint64 firstText = -1;
        ProjectDocumentScreen *screen = account.open(&timer, &firstText);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        firstPaint = std::max(firstPaint, double(firstText) / 1e6);
        timingApp()->measuring = false;
        longest = std::max(longest, double(timingApp()->longestNs) / 1e6);
        words = double(screen->editor()->plainText().split(u' ', Qt::SkipEmptyParts).size());
    }
    state.counters["pages"] = kPages;
    state.counters["words"] = words;
    state.counters["longest_stall_ms"] = longest;
    state.counters["first_paint_ms"] = firstPaint;
}

void KeystrokeAtTheEnd(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        ProjectDocumentScreen *screen = account.open();
        RichTextEditor *editor = screen->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        const int keys = 20;
        double total = 0;
        double slowest = 0;
        double handled = 0;
        double handledCpu = 0;
        for (int key = 0; key < keys; ++key) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(editor, &press);
            handled += double(timer.nsecsElapsed()) / 1e6;
            handledCpu += threadCpuMs() - cpu;
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(editor, &release);
            QCoreApplication::processEvents();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            slowest = std::max(slowest, ms);
        }
        state.SetIterationTime(total / 1000);
        state.counters["ms_per_key"] = total / keys;
        state.counters["max_ms"] = slowest;
        state.counters["key_event_ms"] = handled / keys;
        state.counters["key_event_cpu_ms"] = handledCpu / keys;
        state.counters["dirty"] = screen->draft().dirty() ? 1 : 0;
    }
}

} // namespace

BENCHMARK(OpenLongDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(KeystrokeAtTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));

int main(int argc, char **argv) { return runTimedBenchmarks(argc, argv); }
