#include "core/chat/chat_module.h"

#include "core/account/session.h"
#include "core/chat/display_preference.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"

#include <QObject>
#include <stdexcept>

namespace {

// The chat outbox in its slot: sent at maintenance, reconnection and return to the front, closed
// with the session.
class OutboxPart final : public ChatOutboxComponent {
public:
    OutboxPart(ApiClient &client, Store &store, QString key) : _outbox(client, store, std::move(key)) {}

    QCoro::Task<> enqueue(Json entry) override { return _outbox.enqueue(std::move(entry)); }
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

} // namespace

namespace chat {

Resource &inbox(Session &session) {
    return session::conversationList(session);
}

void plugSessionStores() {
    session::plugByDefault({SessionSlot::Outbox, [](Session &session) -> std::unique_ptr<SessionComponent> {
                                return std::make_unique<OutboxPart>(session.client(), session.store(),
                                                                    session.keyPrefix() + QLatin1String(Outbox::kKey));
                            }});
    session::plugByDefault({SessionSlot::ChatDrafts, [](Session &session) -> std::unique_ptr<SessionComponent> {
                                return std::make_unique<DraftStorePart>(session.store(), session.keyPrefix());
                            }});
    session::plugByDefault({SessionSlot::ChatDisplay, [](Session &session) -> std::unique_ptr<SessionComponent> {
                                return std::make_unique<ChatDisplayPart>(session.store());
                            }});
}

} // namespace chat

Outbox &Outbox::of(Session &session) {
    auto *outbox = session.chatOutbox();
    if (!outbox || !outbox->queue()) throw std::logic_error("the chat outbox slot holds a stand-in");
    return *outbox->queue();
}

DraftStore &DraftStore::of(Session &session) {
    auto *part = session.components().ensure<DraftStorePart>(SessionSlot::ChatDrafts);
    if (!part) throw std::logic_error("the chat drafts slot holds a stand-in");
    return part->drafts;
}

ChatDisplayPreference &ChatDisplayPreference::of(Session &session) {
    auto *part = session.components().ensure<ChatDisplayPart>(SessionSlot::ChatDisplay);
    if (!part) throw std::logic_error("the chat display slot holds a stand-in");
    return part->preference;
}
