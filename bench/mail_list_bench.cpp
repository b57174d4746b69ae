// The mail list at 10,000 loaded messages against a bare QListView over a QStringListModel of the
// same rows (their subjects), in the same run and window size:
//
//  - first show: the list model is made over a controller that holds the page, the list view made,
//    shown and painted once;
//  - refresh, unchanged: the model reads the controller's unchanged page again (the bare list is
//    given the same strings again, which resets it); the counter "changes" must stay 0: an unchanged
//    refresh emits no dataChanged, insert or remove;
//  - reload, unchanged: the same through the network, from a loopback server that answers every
//    list request with the whole page (the JSON is read, the rows compared);
//  - expand a conversation: a conversation of 50 messages, cached, expands under its first message
//    and collapses again;
//  - memory per row: the heap the model's rows take (glibc's count of allocated bytes, so 0 under
//    the address sanitizer, whose allocator glibc does not see), beside the bare list's model of
//    the same subjects.
//
// Nothing leaves the machine. Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "bench_support.h"
#include "core/account/session.h"
#include "core/base/async.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_list_model.h"
#include "core/mail/mail_module.h"
#include "core/net/api_client.h"
#include "features/mail/mail_list_view.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

namespace {

using bench_support::FrozenClock;
using bench_support::NullStore;
using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

constexpr int kConversation = 50;

// Messages as a folder lists them: a conversation of 50 at the top, then single messages, a
// fifth unread, some flagged, some with attachments, one every 30 minutes.
Json messages(int count) {
    Json list = Json::array();
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const int id = count - i;
        const std::string date = start.addSecs(-1800LL * i).toString(Qt::ISODate).toStdString();
        const bool conversation = i < kConversation;
        list.push_back({{"id", id},
                        {"mailbox_id", 1},
                        {"folder_id", 11},
                        {"thread_id", conversation ? std::string("big") : "t-" + std::to_string(id)},
                        {"thread_count", conversation ? kConversation : 1},
                        {"subject", "Weekly digest " + std::to_string(id)},
                        {"snippet", "The week in short: releases, reviews and the team offsite."},
                        {"from_name", "Orvel Digest"},
                        {"from_email", "digest@news.example"},
                        {"date", date},
                        {"arrived_at", date},
                        {"is_seen", i % 5 != 0},
                        {"is_flagged", i % 17 == 0},
                        {"has_attachments", i % 7 == 0},
                        {"body_downloaded", true}});
    }
    return list;
}

Json rail() {
    return {{"mailboxes", Json::array({Json{{"id", 1},
                                            {"address", "demo@orvel.test"},
                                            {"can_send", true},
                                            {"folders", Json::array({Json{{"id", 11}, {"display_name", "Inbox"}, {"role", "inbox"},
                                                                          {"is_subscribed", true}}})}}})},
            {"unified", {{"roles", Json::array({"inbox"})}, {"unread", Json::object()}}}};
}

