// The Activity page with 1,000 and 10,000 notifications against a bare QListView over a
// QStringListModel holding the same rows (their titles), in the same run and window size:
//
//  - first show: the page is made over an inbox that holds the list, shown, and its list painted
//    once (the first batch of rows measured, the rows in view painted);
//  - all measured: the same, until the last row has its place (every row measured);
//  - refresh, unchanged: the inbox merges a first page equal to what it shows (the bare list is
//    given the same strings again, which resets it), then the event loop runs until the view is up
//    to date;
//  - reload, unchanged: the same through the network, from a loopback server that answers every
//    list request with the whole list (the JSON is read and merged; nothing changes on screen).
//
// The inbox is signed in against that loopback server; nothing leaves the machine. Times are
// wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "bench_support.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/activity/activity_list_model.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "features/activity/activity_list_view.h"
#include "features/activity/activity_screen.h"
#include "features/root/modules.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using bench_support::FrozenClock;
using bench_support::NullStore;

// Notifications as a workspace sends them: a quarter unread, some without a body, some approvals.
Json notifications(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const int id = count - i;
        list.push_back({{"id", id},
                        {"title", "Leave request " + std::to_string(id) + " needs your approval"},
                        {"body", i % 3 == 0 ? "" : "Sam Taylor asked for three days off, from Monday to Wednesday."},
                        {"read", i % 4 != 0},
                        {"created_at", "2026-03-02T09:15:00.000000Z"},
                        {"url", i % 5 == 0 ? "https://w.example/hr/leave/requests/12" : "/projects/3"}});
    }
    return list;
}

// An HTTP/1.1 server on the loopback interface that answers every notification list request with
// one fixed page, the count request with its count and anything else with 404.
class PageServer : public QObject {
public:
    explicit PageServer(const Json &list) {
        int64_t unread = 0;
        for (const Json &item : list) unread += item.value("read", false) ? 0 : 1;
        _page = QByteArray::fromStdString(Json{{"notifications", list}, {"unread", unread}, {"has_more", false}}.dump());
        _count = QByteArray::fromStdString(Json{{"unread", unread}}.dump());
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

private:
    void serve(QTcpSocket *socket) {
        QByteArray &pending = _pending[socket];
        pending += socket->readAll();
        for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
            const QByteArray head = pending.left(end);
            pending.remove(0, end + 4); // the client sends no bodies here
            const QByteArray target = head.split(' ').value(1);
            QByteArray status = "200 OK";
            QByteArray body = "{}";
            if (target.startsWith("/api/v1/notifications/unread-count")) {
                body = _count;
            } else if (target.startsWith("/api/v1/notifications?")) {
                body = _page;
            } else {
                status = "404 Not Found";
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    QTcpServer _server;
    QByteArray _page;
    QByteArray _count;
    QHash<QTcpSocket *, QByteArray> _pending;
};

using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

// A themed top-level window of the main window's size holding one widget.
using Window = widget_bench::ThemedWindow<1000, 780>;

// One signed-in account whose inbox holds the list.
struct Account {
    Json list;
    PageServer server;
    FrozenClock clock;
    std::unique_ptr<Session> session;

    explicit Account(int rows) : list(notifications(rows)), server(list) {
        modules::registerAll();
        session = std::make_unique<Session>(
            std::make_unique<ApiClient>(server.base(), QStringLiteral("t"), ApiClientOptions{.clock = &clock}),
            Json{{"user", {{"id", 7}}}, {"workspace_id", 1}}, std::make_shared<NullStore>(),
            SessionOptions{.clock = &clock});
        reload();
    }
    ~Account() {
        session->close();
        settle();
    }
    ActivityInbox &inbox() const { return ActivityInbox::of(*session); }
    void reload() const {
        async::spawn(inbox().reload());
        QElapsedTimer guard;
        guard.start();
        while (inbox().loading() && guard.elapsed() < 30'000) QCoreApplication::processEvents();
    }
};

QCoro::Task<> nothing(NotificationTarget) { co_return; }

QStringList titles(const Json &list) {
    QStringList out;
    for (const Json &item : list) out << activity::itemTitle(item);
    return out;
}

void ActivityFirstShow(benchmark::State &state) {
    Account account(int(state.range(0)));
    if (account.inbox().model()->rowCount() != state.range(0)) {
        state.SkipWithError("the inbox did not load the list");
        return;
    }
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *screen = new ActivityScreen(*account.session, nothing, [] {});
        window.hold(screen);
        PaintCounter painted(screen->list()->viewport());
        window.window.show();
        untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(account.inbox().model()->rowCount());
}

// The same, until every card has been measured and placed (the list measures in batches between
// events after its first paint); the bare list measures everything before it paints.
void ActivityAllMeasured(benchmark::State &state) {
    Account account(int(state.range(0)));
    if (account.inbox().model()->rowCount() != state.range(0)) {
        state.SkipWithError("the inbox did not load the list");
        return;
    }
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *screen = new ActivityScreen(*account.session, nothing, [] {});
        window.hold(screen);
        window.window.show();
        QListView *list = screen->list();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        QElapsedTimer guard;
        guard.start();
        while (!list->visualRect(last).isValid() && guard.elapsed() < 30'000) QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!list->visualRect(last).isValid()) state.SkipWithError("the last card was never placed");
    }
}

void ListViewFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, titles(notifications(int(state.range(0)))));
}

void ActivityRefreshUnchanged(benchmark::State &state) {
    Account account(int(state.range(0)));
    Window window;
    auto *screen = new ActivityScreen(*account.session, nothing, [] {});
    window.hold(screen);
    PaintCounter painted(screen->list()->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    const int paintsBefore = painted.paints;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        account.inbox().model()->assign(account.list);
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(account.inbox().model()->rowCount());
    state.counters["repaints"] = double(painted.paints - paintsBefore);
}

void ActivityReloadUnchanged(benchmark::State &state) {
    Account account(int(state.range(0)));
    Window window;
    auto *screen = new ActivityScreen(*account.session, nothing, [] {});
    window.hold(screen);
    PaintCounter painted(screen->list()->viewport());
    window.window.show();
    untilPainted(painted, 0);
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        account.reload();
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(account.inbox().model()->rowCount());
}

void ListViewRefreshUnchanged(benchmark::State &state) {
    widget_bench::bareListNewRows<Window>(state, titles(notifications(int(state.range(0)))));
}

void sizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(ListViewFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(ActivityFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(ActivityAllMeasured)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(ListViewRefreshUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(ActivityRefreshUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(ActivityReloadUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(10));

} // namespace

