// Cold start of the whole program to its first painted sign-in screen, against a bare Qt window
// that paints one label. Each run is a new process, started as a user starts it: the real host
// program orvel_clients with its data/libapp.so, in a fresh home folder (so there are no accounts and
// the sign-in screen is the first page), on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (on X11: xvfb-run -a env QT_QPA_PLATFORM=xcb startup_bench). Both
// programs print a line on their first paint of that screen; the time is from the start of the
// process until that line arrives. At that line the program is stopped for a moment and its
// resident memory (VmRSS) and the shared objects it has mapped (/proc/<pid>/maps) are read; only
// then is its standard input closed, which ends it (a program ending at its line would be read
// while it frees its memory, the smaller one more so).
//
// The same for a signed-in start, to the first painted inbox (SignedInClientVsBareWindow): the
// local test workspace runs once on a free port with its realtime service, demo is signed in once
// into a template home by the client's own sign-in code (this program started with --sign-in), and
// every run of the client
// starts in a copy of that home, so each starts cold from the same state: the account and its token
// saved, nothing cached, the conversations loaded from the workspace. The token lies in the desktop's
// credential store, as for a user: a private session bus with GNOME Keyring's daemon on it, its
// login keyring made and unlocked with a password of the benchmark's (a keyring file of its own,
// encrypted, in a folder of its own). Both programs of a run get the same bus. Without the daemon
// (Debian's gnome-keyring) the signed-in runs are skipped with the client's line for a missing
// password store.
//
// Then, signed in to one and to five workspaces (SignedInWithPaneOpen/<accounts>), the first
// conversation opened from the keyboard once the inbox has painted: the time to its painted
// messages, then, settled, the client's resident memory and its CPU share over 10 s of idling.
//
// Reported, as medians of the repetitions: the client's time, and the counters bare_ms, client_ms,
// ratio (time), bare_mib, client_mib, mib_ratio (resident memory), bare_objects, client_objects and
// objects_ratio (shared objects mapped).

#include "bench_runs.h"
#include "core/account/account_registry.h"
#include "core/store/storage.h"
#include "features/root/app_startup.h"
#include "features/root/modules.h"
#include "features/root/orvel_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The environment of a program started in the home folder, as the user's session would give it.
QProcessEnvironment homeEnvironment(const QString &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(home).filePath(QStringLiteral("state")));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    return environment;
}

// Copies the folder's files into the other, keeping their relative paths.
bool copyFolder(const QString &from, const QString &to) {
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) return false;
    }
    return true;
}

// How one program is started: the variable that arms its probe, the home it starts in (a copy of
// the template, or empty) and what else its environment holds.
struct Launch {
    QString probe;
    QString homeTemplate;
    QHash<QString, QString> environment;
};

// The program's figures at its first-paint line; none when it never came.
std::optional<Figures> firstPaint(const QString &program, const QByteArray &line, const Launch &launch) {
    QTemporaryDir home;
    if (!launch.homeTemplate.isEmpty() && !copyFolder(launch.homeTemplate, home.path())) return std::nullopt;
    QProcessEnvironment environment = homeEnvironment(home.path());
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it) environment.insert(it.key(), it.value());
    if (!launch.probe.isEmpty()) environment.insert(launch.probe, QStringLiteral("1"));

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
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    return figures;
}

// Sets the counters of one repetition from both programs' figures.
void count(benchmark::State &state, const Figures &bare, const Figures &client) {
    state.SetIterationTime(client.seconds);
    state.counters["bare_ms"] = bare.seconds * 1000;
    state.counters["client_ms"] = client.seconds * 1000;
    state.counters["ratio"] = client.seconds / bare.seconds;
    state.counters["bare_mib"] = bare.residentMiB;
    state.counters["client_mib"] = client.residentMiB;
    state.counters["mib_ratio"] = client.residentMiB / bare.residentMiB;
    state.counters["bare_objects"] = bare.sharedObjects;
    state.counters["client_objects"] = client.sharedObjects;
    state.counters["objects_ratio"] = double(client.sharedObjects) / bare.sharedObjects;
}

const QByteArray kBareLine = "first paint ";
const QByteArray kSignInLine = "first sign-in paint ";
const QByteArray kInboxLine = "first inbox paint ";