// An HTTP/1.1 server on the loopback interface: the rail, the whole list as one page, and the
// large conversation.
class PageServer : public QObject {
public:
    explicit PageServer(const Json &list) {
        _rail = QByteArray::fromStdString(rail().dump());
        _page = QByteArray::fromStdString(Json{{"messages", list}, {"page", 1}, {"has_more", false}, {"total", list.size()}}.dump());
        Json conversation = Json::array();
        for (size_t i = 0; i < size_t(kConversation) && i < list.size(); ++i) conversation.push_back(list[i]);
        _thread = QByteArray::fromStdString(Json{{"messages", conversation}}.dump());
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
            if (target.startsWith("/api/v1/mail/rail")) {
                body = _rail;
            } else if (target.startsWith("/api/v1/mail/unified/inbox/messages")) {
                body = _page;
            } else if (target.startsWith("/api/v1/mail/mailboxes/1/thread")) {
                body = _thread;
            } else {
                status = "404 Not Found";
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    QTcpServer _server;
    QByteArray _rail;
    QByteArray _page;
    QByteArray _thread;
    QHash<QTcpSocket *, QByteArray> _pending;
};

// A themed top-level window of the mail list column's height holding one widget.
using Window = widget_bench::ThemedWindow<356, 780>;

// One signed-in account whose mail controller holds the page.
struct Account {
    Json list;
    PageServer server;
    FrozenClock clock;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailController> mail;
    std::unique_ptr<MailThreads> threads;

    explicit Account(int rows) : list(messages(rows)), server(list) {
        session = std::make_unique<Session>(
            std::make_unique<ApiClient>(server.base(), QStringLiteral("t"), ApiClientOptions{.clock = &clock}),
            Json{{"user", {{"id", 7}}}, {"workspace_id", 1}}, std::make_shared<NullStore>(), SessionOptions{.clock = &clock});
        mail = std::make_unique<MailController>(*session, [] { return true; });
        threads = std::make_unique<MailThreads>(*session);
        refresh();
    }
    ~Account() {
        mail.reset();
        session->close();
        settle();
    }
    // Runs one refresh to its end: the rail, then the list.
    void refresh() const {
        bool done = false;
        async::spawn([](MailController *mail, bool *done) -> QCoro::Task<> {
            co_await mail->refresh();
            *done = true;
        }(mail.get(), &done));
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 30'000) QCoreApplication::processEvents();
    }
    void cacheConversation() const {
        bool done = false;
        async::spawn([](MailThreads *threads, bool *done) -> QCoro::Task<> {
            co_await threads->load(1, QStringLiteral("big"));
            *done = true;
        }(threads.get(), &done));
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 30'000) QCoreApplication::processEvents();
    }
};

QStringList subjects(const Json &list) {
    QStringList out;
    for (const Json &message : list) out << QString::fromStdString(message["subject"].get<std::string>());
    return out;
}

size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void MailListFirstShow(benchmark::State &state) {
    Account account(int(state.range(0)));
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto *model = new MailListModel(*account.mail, *account.threads, &window.window);
        model->setThreaded(true);
        auto *view = new MailListView;
        view->setModel(model);
        window.hold(view);
        PaintCounter painted(view->viewport());
        window.window.show();
        untilPainted(painted, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(model->rowCount());
    }
}

void ListViewFirstShow(benchmark::State &state) {
    widget_bench::bareListFirstShow<Window>(state, subjects(messages(int(state.range(0)))));
}

struct ShownList {
    Window window;
    MailListModel *model;
    MailListView *view;
    PaintCounter *painted;
    explicit ShownList(Account &account) {
        model = new MailListModel(*account.mail, *account.threads, &window.window);
        model->setThreaded(true);
        view = new MailListView;
        view->setModel(model);
        window.hold(view);
        painted = new PaintCounter(view->viewport());
        window.window.show();
        untilPainted(*painted, 0);
        settle();
    }
    ~ShownList() { delete painted; }
};

// The row changes a model announces while the work runs.
int changesOf(QAbstractItemModel *model, const std::function<void()> &work) {
    int changes = 0;
    QObject counter;
    const auto count = [&changes] { ++changes; };
    QObject::connect(model, &QAbstractItemModel::dataChanged, &counter, count);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &counter, count);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &counter, count);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &counter, count);
    QObject::connect(model, &QAbstractItemModel::modelReset, &counter, count);
    work();
    return changes;
}

void MailListRefreshUnchanged(benchmark::State &state) {
    Account account(int(state.range(0)));
    ShownList shown(account);
    int changes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        changes += changesOf(shown.model, [&] {
            shown.model->rebuild();
            settle();
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(shown.model->rowCount());
    state.counters["changes"] = double(changes);
}

void MailListReloadUnchanged(benchmark::State &state) {
    Account account(int(state.range(0)));
    ShownList shown(account);
    int changes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        changes += changesOf(shown.model, [&] {
            account.refresh();
            settle();
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(shown.model->rowCount());
    state.counters["changes"] = double(changes);
}

void ListViewRefreshUnchanged(benchmark::State &state) {
    widget_bench::bareListNewRows<Window>(state, subjects(messages(int(state.range(0)))));
}

void MailListExpandConversation(benchmark::State &state) {
    Account account(int(state.range(0)));
    ShownList shown(account);
    int first = -1;
    for (int row = 0; row < shown.model->rowCount() && first < 0; ++row) {
        if (shown.model->kind(row) == MailListModel::Kind::Message) first = row;
    }
    const Json message = shown.model->record(first);
    for (auto _ : state) {
        state.PauseTiming();
        account.cacheConversation();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        shown.model->toggleThread(message);
        settle();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows expanded"] = double(shown.model->rowCount());
        state.PauseTiming();
        shown.model->toggleThread(message);
        settle();
        state.ResumeTiming();
    }
}

void MailListMemoryPerRow(benchmark::State &state) {
    Account account(int(state.range(0)));
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto model = std::make_unique<MailListModel>(*account.mail, *account.threads);
        model->setThreaded(true);
        const size_t after = heapInUse();
        state.counters["bytes per row"] = double(after - before) / double(std::max(1, model->rowCount()));
        model.reset();
        const size_t bareBefore = heapInUse();
        auto bare = std::make_unique<QStringListModel>(subjects(account.list));
        const size_t bareAfter = heapInUse();
        state.counters["bare bytes per row"] = double(bareAfter - bareBefore) / double(std::max(1, bare->rowCount()));
    }
}

void sizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(ListViewFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(MailListFirstShow)->Apply(sizes)->Iterations(bench_runs::iterations(10));
BENCHMARK(ListViewRefreshUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(MailListRefreshUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(MailListReloadUnchanged)->Apply(sizes)->Iterations(bench_runs::iterations(5));
BENCHMARK(MailListExpandConversation)->Apply(sizes)->Iterations(bench_runs::iterations(20));
BENCHMARK(MailListMemoryPerRow)->Arg(10'000)->Iterations(bench_runs::iterations(1));

} // namespace
