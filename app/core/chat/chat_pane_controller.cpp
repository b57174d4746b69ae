#include "core/chat/chat_pane_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/drafts.h"
#include "core/chat/message_model.h"
#include "core/chat/outbox.h"
#include "core/net/api_client.h"

#include <QSet>
#include <QTimer>
#include <algorithm>

namespace {

const Json &messagesOfData(const SharedJson &data) {
    static const Json empty = Json::array();
    if (!data || !data->is_object()) return empty;
    const auto found = data->find("messages");
    return found != data->end() && found->is_array() ? *found : empty;
}

int64_t firstIdOf(const Json &messages) {
    return messages.is_array() && !messages.empty() ? JsonValues(messages.front()).number("id") : 0;
}

QString withId(const QString &path, const char *name, int64_t id) {
    return path + QLatin1Char('?') + QLatin1String(name) + QLatin1Char('=') + QString::number(id);
}

} // namespace

namespace chat_pane {

QString conversationPath(int64_t conversationId) {
    return QStringLiteral("/api/v1/chat/conversations/") + QString::number(conversationId);
}

bool entryBelongs(const Json &entry, int64_t conversationId, std::optional<int64_t> parentId) {
    const JsonValues values(entry);
    if (values.number("conversation_id") != conversationId) return false;
    if (values.number("parent_id") == parentId.value_or(0)) return true;
    return !parentId && values.flag("broadcast");
}

int64_t lastId(const Json &messages) {
    return messages.is_array() && !messages.empty() ? JsonValues(messages.back()).number("id") : 0;
}

} // namespace chat_pane

ChatPaneController::ChatPaneController(Session &session, ChatPaneOptions options, QObject *parent)
    : Notifier(parent), _session(&session), _options(std::move(options)),
      _timeline(new ChatTimeline(_options.parentId.has_value(),
                                 [session = QPointer<Session>(&session)] { return session ? session->user() : Json::object(); },
                                 this)),
      _reads(new ChatReadTracking(session, JsonValues(_options.conversation).number("id"), *_timeline, this)) {
    if (auto *component = session.chatOutbox()) _outbox = component->queue();
    connect(_reads, &ChatReadTracking::failed, this, &ChatPaneController::setError);

    // 1. The draft of this conversation or thread, and its quote as last shown.
    try {
        _draft = DraftStore::of(session).forChat(id(), _options.parentId);
    } catch (const std::logic_error &) {
        _draft = nullptr; // a session whose drafts slot holds a stand-in (tests)
    }
    if (_draft) {
        _lastQuote = _draft->quote();
        connect(_draft, &Notifier::changed, this, [this] {
            if (!_open || !_draft || _draft->quote() == _lastQuote) return;
            _lastQuote = _draft->quote();
            rebuild();
        });
    }

    // 2. The notification hub asks whether this pane shows a message's conversation or thread.
    QPointer<ChatPaneController> self(this);
    session.setChatView(this, [self](int64_t conversationId, std::optional<int64_t> threadId) {
        return self && self->_open && conversationId == self->id() && threadId == self->_options.parentId &&
               self->visibleNow();
    });

    // 4. Targets: a main pane asked for a thread opens its window around the thread root and the
    //    side thread pane around the message.
    _openThread = _options.thread;
    _openThreadMessage = _options.thread ? _options.message : std::nullopt;
    _windowAnchor = !isThread() && _options.thread ? _options.thread : _options.message;

    // 5. The conversation's documents.
    const QString conversation = chat_pane::conversationPath(id());
    _detail = makeResource(conversation, true, false);
    connect(_detail, &Notifier::changed, this, [this] {
        detailReceived();
        rebuild();
    });
    // Other members' read marks change no rows: they are read state.
    _receipts = makeResource(conversation + QStringLiteral("/read-status"), false, false);
    connect(_receipts, &Notifier::changed, _reads, &ChatReadTracking::readStateChanged);
    _live = makeResource(conversation + QStringLiteral("/live"), false, false);
    connect(_live, &Notifier::changed, this, &ChatPaneController::rebuild);
    _mentions = makeResource(conversation + QStringLiteral("/mentions"), false, false);
    _reads->setMentions(_mentions);
    connect(_mentions, &Notifier::changed, this, &ChatPaneController::received);

    // 6, 7. The messages, and the latest feed beside a window.
    makeMessages();
    syncLatestFeed();

    // 8, 9. The send queue.
    if (_outbox) {
        connect(_outbox, &Outbox::changes, this, [this] { async::spawn(loadQueue()); });
        async::spawn(loadQueue());
    }
}

