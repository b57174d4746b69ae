/*
 * Runs one chat pane by tying the draft, the conversation's documents, the paging, the read
 * tracking and the send queue to a single timeline. Changes take two routes: rebuild() updates the
 * timeline's rows at once and notifies the view, while received() schedules one attention pass for
 * the next event loop turn. That pass joins delivered messages, lets the paging look at the list,
 * counts arrivals and finally sends read marks. Coroutines hold guarded pointers and check them
 * and _open after waiting, because the pane may be closed or destroyed meanwhile. After close()
 * the handlers return early, and the documents are gone.
 */
#include "core/chat/chat_pane_controller.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/chat/outbox_component.h"
#include "core/net/api_client.h"

#include <QSet>
#include <QTimer>

namespace chat_pane {

// A parent_id of 0 stands for the main conversation, so a pane without a parent compares with 0. A
// broadcast reply belongs to two panes: an entry with parent_id 7 and the broadcast flag matches
// thread pane 7 and the main pane, but not thread pane 9.
bool entryBelongs(const Json &entry, int64_t conversationId, std::optional<int64_t> parentId) {
    const JsonValues values(entry);
    if (values.number("conversation_id") != conversationId) return false;
    if (values.number("parent_id") == parentId.value_or(0)) return true;
    return !parentId && values.flag("broadcast");
}

} // namespace chat_pane

// Builds the pane in dependency order: the read tracking works on the timeline, and the paging
// made further down fills it. The timeline asks for the user through a guarded session pointer and
// gets an empty object once the session is gone.
ChatPaneController::ChatPaneController(Session &session, ChatPaneOptions options, QObject *parent)
    : Notifier(parent), _session(&session), _options(std::move(options)),
      _timeline(new ChatTimeline(_options.parentId.has_value(),
                                 [session = QPointer<Session>(&session)] { return session ? session->user() : Json::object(); },
                                 this)),
      _reads(new ChatReadTracking(session, JsonValues(_options.conversation).number("id"), *_timeline, this)) {
    if (auto *component = chat::outbox(session)) _outbox = component->queue();
    connect(_reads, &ChatReadTracking::failed, this, &ChatPaneController::setError);

    // 1. The draft of this conversation or thread, and its quote as last shown.
    _draft = DraftStore::of(session).forChat(id(), _options.parentId);
    // The draft signals changes of any kind, but the rows depend on its quote alone. Comparing
    // with the last quote avoids a rebuild when something else in the draft changed.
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
    // The callback can be called after the pane is gone, so it goes through the guarded pointer
    // and then answers false. The thread must match exactly: a main pane, which has no parent,
    // does not claim a message of one of its threads.
    chat::setView(session, this, [self](int64_t conversationId, std::optional<int64_t> threadId) {
        return self && self->_open && conversationId == self->id() && threadId == self->_options.parentId &&
               self->visibleNow();
    });

    // 4. Targets: a main pane asked for a thread opens its window around the thread root and the
    //    side thread pane around the message.
    _openThread = _options.thread;
    // A message named without a thread is the target of this pane itself, so it must not become
    // the side thread's target. With thread 40 and message 57, a main pane's window opens around
    // 40 and the side thread around 57.
    _openThreadMessage = _options.thread ? _options.message : std::nullopt;

    // 5. The conversation's documents.
    const QString conversation = chat_pane::conversationPath(id());
    _detail = makeResource(conversation, true);
    // detailReceived() acts on the first fresh answer while the pane is shown; later answers pass
    // through it and just rebuild.
    connect(_detail, &Notifier::changed, this, [this] {
        detailReceived();
        rebuild();
    });
    // Other members' read marks change no rows: they are read state.
    _receipts = makeResource(conversation + QStringLiteral("/read-status"));
    connect(_receipts, &Notifier::changed, _reads, &ChatReadTracking::readStateChanged);
    _live = makeResource(conversation + QStringLiteral("/live"));
    connect(_live, &Notifier::changed, this, &ChatPaneController::rebuild);
    _mentions = makeResource(conversation + QStringLiteral("/mentions"));
    _reads->setMentions(_mentions);
    // Mentions add no rows, so a change needs the attention pass but no rebuild.
    connect(_mentions, &Notifier::changed, this, &ChatPaneController::received);

    // 6, 7. The messages, and the latest feed beside a window.
    _paging = new ChatPaging(session, *_timeline,
                             {.conversationId = id(),
                              .parentId = _options.parentId,
                              .anchor = !isThread() && _options.thread ? _options.thread : _options.message,
                              .openSerial = _options.openSerial,
                              .visible = _options.visible},
                             this);
    // received() merely schedules its pass, so the rebuild below still comes first and the pass
    // sees the new rows.
    connect(_paging, &ChatPaging::documentChanged, this, [this] {
        received();
        rebuild();
    });
    connect(_paging, &ChatPaging::windowReplaced, this, &ChatPaneController::rebuild);
    // The feed's newer messages by others count as unread until the user sees them.
    connect(_paging, &ChatPaging::feedChanged, this, [this] {
        // The false says that the user is not at the newest end: feed messages beside a window are
        // not on screen yet, wherever the window's own list stands.
        _reads->observe(_paging->feedMessages(), false, userId());
        received();
    });
    connect(_paging, &ChatPaging::newerLoaded, this, &ChatPaneController::received);
    connect(_paging, &ChatPaging::failed, this, &ChatPaneController::setError);
    connect(_paging, &ChatPaging::threadJump, this, &ChatPaneController::threadJump);

    // 8, 9. The send queue.
    if (_outbox) {
        // A change carries no details here, so the whole queue is read again. The call below does
        // the first read, for entries queued before this pane existed.
        connect(_outbox, &Outbox::changes, this, [this] { async::spawn(loadQueue()); });
        async::spawn(loadQueue());
    }
}

