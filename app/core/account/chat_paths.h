#pragma once
// The chat API's conversation and message paths, spelled once. The chat module owns them; they sit
// in the account layer because code that may not include the chat module addresses conversations
// too: the live documents' refresh rules and change notices, the notification hub's read marks,
// replies typed into a desktop notification, calls and the people module's direct conversations.
//
//     chat_paths::conversation(12)                        // "/api/v1/chat/conversations/12"
//     chat_paths::conversation(12, u"read")               // "/api/v1/chat/conversations/12/read"
//     chat_paths::message(40, u"reactions")               // "/api/v1/chat/messages/40/reactions"

#include <QString>
#include <QStringView>
#include <cstdint>

namespace chat_paths {

inline constexpr auto kChatPrefix = "/api/v1/chat/";
inline constexpr auto kConversationsPath = "/api/v1/chat/conversations";
// POST {"user_id"}: opens (or creates) the direct conversation with a person.
inline constexpr auto kDirectPath = "/api/v1/chat/conversations/direct";

QString conversation(int64_t conversationId);
QString conversation(int64_t conversationId, QStringView what);
QString message(int64_t messageId);
QString message(int64_t messageId, QStringView what);

} // namespace chat_paths
