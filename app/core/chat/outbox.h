#pragma once
// The chat send queue of one signed-in account. A message the user sends is first written to the
// device under the account's "outbox" key and only then posted, one message at a time, oldest
// first, each under its client reference: the reference travels as "client_ref" and as the
// "Idempotency-Key", so a message survives a lost connection, a closed window, a crash or a restart
// and a repeated post of it is recognised by the server.
//
//     Outbox outbox(client, store, prefix + Outbox::kKey);
//     Json entry{{"ref", json::fromQString(draft.ref())}, {"conversation_id", 12}, {"body", "Hi"}, ...};
//     co_await outbox.enqueue(std::move(entry));
//     co_await outbox.flush();      // the session's maintenance, reconnection, return to the front
//     co_await outbox.close();      // with the session; the queue stays on the device
//
// Entries leave the queue only in queue order. A server refusal (status 1 to 499 except 401 and
// 429) marks its entry "failed" and the pass goes on behind it; anything else (no connection, 401,
// 429, 5xx) stops the pass quietly and the entry is posted again, under the same reference, by the
// next flush.

#include "core/base/json.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;
class Store;

class Outbox : public QObject {
    Q_OBJECT
public:
    // The per-account key: the session passes its account key prefix followed by this.
    static constexpr auto kKey = "outbox";
    // The account's queue (chat_module.h plugs it into every session).
    static Outbox &of(Session &session);

    // The client and the store must outlive the outbox or its close, whichever comes first.
    Outbox(ApiClient &client, Store &store, QString key, QObject *parent = nullptr);
    // Closes the outbox without waiting: nothing runs against the client or the store afterwards.
    ~Outbox() override;

    // The stored queue, oldest first (an empty list when nothing is stored). Fails when the
    // stored value cannot be read.
    QCoro::Task<Json> list();

    // Appends the entry unless an entry with the same "ref" is queued; either way the queue is
    // written back and changes() follows. Completes when the write is done. An entry without a
    // "ref" is refused with std::invalid_argument: it could neither be told apart from another
    // nor be posted idempotently. Once the outbox is closed it fails with StateException ("This
    // session has ended."), so the composer keeps its draft instead of losing the message.
    QCoro::Task<> enqueue(Json entry);

    // Removes every entry with that reference. Fails with StateException, the queue unchanged,
    // while that reference is being posted.
    QCoro::Task<> remove(QString ref);

    // Clears the "failed" mark of the entries with that reference; the caller then flushes.
    QCoro::Task<> retry(QString ref);

    // Posts the queue. Single flight: while a pass runs every caller gets that pass's outcome.
    // A stop for lack of network or a server error is a success; a failure means the stored
    // queue could not be read or written.
    QCoro::Task<> flush();

    // The messages this outbox delivered and the view has not acknowledged yet: those of the
    // conversation's thread when parentId is given, else those of the main timeline (including
    // thread replies also shown there).
    Json deliveredFor(int64_t conversationId, std::optional<int64_t> parentId = std::nullopt) const;

    // Forgets every delivered message whose "id" is the "id" of one of the given messages.
    void acknowledge(const Json &messages);

    // Closes for good: storage steps queued later do nothing, a running pass ends at its next
    // check without removing or marking its entry, no signal is emitted. Completes once the
    // storage steps queued before have finished. The queue stays on the device.
    QCoro::Task<> close();

    bool isClosed() const;
    // The reference whose post is in flight, or none.
    std::optional<QString> sending() const;

Q_SIGNALS:
    // After each write of the stored queue.
    void changes();
    // One server message per delivered entry, with "client_ref", "conversation_id",
    // "parent_message_id" (null on the main timeline) and "broadcast" set.
    void delivered(const Json &message);

private:
    struct State;
    using Transform = std::function<Json(Json queue)>;
    // What a step does once the outbox is closed: nothing, or fail so that its caller knows.
    enum class WhenClosed { Skip, Fail };

    // One read-transform-write of the stored queue, chained after every step queued before it.
    // Completes with the step's own outcome.
    static QCoro::Task<> _edit(std::shared_ptr<State> state, Transform transform,
                               WhenClosed whenClosed = WhenClosed::Skip);
    // The step itself, when its turn has come.
    static QCoro::Task<> _editNow(std::shared_ptr<State> state, Transform transform, WhenClosed whenClosed);
    // One flush pass.
    static QCoro::Task<> _run(std::shared_ptr<State> state);

    // Shared with running steps and passes, which may outlive the object.
    std::shared_ptr<State> _state;
};

namespace outbox {

// "This message is being sent. Wait for delivery before removing it."
QString sendingRemovalMessage();
// The error of a stored queue that is not JSON.
QString unreadableQueueMessage();

// The path an entry is posted to.
QString postPath(const Json &entry);
// The request body an entry is posted with.
Json postBody(const Json &entry);

} // namespace outbox