ChatPaneController::~ChatPaneController() {
    close();
}

// Ends the pane's work and may be called repeatedly; the destructor calls it too. _open falls
// first, so that anything signalled during the teardown finds the pane closed.
void ChatPaneController::close() {
    if (!_open) return;
    _open = false;
    if (_session) chat::setView(*_session, this, {});
    if (_draft) disconnect(_draft, nullptr, this, nullptr);
    if (_outbox) disconnect(_outbox, nullptr, this, nullptr);
    _reads->close();
    // The read tracking must let go of the mentions document before the next line disposes of it.
    _reads->setMentions(nullptr);
    // The loop takes the addresses of the members because dropResource() also sets each pointer to
    // null, which the later null checks rely on.
    for (Resource **resource : {&_detail, &_live, &_receipts, &_mentions}) chat_pane::dropResource(*resource, this);
    _paging->close();
}

// --- resources -----------------------------------------------------------------------------------

bool ChatPaneController::visibleNow() const {
    return _open && (!_options.visible || _options.visible());
}

// Makes a document owned by the pane, without a message stream or a size limit. Its visibility
// test holds a guarded pointer, so it answers false once the pane is gone.
Resource *ChatPaneController::makeResource(const QString &path, bool cache) {
    QPointer<ChatPaneController> self(this);
    return chat_pane::makeResource(*_session, path, cache, false, std::nullopt,
                                   [self] { return self && self->visibleNow(); }, this);
}

// Passes the pane's visibility on to its documents and the paging's. The view has to call this,
// since visible() is a question and gives no signal when its answer changes.
void ChatPaneController::visibilityChanged() {
    if (!_open) return;
    const bool shown = visibleNow();
    for (Resource *resource : {_detail, _receipts, _live, _mentions, _paging->messages(), _paging->latest()}) {
        if (!resource) continue;
        const bool wasActive = resource->active();
        resource->setActive(shown);
        // Updates may have been missed while inactive, so a document reloads when it turns active.
        // One that was active already is left alone, and in the background nothing is reloaded
        // here.
        if (shown && !wasActive && _session && _session->foreground()) async::spawn(resource->reload());
    }
    // The detail may have loaded while the pane was hidden, when detailReceived() ignored it, so
    // the first unread lookup gets another chance now.
    detailReceived();
    received();
}

// Points an open pane at a new target. The serial takes part in the comparison, so asking for the
// same message again under a new serial opens its window anew, while a repeat of the same request
// does nothing.
void ChatPaneController::retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial) {
    if (!_open) return;
    if (message == _options.message && thread == _options.thread && openSerial == _options.openSerial) return;
    _options.message = message;
    _options.thread = thread;
    _options.openSerial = openSerial;
    _openThread = thread;
    _openThreadMessage = thread ? message : std::nullopt;
    // Same choice as in the constructor: a main pane centres on the thread root, a thread pane on
    // the message.
    _paging->replaceWindow(!isThread() && thread ? thread : message, openSerial);
    Q_EMIT threadChanged();
}

void ChatPaneController::reload() {
    if (!_open) return;
    if (_detail) async::spawn(_detail->reload());
    if (Resource *messages = _paging->messages()) async::spawn(messages->reload());
}

// --- what the pane is ----------------------------------------------------------------------------

