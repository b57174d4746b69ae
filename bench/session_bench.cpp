// A session with 50 live resources, as a busy main window holds them: the cost of one 6 s tick
// when no resource is due, and of one realtime "message.sent" event that concerns 10 of them
// (each of those starts a reload; the requests go to a closed local port and fail quickly), and
// of the same event while those ten are still loading (the notice alone).

#include "bench_runs.h"
#include "bench_support.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/clock.h"
#include "core/net/api_client.h"
#include "core/net/realtime.h"
#include "core/store/storage.h"
#include "features/root/modules.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <vector>

namespace {

using bench_support::FrozenClock;
using bench_support::NullStore;

// Nothing listens on the discard port of the loopback interface.
constexpr auto kBase = "http://127.0.0.1:9";

struct Setup {
    FrozenClock clock;
    std::unique_ptr<Session> session;
    std::vector<std::unique_ptr<Resource>> resources;

    Setup() {
        Json me = {{"user", {{"id", 7}}},
                   {"settings", {{"realtime", {{"key", "k"}, {"host", "127.0.0.1"}, {"port", 9}, {"scheme", "http"}}}}}};
        modules::registerAll();
        session = std::make_unique<Session>(std::make_unique<ApiClient>(QLatin1String(kBase), QStringLiteral("t"),
                                                                        ApiClientOptions{.clock = &clock}),
                                            std::move(me), std::make_shared<NullStore>(),
                                            SessionOptions{.clock = &clock});
        const QString list = QStringLiteral("/api/v1/chat/conversations");
        // 10 concern conversation 5 (the list and nine of its paths), 30 other conversations, 10 other modules.
        resources.push_back(make(list));
        const char *const own[] = {"", "/messages", "/read-status", "/mentions", "/pins",
                                   "/members", "/files", "/scheduled", "/messages?thread=1"};
        for (const char *suffix : own) resources.push_back(make(list + QStringLiteral("/5") + QLatin1String(suffix)));
        for (int i = 0; i < 30; ++i) {
            resources.push_back(make(list + QStringLiteral("/%1/messages").arg(100 + i)));
        }
        for (int i = 0; i < 10; ++i) resources.push_back(make(QStringLiteral("/api/v1/projects/%1").arg(i)));
        settle();
    }

    ~Setup() {
        for (auto &resource : resources) resource->dispose();
        resources.clear();
        session->close();
        settle();
    }

    std::unique_ptr<Resource> make(const QString &path) { return std::make_unique<Resource>(*session, path); }

    bool busy() const {
        for (const auto &resource : resources) {
            if (resource->busy()) return true;
        }
        return false;
    }

    // Lets the failed loads finish.
    void settle() const {
        while (busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

    int affected(const ResourceUpdate &update) const {
        int count = 0;
        for (const auto &resource : resources) count += update.affects(resource->path()) ? 1 : 0;
        return count;
    }
};

void TickNothingDue(benchmark::State &state) {
    Setup setup;
    for (auto _ : state) {
        Q_EMIT setup.session->ticks();
    }
    state.counters["resources"] = static_cast<double>(setup.resources.size());
    state.counters["reloads"] = setup.busy() ? 1 : 0;
}

void RealtimeEventTouchingTen(benchmark::State &state) {
    Setup setup;
    const Json data = {{"conversation_id", 5}, {"message_id", 900}};
    const QString event = QLatin1String(realtime::kMessageSent);
    int started = 0;
    for (auto _ : state) {
        Q_EMIT setup.session->realtime()->eventReceived(event, data);
        state.PauseTiming();
        for (const auto &resource : setup.resources) started += resource->busy() ? 1 : 0;
        setup.settle();
        state.ResumeTiming();
    }
    state.counters["affected"] = setup.affected(ResourceUpdate::conversation(5));
    state.counters["reloads_per_event"] =
        benchmark::Counter(static_cast<double>(started), benchmark::Counter::kAvgIterations);
}

// The same event while the ten are still loading: what the notice itself costs (50 path tests and
// ten pending marks), without starting any request.
void RealtimeEventWhileLoading(benchmark::State &state) {
    Setup setup;
    const Json data = {{"conversation_id", 5}, {"message_id", 900}};
    const QString event = QLatin1String(realtime::kMessageSent);
    Q_EMIT setup.session->realtime()->eventReceived(event, data);
    for (auto _ : state) {
        Q_EMIT setup.session->realtime()->eventReceived(event, data);
    }
    state.counters["affected"] = setup.affected(ResourceUpdate::conversation(5));
    setup.settle();
}

} // namespace

BENCHMARK(TickNothingDue)->Unit(benchmark::kMicrosecond);
BENCHMARK(RealtimeEventTouchingTen)->Unit(benchmark::kMicrosecond)->Iterations(bench_runs::iterations(300));
BENCHMARK(RealtimeEventWhileLoading)->Unit(benchmark::kMicrosecond);
