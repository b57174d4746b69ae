// The chat pane over a conversation of the fake workspace (loopback HTTP), in a shown window on the
// offscreen platform:
//  - Open/<messages>: a pane made for a conversation of 100, 1,000 or 10,000 messages until its
//    newest row is painted; counters open_ms and rss_kb (memory held while the pane is open).
//  - Scroll/<messages>: a conversation of 200 or 1,050 messages, all loaded before the measurement
//    (the latest page and every earlier page), then a scripted scroll from the newest to the oldest
//    message in steps of 40 px, each step until painted: scrolling alone, no page loads. The same
//    texts in a bare QListView scrolled by the same steps in the same run. Counters pane_ms and
//    list_ms (per frame), ratio (pane / list), frames, rows, and pane_px and list_px: the pixels
//    each step repainted (a view that moves its pixels paints only the strip that came into view).
//  - Arrivals: 1,000 messages arriving by realtime ("message.sent" events, ten messages per event)
//    while the user reads 300 px above the newest end; counters us_per_message and moved_px (how
//    far the row on screen moved: must stay 0).
// Built with the tests (ORVEL_TESTS): it uses their fake workspace and realtime servers.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/account/session.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_realtime_server.h"
#include "fake_workspace_server.h"
#include "features/chat/chat_pane.h"
#include "features/root/modules.h"
#include "memory_store.h"
#include "message_routes.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int64_t kMe = 7;
constexpr int64_t kConversation = 12;

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

void spin(const std::function<bool()> &done, int limitMs = 20'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A signed-in session against a fake workspace holding one conversation, and a window to show in.
struct Workspace {
    FakeWorkspaceServer server;
    FakeRealtimeServer realtime;
    FakeClock clock;
    std::shared_ptr<message_routes::MessageStore> store = std::make_shared<message_routes::MessageStore>();
    std::unique_ptr<Session> session;
    QWidget window;

    explicit Workspace(int messages) {
        // The pane's composer and layout read the chat stores of the session.
        modules::registerAll();
        store->people.emplace(kMe, QStringLiteral("Ada Lovelace"));
        for (int i = 0; i < messages; ++i) {
            store->add(kConversation, 2 + i % 3,
                       i % 4 == 0 ? QStringLiteral("A longer message %1 that wraps onto a second line in the pane when "
                                                   "the window is narrow, as real conversations do.")
                                        .arg(i)
                                  : QStringLiteral("Message %1").arg(i));
        }
        store->lastRead[{kConversation, kMe}] = store->lastId(kConversation);
        message_routes::install(server, store, [](const FakeRequest &) { return kMe; });
        server.route("GET", QStringLiteral("/api/v1/chat/conversations"), FakeReply::json({{"conversations", Json::array()}}));
        server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [this](const FakeRequest &request) {
            return FakeReply::json(realtime.authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                      QString::fromStdString(request.json.value("channel_name", ""))));
        });
        Json me = {{"user", {{"id", kMe}, {"name", "Ada Lovelace"}}}, {"settings", {{"realtime", realtime.settings()}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), std::make_shared<MemoryStore>(),
                                            SessionOptions{.clock = &clock});
        spin([this] { return session->realtimeHealthy(); }, 5000);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(480, 720);
    }
    ~Workspace() {
        window.hide();
        qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        if (session) {
            auto closing = session->close();
            bool done = false;
            auto waiter = [](QCoro::Task<> task, bool &done) -> QCoro::Task<> {
                co_await std::move(task);
                done = true;
            }(std::move(closing), done);
            spin([&] { return done; }, 5000);
        }
    }

    ChatPane *openPane() {
        auto *pane = new ChatPane(*session, {.conversation = {{"id", kConversation}, {"title", "Team"}}}, &window);
        pane->setGeometry(0, 0, window.width(), window.height());
        pane->show();
        window.show();
        return pane;
    }
};

bool newestPainted(ChatPane *pane, const widget_bench::PaintCounter &painted) {
    return pane->list() && pane->controller()->model()->rowCount() > 0 && painted.paints > 0;
}

void open(benchmark::State &state) {
    const int messages = static_cast<int>(state.range(0));
    double total = 0;
    long rss = 0;
    for (auto _ : state) {
        Workspace workspace(messages);
        const long before = residentKb();
        QElapsedTimer timer;
        timer.start();
        ChatPane *pane = workspace.openPane();
        spin([&] { return pane->list() && pane->controller()->model()->rowCount() > 0; });
        widget_bench::PaintCounter painted(pane->list()->viewport());
        pane->list()->viewport()->update();
        widget_bench::untilPainted(painted, 0);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        total += ms;
        widget_bench::settle();
        rss = residentKb() - before;
    }
    state.counters["open_ms"] = total / double(state.iterations());
    state.counters["rss_kb"] = double(rss);
}
BENCHMARK(open)->Name("Open")->Arg(100)->Arg(1000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));