// Each repetition starts both programs, one after the other, so that a change in the machine's load
// meets both figures alike. The time is the client's; the counters hold both and their ratios.
void ClientVsBareWindow(benchmark::State &state) {
    const QString bare = QStringLiteral(ORVEL_BARE_WINDOW);
    const QString client = QStringLiteral(ORVEL_CLIENTS);
    const Launch bareLaunch;
    const Launch clientLaunch{QString::fromLatin1(orvel_app::kFirstPaintProbe), {}, {}};
    // Once untimed, so the files both programs map are in the page cache for every timed run.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        firstPaint(bare, kBareLine, bareLaunch);
        firstPaint(client, kSignInLine, clientLaunch);
    }
    for (auto _ : state) {
        const auto bareFigures = firstPaint(bare, kBareLine, bareLaunch);
        const auto clientFigures = firstPaint(client, kSignInLine, clientLaunch);
        if (!bareFigures || !clientFigures) {
            state.SkipWithError("a program never reported its first paint");
            break;
        }
        count(state, *bareFigures, *clientFigures);
    }
}

BENCHMARK(ClientVsBareWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(1))
    ->Repetitions(bench_runs::repetitions(15))
    ->ReportAggregatesOnly(true);

#ifdef ORVEL_TEST_WORKSPACE

constexpr auto kSecretService = "org.freedesktop.secrets";
constexpr auto kSignedIn = "signed in";

// Signs the user in as the client does: its preferences and cache stores, its account registry,
// the desktop credential store.
QCoro::Task<bool> signInto(QString user, QString password, QStringList bases) {
    std::shared_ptr<PreferencesStore> preferences = co_await PreferencesStore::open();
    auto store = std::make_shared<app_startup::OpeningCacheStore>(preferences);
    // Left to the end of the process, which comes right after: sessions close with it.
    auto *registry = new AccountRegistry(store, std::make_shared<KeychainCredentials>());
    co_await registry->restore();
    bool signedIn = true;
    for (const QString &base : bases) {
        signedIn = co_await registry->signIn(base, user, password);
        if (!signedIn) {
            std::fprintf(stderr, "Sign-in to %s failed: %s\n", qPrintable(base), qPrintable(registry->notice()));
            break;
        }
    }
    co_await registry->flush();
    co_return signedIn;
}

// This program started with --sign-in <user> <password> <workspace>..., in the home to sign in.
int runSignIn(int argc, char **argv) {
    QApplication application(argc, argv);
    // The client's names: they name its folders.
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    const QStringList arguments = QCoreApplication::arguments();
    modules::registerAll();
    const bool signedIn = QCoro::waitFor(signInto(arguments.value(2), arguments.value(3), arguments.mid(4)));
    if (signedIn) std::printf("%s\n", kSignedIn);
    std::fflush(stdout);
    std::fflush(stderr);
    // The registry and its sessions are not taken down: what they hold is saved.
    std::_Exit(signedIn ? 0 : 1);
}

// Starts the program and waits for a line of its output that starts with `prefix`; that line, or
// none when the program ended or said nothing of the kind within 60 s.
std::optional<QString> startAndAwait(QProcess &process, const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment, const QByteArray &prefix) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith(prefix)) return QString::fromUtf8(line);
        }
        if (process.state() == QProcess::NotRunning) return std::nullopt;
        process.waitForReadyRead(1'000);
    }
    return std::nullopt;
}

// A port nothing listens on right now.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// What the signed-in runs share, made once: a private session bus with the credential store on it,
// test workspaces with their realtime services (one per account: the accounts are demo on each) and
// the template homes, one per number of accounts. Its programs end with it.
struct SignedInWorld {
    QProcess bus;
    QProcess keyring;
    QTemporaryDir keyringHome;
    std::vector<std::unique_ptr<QProcess>> workspaces;
    QStringList bases;
    std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    QHash<QString, QString> environment;
    QString error;

    SignedInWorld() { error = start(); }

