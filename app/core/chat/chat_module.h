#pragma once
// The chat module's place in a session: the account's conversation list as a live resource, the
// chat stores every session gets (the send queue, made with the session so queued messages go out
// at once; the composer drafts and the message layout preference, made on first use), the change
// notices of chat, and the register of the panes that show a conversation now.
//
//     Resource &conversations = chat::inbox(session);
//     Outbox::of(session).enqueue(entry);
//     chat::setView(session, pane, [](int64_t id, std::optional<int64_t> parent) { ... });

#include "core/account/module_descriptor.h"
#include "core/account/refresh.h"
#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/base/owner_tests.h"

#include <cstdint>
#include <optional>

class QObject;
class Session;

namespace chat {

// The application id of the chat page.
inline constexpr auto kAppId = "chat";
inline constexpr auto kConversationsPath = refresh::kConversationsPath;

// The send queue: sent with the account's queues, closed first.
inline constexpr SessionComponentKind kOutboxComponent{.name = "chat outbox", .sends = true,
                                                       .close = ClosePhase::Sending};
// The composer drafts: flushed with what the user typed.
inline constexpr SessionComponentKind kDraftsComponent{.name = "chat drafts", .flush = FlushPhase::Typed,
                                                       .close = ClosePhase::Stored};
// The message layout preference: disposed of when the session starts closing.
inline constexpr SessionComponentKind kDisplayComponent{.name = "chat display", .close = ClosePhase::Disposed};
// The panes that show a conversation: nothing to close.
inline constexpr SessionComponentKind kViewsComponent{.name = "chat views", .close = ClosePhase::None};

// The conversation list: cached on the device, reloaded in the background.
Resource &inbox(Session &session);

// The notice for a message the outbox delivered: the conversation list, the conversation, its read
// status and, for a thread reply, its messages.
ResourceUpdate deliveredUpdate(const Json &message);
// The notice for a change of one conversation's read state.
ResourceUpdate readStateUpdate(int64_t conversationId);
// Unless the session is closed: the notice for the conversation's read state and mentions.
void refreshReadState(Session &session, int64_t conversationId);

// Tells whether an owner shows a conversation (or the thread of a parent message) now.
// (conversation id, thread parent id or none) → whether the view shows it.
using ViewTest = OwnerTests<int64_t, std::optional<int64_t>>::Test;
// Chat panes register whether they show a conversation; the notification hub asks. A test is
// dropped with its owner, or when set empty.
void setView(Session &session, QObject *owner, ViewTest test);
bool shown(Session &session, int64_t conversationId, std::optional<int64_t> parentId);

// What the notification hub polls: new messages since a cursor, every 60 s while realtime is
// healthy, every 6 s while it is down or missing, and at once on a new message or a reconnection.
inline constexpr auto kPingPath = "/api/v1/chat/ping";
inline constexpr int kHealthyPingSeconds = 60;
inline constexpr int kUnhealthyPingSeconds = 6;
// Under the account key prefix: the decimal text of the last message id the ping dealt with.
inline constexpr auto kPingCursorKey = "notification-cursor";
// The ids of a message toast's actions.
inline constexpr auto kReplyAction = "reply";
inline constexpr auto kReadAction = "read";

// What chat adds to attention: the ping, the message toast and its actions, the realtime events
// that refresh conversations, the unread count on the launcher.
ModuleAttention attention();

// The chat module's stores: the send queue, the drafts and the layout preference; its attention.
ModuleDescriptor module();

} // namespace chat