ChatPaneController::~ChatPaneController() {
    close();
}

void ChatPaneController::close() {
    if (!_open) return;
    _open = false;
    if (_session) _session->setChatView(this, {});
    if (_draft) disconnect(_draft, nullptr, this, nullptr);
    if (_outbox) disconnect(_outbox, nullptr, this, nullptr);
    _scroll = nullptr;
    _reads->close();
    for (Resource **resource : {&_detail, &_live, &_receipts, &_mentions, &_latest, &_messages}) dropResource(*resource);
}

// --- resources -----------------------------------------------------------------------------------

bool ChatPaneController::visibleNow() const {
    return _open && (!_options.visible || _options.visible());
}

Resource *ChatPaneController::makeResource(const QString &path, bool cache, bool messageStream,
                                           std::optional<int> maxMessages) {
    QPointer<ChatPaneController> self(this);
    ResourceOptions options;
    options.cache = cache;
    options.messageStream = messageStream;
    options.maxMessages = maxMessages;
    options.visibleWhen = [self] { return self && self->visibleNow(); };
    auto *resource = new Resource(*_session, path, std::move(options), this);
    resource->setActive(visibleNow());
    return resource;
}

void ChatPaneController::dropResource(Resource *&resource) {
    if (!resource) return;
    if (resource == _messages) _timeline->setSource(nullptr);
    if (resource == _mentions) _reads->setMentions(nullptr);
    disconnect(resource, nullptr, this, nullptr);
    resource->dispose();
    resource->deleteLater();
    resource = nullptr;
}

void ChatPaneController::makeMessages() {
    QString path = basePath();
    if (!isThread() && _windowAnchor) path = withId(path, "around", *_windowAnchor);
    const bool latestStream = !_windowAnchor;
    // A thread pane loads the whole thread: cached unless it was opened around a message.
    const bool cache = isThread() ? !_options.message : latestStream;
    _messages = makeResource(path, cache, latestStream && !isThread());
    _timeline->setSource(_messages);
    connect(_messages, &Notifier::changed, this, [this] {
        received();
        rebuild();
    });
}

void ChatPaneController::visibilityChanged() {
    if (!_open) return;
    const bool shown = visibleNow();
    for (Resource *resource : {_detail, _receipts, _live, _mentions, _messages, _latest}) {
        if (!resource) continue;
        const bool wasActive = resource->active();
        resource->setActive(shown);
        if (shown && !wasActive && _session && _session->foreground()) async::spawn(resource->reload());
    }
    detailReceived();
    received();
}

void ChatPaneController::retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial) {
    if (!_open) return;
    if (message == _options.message && thread == _options.thread && openSerial == _options.openSerial) return;
    _options.message = message;
    _options.thread = thread;
    _options.openSerial = openSerial;
    _openThread = thread;
    _openThreadMessage = thread ? message : std::nullopt;
    replaceMessageWindow(!isThread() && thread ? thread : message);
    Q_EMIT threadChanged();
}

void ChatPaneController::reload() {
    if (!_open) return;
    if (_detail) async::spawn(_detail->reload());
    if (_messages) async::spawn(_messages->reload());
}

// --- what the pane is ----------------------------------------------------------------------------

int64_t ChatPaneController::id() const {
    return JsonValues(_options.conversation).number("id");
}

Json ChatPaneController::conversation() const {
    if (_detail && _detail->data()) {
        const Json detail = JsonValues(*_detail->data()).obj("conversation");
        if (!detail.empty()) return detail;
    }
    return _options.conversation;
}

QString ChatPaneController::basePath() const {
    if (isThread()) {
        return QStringLiteral("/api/v1/chat/messages/") + QString::number(*_options.parentId) + QStringLiteral("/thread");
    }
    return chat_pane::conversationPath(id()) + QStringLiteral("/messages");
}

int64_t ChatPaneController::userId() const {
    return _session ? _session->userId() : 0;
}

// --- the merged list -----------------------------------------------------------------------------

Json ChatPaneController::loadedList() const {
    if (!_messages || !_messages->data()) return Json::array();
    const JsonValues data(*_messages->data());
    return isThread() ? data.list("replies") : data.list("messages");
}