    ~SignedInWorld() {
        std::vector<QProcess *> programs{&keyring, &bus};
        for (const auto &workspace : workspaces) programs.insert(programs.begin(), workspace.get());
        for (QProcess *process : programs) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(10'000)) process->kill();
            process->waitForFinished(10'000);
        }
    }

    QString start() {
        const auto address = startAndAwait(bus, QStringLiteral("dbus-daemon"),
                                           {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()},
                                           QProcessEnvironment::systemEnvironment(), "unix:");
        if (!address) return QStringLiteral("the session bus did not start (dbus-daemon)");
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        return startKeyring();
    }

    // GNOME Keyring's daemon on the bus, serving the Secret Service alone; with --unlock it reads a
    // password from its input and makes the login keyring with it, which then is the default
    // collection. Ready once it owns the service's name.
    QString startKeyring() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty()) return QLatin1String(Credentials::kStoreMissingMessage);
        if (!keyringHome.isValid()) return QStringLiteral("no folder for the keyring");
        const QDir folder(keyringHome.path());
        QProcessEnvironment keyringEnvironment = withBus(QProcessEnvironment::systemEnvironment());
        keyringEnvironment.insert(QStringLiteral("HOME"), folder.path());
        keyringEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
        keyringEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        keyringEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
        keyringEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
        if (!QDir().mkpath(folder.filePath(QStringLiteral("run")))) return QStringLiteral("no folder for the keyring");
        QFile::setPermissions(folder.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        keyring.setProcessEnvironment(keyringEnvironment);
        keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!keyring.waitForStarted(10'000)) return QStringLiteral("gnome-keyring-daemon did not start");
        keyring.write("orvel-bench");
        keyring.closeWriteChannel();
        // Its lines (the variables of its session) are not needed.
        keyring.closeReadChannel(QProcess::StandardOutput);

        QDBusConnection connection = QDBusConnection::connectToBus(environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                                                                   QStringLiteral("startup-bench-keyring"));
        const auto until = Clock::now() + std::chrono::seconds(30);
        bool ready = false;
        while (!ready && Clock::now() < until && keyring.state() == QProcess::Running) {
            ready = connection.isConnected() && connection.interface()->isServiceRegistered(QLatin1String(kSecretService));
            if (!ready) keyring.waitForFinished(100);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("startup-bench-keyring"));
        return ready ? QString() : QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name");
    }

    QProcessEnvironment withBus(QProcessEnvironment environment) const {
        for (auto it = this->environment.cbegin(); it != this->environment.cend(); ++it) environment.insert(it.key(), it.value());
        return environment;
    }

    // The template home with demo signed in to that many workspaces (the last one in front); none
    // when it could not be made.
    const QTemporaryDir *home(int accounts) {
        if (const auto made = homes.find(accounts); made != homes.end()) return made->second.get();
        while (bases.size() < accounts) {
            auto workspace = std::make_unique<QProcess>();
            const quint16 port = freePort();
            const auto ready = startAndAwait(*workspace, QStringLiteral(ORVEL_TEST_WORKSPACE),
                                             {QStringLiteral("--port"), QString::number(port), QStringLiteral("--realtime")},
                                             QProcessEnvironment::systemEnvironment(), "Orvel test workspace at ");
            if (!ready) {
                error = QStringLiteral("the test workspace did not start");
                return nullptr;
            }
            bases << ready->section(QLatin1Char(' '), -1);
            // Its request lines are not read from here on: they go nowhere, so it never waits on them.
            workspace->closeReadChannel(QProcess::StandardOutput);
            workspaces.push_back(std::move(workspace));
        }
        auto home = std::make_unique<QTemporaryDir>();
        QProcess signIn;
        const QStringList arguments = QStringList{QStringLiteral("--sign-in"), QStringLiteral("demo"), QStringLiteral("demo")} +
                                      bases.mid(0, accounts);
        if (!startAndAwait(signIn, QCoreApplication::applicationFilePath(), arguments, withBus(homeEnvironment(home->path())),
                           kSignedIn)) {
            error = QStringLiteral("demo could not be signed in to the test workspace");
            return nullptr;
        }
        signIn.waitForFinished(30'000);
        // Only what the sign-in saved stays: no cached conversations, so the inbox comes from the
        // workspace at every start.
        QDir(QDir(home->path()).filePath(QStringLiteral("data"))).removeRecursively();
        QDir(QDir(home->path()).filePath(QStringLiteral("cache"))).removeRecursively();
        return (homes[accounts] = std::move(home)).get();
    }
};

std::unique_ptr<SignedInWorld> world;

// The shared world with a template home of that many accounts; none (with the benchmark skipped)
// when it could not be made.
const QTemporaryDir *signedInHome(benchmark::State &state, int accounts) {
    if (!world) world = std::make_unique<SignedInWorld>();
    const QTemporaryDir *home = world->error.isEmpty() ? world->home(accounts) : nullptr;
    if (!home) state.SkipWithError(qPrintable(world->error));
    return home;
}

// As above, for a start with demo signed in, to the first painted inbox.
void SignedInClientVsBareWindow(benchmark::State &state) {
    const QTemporaryDir *home = signedInHome(state, 1);
    if (!home) return;
    const QString bare = QStringLiteral(ORVEL_BARE_WINDOW);
    const QString client = QStringLiteral(ORVEL_CLIENTS);
    const Launch bareLaunch{{}, {}, world->environment};
    const Launch clientLaunch{QString::fromLatin1(orvel_app::kFirstInboxPaintProbe), home->path(), world->environment};
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        firstPaint(bare, kBareLine, bareLaunch);
        firstPaint(client, kInboxLine, clientLaunch);
    }
    for (auto _ : state) {
        const auto bareFigures = firstPaint(bare, kBareLine, bareLaunch);
        const auto clientFigures = firstPaint(client, kInboxLine, clientLaunch);
        if (!bareFigures || !clientFigures) {
            state.SkipWithError("a program never reported its first paint");
            break;
        }
        count(state, *bareFigures, *clientFigures);
    }
}

BENCHMARK(SignedInClientVsBareWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(1))
    ->Repetitions(bench_runs::repetitions(15))
    ->ReportAggregatesOnly(true);

// CPU time the process has used so far (user and system), in seconds, from /proc/<pid>/stat.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The fields after the program's name, which may hold spaces: the state is the 3rd field, utime
    // the 14th and stime the 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

struct PaneFigures {
    double seconds = 0;
    double residentMiB = 0;
    int sharedObjects = 0;
    double idleCpuPercent = 0;
};

// One run of the client in a copy of the home, to its first painted conversation (opened from the
// keyboard); then, settled, its resident memory and shared objects, and its share of one CPU over
// the idle time. None when it never reported the conversation.
std::optional<PaneFigures> paneOpen(const QString &homeTemplate, std::chrono::milliseconds settle,
                                    std::chrono::milliseconds idle) {
    QTemporaryDir home;
    if (!copyFolder(homeTemplate, home.path())) return std::nullopt;
    QProcessEnvironment environment = world->withBus(homeEnvironment(home.path()));
    environment.insert(QString::fromLatin1(orvel_app::kFirstPanePaintProbe), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = Clock::now();
    process.start(QStringLiteral(ORVEL_CLIENTS), {});
    QByteArray output;
    while (!output.contains("first pane paint ")) {
        if (!process.waitForReadyRead(30'000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
    }
    PaneFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const qint64 pid = process.processId();
    std::this_thread::sleep_for(settle);
    figures.residentMiB = residentMiB(pid);
    figures.sharedObjects = sharedObjects(pid);
    const double cpuBefore = cpuSeconds(pid);
    const auto idleFrom = Clock::now();
    std::this_thread::sleep_for(idle);
    const double cpu = cpuSeconds(pid) - cpuBefore;
    figures.idleCpuPercent = cpu / std::chrono::duration<double>(Clock::now() - idleFrom).count() * 100;
    process.terminate();
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
    }
    return figures;
}

// Signed in to that many workspaces (demo on each, the last account in front), the client started
// cold and the first conversation of its inbox opened from the keyboard. Once the conversation's
// messages have painted and the program has settled for 2 s: its resident memory and the shared
// objects it maps, then its CPU time over the next 10 s in which nothing happens (the workspaces
// send no realtime event). The time is from the start of the process to the first painted
// messages. Counters accounts, pane_ms, client_mib, client_objects, idle_cpu_percent.
void SignedInWithPaneOpen(benchmark::State &state) {
    const int accounts = static_cast<int>(state.range(0));
    const QTemporaryDir *home = signedInHome(state, accounts);
    if (!home) return;
    const auto settle = std::chrono::milliseconds(bench_runs::smoke() ? 200 : 2'000);
    const auto idle = std::chrono::milliseconds(bench_runs::smoke() ? 1'000 : 10'000);
    // Once untimed: the page cache, and opening the conversation marks it read in the workspace, so
    // that every timed run opens it as read.
    static std::set<int> warmed;
    if (warmed.insert(accounts).second) paneOpen(home->path(), settle, std::chrono::milliseconds(0));
    for (auto _ : state) {
        const auto figures = paneOpen(home->path(), settle, idle);
        if (!figures) {
            state.SkipWithError("the client never reported its first painted conversation");
            break;
        }
        state.SetIterationTime(figures->seconds);
        state.counters["accounts"] = accounts;
        state.counters["pane_ms"] = figures->seconds * 1000;
        state.counters["client_mib"] = figures->residentMiB;
        state.counters["client_objects"] = figures->sharedObjects;
        state.counters["idle_cpu_percent"] = figures->idleCpuPercent;
    }
}

BENCHMARK(SignedInWithPaneOpen)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(1))
    ->Repetitions(bench_runs::repetitions(5))
    ->ReportAggregatesOnly(true);

#endif

} // namespace

int main(int argc, char **argv) {
#ifdef ORVEL_TEST_WORKSPACE
    // The helpers this program starts for the signed-in runs.
    if (argc > 1 && std::strcmp(argv[1], "--sign-in") == 0) return runSignIn(argc, argv);
#endif
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef ORVEL_TEST_WORKSPACE
    world.reset();
#endif
    return 0;
}
