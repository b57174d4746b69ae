#include "core/chat/chat_client.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"

namespace {

QString conversationPath(int64_t conversationId) {
    return QLatin1String(chat::kConversationsPath) + QLatin1Char('/') + QString::number(conversationId);
}

} // namespace

namespace chat {

QCoro::Task<Json> conversation(Session &session, int64_t conversationId) {
    auto reading = session.client().request(conversationPath(conversationId));
    const Json reply = co_await std::move(reading);
    co_return JsonValues(reply).obj("conversation");
}

QCoro::Task<QByteArray> attachmentBytes(ApiClient &client, int64_t attachmentId) {
    return client.bytes(QLatin1String(kAttachmentsPath) + QString::number(attachmentId));
}

QCoro::Task<Json> groupImage(ApiClient &client, int64_t conversationId, QString fileName, QByteArray bytes,
                             ProgressCallback onProgress) {
    return client.uploadFile(conversationPath(conversationId) + QStringLiteral("/image"), QStringLiteral("image"),
                             std::move(fileName), std::move(bytes), std::move(onProgress));
}

} // namespace chat
