/*
 * Holds one account's running state: the profile document, a realtime connection, a timer, cached
 * reads, resources and the modules' components. Construction plugs the components, connects
 * realtime when the profile has settings for it and starts the timer; ticks, realtime events and a
 * return to the front then become signals and sends of the queues. Storage writes are registered
 * in a shared set that flushDrafts() and close() wait on. Closing sets _closed before anything
 * else, and handlers test it again after emitting, because a slot may close the session while a
 * signal is being delivered.
 */
#include "core/account/session.h"

#include "core/account/chat_paths.h"
#include "core/account/conversation_unread.h"
#include "core/account/module_descriptor.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QByteArray>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace session {

QString keyPrefix(const QString &base, int64_t userId) {
    const QByteArray encoded = base.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("orvel:") + QString::fromLatin1(encoded) + QLatin1Char(':') + QString::number(userId) +
           QLatin1Char(':');
}

bool maintenanceDue(qint64 lastMaintenanceMs, qint64 nowMs) {
    // Integer division drops the fraction: 29,999 ms gives 29 and is not due, 30,000 ms gives 30
    // and is. A clock set back gives a negative count, so nothing is due until it catches up.
    const qint64 wholeSeconds = (nowMs - lastMaintenanceMs) / 1000;
    return wholeSeconds >= std::chrono::seconds(kMaintenanceInterval).count();
}

namespace {
std::vector<SessionPlug> &defaultPlugs() {
    // A function-local static is built on first use, so plugs may be added during start-up
    // whatever the order in which other globals are initialised.
    static std::vector<SessionPlug> plugs;
    return plugs;
}
} // namespace

void plugByDefault(SessionPlug plug) {
    defaultPlugs().push_back(std::move(plug));
}

Resource &conversationList(Session &session) {
    return session.resource(QLatin1String(refresh::kConversationsPath), {.cache = true, .background = true});
}

int64_t conversationUnread(Session &session) {
    // The shared pointer is held in a local so that the document outlives the reads below, even if
    // the resource takes a new one.
    const SharedJson data = conversationList(session).data();
    if (!data) return 0;
    const JsonValues values(*data);
    // A total sent by the server wins, even when it is 0; the rows are summed only when it is
    // null. Rows with 2, 0 and 3 unread then give 5.
    if (!values.value("unread_total").is_null()) return values.number("unread_total");
    int64_t total = 0;
    for (const Json &conversation : api::rows(values.value("conversations"))) total += JsonValues(conversation).number("unread");
    return total;
}

} // namespace session

namespace {

bool listContains(const Json &list, const QString &name) {
    const std::string wanted = name.toStdString();
    for (const auto &element : list) {
        // The type is tested first because get_ref throws on an element that is not a string.
        if (element.is_string() && element.get_ref<const std::string &>() == wanted) return true;
    }
    return false;
}

// A write whose failure nobody needs to hear of, still tracked until it ends.
QCoro::Task<> ignoringFailure(QCoro::Task<> write) {
    try {
        co_await std::move(write);
    } catch (...) {
    }
}

// Rethrows the stored failure to learn its type. Anything but an ApiException answers false, and
// the pointer must not be null, since rethrowing a null one is undefined.
bool isStatus(const std::exception_ptr &error, std::initializer_list<int> statuses) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        for (const int status : statuses) {
            if (api.status() == status) return true;
        }
    } catch (...) {
    }
    return false;
}

} // namespace

