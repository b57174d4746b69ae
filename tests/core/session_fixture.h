#pragma once
// A signed-in session against the fake workspace server, on fake time, with small doubles in the
// per-account slots that record what the session asks of them.

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/chat/outbox_component.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_outbox.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_store.h"
#include "wait.h"

#include <QStringList>
#include <map>
#include <memory>
#include <stdexcept>

namespace session_testing {

// The mail module's outbox and drafts, which every test session plugs by default.
inline constexpr const SessionComponentKind &kMailOutbox = mail_outbox::kComponent;
inline constexpr const SessionComponentKind &kMailDrafts = mail_drafts::kComponent;
// A kind of a module this build does not hold yet, declared as that module will: it shows that a
// new module's stores take their places in the account's orders by their phases alone.
inline constexpr SessionComponentKind kSocialDrafts{.name = "social drafts", .flush = FlushPhase::Typed,
                                                    .close = ClosePhase::Stored};

// Records every hook as "<hook> <name>" in a log shared by all doubles of a test. A hook can be
// made to fail, or to wait until the test releases it.
class RecordingComponent : public SessionComponent {
public:
    RecordingComponent(QString name, std::shared_ptr<QStringList> log) : _name(std::move(name)), _log(std::move(log)) {}
    ~RecordingComponent() override { *_log << QStringLiteral("destroyed ") + _name; }

    QCoro::Task<> send() override { return hook(QStringLiteral("send")); }
    QCoro::Task<> restored() override { return hook(QStringLiteral("restored")); }
    QCoro::Task<> flush() override { return hook(QStringLiteral("flush")); }
    void dispose() override { *_log << QStringLiteral("dispose ") + _name; }
    QCoro::Task<> close() override { return hook(QStringLiteral("close")); }
    QCoro::Task<> purge() override { return hook(QStringLiteral("purge")); }
    bool busy() const override { return running; }

    // hook name → failure message
    std::map<QString, QString> failures;
    // hook name → gate the hook waits for
    std::map<QString, async::Completer<>> holds;
    bool running = false;

protected:
    QCoro::Task<> hook(QString what) {
        *_log << what + QLatin1Char(' ') + _name;
        const auto failure = failures.find(what);
        const std::optional<QString> message =
            failure == failures.end() ? std::nullopt : std::optional<QString>(failure->second);
        const auto held = holds.find(what);
        const std::optional<async::Completer<>> gate =
            held == holds.end() ? std::nullopt : std::optional<async::Completer<>>(held->second);
        return [](std::optional<QString> message, std::optional<async::Completer<>> gate,
                  std::shared_ptr<QStringList> log, QString done) -> QCoro::Task<> {
            if (gate) {
                auto waiting = gate->future();
                co_await std::move(waiting);
            }
            *log << QStringLiteral("done ") + done;
            if (message) throw std::runtime_error(message->toStdString());
        }(message, gate, _log, what + QLatin1Char(' ') + _name);
    }

    QString _name;
    std::shared_ptr<QStringList> _log;
};

// The chat outbox's double: a list of entries (one per "ref"), a count of sends, and a way to
// report a message delivered.
class OutboxDouble final : public ChatOutboxComponent {
public:
    OutboxDouble(Session &session, std::shared_ptr<QStringList> log)
        : ChatOutboxComponent(session), _log(std::move(log)) {}

    QCoro::Task<> enqueue(Json entry) override {
        const auto ref = entry.value("ref", std::string());
        bool queued = false;
        for (const auto &existing : entries) queued = queued || existing.value("ref", std::string()) == ref;
        if (!queued) entries.push_back(std::move(entry));
        co_return;
    }
    QCoro::Task<> send() override {
        ++sends;
        *_log << QStringLiteral("send chat outbox");
        co_return;
    }
    QCoro::Task<> close() override {
        *_log << QStringLiteral("close chat outbox");
        co_return;
    }

    // As the real outbox reports a delivered message.
    void deliver(const Json &message) { delivered(message); }

    QList<Json> entries;
    int sends = 0;

private:
    std::shared_ptr<QStringList> _log;
};

inline Json defaultMe() {
    return {{"user", {{"id", 7}, {"name", "Ada"}}}, {"brand", "Acme"}};
}

struct Fixture {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<QStringList> hooks = std::make_shared<QStringList>();
    OutboxDouble *outbox = nullptr;
    RecordingComponent *mailOutbox = nullptr;
    std::unique_ptr<Session> session;
    // Whether the session keeps its own chat outbox instead of the double.
    bool realOutbox = false;

    Fixture() {
        server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object()));
    }

    ~Fixture() {
        if (session && !session->isClosed()) testing_support::wait(session->close());
        // A close can complete without a turn of the event loop while a task the session started
        // (a send pass, a write's caller) has its last steps posted to it. They run now, as the
        // application's loop would run them, before the session and the store go: else their
        // frames, and the components they hold, are never finished. The test's routes go first:
        // they may reach what the test declared after this fixture, which is gone by now.
        server.clearRoutes();
        drainEvents();
    }

    // A plug that records under the kind's own name.
    SessionPlug recording(const SessionComponentKind &kind) {
        return {kind, [log = hooks, &kind](Session &) -> std::unique_ptr<SessionComponent> {
                    return std::make_unique<RecordingComponent>(QLatin1String(kind.name), log);
                }};
    }

    Session &open(Json me = defaultMe(), std::vector<SessionPlug> plugs = {}, Realtime::SocketFactory sockets = {}) {
        std::vector<SessionPlug> all{
            {chat::kOutboxComponent,
             [this](Session &session) -> std::unique_ptr<SessionComponent> {
                 auto made = std::make_unique<OutboxDouble>(session, hooks);
                 outbox = made.get();
                 return made;
             }},
            {kMailOutbox,
             [this](Session &) -> std::unique_ptr<SessionComponent> {
                 auto made = std::make_unique<RecordingComponent>(QStringLiteral("mail outbox"), hooks);
                 mailOutbox = made.get();
                 return made;
             }},
        };
        if (realOutbox) all.erase(all.begin());
        for (auto &plug : plugs) all.push_back(std::move(plug));
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("device-token"),
                                                  ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), store,
                                            SessionOptions{.clock = &clock, .socketFactory = std::move(sockets),
                                                           .plugs = std::move(all)});
        return *session;
    }

    QString cacheKey(const QString &path) const { return session->keyPrefix() + QStringLiteral("cache:") + path; }
};

} // namespace session_testing
