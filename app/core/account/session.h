#pragma once
// Everything that belongs to one signed-in workspace account while it is signed in: its ApiClient,
// its profile document "me", its view of the Store under the account key prefix, its realtime
// connection, a 6 s tick with a maintenance step every 30 s, the change notices that
// keep live resources fresh, cached reads that survive a lost connection, the per-account stores
// and queues of the modules (see session_components.h) and the local writes that must finish
// before the account may be removed.
//
// The account registry makes one Session per signed-in account and closes it on sign-out, account
// removal or shutdown; every module screen receives the Session of the account it shows.

#include "core/account/refresh.h"
#include "core/account/session_components.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/net/realtime.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ApiClient;
class Session;
class Store;

struct SessionOptions {
    // Drives the tick, the realtime connection and the person card ages; the system clock when none.
    Clock *clock = nullptr;
    // Makes the realtime connection's sockets (tests); a plain QWebSocket when none.
    Realtime::SocketFactory socketFactory{};
    // Plugged over the session's own wiring (tests plug doubles here).
    std::vector<SessionPlug> plugs{};
};

namespace session {

inline constexpr auto kTickInterval = std::chrono::seconds(6);
inline constexpr auto kMaintenanceInterval = std::chrono::seconds(30);
inline constexpr auto kDefaultBrand = "Orvel";
inline constexpr auto kCacheKey = "cache:";
// Chat replies typed into desktop notifications while the application was not running, stored by
// the platform layer and moved into the chat outbox by the chat module.
inline constexpr auto kNotificationReplyKey = "notification-reply:";

// "orvel:" + URL-safe Base64 (with "=" padding) of the UTF-8 base address + ":" + user id + ":".
QString keyPrefix(const QString &base, int64_t userId);

// Maintenance is due once 30 whole seconds have passed since the last one.
bool maintenanceDue(qint64 lastMaintenanceMs, qint64 nowMs);

// Every session made afterwards gets the plug, under the plugs of its own options. Each module
// plugs its per-account stores once, at start-up, before any account signs in; a later plug of
// the same kind replaces an earlier one.
void plugByDefault(SessionPlug plug);

// The account's conversation list, which the account registry counts unread messages in and the
// chat module shows (chat::inbox): cached on the device, reloaded in the background.
Resource &conversationList(Session &session);

} // namespace session

class Session : public QObject {
    Q_OBJECT
public:
    // Starts at once: the outboxes and their first send, the realtime connection when the "me"
    // settings carry one, the tick, the components' first maintenance.
    Session(std::unique_ptr<ApiClient> client, Json me, std::shared_ptr<Store> store, SessionOptions options = {},
            QObject *parent = nullptr);
    // Owners close the session first; destroying an open one stops everything without waiting.
    ~Session() override;

    ApiClient &client() const { return *_client; }
    Store &store() const { return *_store; }
    const std::shared_ptr<Store> &sharedStore() const { return _store; }
    Clock &clock() const { return *_clock; }
    const QString &keyPrefix() const { return _keyPrefix; }

    // The profile document; the account registry replaces it after a profile refresh.
    const Json &me() const { return _me; }
    void setMe(Json me) { _me = std::move(me); }
    // Readers of "me".
    Json user() const;
    int64_t userId() const;
    QString brand() const;
    // Whether "gates" lists the permission; false without a "gates" list.
    bool can(const QString &permission) const;
    // Whether "modules" lists the module; true for every module without a "modules" list.
    bool hasModule(const QString &module) const;

    bool isClosed() const { return _closed; }
    bool foreground() const { return _foreground; }
    // A cached read failed for lack of network, and no read has succeeded since.
    bool isOffline() const { return _offline; }
    // The account has a realtime connection and it is healthy.
    bool realtimeHealthy() const;
    Realtime *realtime() const { return _realtime.get(); }

    // Where the per-account stores and queues of the modules plug in; each module reaches its own
    // through its class (Outbox::of(session)). components().busy() tells whether an upload runs.
    SessionComponents &components() { return _components; }

    // The live resource of a server path, made on first use and disposed of by close(); a module
    // names its paths and options once (chat::inbox(session)). The options of the first call hold.
    Resource &resource(const QString &path, ResourceOptions options);
    // The resource when it has been made, without making it.
    Resource *findResource(const QString &path) const;

