/*
 * Plugs chat into a session: it wraps the send queue, the drafts, the layout preference and the
 * register of open panes as session components, and describes them to the module system. The
 * descriptor supplies factories for the first three, while the pane register is installed on first
 * use. The static accessors at the end go from a session to its component and return the object
 * inside, throwing when the slot holds something else. Change notices are built here as exact sets
 * of paths, so that the resources on those paths are the ones named for reloading.
 */
#include "core/chat/chat_module.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/display_preference.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/chat/outbox_component.h"

#include <QObject>
#include <QSet>
#include <stdexcept>

namespace {

// The chat outbox in its slot: sent at maintenance, reconnection and return to the front, closed
// with the session.
class OutboxPart final : public ChatOutboxComponent {
public:
    // The storage key starts with the session's key prefix, which keeps the queues of different
    // accounts apart in the same store.
    explicit OutboxPart(Session &session)
        : ChatOutboxComponent(session)
        , _outbox(session.client(), session.store(), session.keyPrefix() + QLatin1String(Outbox::kKey)) {
        // The queue is the context object of the connection, so the connection ends with the queue
        // and the handler cannot run on a part that is gone.
        QObject::connect(&_outbox, &Outbox::delivered, &_outbox, [this](const Json &message) { delivered(message); });
        // A send pass holds this part while it runs, so the part can outlive a session destroyed
        // without closing it (at quit). The queue then closes with the session, whose client and
        // store it uses: the pass ends at its next check instead of posting through a client that
        // is gone.
        QObject::connect(&session, &QObject::destroyed, &_outbox, [this] { async::spawn(_outbox.close()); });
    }

    QCoro::Task<> enqueue(Json entry) override { return _outbox.enqueue(std::move(entry)); }
    Outbox *queue() override { return &_outbox; }
    QCoro::Task<> send() override { return _outbox.flush(); }
    QCoro::Task<> close() override { return _outbox.close(); }

private:
    // Built from the session's client and store, which it goes on using; it must be closed before
    // they disappear.
    Outbox _outbox;
};

// The chat drafts in their slot: flushed first before quitting, closed with the session.
class DraftStorePart final : public SessionComponent {
public:
    explicit DraftStorePart(DeviceDraftStore &device) : drafts(device) {}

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

// The panes that show a conversation now.
class ChatViewsPart final : public SessionComponent {
public:
    // Each owner's test takes a conversation id and an optional thread parent, and tells whether
    // that owner shows it.
    OwnerTests<int64_t, std::optional<int64_t>> views;
};

// Finds the register or installs an empty one, so the first pane to register creates it. The cast
// relies on the installed object being the ChatViewsPart made in the same expression.
ChatViewsPart &viewsOf(Session &session) {
    if (auto *part = session.components().find<ChatViewsPart>(chat::kViewsComponent)) return *part;
    return static_cast<ChatViewsPart &>(
        session.components().install(chat::kViewsComponent, std::make_unique<ChatViewsPart>()));
}

} // namespace

namespace chat {

Resource &inbox(Session &session) {
    return session::conversationList(session);
}

// A top-level message in conversation 7 names three paths: the list, conversation 7 and its read
// status. With parent id 40 the messages path of conversation 7 is added as well, because the
// parent is shown there. A parent id below 1 counts as no parent.
ResourceUpdate deliveredUpdate(const Json &message) {
    const JsonValues values(message);
    const QString conversation = chat_paths::conversation(values.number("conversation_id"));
    QSet<QString> paths{QLatin1String(kConversationsPath), conversation, conversation + QLatin1String("/read-status")};
    if (values.number("parent_message_id") >= 1) paths.insert(conversation + QLatin1String("/messages"));
    return ResourceUpdate::exactly(std::move(paths));
}

// The messages path is left out: reading changes the unread counts, the read status and the
// mentions, but not the messages themselves.
ResourceUpdate readStateUpdate(int64_t conversationId) {
    const QString conversation = chat_paths::conversation(conversationId);
    return ResourceUpdate::exactly({QLatin1String(kConversationsPath), conversation + QLatin1String("/read-status"),
                                    conversation + QLatin1String("/mentions")});
}

void refreshReadState(Session &session, int64_t conversationId) {
    session.notify(readStateUpdate(conversationId));
}

void setView(Session &session, QObject *owner, ViewTest test) {
    viewsOf(session).views.set(owner, std::move(test));
}

// Looks the register up without installing it, so asking has no side effect. Until a pane has
// registered, the answer is false.
bool shown(Session &session, int64_t conversationId, std::optional<int64_t> parentId) {
    const auto *part = session.components().find<ChatViewsPart>(kViewsComponent);
    return part && part->views.any(conversationId, parentId);
}

ModuleDescriptor module() {
    // The numbers and texts of the two entries place them in the launcher; both belong to this one
    // module and share the stores below.
    return {.name = QLatin1String(kAppId),
            .apps = {workspace_app::entry(10, "chat", "Messages", "Team conversations", "Collaborate", "chat", nullptr, 0xF330,
                                          {.ownPlace = true, .pinnedByDefault = true}),
                     workspace_app::entry(280, "saved", "Saved messages", "Bookmarked messages", "Collaborate", "chat", nullptr,
                                          0xF37C, {.ownPlace = true})},
            .stores = {{kOutboxComponent,
                        [](Session &session) -> std::unique_ptr<SessionComponent> {
                            return std::make_unique<OutboxPart>(session);
                        }},
                       device_drafts::plug(),
                       {kDraftsComponent,
                        [](Session &session) -> std::unique_ptr<SessionComponent> {
                            // The draft part is given the device's draft store and keeps its own
                            // DraftStore on top of it, so closing the part closes the session's
                            // view of the drafts.
                            return std::make_unique<DraftStorePart>(DeviceDraftStore::of(session));
                        }},
                       {kDisplayComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                            return std::make_unique<ChatDisplayPart>(session.store());
                        }}},
            .attention = attention()};
}

} // namespace chat

// Two things can be absent: the component itself, and the queue inside it, since a component may
// answer queue() with null. Both end in the same exception, so callers can use the reference
// without a check.
Outbox &Outbox::of(Session &session) {
    auto *outbox = chat::outbox(session);
    if (!outbox || !outbox->queue()) throw std::logic_error("the chat outbox slot holds a stand-in");
    return *outbox->queue();
}

// ensure() makes the part when it is first wanted. A null result means the slot is taken by
// another type, which is treated as a programming error and not as an empty draft store.
DraftStore &DraftStore::of(Session &session) {
    auto *part = session.components().ensure<DraftStorePart>(chat::kDraftsComponent);
    if (!part) throw std::logic_error("the chat drafts slot holds a stand-in");
    return part->drafts;
}

// Follows the same pattern as the drafts: the reference belongs to the session's component and
// must not be kept beyond it.
ChatDisplayPreference &ChatDisplayPreference::of(Session &session) {
    auto *part = session.components().ensure<ChatDisplayPart>(chat::kDisplayComponent);
    if (!part) throw std::logic_error("the chat display slot holds a stand-in");
    return part->preference;
}
