// The conversation inbox with 200, 1,000, 3,000 and 10,000 conversations against a bare QListView
// over a QStringListModel of the same titles, measured in the same runs, alternating which goes
// first:
//  - FirstShow: the inbox view made for a session whose conversation list has loaded, shown and
//    painted once (the bare list: the model and the view made, shown and painted);
//  - Refresh: a new document equal to the shown one merged into the rows, the view refreshed and
//    repainted (the bare list: the same titles set again and repainted).
// Reported: the inbox's time, and the counters inbox_ms, list_ms and ratio (inbox / list), and
// us_per_row for the inbox, to read linear growth from. The session talks to a small HTTP
// responder on the loopback interface; the offscreen platform is used unless QT_QPA_PLATFORM says
// otherwise.

#include "bench_runs.h"
#include "widget_bench.h"
#include "bench_support.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/chat/chat_module.h"
#include "core/chat/conversation_inbox.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "features/chat/conversation_inbox_view.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

using Stopwatch = std::chrono::steady_clock;

double msSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

using bench_support::FrozenClock;
using bench_support::NullStore;

// Answers GET of the conversation list with the current document, the approvals with none, and
// anything else with 404.
class Responder : public QTcpServer {
public:
    QByteArray conversations = "{}";

    Responder() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    void answer(QTcpSocket *socket) {
        QByteArray &request = _pending[socket];
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = line.size() > 1 ? line[1].split('?').constFirst() : QByteArray();
        _pending.remove(socket);
        QByteArray status = "200 OK";
        QByteArray body;
        if (path == chat::kConversationsPath) {
            body = conversations;
        } else if (path == approvals::kPendingPath) {
            body = R"({"items":[]})";
        } else {
            status = "404 Not Found";
            body = R"({"code":"not_found","message":"Not found."})";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> _pending;
};

// N conversations as a busy workspace has them: mostly direct, every fifth a group with members,
// some unread, mentioned, muted or favourite, times in no particular order, one self note.
Json document(int count) {
    const QDateTime newest = QDateTime::fromString(QStringLiteral("2025-03-04T12:00:00Z"), Qt::ISODate);
    Json conversations = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool group = i % 5 == 0;
        const std::string n = std::to_string(i);
        Json conversation = {
            {"id", 1000 + i},
            {"type", group ? "channel" : "direct"},
            {"title", (group ? "Project group " : "Teammate ") + n},
            {"preview", "The last message of conversation " + n + ", long enough to be cut at the end of the row"},
            {"last_message_at", newest.addSecs(-60 * ((i * 7919) % (count * 3))).toString(Qt::ISODate).toStdString()},
            {"unread", i % 7 == 0 ? i % 130 : 0},
            {"mentions", i % 11 == 0 ? 1 : 0},
            {"marked_unread", i % 17 == 0},
            {"favorite", i % 50 == 1},
            {"muted", i % 13 == 0},
            {"is_self_note", i == 0},
            {"peer_id", group ? 0 : i + 2},
        };
        if (group) {
            Json members = Json::array();
            for (int m = 0; m < 3; ++m) {
                members.push_back({{"avatar_initials", std::string(1, static_cast<char>('A' + (i + m) % 26))},
                                   {"avatar_hue", (i * 37 + m * 90) % 360}});
            }
            conversation["member_avatars"] = members;
        }
        conversations.push_back(std::move(conversation));
    }
    return {{"conversations", conversations}, {"unread_total", count / 7}};
}

QStringList titles(const Json &document) {
    QStringList all;
    for (const Json &conversation : document["conversations"]) {
        all << QString::fromStdString(conversation["title"].get<std::string>());
    }
    return all;
}

// A window the size of the desktop inbox column, themed as the application's.
std::unique_ptr<QWidget> column() {
    auto window = std::make_unique<QWidget>();
    window->resize(292, 840);
    theme::ThemeScope::install(window.get(), theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

// Shown and painted once.
void showAndPaint(QWidget &window) {
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
}

struct Setup {
    Responder server;
    FrozenClock clock;
    std::unique_ptr<Session> session;
    Json loaded;

    explicit Setup(int count) : loaded(document(count)) {
        server.conversations = json::dumpBytes(loaded);
        session = std::make_unique<Session>(
            std::make_unique<ApiClient>(server.base(), QStringLiteral("t"), ApiClientOptions{.clock = &clock}),
            Json{{"user", {{"id", 7}, {"name", "Bench"}}}}, std::make_shared<NullStore>(), SessionOptions{.clock = &clock});
        // The list may already be loading on its own, so reload() can return at once: wait for
        // the document itself.
        Resource &conversations = chat::inbox(*session);
        finish(conversations.reload());
        finish(approvals::pending(*session).reload());
        QElapsedTimer guard;
        guard.start();
        while (!conversations.data() && conversations.error().isEmpty() && guard.elapsed() < 30'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        if (!conversations.data()) throw std::runtime_error("the conversation list did not load");
    }
    ~Setup() {
        session->close();
        QCoreApplication::processEvents();
    }

    static void finish(QCoro::Task<> task) {
        bool done = false;
        auto waiting = [](QCoro::Task<> task, bool *done) -> QCoro::Task<> {
            co_await std::move(task);
            *done = true;
        }(std::move(task), &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    ConversationInboxView *inbox(QWidget &window) {
        auto *view = new ConversationInboxView(*session, {}, true, &window);
        window.layout()->addWidget(view);
        return view;
    }
};

void report(benchmark::State &state, double inboxMs, double listMs, int64_t runs) {
    state.counters["inbox_ms"] = inboxMs / static_cast<double>(runs);
    state.counters["list_ms"] = listMs / static_cast<double>(runs);
    state.counters["ratio"] = listMs > 0 ? inboxMs / listMs : 0;
    state.counters["us_per_row"] = inboxMs * 1000 / static_cast<double>(runs) / static_cast<double>(state.range(0));
}

void FirstShow(benchmark::State &state) {
    Setup setup(static_cast<int>(state.range(0)));
    const QStringList rows = titles(setup.loaded);
    double inboxMs = 0;
    double listMs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto measureInbox = [&] {
            auto window = column();
            const auto start = Stopwatch::now();
            ConversationInboxView *view = setup.inbox(*window);
            showAndPaint(*window);
            const double ms = msSince(start);
            if (view->rows().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("rows missing");
            return ms;
        };
        const auto measureList = [&] {
            auto window = column();
            const auto start = Stopwatch::now();
            auto *model = new QStringListModel(rows, window.get());
            auto *list = new QListView(window.get());
            list->setModel(model);
            window->layout()->addWidget(list);
            showAndPaint(*window);
            return msSince(start);
        };
        double inbox = 0;
        double list = 0;
        if (runs % 2 == 0) {
            inbox = measureInbox();
            list = measureList();
        } else {
            list = measureList();
            inbox = measureInbox();
        }
        QCoreApplication::processEvents();
        state.SetIterationTime(inbox / 1000);
        inboxMs += inbox;
        listMs += list;
        ++runs;
    }
    report(state, inboxMs, listMs, runs);
}

void Refresh(benchmark::State &state) {
    Setup setup(static_cast<int>(state.range(0)));
    const QStringList rows = titles(setup.loaded);
    // An equal document, as a reply equal to the shown one is parsed anew.
    const Json again = json::decode(json::dumpBytes(setup.loaded)).value();
    const Json &conversations = again["conversations"];

    auto inboxWindow = column();
    ConversationInboxView *view = setup.inbox(*inboxWindow);
    showAndPaint(*inboxWindow);
    auto listWindow = column();
    auto *model = new QStringListModel(rows, listWindow.get());
    auto *list = new QListView(listWindow.get());
    list->setModel(model);
    listWindow->layout()->addWidget(list);
    showAndPaint(*listWindow);

    double inboxMs = 0;
    double listMs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto measureInbox = [&] {
            const auto start = Stopwatch::now();
            view->inbox().model().setConversations(conversations);
            view->refresh();
            inboxWindow->repaint();
            return msSince(start);
        };
        const auto measureList = [&] {
            const auto start = Stopwatch::now();
            model->setStringList(rows);
            listWindow->repaint();
            return msSince(start);
        };
        double inbox = 0;
        double list = 0;
        if (runs % 2 == 0) {
            inbox = measureInbox();
            list = measureList();
        } else {
            list = measureList();
            inbox = measureInbox();
        }
        state.SetIterationTime(inbox / 1000);
        inboxMs += inbox;
        listMs += list;
        ++runs;
    }
    report(state, inboxMs, listMs, runs);
}

} // namespace

BENCHMARK(FirstShow)->Arg(200)->Arg(1000)->Arg(3000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_runs::minTime(2.0));
BENCHMARK(Refresh)->Arg(200)->Arg(1000)->Arg(3000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_runs::minTime(2.0));