void scroll(benchmark::State &state) {
    const int messages = static_cast<int>(state.range(0));
    Workspace workspace(messages);
    ChatPane *pane = workspace.openPane();
    ChatPaneController *controller = pane->controller();
    spin([&] { return controller->model()->rowCount() > 0; });
    // Every message: the latest page and every earlier one, so that no page loads while scrolling.
    while (controller->paging().historyHasMore().value_or(true)) {
        const int before = controller->model()->rowCount();
        auto page = controller->paging().history();
        spin([&] { return controller->model()->rowCount() > before && !controller->paging().loadingHistory(); });
        if (controller->model()->rowCount() == before) {
            state.SkipWithError("an earlier page did not load");
            return;
        }
    }
    widget_bench::settle();
    const int loaded = controller->model()->rowCount();
    QStringList texts;
    for (int row = 0; row < controller->model()->rowCount(); ++row) {
        texts << controller->model()->index(row).data(Qt::DisplayRole).toString();
    }
    auto *bare = new QListView(&workspace.window);
    bare->setModel(new QStringListModel(texts, bare));
    bare->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare->setWordWrap(true);
    bare->setUniformItemSizes(false);
    bare->setGeometry(pane->geometry());
    bare->hide();

    constexpr int kStep = 40;
    double paneMs = 0;
    double listMs = 0;
    double panePx = 0;
    double listPx = 0;
    int frames = 0;
    for (auto _ : state) {
        // The pane, from the newest end to the oldest.
        AnchoredMessageList *list = pane->list();
        list->jumpTo(list->minExtent());
        widget_bench::settle();
        widget_bench::PaintCounter painted(list->viewport());
        QElapsedTimer timer;
        timer.start();
        int steps = 0;
        while (list->maxExtent() - list->position() > 0.5) {
            const int before = painted.paints;
            list->jumpTo(list->position() + kStep);
            widget_bench::untilPainted(painted, before);
            ++steps;
        }
        const double shown = double(timer.nsecsElapsed()) / 1e6 / std::max(1, steps);
        panePx += double(painted.pixels) / std::max(1, steps);

        // The bare view, the same steps over the same texts.
        pane->hide();
        bare->show();
        bare->scrollToBottom();
        widget_bench::settle();
        widget_bench::PaintCounter barePainted(bare->viewport());
        QScrollBar *bar = bare->verticalScrollBar();
        timer.restart();
        int bareSteps = 0;
        while (bar->value() > bar->minimum()) {
            const int before = barePainted.paints;
            bar->setValue(bar->value() - kStep);
            widget_bench::untilPainted(barePainted, before);
            ++bareSteps;
        }
        const double plain = double(timer.nsecsElapsed()) / 1e6 / std::max(1, bareSteps);
        listPx += double(barePainted.pixels) / std::max(1, bareSteps);
        bare->hide();
        pane->show();
        widget_bench::settle();

        if (controller->model()->rowCount() != loaded) {
            state.SkipWithError("messages loaded while scrolling");
            break;
        }
        state.SetIterationTime(shown / 1000);
        paneMs += shown;
        listMs += plain;
        frames += steps;
    }
    state.counters["pane_ms"] = paneMs / double(state.iterations());
    state.counters["list_ms"] = listMs / double(state.iterations());
    state.counters["ratio"] = paneMs / std::max(listMs, 1e-9);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["rows"] = double(texts.size());
    state.counters["pane_px"] = panePx / double(state.iterations());
    state.counters["list_px"] = listPx / double(state.iterations());
}
BENCHMARK(scroll)->Name("Scroll")->Arg(200)->Arg(1050)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));

void arrivals(benchmark::State &state) {
    for (auto _ : state) {
        Workspace workspace(200);
        ChatPane *pane = workspace.openPane();
        MessageModel *model = pane->controller()->model();
        spin([&] { return model->rowCount() > 0; });
        widget_bench::settle();
        AnchoredMessageList *list = pane->list();
        list->jumpTo(list->minExtent() + 300);
        widget_bench::settle();
        const QString key = QStringLiteral("190");
        list->layoutNow();
        const int top = list->rowRect(model->index(model->rowOfKey(key))).top();
        int moved = 0;
        const int start = model->rowCount();
        QElapsedTimer timer;
        timer.start();
        for (int batch = 1; batch <= 100; ++batch) {
            for (int i = 0; i < 10; ++i) workspace.store->add(kConversation, 3, QStringLiteral("New %1").arg(i));
            workspace.realtime.push(QStringLiteral("private-chat.user.7"), QStringLiteral("message.sent"),
                                    {{"conversation_id", kConversation}});
            spin([&] { return model->rowCount() >= start + batch * 10; });
            list->layoutNow();
            moved = std::max(moved, std::abs(list->rowRect(model->index(model->rowOfKey(key))).top() - top));
        }
        const double us = double(timer.nsecsElapsed()) / 1e3 / 1000;
        state.SetIterationTime(us * 1000 / 1e6);
        state.counters["us_per_message"] = us;
        state.counters["moved_px"] = moved;
        state.counters["rows"] = model->rowCount();
    }
}
BENCHMARK(arrivals)->Name("Arrivals")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(1));

} // namespace
