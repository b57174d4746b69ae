// One large file through the chat upload queue against the fake workspace (its upload routes, on a
// thread of its own, keeping only the lengths of the parts): the time from add to the attachment in
// the draft, the peak memory of the process while it runs (chunks are read from the retained copy,
// so it must not grow with the file), and the longest stall of the UI thread meanwhile.
//
// Built with the tests' support (-DORVEL_TESTS=ON beside -DORVEL_BENCH=ON):
//     taskset -c 6,7 build/bench/bench/upload_queue_bench --benchmark_counters_tabular=true

#include "bench_runs.h"
#include "core/account/session.h"
#include "core/chat/drafts.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "bench_support.h"
#include "fake_workspace_server.h"
#include "features/root/modules.h"
#include "upload_routes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;

// The process's peak resident memory in KiB since the last reset (VmHWM).
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak over from the memory in use now.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The fake workspace with its upload routes, answering on a thread of its own so that its reading
// of the chunks is not counted against the client's UI thread.
class WorkspaceThread {
public:
    WorkspaceThread() {
        _thread.start();
        _anchor.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_anchor,
            [this] {
                _server = std::make_unique<FakeWorkspaceServer>();
                _uploads = std::make_unique<ChatUploadStore>(ChatUploadStore::Options{.keepBytes = false});
                _uploads->install(*_server);
                // The request log would keep every chunk: empty it as the upload goes.
                FakeWorkspaceServer *server = _server.get();
                QObject::connect(server, &FakeWorkspaceServer::requestReceived, server,
                                 [server] { QTimer::singleShot(0, server, [server] { server->clearRequests(); }); });
                _base = _server->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~WorkspaceThread() {
        QMetaObject::invokeMethod(
            &_anchor, [this] {
                _server.reset();
                _uploads.reset();
            },
            Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    const QString &baseUrl() const { return _base; }

private:
    QThread _thread;
    QObject _anchor;
    std::unique_ptr<FakeWorkspaceServer> _server;
    std::unique_ptr<ChatUploadStore> _uploads;
    QString _base;
};

void fileThroughTheQueue(benchmark::State &state) {
    const qint64 size = state.range(0) * kMebibyte;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(kMebibyte, 'b');
        for (qint64 written = 0; written < size; written += block.size()) file.write(block);
    }
    WorkspaceThread workspace;
    bench_support::FrozenClock clock;
    auto store = std::make_shared<bench_support::NullStore>();

    qint64 longestStallMs = 0;
    qint64 peakKiB = 0;
    qint64 baseKiB = 0;
    for (auto _ : state) {
        auto client = std::make_unique<ApiClient>(workspace.baseUrl(), QStringLiteral("device-token"),
                                                  ApiClientOptions{.clock = &clock});
        Session session(std::move(client), Json{{"user", {{"id", 7}}}}, store, SessionOptions{.clock = &clock});
        UploadQueue &queue = UploadQueue::of(session);
        QEventLoop loop;
        // The UI thread's pulse: the longest gap between two turns of a 1 ms timer.
        QElapsedTimer pulse;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, pulse.restart());
        });
        QString failure;
        QObject::connect(&queue, &UploadQueue::changed, &loop, [&] {
            if (queue.jobs().isEmpty()) loop.quit();
            for (const auto &job : queue.jobs()) {
                if (job->phase != UploadPhase::failed) continue;
                failure = job->error;
                loop.quit();
            }
        });
        baseKiB = residentKiB();
        resetPeak();
        pulse.start();
        ticker.start();
        auto adding = [](UploadQueue &queue, QString path, QString &failure, QEventLoop &loop) -> QCoro::Task<> {
            QList<NamedFile> files{NamedFile(path, QStringLiteral("large.bin"))};
            try {
                co_await queue.add(std::move(files), 3);
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
                loop.quit();
            }
        }(queue, path, failure, loop);
        QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        peakKiB = std::max(peakKiB, peakResidentKiB());
        if (!failure.isEmpty() || !queue.jobs().isEmpty()) {
            state.SkipWithError(("the upload did not finish: " + failure).toStdString().c_str());
            break;
        }
        ChatDraft *draft = DraftStore::of(session).forChat(3);
        if (draft->attachments().size() != 1) state.SkipWithError("the attachment did not reach the draft");
        QEventLoop closing;
        bool closed = false;
        auto close = [](Session &session, QEventLoop &closing, bool &closed) -> QCoro::Task<> {
            co_await session.close();
            closed = true;
            closing.quit();
        }(session, closing, closed);
        if (!closed) closing.exec();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["rss_before_MiB"] = static_cast<double>(baseKiB) / 1024;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024;
    state.counters["longest_ui_stall_ms"] = static_cast<double>(longestStallMs);
}
BENCHMARK(fileThroughTheQueue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(2))->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // The retained copies go to a temporary home, never to the user's folders.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvel"));
    modules::registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