Session::Session(std::unique_ptr<ApiClient> client, Json me, std::shared_ptr<Store> store, SessionOptions options,
                 QObject *parent)
    : QObject(parent)
    , _clock(options.clock ? options.clock : &Clock::system())
    , _store(std::move(store))
    , _client(std::move(client))
    , _me(std::move(me))
    , _pendingWrites(std::make_shared<PendingWrites>()) {
    // Counts the first 30 seconds from now; left at 0, the first tick would already find
    // maintenance due.
    _lastMaintenanceMs = _clock->nowMs();
    _keyPrefix = session::keyPrefix(_client->base(), userId());

    // Must come before sendQueued() below, which makes the sending components from these plugs.
    plugDefaults(std::move(options.plugs));

    const Json &settings = JsonValues(_me).value("settings");
    const Json realtimeSettings = JsonValues(settings).obj("realtime");
    if (!realtimeSettings.empty()) {
        // A plain pointer is enough: _client is declared before _realtime and so is destroyed
        // after it.
        ApiClient *api = _client.get();
        auto authorize = [api](QString socketId, QString channel) -> QCoro::Task<Json> {
            // Not a coroutine itself: the request is started now and owns what it needs.
            return api->request(QLatin1String(realtime::kAuthorizationPath),
                                {.method = QStringLiteral("POST"), .body = realtime::authorizationBody(socketId, channel)});
        };
        _realtime = std::make_unique<Realtime>(std::move(authorize), realtimeSettings, userId(), nullptr, *_clock,
                                               std::move(options.socketFactory));
        // Both slots are attached before connect(), so that the first connection cannot go
        // unheard.
        connect(_realtime.get(), &Realtime::connected, this, &Session::onRealtimeConnected);
        connect(_realtime.get(), &Realtime::eventReceived, this, &Session::onRealtimeEvent);
        _realtime->connect();
    }

    _tickTimer = _clock->createTimer(this);
    connect(_tickTimer, &ClockTimer::timeout, this, &Session::onTick);
    _tickTimer->start(session::kTickInterval);

    // Sending makes the missing sending components before it returns, so the maintenance step that
    // follows reaches them too.
    sendQueued();
    _components.maintain();
}

Session::~Session() {
    // An owner that did not close the session: stop everything that could call back into it.
    _closed = true;
    // After a finished close() these steps run a second time; the components' dispose() then
    // returns at once.
    if (_tickTimer) _tickTimer->stop();
    if (_realtime) _realtime->close();
    _components.dispose();
    for (auto &[path, resource] : _resources) resource->dispose();
}

void Session::plugDefaults(std::vector<SessionPlug> plugs) {
    // The modules' plugs first (session_components.h says when each kind is sent, flushed, closed
    // and purged), then this session's own, which replace them kind by kind.
    std::vector<SessionPlug> all = session::defaultPlugs();
    // Order decides here: plugging a kind again overwrites its factory and its stored purge
    // together, so an option plug without a purge also removes the module's one.
    all.insert(all.end(), std::make_move_iterator(plugs.begin()), std::make_move_iterator(plugs.end()));
    for (auto &plug : all) {
        auto make = std::move(plug.make);
        _components.plug(
            plug.kind.get(),
            [this, make = std::move(make)]() -> std::unique_ptr<SessionComponent> {
                // The factory runs when the component is first needed, not now. A plug without one
                // still counts as plugged but yields no component.
                return make ? make(*this) : nullptr;
            },
            std::move(plug.purgeStored));
    }
}

// --- "me" --------------------------------------------------------------------------------------

Json Session::user() const {
    return JsonValues(_me).obj("user");
}

int64_t Session::userId() const {
    return JsonValues(JsonValues(_me).value("user")).number("id");
}

QString Session::brand() const {
    return JsonValues(_me).text("brand", QLatin1String(session::kDefaultBrand));
}

bool Session::can(const QString &permission) const {
    const Json &gates = JsonValues(_me).value("gates");
    return gates.is_array() && listContains(gates, permission);
}

bool Session::hasModule(const QString &module) const {
    const Json &modules = JsonValues(_me).value("modules");
    // A missing list answers the opposite way to can(): no "modules" list allows every module,
    // while an empty list allows none.
    return !modules.is_array() || listContains(modules, module);
}

bool Session::realtimeHealthy() const {
    return _realtime && _realtime->healthy();
}

// --- lazy members ------------------------------------------------------------------------------

Resource &Session::resource(const QString &path, ResourceOptions options) {
    // Indexing inserts an empty slot for a new path, filled just below. Entries are not erased
    // here, so the returned reference lasts as long as the session.
    auto &slot = _resources[path];
    if (!slot) {
        slot = std::make_unique<Resource>(*this, path, options);
        // After closing, callers still get a valid reference, but to a resource that is already
        // disposed.
        if (_closed) slot->dispose();
    }
    return *slot;
}

Resource *Session::findResource(const QString &path) const {
    const auto found = _resources.find(path);
    return found == _resources.end() ? nullptr : found->second.get();
}