    // A GET of the path with the device copy as fallback: a live reply is saved (unless equal to the
    // saved copy); 401, 403 and 404 drop the copy; without network the copy is returned marked
    // "_offline" (and the session goes offline), or the "network" error is raised without one.
    QCoro::Task<Json> cached(QString path);
    // The saved copy of the path, or none when absent or unreadable. Never fails.
    QCoro::Task<std::optional<Json>> readCached(QString path);

    // Unless closed: signals refreshes() and sends a notice for every path.
    void refresh();
    // Unless closed: sends the change notice (a module's own, such as a conversation's read state).
    void notify(const ResourceUpdate &update);

    // Keeps a storage write among the pending writes until it completes; the returned task completes
    // as the write does (same value or failure). flushDrafts and close wait for these.
    template <typename T> QCoro::Task<T> trackLocalWrite(QCoro::Task<T> write);
    int pendingWriteCount() const;

    // Waits for everything unsaved of the account: the drafts and queues in their order, then every
    // tracked write. Every step runs; fails with the first failure.
    QCoro::Task<> flushDrafts();
    // Whether the account is in front. On becoming so: resumes realtime, refreshes, sends the queues.
    void setForeground(bool foreground);
    // Starts sending every outbox (made if plugged); failures dropped.
    void sendQueued();

    // Closes the session once; later calls receive the first call's task. Never fails.
    QCoro::Task<> close();

    // Account removal, before close(): purges the kinds purged before closing (the upload queues,
    // made when needed).
    QCoro::Task<> purgeQueues();
    // Account removal, after close(): purges what the stored data names (the kinds' stored purges).
    QCoro::Task<> purgeStoredData();

Q_SIGNALS:
    // At every maintenance step and every refresh().
    void refreshes();
    // Change notices for live resources.
    void updates(const ResourceUpdate &update);
    // Every 6 s.
    void ticks();
    // The name of every realtime event of the account, and "connected" after each (re)subscription.
    void events(const QString &name);

private:
    struct PendingWrites;

    void onTick();
    void onRealtimeConnected();
    void onRealtimeEvent(const QString &name, const Json &data);
    void plugDefaults(std::vector<SessionPlug> plugs);
    // The steps of close(), run once; completes done at the end.
    QCoro::Task<> shutDown(async::Completer<> done);
    std::pair<uint64_t, std::shared_ptr<PendingWrites>> beginWrite();
    static void finishWrite(const std::shared_ptr<PendingWrites> &writes, uint64_t id, std::exception_ptr error);

    // Members that others use while the session is torn down come first, so they are destroyed last.
    Clock *_clock;
    std::shared_ptr<Store> _store;
    std::unique_ptr<ApiClient> _client;
    Json _me;
    QString _keyPrefix;
    std::shared_ptr<PendingWrites> _pendingWrites;
    SessionComponents _components;
    std::unique_ptr<Realtime> _realtime;
    ClockTimer *_tickTimer = nullptr;

    bool _closed = false;
    bool _foreground = true;
    bool _offline = false;
    qint64 _lastMaintenanceMs = 0;
    std::optional<async::Completer<>> _closing;

    std::map<QString, std::unique_ptr<Resource>> _resources;
};

// The set of tracked writes: each completes (or fails) as its write does.
struct Session::PendingWrites {
    uint64_t next = 0;
    std::map<uint64_t, async::Completer<>> writes;
};

template <typename T> QCoro::Task<T> Session::trackLocalWrite(QCoro::Task<T> write) {
    async::Completer<T> result;
    auto [id, writes] = beginWrite();
    async::spawn([](QCoro::Task<T> running, async::Completer<T> result, std::shared_ptr<PendingWrites> writes,
                    uint64_t id) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                result.complete();
            } else {
                T value = co_await std::move(running);
                result.complete(std::move(value));
            }
            finishWrite(writes, id, nullptr);
        } catch (...) {
            const auto error = std::current_exception();
            result.fail(error);
            finishWrite(writes, id, error);
        }
    }(std::move(write), result, std::move(writes), id));
    return result.future();
}
