/*
 * Holds the read state of one conversation and sends it to the server. Read marks follow a rising
 * high-water id, _readThrough, while acknowledged mentions are kept in _seenMentions and
 * subtracted from the mentions document. Both are updated before their request goes out, so
 * repeated attention passes do not send the same thing twice, and both are taken back when the
 * request fails. Requests are coroutines that may outlive the tracker, so they work on local
 * copies and check a QPointer before touching members again.
 */
#include "core/chat/chat_read_tracking.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_timeline.h"
#include "core/net/api_client.h"

ChatReadTracking::ChatReadTracking(Session &session, int64_t conversationId, ChatTimeline &timeline, QObject *parent)
    : QObject(parent), _session(&session), _conversationId(conversationId), _timeline(timeline) {}

// The old document is disconnected first, so that only the current one raises readStateChanged.
// Passing null just detaches.
void ChatReadTracking::setMentions(Resource *mentions) {
    if (_mentions) disconnect(_mentions, nullptr, this, nullptr);
    _mentions = mentions;
    if (mentions) connect(mentions, &Notifier::changed, this, &ChatReadTracking::readStateChanged);
}

std::optional<int64_t> ChatReadTracking::firstUnread() {
    return _attention.firstUnread(*_timeline.shown());
}

QList<int64_t> ChatReadTracking::pendingMentions() const {
    QList<int64_t> ids;
    if (!_mentions || !_mentions->data()) return ids;
    const Json &listed = JsonValues(*_mentions->data()).value("message_ids");
    if (!listed.is_array()) return ids;
    for (const Json &value : listed) {
        // Entries that are not integers are skipped, since get<int64_t>() would throw on a string,
        // for example.
        if (!value.is_number_integer()) continue;
        const int64_t id = value.get<int64_t>();
        if (!_seenMentions.contains(id)) ids << id;
    }
    return ids;
}

void ChatReadTracking::markRead(int64_t lastId) {
    // The mark only rises here: after 40, a call with 35 or 40 sends nothing and 41 sends. It is
    // set before the request, so passes during the wait do not repeat it.
    if (_readThrough >= lastId) return;
    _readThrough = lastId;
    async::spawn(sendRead(lastId));
}

void ChatReadTracking::markedUnread() {
    // The value is above any ordinary message id, so markRead() returns early from now on. A read
    // request still under way that fails does not undo this, because sendRead() resets the mark
    // only if it still equals its own id.
    _readThrough = chat_pane::kNeverRead;
}

void ChatReadTracking::observe(const Json &messages, bool seen, int64_t userId) {
    const auto before = _attention.unread().size();
    _attention.observe(messages, seen, userId);
    // Only a change in the number of unread messages is announced, so a pass that adds none stays
    // silent.
    if (_attention.unread().size() != before) Q_EMIT readStateChanged();
}

void ChatReadTracking::clearUnread() {
    if (_attention.unread().isEmpty()) return;
    _attention.clearUnread();
    Q_EMIT readStateChanged();
}

QCoro::Task<> ChatReadTracking::sendRead(int64_t lastId) {
    if (!_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t conversationId = _conversationId;
    const QString path = chat_pane::conversationPath(conversationId) + QStringLiteral("/read");
    try {
        RequestOptions post;
        post.method = QStringLiteral("POST");
        co_await session->client().request(path, std::move(post));
        // Needs the session but not the tracker: the server has accepted the mark even if the pane
        // is gone by now.
        if (session) chat::refreshReadState(*session, conversationId);
    } catch (...) {
        // A later pass sends it again.
        if (self && _readThrough == lastId) _readThrough = 0;
    }
}

QCoro::Task<> ChatReadTracking::acknowledgeMentions(bool all) {
    // One acknowledgement runs at a time, and a stale mentions document is not acted on.
    if (_acknowledgingMentions || !_session || !_mentions || _mentions->stale()) co_return;
    const int64_t newest = chat_pane::lastId(*_timeline.all());
    QList<int64_t> ids;
    for (const int64_t id : pendingMentions()) {
        // With mentions 12, 30 and 45 and newest loaded message 30, only 12 and 30 are sent; 45
        // stays pending unless all is set.
        if (all || id <= newest) ids << id;
    }
    if (ids.isEmpty()) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t conversationId = _conversationId;
    _acknowledgingMentions = true;
    // Hides the mentions before the reply, so the count drops at once; the failure branch removes
    // exactly these ids again.
    for (const int64_t id : ids) _seenMentions.insert(id);
    Q_EMIT readStateChanged();
    try {
        Json body = {{"message_ids", Json::array()}};
        for (const int64_t id : ids) body["message_ids"].push_back(id);
        RequestOptions post;
        post.method = QStringLiteral("POST");
        post.body = std::move(body);
        const QString path = chat_pane::conversationPath(conversationId) + QStringLiteral("/mentions/seen");
        co_await session->client().request(path, std::move(post));
        if (self && _open && session) chat::refreshReadState(*session, conversationId);
    } catch (...) {
        if (self && _open) {
            for (const int64_t id : ids) _seenMentions.remove(id);
            Q_EMIT readStateChanged();
        }
    }
    if (self && _open) _acknowledgingMentions = false;
}

// Unlike acknowledgeMentions(), this adds nothing to _seenMentions, so a failure has nothing to
// undo and is reported through failed() instead, unless the pane has closed.
QCoro::Task<> ChatReadTracking::mentionSeen(int64_t messageId) {
    if (!_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    const int64_t conversationId = _conversationId;
    try {
        Json body = {{"message_ids", Json::array({messageId})}};
        RequestOptions post;
        post.method = QStringLiteral("POST");
        post.body = std::move(body);
        const QString path = chat_pane::conversationPath(conversationId) + QStringLiteral("/mentions/seen");
        co_await session->client().request(path, std::move(post));
        if (session) chat::refreshReadState(*session, conversationId);
    } catch (...) {
        if (self && _open) Q_EMIT failed(api::errorText(std::current_exception()));
    }
}
