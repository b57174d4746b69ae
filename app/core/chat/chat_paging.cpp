/*
 * Decides which stretch of a conversation or thread is loaded and keeps it joined up as the user
 * scrolls, jumps or receives messages. A window without an anchor follows the newest messages; one
 * with an anchor is loaded around that message, and in a conversation a small separate feed then
 * watches the live end. Pages go into the timeline's extra messages, which are merged with the
 * main document. Replacing the window raises a counter, and page loads compare it after each wait
 * so that a late reply cannot land in another window. The view calls scrolled() and look() to
 * start loads and to learn where the list stands.
 */
#include "core/chat/chat_paging.h"

#include "core/account/chat_paths.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/message_model.h"
#include "core/net/api_client.h"

#include <algorithm>

namespace {

// Gives a reference into the document, or to a shared empty array when there is no usable list, so
// callers need no null check. The reference holds while the resource keeps that document.
const Json &messagesOfData(const SharedJson &data) {
    static const Json empty = Json::array();
    if (!data || !data->is_object()) return empty;
    const auto found = data->find("messages");
    return found != data->end() && found->is_array() ? *found : empty;
}

// Lists run from oldest to newest, so the front has the lowest id. An empty list gives 0, as
// lastId() does for the other end.
int64_t firstIdOf(const Json &messages) {
    return messages.is_array() && !messages.empty() ? JsonValues(messages.front()).number("id") : 0;
}

// Starts the query string, so the path must not have one yet; further parameters are appended with
// an ampersand. The name "before" and id 90 add "?before=90".
QString withId(const QString &path, const char *name, int64_t id) {
    return path + QLatin1Char('?') + QLatin1String(name) + QLatin1Char('=') + QString::number(id);
}

} // namespace

namespace chat_pane {

QString conversationPath(int64_t conversationId) { return chat_paths::conversation(conversationId); }

int64_t lastId(const Json &messages) {
    return messages.is_array() && !messages.empty() ? JsonValues(messages.back()).number("id") : 0;
}

Resource *makeResource(Session &session, const QString &path, bool cache, bool messageStream,
                       std::optional<int> maxMessages, std::function<bool()> visible, QObject *parent) {
    ResourceOptions options;
    options.cache = cache;
    options.messageStream = messageStream;
    options.maxMessages = maxMessages;
    options.visibleWhen = visible;
    auto *resource = new Resource(session, path, std::move(options), parent);
    // The same test sets the starting state and is kept in the options for later. A resource
    // without a test starts active.
    resource->setActive(!visible || visible());
    return resource;
}

void dropResource(Resource *&resource, QObject *listener) {
    if (!resource) return;
    // Listening ends before disposal, so the listener hears nothing from a resource on its way
    // out. Deletion is deferred because this may run inside one of the resource's own signals, and
    // clearing the caller's pointer makes a second call harmless.
    QObject::disconnect(resource, nullptr, listener, nullptr);
    resource->dispose();
    resource->deleteLater();
    resource = nullptr;
}

} // namespace chat_pane

ChatPaging::ChatPaging(Session &session, ChatTimeline &timeline, ChatPagingOptions options, QObject *parent)
    : QObject(parent), _session(&session), _timeline(&timeline), _options(std::move(options)),
      _windowAnchor(_options.anchor), _requested(_options.anchor), _openSerial(_options.openSerial) {
    // The main document comes first; whether a feed is needed beside it depends on the anchor set
    // above.
    makeMessages();
    syncLatestFeed();
}

ChatPaging::~ChatPaging() {
    close();
}

void ChatPaging::close() {
    // The destructor calls this too, so a second call must do nothing. The open flag falls first,
    // which makes visibility tests and waiting loads give up, and the timeline lets go of the
    // document before it is dropped.
    if (!_open) return;
    _open = false;
    _scroll = nullptr;
    chat_pane::dropResource(_latest, this);
    if (_timeline) _timeline->setSource(nullptr);
    chat_pane::dropResource(_messages, this);
}

bool ChatPaging::visibleNow() const {
    return _open && (!_options.visible || _options.visible());
}

QString ChatPaging::basePath() const {
    if (isThread()) return chat_paths::message(*_options.parentId, u"thread");
    return chat_pane::conversationPath(_options.conversationId) + QStringLiteral("/messages");
}

