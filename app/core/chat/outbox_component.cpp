#include "core/chat/outbox_component.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/store/storage.h"

#include <QStringList>
#include <optional>

ChatOutboxComponent::ChatOutboxComponent(Session &session) : _session(&session) {}

void ChatOutboxComponent::maintain() {
    async::spawn(importNotificationReplies());
}

void ChatOutboxComponent::delivered(const Json &message) {
    if (_session) _session->notify(chat::deliveredUpdate(message));
}

QCoro::Task<> ChatOutboxComponent::importNotificationReplies() {
    QPointer<Session> session = _session;
    if (!session || session->isClosed() || _importing) co_return;
    _importing = true;
    // The session owns this component: while it is open, the component is there.
    auto open = [&session] { return session && !session->isClosed(); };
    const auto store = session->sharedStore();
    const QString prefix = session->keyPrefix() + QLatin1String(session::kNotificationReplyKey);
    try {
        const QStringList keys = co_await store->keys(prefix);
        for (const QString &key : keys) {
            if (!open()) break;
            const std::optional<QString> text = co_await store->read(key);
            if (!open()) break;
            if (!text) continue;
            const auto decoded = json::decode(text->toUtf8());
            const Json entry = decoded ? api::object(*decoded) : Json::object();
            const JsonValues values(entry);
            if (values.text("ref").isEmpty() || values.number("conversation_id") < 1) continue;
            co_await enqueue(entry);
            // A closed queue completes without storing: the key stays for the next session, whose
            // queue ignores the entry should it have been stored after all.
            if (!open()) break;
            co_await store->remove(key);
        }
    } catch (...) {
        // The next maintenance step tries again from the key that failed.
    }
    if (session) _importing = false;
}

namespace chat {

ChatOutboxComponent *outbox(Session &session) {
    return session.components().find<ChatOutboxComponent>(kOutboxComponent);
}

} // namespace chat
