// Which requests the client repeats on its own, and how often: the whole application started as the
// program starts it (on the injected clock, device tokens in memory), the demo user signed in to
// the local test workspace, the main window shown with a conversation's pane open, then five
// minutes with nobody touching anything. Every request the workspace received in those five
// minutes is counted by method and path (query left out) and printed as a table of requests per
// 30 s; the total is the counter requests_per_30s.
//
//  - Census/0: the workspace has no realtime service, so the client polls;
//  - Census/1: the workspace serves realtime and the connection is healthy: what is left is what
//    polls although realtime could tell.
//
// Nothing leaves the machine; time is the injected clock, so the run takes seconds.

#include "core/account/session.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_realtime_server.h"
#include "fake_workspace_server.h"
#include "features/home/home_screen.h"
#include "features/root/app_startup.h"
#include "memory_credentials.h"
#include "test_workspace.h"
#include "wait.h"
#include "widget_bench.h"

#include <QApplication>
#include <QMap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr auto kWatched = std::chrono::minutes(5);
constexpr auto kStep = std::chrono::seconds(1);

struct Client {
    FakeRealtimeServer realtime;
    FakeWorkspaceServer server;
    std::unique_ptr<TestWorkspace> routes;
    QTemporaryDir folder;
    FakeClock clock;
    widget_bench::ThemedWindow<1280, 800> window;
    app_startup::Runtime *runtime = nullptr;

    explicit Client(bool withRealtime) {
        routes = std::make_unique<TestWorkspace>(server, TestWorkspaceOptions{.realtime = withRealtime ? &realtime : nullptr});
        const QString preferences = folder.filePath(QStringLiteral("preferences.sqlite3"));
        runtime = app_startup::start(
            &window.window,
            {
                .openPreferences = [preferences] { return PreferencesStore::open(preferences); },
                .credentials = std::make_shared<MemoryCredentials>(),
                .profileReader = []() -> QCoro::Task<std::optional<LegacyProfile>> { co_return std::nullopt; },
                .host = {.clock = &clock,
                         .displays = [] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; },
                         .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                         .endProgram = [] {}},
                .auth = {.clock = &clock, .sessionOptions = [this] { return SessionOptions{.clock = &clock}; }},
                .app = {.clock = &clock},
            });
        window.window.show();
        QApplication::setActiveWindow(&window.window);
        testing_support::wait(runtime->shown());
        testing_support::wait(runtime->auth->signIn(server.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo")));
        Session &session = *runtime->auth->activeSession();
        if (withRealtime) {
            testing_support::waitUntil([&] { return session.realtimeHealthy(); }, "a healthy realtime connection", 10s);
        }
        testing_support::waitUntil([this] { return runtime->app && runtime->app->home(); }, "the main window", 10s);
        // The window in front, as the user's is: the offscreen platform activates no window itself.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window.window, &activate);
        runtime->app->home()->openChat({{"id", 103}, {"title", "Product team"}});
        testing_support::waitUntil(
            [this] {
                for (const FakeRequest &request : server.requests()) {
                    if (request.path.startsWith(QLatin1String("/api/v1/chat/conversations/103/"))) return true;
                }
                return false;
            },
            "the pane's first load", 10s);
        // The start's own loading is not counted: only what repeats.
        for (int second = 0; second < 30; ++second) step();
        QCoreApplication::sendEvent(&window.window, &activate);
        for (int second = 0; second < 30; ++second) step();
    }
    ~Client() {
        testing_support::wait(runtime->auth->flush());
        drainEvents();
    }

    void step() {
        clock.advance(kStep);
        testing_support::waitUntilAnswered(runtime->auth->activeSession()->client().httpClient(), 10s);
    }
};

void Census(benchmark::State &state) {
    const bool withRealtime = state.range(0) != 0;
    double perWindow = 0;
    for (auto _ : state) {
        Client client(withRealtime);
        client.server.clearRequests();
        for (auto watched = 0s; watched < kWatched; watched += kStep) client.step();
        QMap<QString, int> counts;
        for (const FakeRequest &request : client.server.requests()) {
            ++counts[QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path];
        }
        const double windows = double(std::chrono::duration_cast<std::chrono::seconds>(kWatched).count()) / 30.0;
        std::fprintf(stderr, "\n%s: requests per 30 s\n", withRealtime ? "realtime healthy" : "no realtime");
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            std::fprintf(stderr, "  %6.2f  %s\n", it.value() / windows, qPrintable(it.key()));
        }
        perWindow = client.server.requests().size() / windows;
    }
    state.counters["requests_per_30s"] = perWindow;
}
BENCHMARK(Census)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