// Empty both when no feed exists and when it has not loaded, so callers compare ids and never test
// for the feed here.
const Json &ChatPaging::feedMessages() const {
    return messagesOfData(_latest ? _latest->data() : nullptr);
}

// --- the documents -------------------------------------------------------------------------------

void ChatPaging::makeMessages() {
    QString path = basePath();
    // Just a conversation is narrowed to the surroundings of the anchor. A thread is loaded whole,
    // so its anchor is a row to find and not a range to ask for.
    if (!isThread() && _windowAnchor) path = withId(path, "around", *_windowAnchor);
    const bool latestStream = !_windowAnchor;
    // A thread pane loads the whole thread: cached unless it was opened around a message.
    const bool cache = isThread() ? !_requested : latestStream;
    QPointer<ChatPaging> self(this);
    _messages = chat_pane::makeResource(*_session, path, cache, latestStream && !isThread(), std::nullopt,
                                        [self] { return self && self->visibleNow(); }, this);
    _timeline->setSource(_messages);
    connect(_messages, &Notifier::changed, this, [this] {
        _timeline->update();
        Q_EMIT documentChanged();
    });
}

// Called after each change of window. An unanchored window already streams the newest messages and
// a thread is loaded whole, so neither needs the feed, and an old one is removed first.
void ChatPaging::syncLatestFeed() {
    chat_pane::dropResource(_latest, this);
    if (!_windowAnchor || isThread() || !_open) return;
    QPointer<ChatPaging> self(this);
    _latest = chat_pane::makeResource(*_session, chat_pane::conversationPath(_options.conversationId) + QStringLiteral("/messages"),
                                      false, true, chat_pane::kLatestFeedSize,
                                      [self] { return self && self->visibleNow(); }, this);
    connect(_latest, &Notifier::changed, this, &ChatPaging::latestReceived);
}

// Merges the feed into the window once the two meet. A window ending at 150 and a feed starting at
// 120 overlap and are joined. A window ending at 100 would hide the gap up to 120, so it is left
// for newer() to fill.
void ChatPaging::latestReceived() {
    if (!_open || (_latest && _latest->stale())) return;
    const Json &latestList = feedMessages();
    const SharedJson all = _timeline->all();
    if (!latestList.empty() && !all->empty() && chat_pane::lastId(*all) >= firstIdOf(latestList)) {
        // The window reached the feed's range: the feed's messages flow into it.
        const bool following = _atLatest && _scroll && _scroll->hasPosition() && !_scroll->scrolling();
        // The old end is noted before the merge, as is whether the user was at the live end and
        // not scrolling, because added rows change both.
        const int64_t allLast = chat_pane::lastId(*all);
        _timeline->setExtra(api::mergeMessages(*all, latestList));
        _timeline->update();
        // Set only if the feed brought something newer than the window had. The scroll itself is
        // left to look().
        if (following && allLast < chat_pane::lastId(latestList)) _followLatest = true;
    }
    Q_EMIT feedChanged();
}

