// Cold start of the whole program to its first painted sign-in screen, against a bare Qt window
// that paints one label. Each run is a new process: the real host program orvel_clients with its
// data/libapp.so, in a fresh home folder (so there are no accounts and the sign-in screen is the
// first page after the splash), on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Both programs print a line on their first paint of that screen and end; the time is from the
// start of the process until that line arrives. Reported: the medians of the repetitions (the
// client's time, and the counters bare_ms, client_ms and ratio).

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from start to the program's first-paint line; negative when it never came.
double timeToFirstPaint(const QString &program, const QByteArray &line) {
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
            return -1;
        }
        output += process.readAllStandardOutput();
    }
    const auto seen = Clock::now();
    process.waitForFinished(30'000);
    return std::chrono::duration<double>(seen - started).count();
}

// Each repetition starts both programs, one after the other, so that a change in the machine's load
// meets both figures alike. The time is the client's; the counters hold both and their ratio.
void ClientVsBareWindow(benchmark::State &state) {
    const QString bare = QStringLiteral(ORVEL_BARE_WINDOW);
    const QString client = QStringLiteral(ORVEL_CLIENTS);
    // Once untimed, so the files both programs map are in the page cache for every timed run.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        timeToFirstPaint(bare, "first paint ");
        timeToFirstPaint(client, "first sign-in paint ");
    }
    for (auto _ : state) {
        const double bareSeconds = timeToFirstPaint(bare, "first paint ");
        const double clientSeconds = timeToFirstPaint(client, "first sign-in paint ");
        if (bareSeconds < 0 || clientSeconds < 0) {
            state.SkipWithError("a program never reported its first paint");
            break;
        }
        state.SetIterationTime(clientSeconds);
        state.counters["bare_ms"] = bareSeconds * 1000;
        state.counters["client_ms"] = clientSeconds * 1000;
        state.counters["ratio"] = clientSeconds / bareSeconds;
    }
}

BENCHMARK(ClientVsBareWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