void ChatPaneController::setOverride(int64_t id, Json message) {
    _timeline->setOverride(id, std::move(message));
    rebuild();
}

void ChatPaneController::clearOverride(int64_t id) {
    if (_timeline->clearOverride(id)) rebuild();
}

void ChatPaneController::rebuild() {
    if (!_open) return;
    _timeline->update();
    notifyChanged();
}

void ChatPaneController::setError(const QString &text) {
    _error = text;
    rebuild();
}

QString ChatPaneController::errorTextOf(std::exception_ptr error) const {
    return api::errorText(error);
}

// --- what the view shows -------------------------------------------------------------------------

QString ChatPaneController::errorLine() const {
    if (!_error.isEmpty()) return _error;
    if (_messages && !_messages->error().isEmpty()) return _messages->error();
    if (_detail) return _detail->error();
    return {};
}

bool ChatPaneController::missingTarget() {
    if (!_windowAnchor || !_messages || _messages->loading() || !_messages->error().isEmpty()) return false;
    for (const Json &message : *_timeline->shown()) {
        if (JsonValues(message).number("id") == *_windowAnchor) return false;
    }
    return true;
}

int ChatPaneController::anchorRow() {
    if (!_windowAnchor) return -1;
    return _timeline->model()->rowOfId(*_windowAnchor);
}

QString ChatPaneController::listKey() {
    if (anchorRow() < 0) return QStringLiteral("latest-messages");
    return QStringLiteral("message-context-") + QString::number(*_windowAnchor) + QLatin1Char('-') +
           QString::number(_options.openSerial);
}

bool ChatPaneController::showEarlier() const {
    if (isThread()) return false;
    if (_historyHasMore) return *_historyHasMore;
    return _messages && _messages->data() && JsonValues(*_messages->data()).flag("has_more");
}

QString ChatPaneController::backToLatestLabel() const {
    const auto unread = _reads->attention().unread().size();
    if (unread > 0) return QString::number(unread) + QStringLiteral(" new messages");
    return isThread() ? QStringLiteral("Latest replies") : QStringLiteral("Back to latest");
}

QString ChatPaneController::backToLatestKey() const {
    return QStringLiteral("back-to-latest-") +
           (_options.parentId ? QString::number(*_options.parentId) : QStringLiteral("main"));
}

Json ChatPaneController::liveData() const {
    if (!_live || !_live->data() || !_live->error().isEmpty() || _live->stale()) return Json::object();
    return *_live->data();
}

// --- the send queue ------------------------------------------------------------------------------

Json ChatPaneController::deliveredForView() {
    if (!_outbox) return Json::array();
    Json delivered = _outbox->deliveredFor(id(), _options.parentId);
    if (isThread() || !_windowAnchor || !delivered.is_array()) return delivered;
    const int64_t loadedLast = chat_pane::lastId(*_timeline->all());
    Json inside = Json::array();
    for (Json &message : delivered) {
        if (JsonValues(message).number("id") <= loadedLast) inside.push_back(std::move(message));
    }
    return inside;
}

QCoro::Task<> ChatPaneController::loadQueue() {
    QPointer self(this);
    const QPointer<Outbox> outbox = _outbox;
    if (!outbox) co_return;
    try {
        const Json entries = co_await outbox->list();
        if (!self || !_open || !outbox) co_return;
        const Json delivered = deliveredForView();
        if (!delivered.empty()) _timeline->setExtra(api::mergeMessages(delivered, _timeline->extra()));
        Json mine = Json::array();
        for (const Json &entry : entries) {
            if (entry.is_object() && chat_pane::entryBelongs(entry, id(), _options.parentId)) mine.push_back(entry);
        }
        _timeline->setQueued(std::move(mine));
        rebuild();
    } catch (...) {
        if (self && _open) setError(api::errorText(std::current_exception()));
    }
}

QCoro::Task<> ChatPaneController::retry(QString ref) {
    QPointer self(this);
    const QPointer<Outbox> outbox = _outbox;
    if (!outbox) co_return;
    try {
        co_await outbox->retry(ref);
        if (!outbox) co_return;
        co_await outbox->flush();
    } catch (...) {
        // The row shows the next failure after the queue's change event.
    }
}

