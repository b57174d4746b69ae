// Opening a mail body in the web engine, against a loopback server that serves it at a signed
// address (the reader's path: the engine's view made through the factory, shown, loaded):
//  - FirstView: the process's first body (10 KB), which starts the engine and its processes; once.
//  - Open/<bytes>: a body of 10 KB and of 1 MB in a process whose engine already runs.
// Counters, per opening: stall_ms, the longest time the UI thread did not get round to a 1 ms
// timer (target 100 ms); paint_ms, from making the view to its first paint (the reader shows
// without waiting for the engine); load_ms, from making the view to its load-finished report;
// pss_added_mb, the proportional set size of this process and every process the engine started,
// once loaded, less the same sum measured before the first body (target 150 MiB); processes, how
// many processes the engine runs then; renderer_mb, the resident memory of the engine's page
// processes once loaded; released_mb, the same once the view was released (as the reader's pane
// does 30 s after the mail page was hidden) and the engine let its page process go (or after 5 s).
//
// The engine is linked into this program, so its libraries' relocated data counts in the baseline
// here, while the application maps them with the first body.
//
// The engine draws with the offscreen platform too; run it under a display for figures that
// include drawing. Measure in a release build; the sanitizer build's figures mean nothing.

// Mail bodies in the web engine, linked in as the tests link it (the application loads it).
// Bench links: orvel_app_core orvel_media_engines

#include "fake_workspace_server.h"
#include "features/media_viewer/mail_body_engine.h"
#include "features/media_engines/media_engines.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The engine's own library frees some objects through a base of another size.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=0"; }
#endif

namespace {

QByteArray bodyOf(int bytes) {
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    int line = 0;
    while (html.size() < bytes - 20) {
        html += "<p>Line " + QByteArray::number(++line) + " of the message: the quick brown fox jumps over the lazy dog.</p>";
    }
    return html + "</body></html>";
}

// The parent of a process, from /proc.
pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : 0;
}

bool descendsFromUs(pid_t pid) {
    for (int depth = 0; depth < 4 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == ::getpid()) return true;
    }
    return false;
}

QByteArray commandOf(pid_t pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

// The resident memory of this process's page (renderer) processes, in MB. The engine forks them
// from its zygote, whose command line they keep: a zygote's child that is a zygote too.
double rendererMegabytes() {
    double kilobytes = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        const QByteArray command = commandOf(pid);
        const bool renderer = command.contains("--type=renderer") ||
                              (command.contains("--type=zygote") && commandOf(parentOf(pid)).contains("--type=zygote"));
        if (!renderer || !descendsFromUs(pid)) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) kilobytes += line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kilobytes / 1024.0;
}

// This process and every process below it.
QList<pid_t> ourProcesses() {
    QList<pid_t> found{::getpid()};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && pid != ::getpid() && descendsFromUs(pid)) found << pid;
    }
    return found;
}

// The proportional set size of the processes, in MB: shared pages counted once across them.
double pssMegabytes(const QList<pid_t> &processes) {
    double kilobytes = 0;
    for (const pid_t pid : processes) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) kilobytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kilobytes / 1024.0;
}

// When a widget first got a paint event, in milliseconds on the clock given; 0 while none.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer &clock) : _clock(clock) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && first == 0) first = _clock.nsecsElapsed() / 1e6;
        return false;
    }
    double first = 0;

private:
    const QElapsedTimer &_clock;
};

struct Bench {
    // The server runs on a thread of its own, as a workspace runs elsewhere: its writing of a large
    // body is not the client's stall.
    QThread serverThread;
    QObject serverContext;
    FakeWorkspaceServer *server = nullptr;
    QWidget window;
    // Before the first body: the process alone, its window shown.
    double baseline = 0;

    Bench() {
        serverContext.moveToThread(&serverThread);
        serverThread.start();
        QMetaObject::invokeMethod(
            &serverContext,
            [this] {
                server = new FakeWorkspaceServer;
                server->route("GET", QStringLiteral("/mail-body/*"), [](const FakeRequest &request) {
                    return FakeReply::text(bodyOf(request.path.section(QLatin1Char('/'), 2, 2).toInt()));
                });
            },
            Qt::BlockingQueuedConnection);
        window.resize(900, 700);
        new QVBoxLayout(&window);
        window.show();
        media_engines::installMailBodyView();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        baseline = pssMegabytes(ourProcesses());
    }
    ~Bench() {
        QMetaObject::invokeMethod(&serverContext, [this] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }
    // Made on first use, gone before the application object.
    static std::unique_ptr<Bench> &held() {
        static std::unique_ptr<Bench> bench;
        return bench;
    }
    static Bench &instance() {
        if (!held()) held() = std::make_unique<Bench>();
        return *held();
    }

    // One opening: its figures as counters.
    void open(benchmark::State &state, int bytes) {
        double stall = 0;
        double load = 0;
        double renderer = 0;
        double released = 0;
        double added = 0;
        double processes = 0;
        double painted = 0;
        for (auto _ : state) {
            const QUrl address(server->url(QStringLiteral("/mail-body/%1?signature=bench").arg(bytes)));
            QElapsedTimer beat;
            qint64 longest = 0;
            QTimer ticker;
            ticker.setInterval(1);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longest = std::max(longest, beat.restart());
            });
            bool finished = false;
            QElapsedTimer clock;
            clock.start();
            beat.start();
            ticker.start();
            PaintWatch watch(clock);
            MailBodyEngineView *view = mail_body_engine::factory()(
                {.body = address, .imagesShown = false}, {.loadFinished = [&](bool) { finished = true; }}, &window);
            view->installEventFilter(&watch);
            window.layout()->addWidget(view);
            view->show();
            // A view whose child covers it from the start gets no paint of its own: then paint_ms is 0.
            while (!finished && clock.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const double loaded = clock.nsecsElapsed() / 1e6;
            ticker.stop();
            longest = std::max(longest, beat.elapsed());
            if (!finished) state.SkipWithError("the body did not load");
            const double resident = rendererMegabytes();
            const QList<pid_t> running = ourProcesses();
            added += pssMegabytes(running) - baseline;
            processes += static_cast<double>(running.size() - 1);
            painted += watch.first;
            delete view;
            QElapsedTimer gone;
            gone.start();
            double after = rendererMegabytes();
            while (after > 0 && gone.elapsed() < 5'000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                after = rendererMegabytes();
            }
            stall += static_cast<double>(longest);
            load += loaded;
            renderer += resident;
            released += after;
        }
        const double runs = static_cast<double>(state.iterations());
        state.counters["stall_ms"] = stall / runs;
        state.counters["load_ms"] = load / runs;
        state.counters["paint_ms"] = painted / runs;
        state.counters["pss_added_mb"] = added / runs;
        state.counters["processes"] = processes / runs;
        state.counters["renderer_mb"] = renderer / runs;
        state.counters["released_mb"] = released / runs;
    }
};

void FirstView(benchmark::State &state) { Bench::instance().open(state, 10 * 1024); }
BENCHMARK(FirstView)->Iterations(1)->Unit(benchmark::kMillisecond);

void Open(benchmark::State &state) { Bench::instance().open(state, static_cast<int>(state.range(0))); }
BENCHMARK(Open)->Arg(10 * 1024)->Arg(1024 * 1024)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's sandbox cannot run as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    Bench::held().reset();
    benchmark::Shutdown();
    return 0;
}