int64_t ChatPaneController::id() const {
    return JsonValues(_options.conversation).number("id");
}

// Until the detail has loaded, or when it holds no conversation, the copy given at opening serves
// instead.
Json ChatPaneController::conversation() const {
    if (_detail && _detail->data()) {
        const Json detail = JsonValues(*_detail->data()).obj("conversation");
        if (!detail.empty()) return detail;
    }
    return _options.conversation;
}

int64_t ChatPaneController::userId() const {
    return _session ? _session->userId() : 0;
}

// --- the merged list -----------------------------------------------------------------------------

Json ChatPaneController::loadedList() const {
    const Resource *messages = _paging->messages();
    if (!messages || !messages->data()) return Json::array();
    const JsonValues data(*messages->data());
    // A thread's document lists its messages under another key than the conversation's.
    return isThread() ? data.list("replies") : data.list("messages");
}

void ChatPaneController::setOverride(int64_t id, Json message) {
    _timeline->setOverride(id, std::move(message));
    rebuild();
}

// Rebuilds only when there was an override to remove, unlike setOverride(), which always does.
void ChatPaneController::clearOverride(int64_t id) {
    if (_timeline->clearOverride(id)) rebuild();
}

// The timeline is updated before the notification, so listeners that read it in reply see the new
// rows.
void ChatPaneController::rebuild() {
    if (!_open) return;
    _timeline->update();
    notifyChanged();
}

void ChatPaneController::setError(const QString &text) {
    _error = text;
    rebuild();
}

// --- what the view shows -------------------------------------------------------------------------

QString ChatPaneController::errorLine() const {
    // The pane's own error hides those of the documents until it is emptied, which mutate() does
    // before a new write.
    if (!_error.isEmpty()) return _error;
    if (const Resource *messages = _paging->messages(); messages && !messages->error().isEmpty()) return messages->error();
    if (_detail) return _detail->error();
    return {};
}

QString ChatPaneController::backToLatestLabel() const {
    // Unread messages take precedence over both plain labels, in a thread as well.
    const auto unread = _reads->attention().unread().size();
    if (unread > 0) return QString::number(unread) + QStringLiteral(" new messages");
    return isThread() ? QStringLiteral("Latest replies") : QStringLiteral("Back to latest");
}

QString ChatPaneController::backToLatestKey() const {
    return QStringLiteral("back-to-latest-") +
           (_options.parentId ? QString::number(*_options.parentId) : QStringLiteral("main"));
}

Json ChatPaneController::liveData() const {
    // Live state is worth showing only while it is current, so a failed or stale document counts
    // as empty instead of leaving old data on screen.
    if (!_live || !_live->data() || !_live->error().isEmpty() || _live->stale()) return Json::object();
    return *_live->data();
}

// --- the send queue ------------------------------------------------------------------------------

Json ChatPaneController::deliveredForView() {
    // Returns the messages sent from this device that may join the shown list. A main pane's
    // window ends before the newest message, and one beyond its end would sit next to rows it does
    // not follow: with rows loaded up to 120, a delivered 118 is kept and 300 is left out.
    if (!_outbox) return Json::array();
    Json delivered = _outbox->deliveredFor(id(), _options.parentId);
    if (isThread() || !_paging->windowAnchor() || !delivered.is_array()) return delivered;
    const int64_t loadedLast = chat_pane::lastId(*_timeline->all());
    Json inside = Json::array();
    for (Json &message : delivered) {
        if (JsonValues(message).number("id") <= loadedLast) inside.push_back(std::move(message));
    }
    return inside;
}

// Reads the queue and replaces the timeline's queued rows with the entries of this pane.
QCoro::Task<> ChatPaneController::loadQueue() {
    QPointer self(this);
    const QPointer<Outbox> outbox = _outbox;
    if (!outbox) co_return;
    try {
        const Json entries = co_await outbox->list();
        if (!self || !_open || !outbox) co_return;
        const Json delivered = deliveredForView();
        // Delivered messages join before the queued rows are replaced, so that a message which has
        // just left the queue does not vanish from the list in the rebuild below.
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
        // The queue may have gone while the retry was under way.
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
    // Many signals can arrive in one turn; while a pass is scheduled, further calls add nothing.
    if (_attentionScheduled || !_open) return;
    _attentionScheduled = true;
    // After the frame, so that the list's extents reflect the newest rows.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs, because updateAttention() may call received() to ask for
        // another one.
        _attentionScheduled = false;
        if (_open) updateAttention();
    });
}