// --- cached reads ------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> Session::readCached(QString path) {
    const auto store = _store;
    // The store and the key are copied into locals, so nothing after the await touches the
    // session, which may be gone by then.
    const QString key = _keyPrefix + QLatin1String(session::kCacheKey) + path;
    std::optional<QString> text;
    try {
        text = co_await store->read(key);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!text) co_return std::nullopt;
    auto decoded = json::decode(text->toUtf8());
    // Other JSON values count as no copy, because cached() sets a member on the result.
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return std::move(*decoded);
}

QCoro::Task<Json> Session::cached(QString path) {
    // The session may be destroyed while a request runs, so self is tested before any member is
    // read again.
    QPointer self(this);
    const auto store = _store;
    const QString key = _keyPrefix + QLatin1String(session::kCacheKey) + path;

    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await _client->request(path);
    } catch (...) {
        // The failure is kept for later because C++ does not allow co_await inside a catch
        // handler, and the handling below awaits the store.
        failure = std::current_exception();
    }

    if (!failure) {
        if (!self || _closed) co_return reply;
        // The first successful read after a loss of network ends the offline state, reconnects
        // realtime and sends what has queued up meanwhile.
        if (_offline) {
            _offline = false;
            if (_realtime) _realtime->resume();
            sendQueued();
        }
        const QString text = QString::fromUtf8(json::dumpBytes(reply));
        std::optional<QString> stored;
        try {
            stored = co_await store->read(key);
        } catch (...) {
            // Unreadable: written anew below.
        }
        // Tested again because the store read was another await. An equal copy is not rewritten.
        if (!self || _closed || stored == text) co_return reply;
        // The reply does not wait for this write. Tracking it lets flushDrafts() and close() wait
        // instead, and its failure is swallowed so that it cannot fail them.
        async::spawn(trackLocalWrite(ignoringFailure(store->write(key, text))));
        co_return reply;
    }

    // With these statuses the copy must go, or a later offline read would still show it. A failed
    // removal is ignored, and the caller receives the original failure.
    if (isStatus(failure, {401, 403, 404})) {
        try {
            co_await store->remove(key);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // Status 0 is treated as having no network. Other failures, such as a 500, go to the final
    // rethrow, leaving the saved copy and the offline flag as they are.
    if (isStatus(failure, {0}) && self && !_closed) {
        _offline = true;
        auto saved = co_await readCached(path);
        if (saved) {
            (*saved)["_offline"] = true;
            co_return std::move(*saved);
        }
    }
    std::rethrow_exception(failure);
}

// --- notices -----------------------------------------------------------------------------------

void Session::refresh() {
    if (_closed) return;
    Q_EMIT refreshes();
    Q_EMIT updates(ResourceUpdate::everything());
}

void Session::notify(const ResourceUpdate &update) {
    if (_closed) return;
    Q_EMIT updates(update);
}

// The notices of an event are the modules' (module_descriptor.h, their realtime events).
void Session::onRealtimeConnected() {
    if (_closed) return;
    const QString name = QLatin1String(module_descriptor::kConnectedEvent);
    for (const ResourceUpdate &notice : module_descriptor::realtimeNotices(name, Json::object())) {
        // A slot may close the session during the previous notice, so the flag is read before each
        // one.
        if (_closed) return;
        Q_EMIT updates(notice);
    }
    if (_closed) return;
    Q_EMIT events(name);
    sendQueued();
}

void Session::onRealtimeEvent(const QString &name, const Json &data) {
    if (_closed) return;
    // The event goes out before its notices here, the reverse of the order used on connection.
    Q_EMIT events(name);
    for (const ResourceUpdate &notice : module_descriptor::realtimeNotices(name, data)) {
        if (_closed) return;
        Q_EMIT updates(notice);
    }
}

// --- tick, foreground, queues ------------------------------------------------------------------

void Session::onTick() {
    if (_closed) return;
    Q_EMIT ticks();
    const qint64 now = _clock->nowMs();
    if (_closed || !session::maintenanceDue(_lastMaintenanceMs, now)) return;
    // Set to the current time rather than moved on by 30 seconds, so a tick after ten minutes of
    // sleep runs one maintenance step, not twenty.
    _lastMaintenanceMs = now;
    Q_EMIT refreshes();
    if (_closed) return;
    _components.maintain();
    sendQueued();
}

void Session::setForeground(bool foreground) {
    if (foreground == _foreground || _closed) return;
    _foreground = foreground;
    // Going to the background only records the state; nothing is paused here.
    if (!foreground) return;
    if (_realtime) _realtime->resume();
    refresh();
    sendQueued();
}

void Session::sendQueued() {
    if (_closed) return;
    async::spawn(_components.send());
}

// --- local writes ------------------------------------------------------------------------------

std::pair<uint64_t, std::shared_ptr<Session::PendingWrites>> Session::beginWrite() {
    // Ids start at 1 and are not reused. The set is returned along with the id so that a write can
    // still sign off after the session is destroyed.
    const uint64_t id = ++_pendingWrites->next;
    _pendingWrites->writes.emplace(id, async::Completer<>());
    return {id, _pendingWrites};
}

void Session::finishWrite(const std::shared_ptr<PendingWrites> &writes, uint64_t id, std::exception_ptr error) {
    const auto found = writes->writes.find(id);
    if (found == writes->writes.end()) return;
    // The completer is copied out and the entry erased before completion, so code resumed by it no
    // longer counts this write as pending.
    auto completer = found->second;
    writes->writes.erase(found);
    if (error) {
        completer.fail(error);
    } else {
        completer.complete();
    }
}

int Session::pendingWriteCount() const {
    return static_cast<int>(_pendingWrites->writes.size());
}

namespace {

// Waits for every given write; fails with the first failure once all have ended, when asked to.
QCoro::Task<> settle(std::vector<async::Completer<>> writes, bool raise) {
    std::exception_ptr first;
    for (const auto &write : writes) {
        try {
            // The writes are already running, so awaiting them one by one takes about as long as
            // the slowest.
            co_await write.future();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first && raise) std::rethrow_exception(first);
}

// Copies the completers because finishing writes erase themselves from the map while it is being
// waited on. Writes begun after the copy are not waited for.
std::vector<async::Completer<>> snapshot(const std::map<uint64_t, async::Completer<>> &writes) {
    std::vector<async::Completer<>> out;
    out.reserve(writes.size());
    for (const auto &[id, write] : writes) out.push_back(write);
    return out;
}

} // namespace

QCoro::Task<> Session::flushDrafts() {
    QPointer self(this);
    std::exception_ptr first;
    try {
        co_await _components.flush();
    } catch (...) {
        first = std::current_exception();
    }
    if (self) {
        // The writes pending now, after the stores above have handed theirs over.
        try {
            co_await settle(snapshot(_pendingWrites->writes), true);
        } catch (...) {
            // A failure from the components takes precedence over one from the writes.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// --- closing and removal -----------------------------------------------------------------------

QCoro::Task<> Session::close() {
    if (!_closing) {
        _closing.emplace();
        // The task gets its own copy of the completer, so callers waiting on close() are released
        // even if the session is destroyed midway.
        async::spawn(shutDown(*_closing));
    }
    return _closing->future();
}

QCoro::Task<> Session::shutDown(async::Completer<> done) {
    QPointer self(this);
    // Set first, so that handlers triggered by the steps below return early and resources made
    // from now on are born disposed.
    _closed = true;

    // At once, nothing awaited: what polls, ticks or listens stops before the client goes.
    for (auto &[path, resource] : _resources) resource->dispose();
    _components.dispose();
    _tickTimer->stop();
    if (_realtime) _realtime->close();
    // The client goes after realtime, whose authorization requests use it.
    _client->close();

    // Then each store and queue in turn; the outboxes' deliveries are no longer heard (closed).
    co_await _components.close();
    if (self) co_await _components.closeLate();
    // Taken after the components have closed, so writes they started while closing are waited for
    // as well; failures are dropped.
    if (self) co_await settle(snapshot(_pendingWrites->writes), false);
    if (self) {
        // The streams end: nobody hears anything from this session any more.
        disconnect(this, &Session::refreshes, nullptr, nullptr);
        disconnect(this, &Session::updates, nullptr, nullptr);
        disconnect(this, &Session::ticks, nullptr, nullptr);
        disconnect(this, &Session::events, nullptr, nullptr);
    }
    done.complete();
}

QCoro::Task<> Session::purgeQueues() {
    return _components.purgeBeforeClose();
}

QCoro::Task<> Session::purgeStoredData() {
    // The task holds the store by reference, so the session or another owner must keep it alive
    // until the task ends.
    return _components.purgeAfterClose(*_store, _keyPrefix);
}
