// Send toasts against a slow workspace, and the rules dialog's first show:
//
//  - five toasts, workspace answering the outbox in 20 s: five MailSendTrackers follow five
//    entries that stay in the outbox for a simulated minute (a stepped clock, so the minute takes
//    moments); the loopback server holds each check's reply until 20 s of that clock have passed.
//    The counter "requests per minute" is what the five sent in that minute: with one check in
//    flight per toast it stays near 5 × 60 / 20 (one check per tick of 2 s would be 150);
//    "most in flight" is the most checks waiting at one time (at most one per toast: 5);
//  - rules dialog, first show: the dialog is made over a session whose workspace answers 200 rules
//    at once, shown, and painted with all its rows (beside a bare QListView of the 200 names).
//
// Nothing leaves the machine. Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "bench_support.h"
#include "core/account/session.h"
#include "core/mail/mail_rules.h"
#include "core/mail/mail_send_tracker.h"
#include "core/net/api_client.h"
#include "features/mail/mail_rules_dialog.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QListView>
#include <QVBoxLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

using bench_support::NullStore;
using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

constexpr int kToasts = 5;
constexpr qint64 kReplyAfterMs = 20'000;
constexpr int kRules = 200;

// A clock that moves when the benchmark steps it, firing the timers that fall due on the way.
class StepClock final : public Clock {
public:
    qint64 nowMs() const override { return _now; }
    ClockTimer *createTimer(QObject *parent) override {
        auto *timer = new StepTimer(*this, parent);
        _timers.append(timer);
        return timer;
    }
    void advance(qint64 ms) {
        const qint64 end = _now + ms;
        while (true) {
            StepTimer *next = nullptr;
            for (const QPointer<StepTimer> &timer : std::as_const(_timers)) {
                if (timer && timer->isActive() && timer->due <= end && (!next || timer->due < next->due)) next = timer;
            }
            if (!next) break;
            _now = next->due;
            if (next->isSingleShot()) {
                next->stop();
            } else {
                next->due += next->interval;
            }
            Q_EMIT next->timeout();
            settle();
        }
        _now = end;
    }

private:
    class StepTimer final : public ClockTimer {
    public:
        StepTimer(StepClock &clock, QObject *parent) : ClockTimer(parent), _clock(clock) {}
        void start(std::chrono::milliseconds ms) override {
            interval = ms.count();
            due = _clock._now + interval;
            _active = true;
        }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }
        qint64 interval = 0;
        qint64 due = 0;

    private:
        StepClock &_clock;
        bool _active = false;
    };
    qint64 _now = 1'700'000'000'000;
    QList<QPointer<StepTimer>> _timers;
};

// An HTTP/1.1 loopback server: the outbox (each reply held until the clock has moved 20 s past the
// request) and a mailbox's rules (answered at once).
class SlowServer : public QObject {
public:
    explicit SlowServer(const Clock &clock) : _clock(clock) {
        Json outbox = Json::array();
        for (int id = 1; id <= kToasts; ++id) outbox.push_back({{"id", id}, {"status", "sending"}});
        _outbox = QByteArray::fromStdString(Json{{"outbox", outbox}}.dump());
        Json rules = Json::array();
        for (int id = 1; id <= kRules; ++id) {
            rules.push_back({{"id", id}, {"name", "Rule " + std::to_string(id)}, {"is_active", id % 3 != 0},
                             {"applied_count", id * 7}, {"match_type", "all"}, {"stop_processing", false},
                             {"conditions", Json::array({Json{{"field", "from"}, {"operator", "contains"}, {"value", "x"}}})},
                             {"actions", Json::array({Json{{"type", "mark_read"}, {"value", ""}}})}});
        }
        _rules = QByteArray::fromStdString(
            Json{{"rules", rules}, {"vocabulary", {{"match_types", {"all"}}, {"fields", {"from"}}, {"operators", {"contains"}},
                                                  {"actions", {"mark_read"}}}}}
                .dump());
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int received() const { return _received; }
    int mostWaiting() const { return _mostWaiting; }
    int waiting() const { return int(_held.size()); }
    // Answers the held checks whose 20 s have passed.
    void release() {
        for (auto it = _held.begin(); it != _held.end();) {
            if (_clock.nowMs() - it->second < kReplyAfterMs) {
                ++it;
                continue;
            }
            if (it->first) write(it->first, _outbox);
            it = _held.erase(it);
        }
    }

private:
    void serve(QTcpSocket *socket) {
        QByteArray &pending = _pending[socket];
        pending += socket->readAll();
        for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
            const QByteArray head = pending.left(end);
            pending.remove(0, end + 4);
            const QByteArray target = head.split(' ').value(1);
            if (target.startsWith("/api/v1/mail/outbox")) {
                ++_received;
                _held.emplace_back(QPointer<QTcpSocket>(socket), _clock.nowMs());
                _mostWaiting = std::max(_mostWaiting, int(_held.size()));
            } else if (target.contains("/rules")) {
                write(socket, _rules);
            } else {
                write(socket, "{}");
            }
        }
    }
    static void write(QTcpSocket *socket, const QByteArray &body) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n\r\n" + body);
    }

    const Clock &_clock;
    QTcpServer _server;
    QByteArray _outbox;
    QByteArray _rules;
    std::vector<std::pair<QPointer<QTcpSocket>, qint64>> _held;
    QHash<QTcpSocket *, QByteArray> _pending;
    int _received = 0;
    int _mostWaiting = 0;
};