QCoro::Task<> ChatPaneController::remove(QString ref) {
    QPointer self(this);
    const QPointer<Outbox> outbox = _outbox;
    if (!outbox) co_return;
    try {
        co_await outbox->remove(ref);
    } catch (...) {
        if (self && _open) setError(api::errorText(std::current_exception()));
    }
}

// --- attention -----------------------------------------------------------------------------------

void ChatPaneController::received() {
    if (_attentionScheduled || !_open) return;
    _attentionScheduled = true;
    // After the frame, so that the list's extents reflect the newest rows.
    QTimer::singleShot(0, this, [this] {
        _attentionScheduled = false;
        if (_open) updateAttention();
    });
}

void ChatPaneController::detailReceived() {
    if (!_open || !visibleNow() || !_detail || _detail->stale() || _reads->attention().opened() || !_detail->data()) return;
    const Json conversation = JsonValues(*_detail->data()).obj("conversation");
    int64_t lastRead = 0;
    for (const Json &member : JsonValues(conversation).list("members")) {
        const JsonValues values(member);
        if (values.number("user_id") == userId()) {
            lastRead = values.number("last_read_message_id");
            break;
        }
    }
    const bool hadUnread =
        JsonValues(conversation).number("unread") >= 1 || JsonValues(_options.conversation).number("unread") >= 1;
    _reads->attention().open(lastRead, hadUnread);
    if (!isThread() && !_windowAnchor && _reads->attention().anchor()) {
        async::spawn(openUnread());
    } else {
        received();
    }
}

void ChatPaneController::updateAttention() {
    if (!_open || !visibleNow()) return;
    bool changedState = false;

    // Messages delivered from this device join the list at once; the outbox forgets those the
    // server's list now holds.
    if (_outbox) {
        const Json delivered = deliveredForView();
        if (!delivered.empty()) {
            QSet<int64_t> held;
            for (const Json &message : _timeline->extra()) held.insert(JsonValues(message).number("id"));
            Json missing = Json::array();
            for (const Json &message : delivered) {
                if (!held.contains(JsonValues(message).number("id"))) missing.push_back(message);
            }
            if (!missing.empty()) {
                _timeline->setExtra(api::mergeMessages(_timeline->extra(), missing));
                changedState = true;
            }
            if (_messages && !_messages->stale()) _outbox->acknowledge(loadedList());
        }
    }

    // A window that reached the live end while the user was there follows it.
    if (_followLatest && _scroll && _scroll->hasPosition()) {
        if (!_scroll->scrolling() && _scroll->position() < _scroll->maxExtent() - 1) {
            _scroll->jumpTo(_scroll->maxExtent());
            received();
            if (changedState) rebuild();
            return;
        }
        _followLatest = false;
    }

    const SharedJson all = _timeline->all();
    const bool known = _scroll && _scroll->hasPosition();
    bool nearNewest = false;
    if (known) {
        const double distance = _scroll->reversed() ? std::max(0.0, _scroll->position() - _scroll->minExtent())
                                                    : std::max(0.0, _scroll->maxExtent() - _scroll->position());
        nearNewest = distance < chat_pane::kNewestDistance;
    }
    const int64_t allLast = chat_pane::lastId(*all);
    const int64_t latestLast = _latest ? chat_pane::lastId(messagesOfData(_latest->data())) : 0;
    const bool reachesNewest = !_windowAnchor || isThread() ||
                               (_latest && !_latest->stale() && latestLast > 0 && !all->empty() && allLast >= latestLast);
    const bool messagesStale = !_messages || _messages->stale();
    const bool newAtLatest = nearNewest && reachesNewest && !messagesStale;
    const bool newShowLatest = known && !all->empty() && (!nearNewest || !reachesNewest);

    if (nearNewest && !reachesNewest && _windowAnchor && !isThread()) async::spawn(newer());

    if (newAtLatest != _atLatest || newShowLatest != _showLatest) {
        _atLatest = newAtLatest;
        _showLatest = newShowLatest;
        changedState = true;
    }

    if (!messagesStale) _reads->observe(*all, newAtLatest, userId());
    if (changedState) rebuild();

    // Read marks: only what the user is looking at, in a main pane on screen and in front.
    if (isThread() || !_reads->attention().opened() || _openingUnread || !newAtLatest || messagesStale || all->empty() ||
        !visibleNow() || !_session || !_session->foreground()) {
        return;
    }
    _reads->markRead(allLast);
    async::spawn(_reads->acknowledgeMentions(false));
}

