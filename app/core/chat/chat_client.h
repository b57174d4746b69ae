#pragma once
// The chat module's calls that are no live resource: one conversation read on its own, the bytes
// of a chat attachment, a group's new picture, who reacted to a message, and the writes of the
// chat's panels; and the paths of the documents those panels show.

#include "core/base/json.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace chat {

inline constexpr auto kAttachmentsPath = "/api/v1/chat/attachments/";

// The conversation with the id (the "conversation" object of its reply); fails as the request does.
QCoro::Task<Json> conversation(Session &session, int64_t conversationId);

// The attachment's bytes, fetched with the token (ApiClient::bytes).
QCoro::Task<QByteArray> attachmentBytes(ApiClient &client, int64_t attachmentId);

// Posts a group's new picture as the one file part "image"; the reply holds "conversation" and
// "avatar_url".
QCoro::Task<Json> groupImage(ApiClient &client, int64_t conversationId, QString fileName, QByteArray bytes,
                             ProgressCallback onProgress = {});

// The full read status of a message: the thread's document with a thread parent, else the
// conversation's.
QString readStatusPath(int64_t conversationId, std::optional<int64_t> threadParentId);

// Who reacted to the message with what: the reply ("reactions", each with "emoji", "count" and
// "users").
QCoro::Task<Json> reactions(Session &session, int64_t messageId);

// One write of a panel's document (a member added, a scheduled message cancelled): the method and,
// when given, the body. Fails as the request does.
QCoro::Task<> write(Session &session, QString path, QString method, std::optional<Json> body);

} // namespace chat
