#pragma once
// The unread total of an account's conversation list (session::conversationList): what the account
// switcher shows and the launcher counts.

#include <cstdint>

class Session;

namespace session {

// 0 before the list has data.
int64_t conversationUnread(Session &session);

} // namespace session