QCoro::Task<> ChatPaneController::nextMention() {
    const QList<int64_t> ids = _reads->pendingMentions();
    if (ids.isEmpty()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t target = ids.first();
    const bool ok = co_await jumpTo(target);
    if (!ok || !self || !_open || !session) co_return;
    co_await _reads->mentionSeen(target);
}

void ChatPaneController::userScrolled() {
    _followLatest = false;
}

// --- paging and windows --------------------------------------------------------------------------

void ChatPaneController::scrolled() {
    if (!_open || !visibleNow()) return;
    received();
    if (!_scroll || !_scroll->hasPosition()) return;
    const double toEnd = std::max(0.0, _scroll->maxExtent() - _scroll->position());
    if (!isThread() && _windowAnchor) {
        if (toEnd < chat_pane::kPagingDistance) async::spawn(newer());
        return;
    }
    if (_windowAnchor) return;
    const bool hasMore = _historyHasMore ? *_historyHasMore
                                         : (_messages && _messages->data() && JsonValues(*_messages->data()).flag("has_more"));
    if (_scroll->maxExtent() > _scroll->minExtent() && toEnd < chat_pane::kPagingDistance && hasMore) async::spawn(history());
}

QCoro::Task<> ChatPaneController::history() {
    if (_loadingHistory || !_messages || !_session) co_return;
    const SharedJson all = _timeline->all();
    if (all->empty()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const quint64 window = _window;
    _loadingHistory = true;
    rebuild();
    const auto current = [&] { return self && _open && _window == window; };
    try {
        const QString path = withId(basePath(), "before", firstIdOf(*all));
        const Json page = co_await session->client().request(path);
        if (current()) {
            const JsonValues values(page);
            _timeline->setExtra(api::mergeMessages(values.list("messages"), *_timeline->all()));
            _historyHasMore = values.flag("has_more");
        }
    } catch (...) {
        if (current()) _error = api::errorText(std::current_exception());
    }
    if (current()) {
        _loadingHistory = false;
        rebuild();
    }
}

QCoro::Task<> ChatPaneController::newer() {
    if (_loadingNewer || !_session || !_messages || _messages->stale() || !_latest || _latest->stale()) co_return;
    const SharedJson all = _timeline->all();
    if (all->empty()) co_return;
    const int64_t latestLast = chat_pane::lastId(messagesOfData(_latest->data()));
    const int64_t windowLast = chat_pane::lastId(*all);
    if (windowLast >= latestLast) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const quint64 window = _window;
    _loadingNewer = true;
    rebuild();
    const auto current = [&] { return self && _open && _window == window; };
    try {
        const QString path = withId(basePath(), "after", windowLast) + QStringLiteral("&limit=") +
                             QString::number(chat_pane::kNewerPageSize);
        const Json page = co_await session->client().request(path);
        if (current()) {
            _timeline->setExtra(api::mergeMessages(*_timeline->all(), JsonValues(page).list("messages")));
            received();
        }
    } catch (...) {
        if (current()) _error = api::errorText(std::current_exception());
    }
    if (current()) {
        _loadingNewer = false;
        rebuild();
    }
}

void ChatPaneController::replaceMessageWindow(std::optional<int64_t> anchor) {
    if (!_open) return;
    dropResource(_messages);
    ++_window;
    _windowAnchor = anchor;
    _timeline->setExtra(Json::array());
    _historyHasMore.reset();
    _loadingHistory = false;
    _loadingNewer = false;
    _followLatest = false;
    _atLatest = false;
    _showLatest = false;
    makeMessages();
    syncLatestFeed();
    rebuild();
    Q_EMIT windowReplaced();
}

void ChatPaneController::syncLatestFeed() {
    dropResource(_latest);
    if (!_windowAnchor || isThread() || !_open) return;
    _latest = makeResource(chat_pane::conversationPath(id()) + QStringLiteral("/messages"), false, true,
                           chat_pane::kLatestFeedSize);
    connect(_latest, &Notifier::changed, this, &ChatPaneController::latestReceived);
}

void ChatPaneController::latestReceived() {
    if (!_open || (_latest && _latest->stale())) return;
    const Json &latestList = _latest ? messagesOfData(_latest->data()) : messagesOfData(nullptr);
    const SharedJson all = _timeline->all();
    bool changedState = false;
    if (!latestList.empty() && !all->empty() && chat_pane::lastId(*all) >= firstIdOf(latestList)) {
        // The window reached the feed's range: the feed's messages flow into it.
        const bool following = _atLatest && _scroll && _scroll->hasPosition() && !_scroll->scrolling();
        const int64_t allLast = chat_pane::lastId(*all);
        _timeline->setExtra(api::mergeMessages(*all, latestList));
        changedState = true;
        if (following && allLast < chat_pane::lastId(latestList)) _followLatest = true;
    }
    _reads->observe(latestList, false, userId());
    if (changedState) rebuild();
    received();
}

void ChatPaneController::latestMessages() {
    if (!_open) return;
    if (!_windowAnchor) {
        if (_scroll && _scroll->hasPosition()) {
            _scroll->animateTo(_scroll->reversed() ? _scroll->minExtent() : _scroll->maxExtent(),
                               std::chrono::milliseconds(180));
        }
    } else {
        SharedJson data = _latest ? _latest->data() : nullptr;
        if (!data && isThread() && _messages) data = _messages->data();
        replaceMessageWindow(std::nullopt);
        // The feed's messages show at once while the stream loads.
        if (data && _messages) _messages->prefill(std::move(data));
    }
    _reads->clearUnread();
    rebuild();
}

QCoro::Task<> ChatPaneController::openUnread() {
    if (_openingUnread || !_reads->attention().anchor() || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    _openingUnread = true;
    try {
        const QString path = withId(basePath(), "after", *_reads->attention().anchor()) + QStringLiteral("&limit=1");
        const Json reply = co_await session->client().request(path);
        if (!self) co_return;
        if (!_open) {
            _openingUnread = false;
            co_return;
        }
        const Json first = JsonValues(reply).list("messages");
        if (!first.empty()) replaceMessageWindow(JsonValues(first.front()).number("id"));
    } catch (...) {
        if (!self) co_return;
        if (_open) _error = api::errorText(std::current_exception());
    }
    _openingUnread = false;
    rebuild();
}

QCoro::Task<bool> ChatPaneController::jumpTo(int64_t messageId, std::optional<int64_t> parent) {
    if (!_session || !_open) co_return false;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t conversationId = id();
    try {
        if (!parent) {
            const QString path = QStringLiteral("/api/v1/chat/messages/") + QString::number(messageId) +
                                 QStringLiteral("/thread");
            Json reply;
            try {
                reply = co_await session->client().request(path);
            } catch (const ApiException &error) {
                // Gone, or not the user's to see.
                if (error.status() == 403 || error.status() == 404) {
                    throw FormatException(QString::fromLatin1(chat_pane::kMessagesUnavailable));
                }
                throw;
            }
            const Json message = JsonValues(reply).obj("parent");
            const JsonValues values(message);
            if (message.empty() || values.number("conversation_id") != conversationId || values.flag("deleted")) {
                throw FormatException(QString::fromLatin1(chat_pane::kMessagesUnavailable));
            }
            if (values.number("parent_message_id") > 0) parent = values.number("parent_message_id");
        }
        if (!self || !_open) co_return false;
        if (parent && parent != _options.parentId) {
            if (_options.desktop && !isThread()) {
                _openThread = parent;
                _openThreadMessage = messageId;
                replaceMessageWindow(parent);
                Q_EMIT threadChanged();
                co_return true;
            }
            Q_EMIT threadPageRequested(*parent, messageId);
            co_return true;
        }
        replaceMessageWindow(messageId);
        co_return true;
    } catch (...) {
        if (self && _open) setError(api::errorText(std::current_exception()));
    }
    co_return false;
}

void ChatPaneController::patchMessage(const Json &message) {
    const int64_t messageId = JsonValues(message).number("id");
    if (!_open || messageId == 0) return;
    const auto replaceIn = [&](Json &list) {
        bool replaced = false;
        if (!list.is_array()) return replaced;
        for (Json &item : list) {
            if (JsonValues(item).number("id") != messageId) continue;
            item = message;
            replaced = true;
        }
        return replaced;
    };
    Json extra = _timeline->extra();
    if (replaceIn(extra)) _timeline->setExtra(std::move(extra));
    for (Resource *resource : {_messages, _latest}) {
        if (!resource || !resource->data() || !resource->data()->is_object()) continue;
        Json data = *resource->data();
        bool replaced = false;
        for (const char *key : {"messages", "replies"}) {
            const auto found = data.find(key);
            if (found != data.end()) replaced = replaceIn(*found) || replaced;
        }
        const auto parent = data.find("parent");
        if (parent != data.end() && parent->is_object() && JsonValues(*parent).number("id") == messageId) {
            *parent = message;
            replaced = true;
        }
        if (replaced) resource->replace(json::share(std::move(data)));
    }
    rebuild();
}

// --- the side thread, editing and the pane's writes ----------------------------------------------

void ChatPaneController::openThreadBeside(int64_t parentId, std::optional<int64_t> message) {
    if (!_open || isThread()) return;
    if (_openThread == parentId && _openThreadMessage == message) return;
    _openThread = parentId;
    _openThreadMessage = message;
    Q_EMIT threadChanged();
    notifyChanged();
}

void ChatPaneController::closeThread() {
    if (!_open || (!_openThread && !_openThreadMessage)) return;
    _openThread.reset();
    _openThreadMessage.reset();
    Q_EMIT threadChanged();
    notifyChanged();
}

void ChatPaneController::setEditing(std::optional<Json> message) {
    const auto idOf = [](const std::optional<Json> &m) -> std::optional<int64_t> {
        if (!m) return std::nullopt;
        return JsonValues(*m).number("id");
    };
    if (!_open || idOf(_editing) == idOf(message)) return;
    _editing = std::move(message);
    Q_EMIT editingChanged();
    notifyChanged();
}

std::optional<Json> ChatPaneController::lastOwnMessage() {
    const int64_t me = userId();
    if (me < 1) return std::nullopt;
    const SharedJson shown = _timeline->shown();
    for (auto it = shown->rbegin(); it != shown->rend(); ++it) {
        const JsonValues values(*it);
        if (values.flag("_pending")) {
            // A message still on its way is the newest one the user wrote: nothing older is edited
            // in its place, and once delivered it is the one. One the server refused stays behind.
            if (values.text("failed").isEmpty()) return std::nullopt;
            continue;
        }
        if (values.number("id") < 1 || values.flag("deleted")) continue;
        if (JsonValues(values.value("author")).number("id") != me) continue;
        const QString type = values.text("type");
        if (!type.isEmpty() && type != QLatin1String("text")) continue;
        return *it;
    }
    return std::nullopt;
}

bool ChatPaneController::startWrite() {
    if (_deleting || !_open || !_session) return false;
    _deleting = true;
    Q_EMIT writingChanged();
    rebuild();
    return true;
}

void ChatPaneController::finishWrite() {
    if (!_deleting) return;
    _deleting = false;
    Q_EMIT writingChanged();
    rebuild();
}

QCoro::Task<bool> ChatPaneController::mutate(QString path, std::optional<Json> body, QString method,
                                             std::function<void(const Json &reply)> written) {
    if (_deleting || !_open || !_session) co_return false;
    QPointer self(this);
    const QPointer<Session> session = _session;
    _error.clear();
    startWrite();
    bool done = false;
    try {
        RequestOptions options{.method = method, .body = body};
        const Json reply = co_await session->client().request(path, std::move(options));
        if (!self || !_open) co_return true;
        if (written) written(reply);
        const QPointer<Resource> messages = _messages;
        const QPointer<Resource> detail = _detail;
        auto messagesLoad = messages ? messages->reload() : async::done();
        auto detailLoad = detail ? detail->reload() : async::done();
        co_await std::move(messagesLoad);
        co_await std::move(detailLoad);
        if (session) session->refresh();
        done = true;
    } catch (...) {
        if (self && _open) _error = api::errorText(std::current_exception());
    }
    if (self) finishWrite();
    co_return done;
}

void ChatPaneController::edited(const Json &message) {
    if (!_open) return;
    const int64_t messageId = JsonValues(message).number("id");
    if (_editing && JsonValues(*_editing).number("id") == messageId) setEditing(std::nullopt);
    patchMessage(message);
    if (_session) Q_EMIT _session->updates(ResourceUpdate::exactly({QString::fromLatin1(refresh::kConversationsPath)}));
}

void ChatPaneController::sent() {
    if (!_open) return;
    if (_windowAnchor) latestMessages();
    if (_session) Q_EMIT _session->updates(ResourceUpdate::conversation(id()));
}
