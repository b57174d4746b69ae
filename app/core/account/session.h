#pragma once
// Everything that belongs to one signed-in workspace account while it is signed in: its ApiClient,
// its profile document "me", its view of the Store under the account key prefix, its chat outbox,
// its realtime connection, a 6 s tick with a maintenance step every 30 s, the change notices that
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
#include "core/base/owner_tests.h"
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
class Outbox;
class Session;
class Store;

// What the session needs of the account's chat send queue beyond the common hooks: send() sends
// the queue (Outbox::flush), close() closes it.
class ChatOutboxComponent : public SessionComponent {
public:
    // Appends the entry unless an entry with the same "ref" is queued; completes when stored.
    virtual QCoro::Task<> enqueue(Json entry) = 0;
    // Every message the queue reports delivered goes to the handler; an empty handler stops it.
    virtual void setDeliveryHandler(std::function<void(const Json &message)> handler) = 0;
    // The Outbox itself, for the chat screens; none in a stand-in.
    virtual Outbox *queue() { return nullptr; }
};

// What the notification hub asks of the account's poller of due calendar reminders, which the
// calendar module plugs into its slot.
class CalendarReminderComponent : public SessionComponent {
public:
    // Once per poller: refreshes every 60 s while the application is in front, and now.
    virtual void start() = 0;
    // Reads the due reminders again, unless a read runs; a failure becomes the poller's error.
    virtual QCoro::Task<> refresh() = 0;
};

// A slot's factory given to a session at construction, applied before anything is made.
// Modules plug their per-account stores by default (session::plugByDefault); tests plug doubles
// over them through SessionOptions.
struct SessionPlug {
    SessionSlot slot;
    std::function<std::unique_ptr<SessionComponent>(Session &)> make;
    SessionComponents::StoredPurge purgeStored{};
};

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
inline constexpr auto kOutboxKey = "outbox";
inline constexpr auto kNotificationReplyKey = "notification-reply:";

// "orvel:" + URL-safe Base64 (with "=" padding) of the UTF-8 base address + ":" + user id + ":".
QString keyPrefix(const QString &base, int64_t userId);

// Maintenance is due once 30 whole seconds have passed since the last one.
bool maintenanceDue(qint64 lastMaintenanceMs, qint64 nowMs);

// Every session made afterwards gets the plug, under the plugs of its own options. Each module
// plugs its per-account stores once, at start-up, before any account signs in; a later plug of
// the same slot replaces an earlier one.
void plugByDefault(SessionPlug plug);

// The account's conversation list, which the account registry counts unread messages in and the
// chat module shows (chat::inbox): cached on the device, reloaded in the background.
Resource &conversationList(Session &session);

// The notice for a message the outbox delivered: the conversation list, the conversation, its read
// status and, for a thread reply, its messages.
ResourceUpdate deliveredUpdate(const Json &message);
// The notice for a change of one conversation's read state.
ResourceUpdate readStateUpdate(int64_t conversationId);

} // namespace session

class Session : public QObject {
    Q_OBJECT
public:
    // Tells whether an owner shows a conversation (or the thread of a parent message) now.
    // (conversation id, thread parent id or none) → whether the view shows it.
    using ChatViewTest = OwnerTests<int64_t, std::optional<int64_t>>::Test;
    using MailViewTest = OwnerTests<>::Test;

    // Starts at once: the chat outbox and its first send, the realtime connection when the "me"
    // settings carry one, the tick, the import of notification replies, the mail outbox's send.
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
    bool callsAvailable() const;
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
    // through its class (Outbox::of(session)).
    SessionComponents &components() { return _components; }
    // The chat send queue's common hooks, made at construction when a module plugged it.
    ChatOutboxComponent *chatOutbox() const { return _components.find<ChatOutboxComponent>(SessionSlot::Outbox); }
    // The calendar reminder poller, made on first use; none while no calendar module plugged one.
    CalendarReminderComponent *calendarReminders() {
        return _components.ensure<CalendarReminderComponent>(SessionSlot::CalendarReminders);
    }

    // The live resource of a server path, made on first use and disposed of by close(); a module
    // names its paths and options once (chat::inbox(session)). The options of the first call hold.
    Resource &resource(const QString &path, ResourceOptions options);
    // The resource when it has been made, without making it.
    Resource *findResource(const QString &path) const;

    // Whether an upload queue is running a job.
    bool hasActiveUploads() const;

    // Chat panes register whether they show a conversation; the notification hub asks. A test is
    // dropped with its owner, or when set empty.
    void setChatView(QObject *owner, ChatViewTest test);
    bool chatShown(int64_t conversationId, std::optional<int64_t> parentId) const;
    // The main window registers whether it shows mail.
    void setMailView(QObject *owner, MailViewTest test);
    bool mailVisible() const;
    // Whether the mail screen shows its folder column, remembered for the session.
    std::optional<bool> mailFoldersVisible;

    // A GET of the path with the device copy as fallback: a live reply is saved (unless equal to the
    // saved copy); 401, 403 and 404 drop the copy; without network the copy is returned marked
    // "_offline" (and the session goes offline), or the "network" error is raised without one.
    QCoro::Task<Json> cached(QString path);
    // The saved copy of the path, or none when absent or unreadable. Never fails.
    QCoro::Task<std::optional<Json>> readCached(QString path);

    // Unless closed: signals refreshes() and sends a notice for every path.
    void refresh();
    // Unless closed: a notice for the conversation list and the conversation's read status and mentions.
    void refreshChatReadState(int64_t conversationId);

    // Keeps a storage write among the pending writes until it completes; the returned task completes
    // as the write does (same value or failure). flushDrafts and close wait for these.
    template <typename T> QCoro::Task<T> trackLocalWrite(QCoro::Task<T> write);
    int pendingWriteCount() const;

    // Waits for everything unsaved of the account: the drafts and queues in their order, then every
    // tracked write. Every step runs; fails with the first failure.
    QCoro::Task<> flushDrafts();
    // Whether the account is in front. On becoming so: resumes realtime, refreshes, sends the queues.
    void setForeground(bool foreground);
    // Moves chat replies typed into desktop notifications into the outbox. One run at a time.
    QCoro::Task<> importNotificationReplies();
    // Starts sending the chat outbox and the mail outbox (made if plugged); failures dropped.
    void sendQueued();

    // Closes the session once; later calls receive the first call's task. Never fails.
    QCoro::Task<> close();

    // Account removal, before close(): purges the upload queues (made when needed).
    QCoro::Task<> purgeQueues();
    // Account removal, after close(): purges what the stored data names (social drafts' staged files).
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
    void onDelivered(const Json &message);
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
    bool _importing = false;
    qint64 _lastMaintenanceMs = 0;
    std::optional<async::Completer<>> _closing;

    std::map<QString, std::unique_ptr<Resource>> _resources;

    OwnerTests<int64_t, std::optional<int64_t>> _chatViews;
    OwnerTests<> _mailViews;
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