template <typename ClockType> std::unique_ptr<Session> sessionOn(const QString &base, ClockType &clock) {
    return std::make_unique<Session>(std::make_unique<ApiClient>(base, QStringLiteral("t"), ApiClientOptions{.clock = &clock}),
                                     Json{{"user", {{"id", 7}}}, {"workspace_id", 1}}, std::make_shared<NullStore>(),
                                     SessionOptions{.clock = &clock});
}

// Runs the event loop until every check the trackers wait for has reached the server and every
// released reply has reached its tracker (or a second passed), so no request lands late on the clock.
void untilQuiet(const SlowServer &server, const std::vector<std::unique_ptr<MailSendTracker>> &trackers) {
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        int checking = 0;
        for (const auto &tracker : trackers) checking += tracker->checking();
        if (checking == server.waiting()) break;
    }
}

void FiveToastsSlowWorkspace(benchmark::State &state) {
    for (auto _ : state) {
        StepClock clock;
        SlowServer server(clock);
        auto session = sessionOn(server.base(), clock);
        std::vector<std::unique_ptr<MailSendTracker>> trackers;
        QElapsedTimer timer;
        timer.start();
        for (int id = 1; id <= kToasts; ++id) {
            trackers.push_back(std::make_unique<MailSendTracker>(*session, id));
            trackers.back()->start();
        }
        // One simulated minute in steps of 1 s.
        for (int second = 0; second < 60; ++second) {
            untilQuiet(server, trackers);
            clock.advance(1000);
            server.release();
        }
        untilQuiet(server, trackers);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["requests per minute"] = double(server.received());
        state.counters["most in flight"] = double(server.mostWaiting());
        trackers.clear();
        session->close();
        settle();
    }
}

struct RulesWindow {
    QWidget window;
    RulesWindow() {
        window.resize(760, 620);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    }
};

void RulesDialogFirstShow(benchmark::State &state) {
    bench_support::FrozenClock clock;
    SlowServer server(clock);
    auto session = sessionOn(server.base(), clock);
    const Json mailboxes = Json::array({Json{{"id", 1}, {"address", "demo@orvel.test"}, {"folders", Json::array()}}});
    RulesWindow host;
    host.window.show();
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *dialog = new MailRulesDialog(&host.window, *session, mailboxes);
        PaintCounter painted(dialog->list()->viewport());
        dialog->show();
        // The list shows once it has rows: its first paint is the rules on screen.
        QElapsedTimer guard;
        guard.start();
        while ((dialog->rules().model().rowCount() < kRules || painted.paints == 0) && guard.elapsed() < 10'000) {
            QCoreApplication::processEvents();
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(dialog->rules().model().rowCount());
        delete dialog;
        settle();
    }
    session->close();
    settle();
}

void ListViewRulesFirstShow(benchmark::State &state) {
    QStringList names;
    for (int id = 1; id <= kRules; ++id) names << QStringLiteral("Rule %1").arg(id);
    struct Window {
        QWidget window;
        Window() {
            window.resize(660, 460);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        void hold(QWidget *widget) { window.layout()->addWidget(widget); }
    };
    widget_bench::bareListFirstShow<Window>(state, names);
}

BENCHMARK(FiveToastsSlowWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(ListViewRulesFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(RulesDialogFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));

} // namespace