void ChatPaneController::detailReceived() {
    // Opens the attention state once, from the first detail that is fresh and arrives while the
    // pane is shown. A stale detail could carry an outdated read mark and place the unread anchor
    // wrongly.
    if (!_open || !visibleNow() || !_detail || _detail->stale() || _reads->attention().opened() || !_detail->data()) return;
    const Json conversation = JsonValues(*_detail->data()).obj("conversation");
    // Stays 0 when the user is not among the members.
    int64_t lastRead = 0;
    for (const Json &member : JsonValues(conversation).list("members")) {
        const JsonValues values(member);
        if (values.number("user_id") == userId()) {
            lastRead = values.number("last_read_message_id");
            break;
        }
    }
    // Either source is enough: the detail may already report 0 unread while the copy from opening
    // still says 3.
    const bool hadUnread =
        JsonValues(conversation).number("unread") >= 1 || JsonValues(_options.conversation).number("unread") >= 1;
    _reads->attention().open(lastRead, hadUnread);
    // Moving to the first unread message is for a main pane on its latest messages. A window
    // opened for a named message must stay where it is.
    if (!isThread() && !_paging->windowAnchor() && _reads->attention().anchor()) {
        async::spawn(_paging->openUnread(*_reads->attention().anchor()));
    } else {
        received();
    }
}

// Adds delivered messages the timeline does not hold yet and tells whether there were any, so that
// the caller rebuilds only then. With 5 and 6 held and 6 and 7 delivered, 7 is added and the
// result is true.
bool ChatPaneController::joinDelivered() {
    if (!_outbox) return false;
    const Json delivered = deliveredForView();
    if (delivered.empty()) return false;
    QSet<int64_t> held;
    for (const Json &message : _timeline->extra()) held.insert(JsonValues(message).number("id"));
    Json missing = Json::array();
    for (const Json &message : delivered) {
        if (!held.contains(JsonValues(message).number("id"))) missing.push_back(message);
    }
    if (!missing.empty()) _timeline->setExtra(api::mergeMessages(_timeline->extra(), missing));
    // Acknowledges from the document's own list, not the merged one: the merged list contains the
    // messages just added here, which would confirm themselves. A stale document is no proof
    // either.
    if (const Resource *messages = _paging->messages(); messages && !messages->stale()) _outbox->acknowledge(loadedList());
    return !missing.empty();
}

// The attention pass. Its order matters: delivered messages join first, then the list's position
// is settled, and arrivals and read marks are judged by that position.
void ChatPaneController::updateAttention() {
    if (!_open || !visibleNow()) return;
    // Messages delivered from this device join the list at once; the outbox forgets those the
    // server's list now holds.
    const bool joined = joinDelivered();
    if (!_paging->look()) {
        // The list moved to its newest end: look again once it is there.
        received();
        if (joined) rebuild();
        return;
    }
    const SharedJson all = _timeline->all();
    const Resource *messages = _paging->messages();
    const bool messagesStale = !messages || messages->stale();
    const bool atLatest = _paging->atLatest();
    // A window's list ends where the window does, not at the newest message: until it reaches the
    // latest feed it would set the baseline below the feed, whose messages would then all count as
    // arrivals. Until then the feed alone tells of new messages.
    if (!messagesStale && _paging->listReachesNewest()) _reads->observe(*all, atLatest, userId());
    if (joined) rebuild();

    // Read marks: only what the user is looking at, in a main pane on screen and in front.
    if (isThread() || !_reads->attention().opened() || _paging->openingUnread() || !atLatest || messagesStale ||
        all->empty() || !visibleNow() || !_session || !_session->foreground()) {
        // While the first unread message is being looked up, the list still stands at the newest
        // end; marking now would make everything read before the window moves there.
        return;
    }
    // The user is at the newest end here, so the last message's id covers all those before it.
    _reads->markRead(chat_pane::lastId(*all));
    async::spawn(_reads->acknowledgeMentions(false));
}

