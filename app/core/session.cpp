/*
 * Keeps one signed-in account running: its "me" reply, HTTP client, local store, realtime
 * connection and the slots that hold its queues and stores. The constructor fills the slots,
 * connects and sends what was left queued; after that, ticks, reconnection and the return to the
 * front drive the work, and the signals refreshes, updates, ticks and events carry the news out.
 * The _closed flag stops new work once closing starts. The coroutines that work on the session
 * hold it through a QPointer and test it again after waiting, since it may close or be deleted
 * meanwhile. Closing silences the sources first, then closes the slots, then waits for pending
 * writes.
 */
#include "session.h"

#include "activity.h"
#include "api.h"
#include "api_client.h"
#include "chat/display_preference.h"
#include "chat/drafts.h"
#include "chat/outbox.h"
#include "errors.h"
#include "person_cards.h"
#include "storage.h"

#include <QByteArray>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace session {

// The base address is encoded because it contains colons itself, and the URL-safe Base64 alphabet
// has none, so the separators stay unambiguous. The colon after the id matters for prefix
// searches: without it the prefix of user 7 would also match the keys of user 71.
QString keyPrefix(const QString &base, int64_t userId) {
    const QByteArray encoded = base.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("orvel:") + QString::fromLatin1(encoded) + QLatin1Char(':') + QString::number(userId) +
           QLatin1Char(':');
}

// Compares whole seconds, the division dropping the rest: 59999 ms passed count as 59 seconds, so
// an interval of 60 would not be due yet, while exactly 60000 ms would be.
bool maintenanceDue(qint64 lastMaintenanceMs, qint64 nowMs) {
    const qint64 wholeSeconds = (nowMs - lastMaintenanceMs) / 1000;
    return wholeSeconds >= std::chrono::seconds(kMaintenanceInterval).count();
}

// Names the paths a delivered message makes stale: the conversation list, the conversation and its
// read status.
ResourceUpdate deliveredUpdate(const Json &message) {
    const JsonValues values(message);
    const QString conversation =
        QLatin1String(refresh::kConversationsPath) + QLatin1Char('/') + QString::number(values.number("conversation_id"));
    QSet<QString> paths{QLatin1String(refresh::kConversationsPath), conversation,
                        conversation + QLatin1String("/read-status")};
    // Only a reply inside a thread, which carries a parent id of 1 or more, also makes the message
    // list stale.
    if (values.number("parent_message_id") >= 1) paths.insert(conversation + QLatin1String("/messages"));
    return ResourceUpdate::exactly(std::move(paths));
}

// Reading changes the list, the read status and the mentions, so these three are named; the
// conversation's own path is left out, unlike in deliveredUpdate.
ResourceUpdate readStateUpdate(int64_t conversationId) {
    const QString conversation =
        QLatin1String(refresh::kConversationsPath) + QLatin1Char('/') + QString::number(conversationId);
    return ResourceUpdate::exactly({QLatin1String(refresh::kConversationsPath),
                                    conversation + QLatin1String("/read-status"),
                                    conversation + QLatin1String("/mentions")});
}

} // namespace session