// Puts a changed message wherever a copy is held: the paged-in messages, both resources and the
// parent of a thread. A message that is not loaded is not added, and id 0 is ignored.
void ChatPaging::patch(const Json &message) {
    const int64_t messageId = JsonValues(message).number("id");
    if (!_open || messageId == 0) return;
    const auto replaceIn = [&](Json &list) {
        bool replaced = false;
        if (!list.is_array()) return replaced;
        for (Json &item : list) {
            // The search goes on after a match, so repeated entries with the same id are replaced
            // too.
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
        // The document is shared, so a copy is changed and handed back, and only when something in
        // it matched.
        Json data = *resource->data();
        bool replaced = false;
        for (const char *key : {"messages", "replies"}) {
            const auto found = data.find(key);
            // replaceIn() stands first in the condition so that it still runs on "replies" after a
            // match in "messages".
            if (found != data.end()) replaced = replaceIn(*found) || replaced;
        }
        const auto parent = data.find("parent");
        if (parent != data.end() && parent->is_object() && JsonValues(*parent).number("id") == messageId) {
            *parent = message;
            replaced = true;
        }
        if (replaced) resource->replace(json::share(std::move(data)));
    }
    _timeline->update();
}

// --- what the view shows -------------------------------------------------------------------------

bool ChatPaging::hasEarlier() const {
    // Once a page of history has arrived, its answer outranks the has_more of the main document,
    // which describes the older, shorter range. A new window clears it.
    if (_historyHasMore) return *_historyHasMore;
    return _messages && _messages->data() && JsonValues(*_messages->data()).flag("has_more");
}

bool ChatPaging::showEarlier() const {
    return !isThread() && hasEarlier();
}

bool ChatPaging::missingTarget() {
    // While the document is loading or has failed, the absence of the anchor proves nothing, so
    // the target is not yet called missing.
    if (!_windowAnchor || !_messages || _messages->loading() || !_messages->error().isEmpty()) return false;
    for (const Json &message : *_timeline->shown()) {
        if (JsonValues(message).number("id") == *_windowAnchor) return false;
    }
    return true;
}

int ChatPaging::anchorRow() {
    if (!_windowAnchor) return -1;
    return _timeline->model()->rowOfId(*_windowAnchor);
}

QString ChatPaging::listKey() {
    // Until the anchor has a row, the list keeps the key of the newest messages. For anchor 512
    // and serial 3 the key is then "message-context-512-3", and the serial gives a message opened
    // a second time a key of its own.
    if (anchorRow() < 0) return QStringLiteral("latest-messages");
    return QStringLiteral("message-context-") + QString::number(*_windowAnchor) + QLatin1Char('-') +
           QString::number(_openSerial);
}

// --- pages ---------------------------------------------------------------------------------------

void ChatPaging::scrolled() {
    if (!visibleNow() || !_scroll || !_scroll->hasPosition()) return;
    // Clamped because a list can be dragged past its end, which would make the distance negative.
    // In an anchored conversation this end leads to newer messages, in an unanchored list to older
    // ones.
    const double toEnd = std::max(0.0, _scroll->maxExtent() - _scroll->position());
    if (!isThread() && _windowAnchor) {
        if (toEnd < chat_pane::kPagingDistance) async::spawn(newer());
        return;
    }
    if (_windowAnchor) return;
    // A list that fits the view has equal extents and does not load history by itself; otherwise
    // it would always count as near the end.
    if (_scroll->maxExtent() > _scroll->minExtent() && toEnd < chat_pane::kPagingDistance && hasEarlier()) {
        async::spawn(history());
    }
}

QCoro::Task<> ChatPaging::history() {
    // One load at a time, since scrolling asks repeatedly while the user stays near the end.
    if (_loadingHistory || !_messages || !_session) co_return;
    const SharedJson all = _timeline->all();
    if (all->empty()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const quint64 window = _window;
    _loadingHistory = true;
    Q_EMIT pagingChanged();
    // The pointer to this object is tested before its members, because the object may have been
    // destroyed during the wait.
    const auto current = [&] { return self && _open && _window == window; };
    QString error;
    try {
        const Json page = co_await session->client().request(withId(basePath(), "before", firstIdOf(*all)));
        if (current()) {
            const JsonValues values(page);
            // The timeline is read again here, since messages may have arrived during the request.
            // The older page goes first to keep the order.
            _timeline->setExtra(api::mergeMessages(values.list("messages"), *_timeline->all()));
            _historyHasMore = values.flag("has_more");
        }
    } catch (...) {
        error = api::errorText(std::current_exception());
    }
    // After a change of window the loading flag is left alone: replaceWindow() has reset it, and
    // it may by now belong to a newer load.
    if (!current()) co_return;
    _loadingHistory = false;
    _timeline->update();
    Q_EMIT pagingChanged();
    if (!error.isEmpty()) Q_EMIT failed(error);
}

// Loads the next page towards the live end, with the feed showing how far there is to go. A window
// ending at 100 under a feed ending at 180 asks for messages after 100; at 180 there is nothing to
// fetch. An empty feed has last id 0 and stops it too.
QCoro::Task<> ChatPaging::newer() {
    if (_loadingNewer || !_session || !_messages || _messages->stale() || !_latest || _latest->stale()) co_return;
    const SharedJson all = _timeline->all();
    if (all->empty()) co_return;
    const int64_t latestLast = chat_pane::lastId(feedMessages());
    const int64_t windowLast = chat_pane::lastId(*all);
    if (windowLast >= latestLast) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const quint64 window = _window;
    _loadingNewer = true;
    Q_EMIT pagingChanged();
    const auto current = [&] { return self && _open && _window == window; };
    QString error;
    bool loaded = false;
    try {
        const QString path = withId(basePath(), "after", windowLast) + QStringLiteral("&limit=") +
                             QString::number(chat_pane::kNewerPageSize);
        const Json page = co_await session->client().request(path);
        if (current()) {
            // The newer page goes second, the reverse of history(), again on the timeline as it
            // stands after the wait.
            _timeline->setExtra(api::mergeMessages(*_timeline->all(), JsonValues(page).list("messages")));
            loaded = true;
        }
    } catch (...) {
        error = api::errorText(std::current_exception());
    }
    if (!current()) co_return;
    _loadingNewer = false;
    _timeline->update();
    Q_EMIT pagingChanged();
    // The loading flag is already down, so a listener may ask for the next page at once. A failed
    // load skips this signal and reports the error.
    if (loaded) Q_EMIT newerLoaded();
    if (!error.isEmpty()) Q_EMIT failed(error);
}

// --- windows -------------------------------------------------------------------------------------

void ChatPaging::replaceWindow(std::optional<int64_t> anchor, std::optional<int> openSerial) {
    if (!_open) return;
    // The timeline is detached before its document is disposed of, so it does not hold a source
    // that is going away.
    _timeline->setSource(nullptr);
    chat_pane::dropResource(_messages, this);
    // From here on, page loads still waiting for the old window find another number and drop their
    // results.
    ++_window;
    _windowAnchor = anchor;
    // Without a serial the move happens inside the pane, so the original request, and with it the
    // caching of a thread, stays as it was.
    if (openSerial) {
        _openSerial = *openSerial;
        _requested = anchor;
    }
    // Messages paged into the old window may lie far from the new one; kept, they would appear
    // beside it with a hidden gap.
    _timeline->setExtra(Json::array());
    _historyHasMore.reset();
    _loadingHistory = false;
    _loadingNewer = false;
    _followLatest = false;
    _atLatest = false;
    _showLatest = false;
    makeMessages();
    syncLatestFeed();
    _timeline->update();
    Q_EMIT windowReplaced();
}

void ChatPaging::toLatest() {
    if (!_open) return;
    // Without an anchor the newest messages are already loaded, and scrolling is enough. A
    // reversed list has them at its lowest extent, a normal one at its highest.
    if (!_windowAnchor) {
        if (_scroll && _scroll->hasPosition()) {
            _scroll->animateTo(_scroll->reversed() ? _scroll->minExtent() : _scroll->maxExtent(),
                               std::chrono::milliseconds(180));
        }
        return;
    }
    // Taken before the window is replaced, because that drops both resources. A thread has no
    // feed, so its own document serves instead.
    SharedJson data = _latest ? _latest->data() : nullptr;
    if (!data && isThread() && _messages) data = _messages->data();
    replaceWindow(std::nullopt);
    // The feed's messages show at once while the stream loads.
    if (data && _messages) _messages->prefill(std::move(data));
}

QCoro::Task<> ChatPaging::openUnread(int64_t after) {
    if (_openingUnread || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    _openingUnread = true;
    // A window the user opened meanwhile (a notification, a jump to a message) is not taken away.
    const quint64 window = _window;
    QString error;
    try {
        // One message is enough to find the place: if the last read id is 200 and the reply holds
        // 205, the window opens around 205. An empty reply leaves the window as it is.
        const QString path = withId(basePath(), "after", after) + QStringLiteral("&limit=1");
        const Json reply = co_await session->client().request(path);
        // With the object gone, not even the flag may be touched; when it is merely closed, the
        // flag is lowered first.
        if (!self) co_return;
        if (!_open) {
            _openingUnread = false;
            co_return;
        }
        const Json first = JsonValues(reply).list("messages");
        if (!first.empty() && _window == window) replaceWindow(JsonValues(first.front()).number("id"));
    } catch (...) {
        if (!self) co_return;
        if (_open) error = api::errorText(std::current_exception());
    }
    _openingUnread = false;
    if (!error.isEmpty()) Q_EMIT failed(error);
}

QCoro::Task<bool> ChatPaging::jumpTo(int64_t messageId, std::optional<int64_t> parent) {
    if (!_session || !_open) co_return false;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t conversationId = _options.conversationId;
    QString error;
    try {
        // Without a known parent the message's thread is requested first. It shows whether the
        // message exists, belongs to this conversation and is not deleted, and whether it is
        // itself a reply.
        if (!parent) {
            const QString path = chat_paths::message(messageId, u"thread");
            Json reply;
            try {
                reply = co_await session->client().request(path);
            } catch (const ApiException &failure) {
                // Gone, or not the user's to see.
                if (failure.status() == 403 || failure.status() == 404) {
                    throw FormatException(QString::fromLatin1(chat_pane::kMessagesUnavailable));
                }
                throw;
            }
            const Json message = JsonValues(reply).obj("parent");
            const JsonValues values(message);
            if (message.empty() || values.number("conversation_id") != conversationId || values.flag("deleted")) {
                throw FormatException(QString::fromLatin1(chat_pane::kMessagesUnavailable));
            }
            // Filling in the parent sends a reply down the same path as a jump whose thread was
            // known from the start.
            if (values.number("parent_message_id") > 0) parent = values.number("parent_message_id");
        }
        if (!self || !_open) co_return false;
        // From a conversation, message 90 with parent 40 is passed on as a jump into thread 40. In
        // the pane of thread 40 the parents are equal, and the window is replaced here. Both count
        // as success.
        if (parent && parent != _options.parentId) {
            Q_EMIT threadJump(*parent, messageId);
            co_return true;
        }
        replaceWindow(messageId);
        co_return true;
    } catch (...) {
        if (self && _open) error = api::errorText(std::current_exception());
    }
    if (!error.isEmpty()) Q_EMIT failed(error);
    co_return false;
}

// --- where the list stands -----------------------------------------------------------------------

bool ChatPaging::listReachesNewest() const {
    // A list without an anchor follows the live end and a thread is complete, so the feed is
    // consulted just for an anchored conversation.
    if (!_windowAnchor || isThread()) return true;
    const SharedJson all = _timeline->all();
    const int64_t latestLast = chat_pane::lastId(feedMessages());
    // A feed that is stale or empty cannot vouch for the end, so the answer is then no. With a
    // feed ending at 180, a window reaches the newest once its own last id is 180 or more.
    return _latest && !_latest->stale() && latestLast > 0 && !all->empty() && chat_pane::lastId(*all) >= latestLast;
}

bool ChatPaging::look() {
    // The result is false only when this call moved the list; the position read before the move is
    // then out of date, and the caller has to look again.
    if (!_open) return true;
    // A window that reached the live end while the user was there follows it.
    if (_followLatest && _scroll && _scroll->hasPosition()) {
        // One unit of tolerance keeps rounding in the position from causing endless jumps. At the
        // end, or while the user scrolls, following stops and the normal check goes on.
        if (!_scroll->scrolling() && _scroll->position() < _scroll->maxExtent() - 1) {
            _scroll->jumpTo(_scroll->maxExtent());
            return false;
        }
        _followLatest = false;
    }

    const SharedJson all = _timeline->all();
    const bool known = _scroll && _scroll->hasPosition();
    bool nearNewest = false;
    if (known) {
        // The newest message is at the low end of a reversed list and at the high end of a normal
        // one, so the distance is measured from different sides.
        const double distance = _scroll->reversed() ? std::max(0.0, _scroll->position() - _scroll->minExtent())
                                                    : std::max(0.0, _scroll->maxExtent() - _scroll->position());
        nearNewest = distance < chat_pane::kNewestDistance;
    }
    const bool reachesNewest = listReachesNewest();
    const bool messagesStale = !_messages || _messages->stale();
    const bool atLatest = nearNewest && reachesNewest && !messagesStale;
    // The way back is offered when the list is scrolled away, and also at its bottom while the
    // window still ends before the newest message.
    const bool showLatest = known && !all->empty() && (!nearNewest || !reachesNewest);

    // A window too short to scroll gives no scroll events, so loading is started from here as
    // well. newer() turns away repeated calls itself.
    if (nearNewest && !reachesNewest && _windowAnchor && !isThread()) async::spawn(newer());

    // The signal goes out on a change alone, so calling this often does not cause repeated
    // updates.
    if (atLatest != _atLatest || showLatest != _showLatest) {
        _atLatest = atLatest;
        _showLatest = showLatest;
        Q_EMIT positionChanged();
    }
    return true;
}
