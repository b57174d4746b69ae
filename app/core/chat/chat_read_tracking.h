#pragma once
// What a chat pane knows and says about reading: the unread tracker (where the unread messages
// began, which arrived while the user was not looking), the read mark this pane last sent, and the
// mentions it acknowledged. A change of any of them is readStateChanged(), never a new message
// list: a read mark or an acknowledged mention leaves the rows as they are.
//
//     reads.attention().observe(messages, atNewestEnd, userId);  // the pane's attention pass
//     reads.markRead(lastShownId);                             // at most once per message id
//     async::spawn(reads.acknowledgeMentions(false));          // the mentions up to the newest

#include "core/base/json.h"
#include "core/chat/chat_attention.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatTimeline;
class Resource;
class Session;

class ChatReadTracking : public QObject {
    Q_OBJECT
public:
    // The conversation's read marks and mentions go to the session's server; the timeline's newest
    // message bounds what is acknowledged.
    ChatReadTracking(Session &session, int64_t conversationId, ChatTimeline &timeline, QObject *parent = nullptr);

    // The conversation's "/mentions" document; none after the pane closed.
    void setMentions(Resource *mentions);

    ChatAttention &attention() { return _attention; }
    const ChatAttention &attention() const { return _attention; }
    // The first unread message among the shown ones.
    std::optional<int64_t> firstUnread();
    // The unacknowledged mentions, in the server's order, and their count.
    QList<int64_t> pendingMentions() const;
    int mentionCount() const { return static_cast<int>(pendingMentions().size()); }
    const QSet<int64_t> &seenMentions() const { return _seenMentions; }
    int64_t readThrough() const { return _readThrough; }

    // Marks the conversation read up to the id unless this pane already did; a failure lets a later
    // pass send it again.
    void markRead(int64_t lastId);
    // "Mark unread": no read request from this pane afterwards.
    void markedUnread();
    // The pending mentions up to the newest loaded message (all: every one) are seen.
    QCoro::Task<> acknowledgeMentions(bool all = false);
    // The mention the user went to is seen.
    QCoro::Task<> mentionSeen(int64_t messageId);
    // The pane's attention pass saw the messages; seen: at the newest end, on screen.
    void observe(const Json &messages, bool seen, int64_t userId);
    // The unread messages were shown (the user went to the latest messages).
    void clearUnread();
    // The pane closed: no reply changes anything after this.
    void close() { _open = false; }

Q_SIGNALS:
    // The unread messages, the acknowledged mentions or the mentions document changed.
    void readStateChanged();
    // A read or mention request failed with this line.
    void failed(const QString &error);

private:
    QCoro::Task<> sendRead(int64_t lastId);

    QPointer<Session> _session;
    int64_t _conversationId;
    ChatTimeline &_timeline;
    QPointer<Resource> _mentions;
    ChatAttention _attention;
    int64_t _readThrough = 0;
    QSet<int64_t> _seenMentions;
    bool _acknowledgingMentions = false;
    bool _open = true;
};
