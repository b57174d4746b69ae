#pragma once
// The chat send queue as the account's session holds it: what the notification hub and the tests
// ask of it beyond the common hooks. send() sends the queue (Outbox::flush), close() closes it,
// and at the session's start and every maintenance step it moves the replies typed into desktop
// notifications into the queue. The chat module plugs the real Outbox (chat_module.cpp); tests
// plug a double.
//
//     if (auto *outbox = chat::outbox(session)) co_await outbox->enqueue(entry);

#include "core/account/session_components.h"
#include "core/base/json.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class Outbox;
class Session;

class ChatOutboxComponent : public SessionComponent {
public:
    explicit ChatOutboxComponent(Session &session);

    // Appends the entry unless an entry with the same "ref" is queued; completes when stored.
    virtual QCoro::Task<> enqueue(Json entry) = 0;
    // The Outbox itself, for the chat screens; none in a stand-in.
    virtual Outbox *queue() { return nullptr; }

    // Imports the notification replies.
    void maintain() override;
    // Moves chat replies typed into desktop notifications into the queue. One run at a time; a
    // reply whose key cannot be removed stays for the next run.
    QCoro::Task<> importNotificationReplies();

protected:
    // A message the queue delivered: the session hears that the conversation changed (unless it
    // is closed, after which nothing of the queue is heard).
    void delivered(const Json &message);

private:
    QPointer<Session> _session;
    bool _importing = false;
};

namespace chat {

// The account's chat send queue, or null when no chat module plugged one.
ChatOutboxComponent *outbox(Session &session);

} // namespace chat