namespace {

constexpr auto kInboxPath = "/api/v1/chat/conversations";
constexpr auto kMailSummaryPath = "/api/v1/mail/rail";
constexpr auto kPendingApprovalsPath = "/api/v1/approvals";

// Compares exactly, case included. The is_string test has to come first, because get_ref throws on
// an element of another type.
bool listContains(const Json &list, const QString &name) {
    const std::string wanted = name.toStdString();
    for (const auto &element : list) {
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

// An exception_ptr can only be inspected by throwing it again, so error must not be null. Anything
// that is not an ApiException matches no status and gives false.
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

// The chat outbox in its slot: sent at maintenance, reconnection and return to the front, closed
// with the session.
class OutboxPart final : public ChatOutboxComponent {
public:
    OutboxPart(ApiClient &client, Store &store, QString key) : _outbox(client, store, std::move(key)) {}

    QCoro::Task<> enqueue(Json entry) override { return _outbox.enqueue(std::move(entry)); }
    // At most one handler is connected at a time: the previous connection goes first, and an empty
    // handler just leaves the deliveries unheard, which is how closing silences them.
    void setDeliveryHandler(std::function<void(const Json &)> handler) override {
        QObject::disconnect(_deliveries);
        if (handler) _deliveries = QObject::connect(&_outbox, &Outbox::delivered, &_outbox, std::move(handler));
    }
    Outbox *queue() override { return &_outbox; }
    QCoro::Task<> send() override { return _outbox.flush(); }
    QCoro::Task<> close() override { return _outbox.close(); }

private:
    Outbox _outbox;
    QMetaObject::Connection _deliveries;
};

// The chat drafts in their slot: flushed first before quitting, closed with the session.
class DraftStorePart final : public SessionComponent {
public:
    DraftStorePart(Store &store, QString keyPrefix) : drafts(store, std::move(keyPrefix)) {}

    QCoro::Task<> flush() override { return drafts.flush(); }
    QCoro::Task<> close() override { return drafts.close(); }

    DraftStore drafts;
};

// The chat layout preference in its slot: disposed of when the session starts closing.
class ChatDisplayPart final : public SessionComponent {
public:
    explicit ChatDisplayPart(Store &store) : preference(store) {}

    void dispose() override { preference.dispose(); }

    ChatDisplayPreference preference;
};

// The activity inbox in its slot: closed after every store and queue.
class ActivityPart final : public SessionComponent {
public:
    explicit ActivityPart(Session &session) : inbox(session) {}

    QCoro::Task<> close() override {
        inbox.close();
        co_return;
    }

    ActivityInbox inbox;
};

} // namespace

Session::Session(std::unique_ptr<ApiClient> client, Json me, std::shared_ptr<Store> store, SessionOptions options,
                 QObject *parent)
    : QObject(parent)
    , _clock(options.clock ? options.clock : &Clock::system())
    , _store(std::move(store))
    , _client(std::move(client))
    , _me(std::move(me))
    , _pendingWrites(std::make_shared<PendingWrites>()) {
    // Counting from now puts the first maintenance a full interval away, which is why the
    // constructor itself sends the queues and imports the replies at its end.
    _lastMaintenanceMs = _clock->nowMs();
    // Needs _client and _me, both set above, and must come before any slot is filled, since the
    // factories in plugDefaults read _keyPrefix when they run.
    _keyPrefix = session::keyPrefix(_client->base(), userId());

    plugDefaults(std::move(options.plugs));
    // Made now instead of on first use, so the handler is in place before sendQueued below can
    // deliver anything. The result is null when the slot holds no chat outbox.
    if (auto *outbox = _components.ensure<ChatOutboxComponent>(SessionSlot::Outbox)) {
        outbox->setDeliveryHandler([self = QPointer<Session>(this)](const Json &message) {
            if (self) self->onDelivered(message);
        });
    }

    const Json &settings = JsonValues(_me).value("settings");
    const Json realtimeSettings = JsonValues(settings).obj("realtime");
    // Without realtime settings _realtime stays null for the whole session, so each use of it
    // tests the pointer first.
    if (!realtimeSettings.empty()) {
        // A plain pointer is enough for the callback: the session owns the client, and closeRun
        // closes the realtime connection before the client.
        ApiClient *api = _client.get();
        auto authorize = [api](QString socketId, QString channel) -> QCoro::Task<Json> {
            // Not a coroutine itself: the request is started now and owns what it needs.
            return api->request(QLatin1String(realtime::kAuthorizationPath),
                                {.method = QStringLiteral("POST"), .body = realtime::authorizationBody(socketId, channel)});
        };
        _realtime = std::make_unique<Realtime>(std::move(authorize), realtimeSettings, userId(), nullptr, *_clock,
                                               std::move(options.socketFactory));
        // Both signals are connected before connect() is called, so the first connection cannot
        // pass unheard.
        connect(_realtime.get(), &Realtime::connected, this, &Session::onRealtimeConnected);
        connect(_realtime.get(), &Realtime::eventReceived, this, &Session::onRealtimeEvent);
        _realtime->connect();
    }

    // The timer comes from the same clock that gives _lastMaintenanceMs, so a clock passed in the
    // options governs both the ticks and the maintenance interval.
    _tickTimer = _clock->createTimer(this);
    connect(_tickTimer, &ClockTimer::timeout, this, &Session::onTick);
    _tickTimer->start(session::kTickInterval);

    sendQueued();
    async::spawn(importNotificationReplies());
}

// A destructor cannot await, so unlike closeRun this neither closes the queues and stores nor
// waits for pending writes. An owner that needs those finished awaits close() before deleting the
// session.
Session::~Session() {
    // An owner that did not close the session: stop everything that could call back into it.
    _closed = true;
    if (_tickTimer) _tickTimer->stop();
    if (_realtime) _realtime->close();
    if (auto *outbox = chatOutbox()) outbox->setDeliveryHandler({});
    _components.dispose();
    if (_personCards) _personCards->close();
    for (auto *resource : {_inbox.get(), _mailSummary.get(), _pendingApprovals.get()}) {
        if (resource) resource->dispose();
    }
}

void Session::plugDefaults(std::vector<SessionPlug> plugs) {
    // The modules' own wiring. Each module whose store or queue lives as long as the account plugs
    // it in here, into its slot (session_components.h says when each slot is sent, flushed, closed
    // and purged), and adds its accessor beside Session::drafts:
    //   SessionSlot::Outbox          the chat Outbox         (made at once)
    //   SessionSlot::ChatDrafts      DraftStore              (Session::drafts)
    //   SessionSlot::Activity        ActivityInbox           (Session::activity)
    //   SessionSlot::ChatDisplay     ChatDisplayPreference   (Session::chatDisplay)
    // Not built yet, their slots waiting:
    //   SessionSlot::ChatUploads     UploadQueue             (Session::uploads)
    //   SessionSlot::LibraryUploads  LibraryUploads          (Session::libraryUploads)
    //   SessionSlot::MailOutbox      MailOutbox              (Session::mailOutbox)
    //   SessionSlot::MailDrafts      MailDraftStore          (Session::mailDrafts)
    //   SessionSlot::OfflineMail     OfflineMailStore        (Session::offlineMail)
    //   SessionSlot::SocialDrafts    SocialDraftStore        (Session::socialDrafts; its static purge)
    //   SessionSlot::CalendarReminders CalendarReminders     (Session::calendarReminders)
    //   SessionSlot::ApprovalFeed, SessionSlot::MailFeed: installed by the notification hub.
    _components.plug(SessionSlot::Outbox, [this]() -> std::unique_ptr<SessionComponent> {
        return std::make_unique<OutboxPart>(*_client, *_store, _keyPrefix + QLatin1String(Outbox::kKey));
    });
    _components.plug(SessionSlot::ChatDrafts, [this]() -> std::unique_ptr<SessionComponent> {
        return std::make_unique<DraftStorePart>(*_store, _keyPrefix);
    });
    _components.plug(SessionSlot::Activity, [this]() -> std::unique_ptr<SessionComponent> {
        return std::make_unique<ActivityPart>(*this);
    });
    _components.plug(SessionSlot::ChatDisplay, [this]() -> std::unique_ptr<SessionComponent> {
        return std::make_unique<ChatDisplayPart>(*_store);
    });

    // The caller's plugs go in after the defaults. The accessors further down throw when their
    // slot then yields no part of the type they expect.
    for (auto &plug : plugs) {
        auto make = std::move(plug.make);
        _components.plug(
            plug.slot,
            [this, make = std::move(make)]() -> std::unique_ptr<SessionComponent> {
                // A plug without a factory yields no component, which is one reason why users of a
                // slot must be ready for null. Its purgeStored is still handed over.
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

// Falls back to the default brand when "me" names none.
QString Session::brand() const {
    return JsonValues(_me).text("brand", QLatin1String(session::kDefaultBrand));
}

bool Session::callsAvailable() const {
    const Json &settings = JsonValues(_me).value("settings");
    return JsonValues(JsonValues(settings).value("calls")).flag("available");
}

// Denies by default: when "me" has no gates array, no permission is granted.
bool Session::can(const QString &permission) const {
    const Json &gates = JsonValues(_me).value("gates");
    return gates.is_array() && listContains(gates, permission);
}

// The opposite default to can(): when "me" has no modules array, each module counts as present,
// and only an array that lacks the name switches one off.
bool Session::hasModule(const QString &module) const {
    const Json &modules = JsonValues(_me).value("modules");
    return !modules.is_array() || listContains(modules, module);
}

bool Session::realtimeHealthy() const {
    return _realtime && _realtime->healthy();
}

// --- lazy members ------------------------------------------------------------------------------

Resource &Session::lazyResource(std::unique_ptr<Resource> &slot, const char *path, bool cache) {
    // Made on first use. After closing has begun, a late caller still gets a valid reference, but
    // to a resource that is disposed of at once, since closeRun has already gone past this slot
    // and would not stop it.
    if (!slot) {
        slot = std::make_unique<Resource>(*this, QLatin1String(path), ResourceOptions{.cache = cache, .background = true});
        if (_closed) slot->dispose();
    }
    return *slot;
}

Resource &Session::inbox() {
    return lazyResource(_inbox, kInboxPath, true);
}

Resource &Session::mailSummary() {
    return lazyResource(_mailSummary, kMailSummaryPath, true);
}

Resource &Session::pendingApprovals() {
    return lazyResource(_pendingApprovals, kPendingApprovalsPath, false);
}

// Does not make the outbox, as the constructor did that. A part whose queue() is null cannot serve
// here; code that has to work with such a part goes through chatOutbox(), as importRun does.
Outbox &Session::outbox() {
    auto *outbox = chatOutbox();
    if (!outbox || !outbox->queue()) throw std::logic_error("the chat outbox slot holds a stand-in");
    return *outbox->queue();
}

// DraftStorePart is private to this file, so only the part made by plugDefaults passes this
// lookup.
DraftStore &Session::drafts() {
    auto *part = _components.ensure<DraftStorePart>(SessionSlot::ChatDrafts);
    if (!part) throw std::logic_error("the chat drafts slot holds a stand-in");
    return part->drafts;
}

// Follows lazyResource: made on first use, and closed right away when the session is already
// closing.
PersonCards &Session::personCards() {
    if (!_personCards) {
        _personCards = std::make_unique<PersonCards>(*_client, *_clock);
        if (_closed) _personCards->close();
    }
    return *_personCards;
}

ActivityInbox &Session::activity() {
    auto *part = _components.ensure<ActivityPart>(SessionSlot::Activity);
    if (!part) throw std::logic_error("the activity slot holds a stand-in");
    return part->inbox;
}

ChatDisplayPreference &Session::chatDisplay() {
    auto *part = _components.ensure<ChatDisplayPart>(SessionSlot::ChatDisplay);
    if (!part) throw std::logic_error("the chat display slot holds a stand-in");
    return part->preference;
}

// Approvals outrank activity and the two are not added: 3 approvals and 40 unread items show 3,
// and the 40 appear only once no approval is left.
int Session::activityBadge() const {
    const int approvals = pendingApprovalCount();
    if (approvals >= 1) return approvals;
    // Reading the count makes the inbox on first use, as every other reader would.
    const int64_t unread = const_cast<Session *>(this)->activity().unread();
    // Clamped while still 64 bits wide, because the cast alone could wrap: 3000000000 becomes
    // 2147483647, and a negative count becomes 0.
    return static_cast<int>(std::clamp<int64_t>(unread, 0, std::numeric_limits<int>::max()));
}

bool Session::hasActiveUploads() const {
    return _components.busy(session_components::kUploadSlots);
}

// Reads only what is already loaded. It neither makes the resource nor starts a request, so the
// result is 0 until mailSummary() has been used and has data.
int64_t Session::focusedMailUnread() const {
    if (!_mailSummary || !_mailSummary->data()) return 0;
    return JsonValues(JsonValues(*_mailSummary->data()).value("unified")).number("focused_unread");
}

// Like focusedMailUnread, gives 0 until the data is there; a reply whose items is not an array
// also counts as 0.
int Session::pendingApprovalCount() const {
    if (!_pendingApprovals || !_pendingApprovals->data()) return 0;
    const Json &items = JsonValues(*_pendingApprovals->data()).value("items");
    return items.is_array() ? static_cast<int>(items.size()) : 0;
}

// Each owner has one test: a new one replaces the old, an empty one removes it, and a null owner
// is ignored.
void Session::setChatView(QObject *owner, ChatViewTest test) {
    if (!owner) return;
    if (!test) {
        _chatViews.erase(owner);
        return;
    }
    // Checked so that replacing a test does not add another connection for the same owner.
    if (!_chatViews.contains(owner)) {
        // By the time destroyed arrives the owner is no longer a whole object, so its address
        // serves purely as the map key.
        connect(owner, &QObject::destroyed, this, [this, owner] { _chatViews.erase(owner); });
    }
    _chatViews[owner] = {QPointer<QObject>(owner), std::move(test)};
}

// True as soon as one view says it shows the conversation. The QPointer is tested before the call
// because the test may use its owner, which could already be going away.
bool Session::chatShown(int64_t conversationId, std::optional<int64_t> parentId) const {
    for (const auto &[owner, view] : _chatViews) {
        if (view.first && view.second(conversationId, parentId)) return true;
    }
    return false;
}

// Works as setChatView does, with a separate map and a test that takes no arguments.
void Session::setMailView(QObject *owner, MailViewTest test) {
    if (!owner) return;
    if (!test) {
        _mailViews.erase(owner);
        return;
    }
    if (!_mailViews.contains(owner)) {
        connect(owner, &QObject::destroyed, this, [this, owner] { _mailViews.erase(owner); });
    }
    _mailViews[owner] = {QPointer<QObject>(owner), std::move(test)};
}

bool Session::mailVisible() const {
    for (const auto &[owner, view] : _mailViews) {
        if (view.first && view.second()) return true;
    }
    return false;
}

// --- cached reads ------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> Session::readCached(QString path) {
    // The store and the key are taken before the wait, and nothing of the session is used after
    // it, so the read can finish even if the session has gone.
    const auto store = _store;
    const QString key = _keyPrefix + QLatin1String(session::kCacheKey) + path;
    std::optional<QString> text;
    try {
        auto reading = store->read(key);
        text = co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
    // No entry, undecodable text and JSON that is not an object all count as having no saved copy,
    // just like a failed read above.
    if (!text) co_return std::nullopt;
    auto decoded = json::decode(text->toUtf8());
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return std::move(*decoded);
}

// Hands over a QPointer in place of this, since the request may outlast the session.
QCoro::Task<Json> Session::cached(QString path) {
    return cachedRun(QPointer<Session>(this), std::move(path));
}

// Asks the server first and uses the store as a fallback. Success refreshes the saved copy; 401,
// 403 or 404 deletes it and fails; status 0 counts as offline and returns the saved copy, if there
// is one; other failures are passed on and leave the copy alone.
QCoro::Task<Json> Session::cachedRun(QPointer<Session> self, QString path) {
    const auto store = self->_store;
    const QString key = self->_keyPrefix + QLatin1String(session::kCacheKey) + path;

    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the handling below has to wait for the store.
    std::exception_ptr failure;
    Json reply;
    try {
        auto request = self->_client->request(path);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // The caller still gets its reply when the session has closed meanwhile, but nothing is
        // written for that account any more.
        if (!self || self->_closed) co_return reply;
        // The first success after an offline spell wakes the realtime connection and the queues.
        // The flag is cleared first, so later replies do not repeat this.
        if (self->_offline) {
            self->_offline = false;
            if (self->_realtime) self->_realtime->resume();
            self->sendQueued();
        }
        const QString text = QString::fromUtf8(json::dumpBytes(reply));
        std::optional<QString> stored;
        try {
            auto reading = store->read(key);
            stored = co_await std::move(reading);
        } catch (...) {
            // Unreadable: written anew below.
        }
        // Tested again because the read above waited. A copy equal to the reply is not rewritten,
        // which saves a write on each unchanged reload.
        if (!self || self->_closed || stored == text) co_return reply;
        // The reply does not wait for this write. Tracking it lets flushDrafts and closeRun wait
        // for it, and ignoringFailure keeps a failed cache write from turning into an error there.
        async::spawn(self->trackLocalWrite(ignoringFailure(store->write(key, text))));
        co_return reply;
    }

    // The account may no longer see this, or it is gone, so the saved copy must not turn up again
    // offline. If the removal fails too, the caller still gets the server's error.
    if (isStatus(failure, {401, 403, 404})) {
        try {
            auto removing = store->remove(key);
            co_await std::move(removing);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    if (isStatus(failure, {0}) && self && !self->_closed) {
        self->_offline = true;
        auto reading = self->readCached(path);
        auto saved = co_await std::move(reading);
        // The mark goes on the returned object alone and tells the caller that this is a saved
        // copy. With no copy the original failure is rethrown below.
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

void Session::refreshChatReadState(int64_t conversationId) {
    if (_closed) return;
    Q_EMIT updates(session::readStateUpdate(conversationId));
}

// Nothing is loaded when nobody has asked for the summary yet; the caller then gets a task that
// simply completes.
QCoro::Task<> Session::refreshMailSummary() {
    if (!_mailSummary) return []() -> QCoro::Task<> { co_return; }();
    return _mailSummary->reload();
}

void Session::watchBadges() {
    if (_closed) return;
    // Loads only a resource that has no data and no load under way, so calling watchBadges
    // repeatedly does not send the requests again.
    const auto watch = [](Resource &resource) {
        if (!resource.data() && !resource.busy()) async::spawn(resource.reload());
    };
    if (hasModule(QStringLiteral("mail"))) watch(mailSummary());
    if (hasModule(QStringLiteral("approvals"))) watch(pendingApprovals());
}

void Session::onDelivered(const Json &message) {
    if (_closed) return;
    Q_EMIT updates(session::deliveredUpdate(message));
}

// Runs on the first connection as well as on later ones. Messages may have passed while there was
// no connection, so all chat counts as stale, and the queues get another try.
void Session::onRealtimeConnected() {
    if (_closed) return;
    Q_EMIT updates(ResourceUpdate::allChat());
    Q_EMIT events(QStringLiteral("connected"));
    sendQueued();
}

void Session::onRealtimeEvent(const QString &name, const Json &data) {
    if (_closed) return;
    Q_EMIT events(name);
    // Tested again because a listener to events may have closed the session. Only a sent message
    // leads to an update; other events are just passed on.
    if (_closed || name != QLatin1String(realtime::kMessageSent)) return;
    const int64_t conversationId = JsonValues(data).number("conversation_id");
    // Without a usable conversation id the update widens to all chat instead of being lost.
    Q_EMIT updates(conversationId >= 1 ? ResourceUpdate::conversation(conversationId) : ResourceUpdate::allChat());
}

// --- tick, foreground, queues ------------------------------------------------------------------

void Session::onTick() {
    if (_closed) return;
    Q_EMIT ticks();
    const qint64 now = _clock->nowMs();
    // The second test of _closed covers a listener that closed the session during ticks. On most
    // ticks the interval has not passed yet and the work ends here.
    if (_closed || !session::maintenanceDue(_lastMaintenanceMs, now)) return;
    // Moved forward before the work starts, so a step that fails is tried again after a full
    // interval and not on the next tick.
    _lastMaintenanceMs = now;
    Q_EMIT refreshes();
    async::spawn(importNotificationReplies());
    sendQueued();
}

// A repeated value does nothing, and going to the background is merely recorded. Coming back
// refreshes everything and sends the queues at once instead of waiting for maintenance.
void Session::setForeground(bool foreground) {
    if (foreground == _foreground || _closed) return;
    _foreground = foreground;
    if (!foreground) return;
    if (_realtime) _realtime->resume();
    refresh();
    sendQueued();
}

void Session::sendQueued() {
    if (_closed) return;
    // Makes sure the mail outbox exists before the send, so that it can take part even if nothing
    // has used mail in this session.
    _components.ensure(SessionSlot::MailOutbox);
    async::spawn(_components.send());
}

QCoro::Task<> Session::importNotificationReplies() {
    // One import at a time: a maintenance step that falls into a running import must not read the
    // same keys and enqueue them a second time.
    if (_closed || _importing) return []() -> QCoro::Task<> { co_return; }();
    _importing = true;
    return importRun(QPointer<Session>(this));
}

// Moves replies that were stored under the notification key into the chat outbox, one key after
// another. The store is held by its own pointer, so waiting on it is possible even when the
// session goes.
QCoro::Task<> Session::importRun(QPointer<Session> self) {
    const auto store = self->_store;
    const QString prefix = self->_keyPrefix + QLatin1String(session::kNotificationReplyKey);
    try {
        auto listing = store->keys(prefix);
        const QStringList keys = co_await std::move(listing);
        for (const QString &key : keys) {
            if (!self || self->_closed) break;
            auto reading = store->read(key);
            const std::optional<QString> text = co_await std::move(reading);
            if (!self || self->_closed) break;
            if (!text) continue;
            const auto decoded = json::decode(text->toUtf8());
            const Json entry = decoded ? api::object(*decoded) : Json::object();
            const JsonValues values(entry);
            // An entry without a ref or a valid conversation id is passed over and its key left in
            // place, so it does not hold up the replies after it.
            if (values.text("ref").isEmpty() || values.number("conversation_id") < 1) continue;
            auto *outbox = self->chatOutbox();
            if (!outbox) break;
            // Enqueued first and removed afterwards: an interruption between the two leaves the
            // reply stored twice, which the outbox sorts out, whereas the reverse order could lose
            // it.
            auto enqueuing = outbox->enqueue(entry);
            co_await std::move(enqueuing);
            // A closed outbox completes without storing: the key stays for the next session, whose
            // outbox ignores the entry should it have been stored after all.
            if (!self || self->_closed) break;
            auto removing = store->remove(key);
            co_await std::move(removing);
        }
    } catch (...) {
        // The next maintenance step tries again from the key that failed.
    }
    // The breaks and the catch all lead here, so a later import can start however this one ended.
    if (self) self->_importing = false;
}

// --- local writes ------------------------------------------------------------------------------

std::pair<uint64_t, std::shared_ptr<Session::PendingWrites>> Session::beginWrite() {
    // The ids only grow and the map is ordered by them, so a snapshot lists the oldest write
    // first.
    const uint64_t id = ++_pendingWrites->next;
    _pendingWrites->writes.emplace(id, async::Completer<>());
    // The caller gets shared ownership of the list along with the id, so finishWrite can be called
    // after the session has been destroyed.
    return {id, _pendingWrites};
}

void Session::finishWrite(const std::shared_ptr<PendingWrites> &writes, uint64_t id, std::exception_ptr error) {
    const auto found = writes->writes.find(id);
    // An id that is no longer listed is ignored, so finishing a write twice has no effect.
    if (found == writes->writes.end()) return;
    // Copied out and erased before it is completed, because completing may wake a waiter, which
    // should then no longer find this write among the pending ones.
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
            auto waiting = write.future();
            co_await std::move(waiting);
        } catch (...) {
            // A failure does not end the loop: the remaining writes are still waited for, and only
            // the first error is kept.
            if (!first) first = std::current_exception();
        }
    }
    if (first && raise) std::rethrow_exception(first);
}

// A copy is needed because finishWrite erases from the map while settle is waiting. Writes that
// begin after the copy are not waited for.
std::vector<async::Completer<>> snapshot(const std::map<uint64_t, async::Completer<>> &writes) {
    std::vector<async::Completer<>> out;
    out.reserve(writes.size());
    for (const auto &[id, write] : writes) out.push_back(write);
    return out;
}

} // namespace

QCoro::Task<> Session::flushDrafts() {
    // The session comes in as a parameter, not a capture: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    return [](QPointer<Session> self) -> QCoro::Task<> {
        std::exception_ptr first;
        try {
            auto flushing = self->_components.flush();
            co_await std::move(flushing);
        } catch (...) {
            // Kept for the end, so that a store that fails to flush does not keep the pending
            // writes from being waited for. The caller gets this first error once both steps are
            // over.
            first = std::current_exception();
        }
        if (self) {
            // The writes pending now, after the stores above have handed theirs over.
            auto waiting = settle(snapshot(self->_pendingWrites->writes), true);
            try {
                co_await std::move(waiting);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
    }(QPointer<Session>(this));
}

// --- closing and removal -----------------------------------------------------------------------

QCoro::Task<> Session::close() {
    // Closing runs once, and later calls get a future of the same completer. It is set before the
    // run is spawned because the run takes a copy of it.
    if (!_closing) {
        _closing.emplace();
        async::spawn(closeRun(QPointer<Session>(this), *_closing));
    }
    return _closing->future();
}

// The completer is passed by value, so the waiters can still be told when the session is deleted
// halfway. Each step after a wait tests self first and is skipped if the session has gone.
QCoro::Task<> Session::closeRun(QPointer<Session> self, async::Completer<> done) {
    self->_closed = true;

    // At once, nothing awaited: what polls, ticks or listens stops before the client goes.
    if (self->_personCards) self->_personCards->close();
    for (auto *resource : {self->_inbox.get(), self->_mailSummary.get(), self->_pendingApprovals.get()}) {
        if (resource) resource->dispose();
    }
    self->_components.dispose();
    self->_tickTimer->stop();
    if (self->_realtime) self->_realtime->close();
    // Closed after the realtime connection and the resources, which send their requests through
    // it.
    self->_client->close();

    // Then each store and queue in turn, after the outbox's deliveries are no longer heard.
    if (auto *outbox = self->chatOutbox()) outbox->setDeliveryHandler({});
    {
        auto closing = self->_components.close();
        co_await std::move(closing);
    }
    // The late slots come second because the activity inbox must outlast the stores and queues.
    if (self) {
        auto closing = self->_components.closeLate();
        co_await std::move(closing);
    }
    if (self) {
        // Failures are swallowed here, since a write that failed must not keep the session from
        // closing.
        auto waiting = settle(snapshot(self->_pendingWrites->writes), false);
        co_await std::move(waiting);
    }
    if (self) {
        // The streams end: nobody hears anything from this session any more.
        QObject::disconnect(self.data(), &Session::refreshes, nullptr, nullptr);
        QObject::disconnect(self.data(), &Session::updates, nullptr, nullptr);
        QObject::disconnect(self.data(), &Session::ticks, nullptr, nullptr);
        QObject::disconnect(self.data(), &Session::events, nullptr, nullptr);
    }
    done.complete();
}

// The first half of removing an account's data, run while the session is still open;
// purgeStoredData is the half that follows close().
QCoro::Task<> Session::purgeQueues() {
    return _components.purgeBeforeClose();
}

// The key prefix names this server and user, so other accounts in the same store can be told apart
// from the one being removed.
QCoro::Task<> Session::purgeStoredData() {
    return _components.purgeAfterClose(*_store, _keyPrefix);
}
