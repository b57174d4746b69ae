// Figures of a real call against the LiveKit-speaking test server (tests/reference), with test
// sources: how long after our answer the first remote picture shows, the client's CPU during a
// two-party call with 640 × 360 video at 15 frames per second both ways, and the memory each
// further remote participant (camera and microphone) costs. Run it in a private network, e.g.
//     tests/core/media/run_in_private_network.sh build/bench/bench/livekit_call_figures
// It starts the test server with Node.js from ORVEL_REFERENCE_DIR (default: the source tree's).

#include "core/media/livekit/livekit_room.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <sys/resource.h>

namespace {

// RUSAGE_SELF sums user and system time over all threads of this process, media threads included;
// the test server runs as its own process and is left out.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // A line such as "VmRSS:   51200 kB" loses its six-character label, and the first word left,
    // 51200, is the figure.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Polls about every 20 ms while qWait keeps the event loop running, so done can depend on signals
// and coroutines of this thread. It is asked once before the first wait.
template <typename Predicate> bool until(Predicate done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// Runs a coroutine to its end from plain code. True means it ended within 30 seconds without
// throwing; its value is dropped.
template <typename T> bool finish(QCoro::Task<T> task) {
    bool over = false;
    bool failed = false;
    [](QCoro::Task<T> task, bool &over, bool &failed) -> QCoro::Task<> {
        // Without the catch, an exception would stay in the inner task, over would never be set,
        // and a quick failure would cost the whole 30 seconds.
        try {
            co_await std::move(task);
        } catch (...) {
            failed = true;
        }
        over = true;
    }(std::move(task), over, failed);
    return until([&] { return over; }, 30'000) && !failed;
}

// The identity goes into the JSON unescaped, so it must hold no quote or backslash.
QString tokenFor(const QString &identity) {
    const auto part = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part("{\"alg\":\"HS256\"}") + '.' + part("{\"sub\":\"" + identity.toUtf8() + "\",\"name\":\"Bench\"}") + ".c2ln");
}

} // namespace

int main(int argc, char *argv[]) {
    // Qt reads this when the application object is made, so it must be set first; the run then
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString reference = qEnvironmentVariable("ORVEL_REFERENCE_DIR");
    if (reference.isEmpty()) reference = QStringLiteral(ORVEL_SOURCE_DIR "/tests/reference");

    QProcess server;
    server.setWorkingDirectory(reference);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("node"), {reference + QStringLiteral("/livekit_test_server.mjs")});
    int port = 0;
    until([&] {
        // Only whole lines are read, so a half-arrived event waits for the next poll. A line that
        // is not a JSON object parses to an empty one and is ignored.
        while (server.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(server.readLine()).object();
            if (event.value(QStringLiteral("event")) == QStringLiteral("listening")) port = event.value(QStringLiteral("port")).toInt();
        }
        return port > 0;
    }, 20'000);
    if (!port) {
        qCritical("the test server did not start");
        return 1;
    }
    const auto command = [&](const QByteArray &json) { server.write(json + '\n'); };

    livekit_room::Options options;
    options.testSources = true;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.audioSink = QStringLiteral("fakesink");
    LiveKitRoom room(options);
    if (!finish(room.connect(QStringLiteral("ws://127.0.0.1:%1").arg(port), tokenFor(QStringLiteral("u-1")))) ||
        !finish(room.localParticipant()->setMicrophoneEnabled(true)) || !finish(room.localParticipant()->setCameraEnabled(true))) {
        qCritical("the call did not start");
        return 1;
    }
    QTest::qWait(2000);
    // Taken with our own microphone and camera already on, so their cost is in the baseline and
    // not charged to the remotes.
    const long alone = residentKiB();

    const auto pictures = [&] {
        int shown = 0;
        for (media::Participant *participant : room.remoteParticipants()) {
            const auto camera = participant->publication(media::TrackSource::camera);
            if (camera && camera->video && !camera->video->frame().isNull()) ++shown;
        }
        return shown;
    };
    command(R"({"do":"remote","identity":"u-2","name":"Two","audio":true,"video":true})");
    if (!until([&] { return pictures() == 1; }, 30'000)) {
        qCritical("no remote picture");
        return 1;
    }
    std::printf("first remote picture after the answer: %lld ms\n", static_cast<long long>(room.firstPictureAfterAnswerMs().value_or(-1)));

    QTest::qWait(3000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(20'000);
    // Divided by the measured time, since the wait can run over its 20 seconds: 3 s of CPU over 20
    // s is 0.15, printed as 15.0 %. Several busy threads can take it past 100 %.
    const double cpu = (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    std::printf("client CPU, two-party call, 640x360 at 15 fps both ways: %.1f %% of one core\n", cpu * 100.0);
    const long withOne = residentKiB();

    constexpr int kMore = 4;
    for (int i = 0; i < kMore; ++i)
        command(QStringLiteral(R"({"do":"remote","identity":"u-%1","name":"More","audio":true,"video":true})").arg(3 + i).toUtf8());
    if (!until([&] { return pictures() == 1 + kMore; }, 60'000)) {
        qCritical("not every remote picture showed");
        return 1;
    }
    QTest::qWait(5000);
    const long withMore = residentKiB();
    std::printf("resident memory: %ld KiB alone, %ld KiB with one remote, %ld KiB with %d\n", alone, withOne, withMore, 1 + kMore);
    // The first remote is left out, so what is set up once for receiving stays out of the average:
    // 300,000 - 200,000 KiB over 4 gives 25,000 KiB.
    std::printf("memory per further remote participant: %ld KiB\n", (withMore - withOne) / kMore);
    finish(room.disconnect());
    // The server's input is closed after disconnecting, and its exit is waited for up to 3
    // seconds; QProcess kills a process still running when it is destroyed.
    server.closeWriteChannel();
    server.waitForFinished(3000);
    return 0;
}
