// Cold start of the whole program to its first painted sign-in screen, against a bare Qt window
// that paints one label. Each run is a new process, started as a user starts it: the real host
// program orvel_clients with its data/libapp.so, in a fresh home folder (so there are no accounts and
// the sign-in screen is the first page after the splash), on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (on X11: xvfb-run -a env QT_QPA_PLATFORM=xcb startup_bench). Both
// programs print a line on their first paint of that screen and end; the time is from the start of
// the process until that line arrives. At that line the program is stopped for a moment and its
// resident memory (VmRSS) and the shared objects it has mapped (/proc/<pid>/maps) are read.
//
// Reported, as medians of the repetitions: the client's time, and the counters bare_ms, client_ms,
// ratio (time), bare_mib, client_mib, mib_ratio (resident memory), bare_objects, client_objects and
// objects_ratio (shared objects mapped).

#include "bench_runs.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/types.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double seconds = 0;
    double residentMiB = 0;
    int sharedObjects = 0;
};

// Resident memory in MiB from /proc/<pid>/status.
double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Shared objects mapped by the process: the distinct files named *.so or *.so.<version>.
int sharedObjects(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return 0;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0) continue;
        const QByteArray path = line.mid(slash);
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (name.endsWith(".so") || name.contains(".so.")) files.insert(path);
    }
    return static_cast<int>(files.size());
}

// The program's figures at its first-paint line; none when it never came.
std::optional<Figures> firstPaint(const QString &program, const QByteArray &line) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    environment.insert(QStringLiteral("ORVEL_EXIT_AFTER_FIRST_SIGN_IN_PAINT"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = Clock::now();
    process.start(program, {});
    QByteArray output;
    while (!output.contains(line)) {
        if (!process.waitForReadyRead(30'000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
    }
    const auto seen = Clock::now();
    // Held while it is read: it was about to end.
    const qint64 pid = process.processId();
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    Figures figures{std::chrono::duration<double>(seen - started).count(), residentMiB(pid), sharedObjects(pid)};
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    process.waitForFinished(30'000);
    return figures;
}

// Each repetition starts both programs, one after the other, so that a change in the machine's load
// meets both figures alike. The time is the client's; the counters hold both and their ratios.
void ClientVsBareWindow(benchmark::State &state) {
    const QString bare = QStringLiteral(ORVEL_BARE_WINDOW);
    const QString client = QStringLiteral(ORVEL_CLIENTS);
    // Once untimed, so the files both programs map are in the page cache for every timed run.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        firstPaint(bare, "first paint ");
        firstPaint(client, "first sign-in paint ");
    }
    for (auto _ : state) {
        const auto bareFigures = firstPaint(bare, "first paint ");
        const auto clientFigures = firstPaint(client, "first sign-in paint ");
        if (!bareFigures || !clientFigures) {
            state.SkipWithError("a program never reported its first paint");
            break;
        }
        state.SetIterationTime(clientFigures->seconds);
        state.counters["bare_ms"] = bareFigures->seconds * 1000;
        state.counters["client_ms"] = clientFigures->seconds * 1000;
        state.counters["ratio"] = clientFigures->seconds / bareFigures->seconds;
        state.counters["bare_mib"] = bareFigures->residentMiB;
        state.counters["client_mib"] = clientFigures->residentMiB;
        state.counters["mib_ratio"] = clientFigures->residentMiB / bareFigures->residentMiB;
        state.counters["bare_objects"] = bareFigures->sharedObjects;
        state.counters["client_objects"] = clientFigures->sharedObjects;
        state.counters["objects_ratio"] = double(clientFigures->sharedObjects) / bareFigures->sharedObjects;
    }
}

BENCHMARK(ClientVsBareWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(1))
    ->Repetitions(bench_runs::repetitions(15))
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
