#pragma once
// The chat module's place in a session: the account's conversation list as a live resource, and
// the chat stores every session gets: the send queue (made with the session, so queued messages
// go out at once), the composer drafts and the message layout preference (made on first use).
//
//     Resource &conversations = chat::inbox(session);
//     Outbox::of(session).enqueue(entry);

#include "core/account/refresh.h"

class Session;

namespace chat {

// The application id of the chat page.
inline constexpr auto kAppId = "chat";
inline constexpr auto kConversationsPath = refresh::kConversationsPath;

// The conversation list: cached on the device, reloaded in the background.
Resource &inbox(Session &session);

// Plugs the chat stores into every session made afterwards; called once at start-up.
void plugSessionStores();

} // namespace chat