QCoro::Task<> ChatPaneController::nextMention() {
    const QList<int64_t> ids = _reads->pendingMentions();
    if (ids.isEmpty()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    // Kept in a local because the pending list may change during the jump.
    const int64_t target = ids.first();
    const bool ok = co_await _paging->jumpTo(target);
    // A failed jump leaves the mention pending, so the next call tries it again. A jump handed on
    // to another thread counts as success.
    if (!ok || !self || !_open || !session) co_return;
    co_await _reads->mentionSeen(target);
}

// --- paging and windows --------------------------------------------------------------------------

void ChatPaneController::scrolled() {
    if (!_open || !visibleNow()) return;
    received();
    _paging->scrolled();
}

// Unread messages are cleared at once, without waiting for the list to arrive or the documents to
// load.
void ChatPaneController::latestMessages() {
    if (!_open) return;
    _paging->toLatest();
    _reads->clearUnread();
}

// Handles a jump whose message lives in another thread. A desktop main pane shows both parts
// itself, the root in its window and the message in the side thread; otherwise the request goes
// out as a signal for a thread page.
void ChatPaneController::threadJump(int64_t parentId, int64_t messageId) {
    if (_options.desktop && !isThread()) {
        _openThread = parentId;
        _openThreadMessage = messageId;
        _paging->replaceWindow(parentId);
        Q_EMIT threadChanged();
        return;
    }
    Q_EMIT threadPageRequested(parentId, messageId);
}

void ChatPaneController::patchMessage(const Json &message) {
    // An id of 0 means the message has none, so no loaded copy could be matched.
    if (!_open || JsonValues(message).number("id") == 0) return;
    _paging->patch(message);
    rebuild();
}

// --- the side thread, editing and the pane's writes ----------------------------------------------

void ChatPaneController::openThreadBeside(int64_t parentId, std::optional<int64_t> message) {
    // Opens the side thread without moving the main pane's window, unlike threadJump().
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
    // Messages are compared by id, so passing a newer copy of the one being edited neither
    // replaces the held copy nor signals. Two empty values count as equal too.
    if (!_open || idOf(_editing) == idOf(message)) return;
    _editing = std::move(message);
    Q_EMIT editingChanged();
    notifyChanged();
}

// Finds the message to edit by walking from the newest row back, or none. With the user's 10, a
// deleted 12 of theirs, someone else's 13 and a refused pending row at the end, the result is 10.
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
        // A missing type counts as text; other types are passed over.
        if (!type.isEmpty() && type != QLatin1String("text")) continue;
        return *it;
    }
    return std::nullopt;
}

// Takes the pane's single write slot. False means that another write is running or the pane is
// closed, and the caller must not go on. Despite its name, _deleting covers every kind of write,
// and finishWrite() must release it.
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

// Sends one change to the server and reloads what it affects. Refuses with false while another
// write holds the slot; otherwise true means that the server accepted it, and written() gets the
// reply before the reloads.
QCoro::Task<bool> ChatPaneController::mutate(QString path, std::optional<Json> body, QString method,
                                             std::function<void(const Json &reply)> written) {
    if (_deleting || !_open || !_session) co_return false;
    QPointer self(this);
    const QPointer<Session> session = _session;
    // Cleared before startWrite(), whose rebuild then shows the pane without the old error.
    _error.clear();
    startWrite();
    bool done = false;
    try {
        RequestOptions options{.method = method, .body = body};
        const Json reply = co_await session->client().request(path, std::move(options));
        // The write itself succeeded, so the result is true, but a closed pane needs neither the
        // callback nor the reloads.
        if (!self || !_open) co_return true;
        if (written) written(reply);
        const QPointer<Resource> messages = _paging->messages();
        const QPointer<Resource> detail = _detail;
        // Both reloads are started before the first wait, so they run side by side.
        auto messagesLoad = messages ? messages->reload() : async::done();
        auto detailLoad = detail ? detail->reload() : async::done();
        co_await std::move(messagesLoad);
        co_await std::move(detailLoad);
        if (session) session->refresh();
        done = true;
    } catch (...) {
        // Set directly instead of through setError(), as finishWrite() rebuilds right after.
        if (self && _open) _error = api::errorText(std::current_exception());
    }
    if (self) finishWrite();
    co_return done;
}

void ChatPaneController::edited(const Json &message) {
    if (!_open) return;
    const int64_t messageId = JsonValues(message).number("id");
    // Editing ends only when the saved message is the one being edited; a late reply for another
    // leaves the current edit open.
    if (_editing && JsonValues(*_editing).number("id") == messageId) setEditing(std::nullopt);
    patchMessage(message);
    // The patch has already changed the pane's own copies, so the update names just the
    // conversation list's path.
    if (_session) Q_EMIT _session->updates(ResourceUpdate::exactly({QString::fromLatin1(refresh::kConversationsPath)}));
}

void ChatPaneController::sent() {
    if (!_open) return;
    // A new message lies beyond the end of a window, so the pane returns to the latest messages to
    // show it.
    if (_paging->windowAnchor()) latestMessages();
    if (_session) Q_EMIT _session->updates(ResourceUpdate::conversation(id()));
}
