#pragma once
// The chat module's calls that are no live resource: one conversation read on its own, the bytes
// of a chat attachment, and a group's new picture.

#include "core/base/json.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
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

} // namespace chat
