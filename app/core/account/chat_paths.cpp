/*
 * Builds each path by plain concatenation; the trailing part is appended as given after one added
 * slash, so it must come without its own.
 */
#include "core/account/chat_paths.h"

namespace chat_paths {

namespace {

// Ends in a slash, unlike kConversationsPath, so message() appends the id directly.
constexpr auto kMessagesPath = "/api/v1/chat/messages/";

QString under(QString path, QStringView what) {
    path += QLatin1Char('/');
    path += what;
    return path;
}

} // namespace

QString conversation(int64_t conversationId) {
    return QLatin1String(kConversationsPath) + QLatin1Char('/') + QString::number(conversationId);
}

QString conversation(int64_t conversationId, QStringView what) { return under(conversation(conversationId), what); }

QString message(int64_t messageId) { return QLatin1String(kMessagesPath) + QString::number(messageId); }

QString message(int64_t messageId, QStringView what) { return under(message(messageId), what); }

} // namespace chat_paths
