#include "core/chat/chat_client.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"

namespace chat {

QCoro::Task<Json> conversation(Session &session, int64_t conversationId) {
    auto reading = session.client().request(chat_paths::conversation(conversationId));
    const Json reply = co_await std::move(reading);
    co_return JsonValues(reply).obj("conversation");
}

QString readStatusPath(int64_t conversationId, std::optional<int64_t> threadParentId) {
    return threadParentId ? chat_paths::message(*threadParentId, u"thread")
                          : chat_paths::conversation(conversationId, u"read-status");
}

QCoro::Task<Json> reactions(Session &session, int64_t messageId) {
    return session.client().request(chat_paths::message(messageId, u"reactions"));
}

QCoro::Task<> write(Session &session, QString path, QString method, std::optional<Json> body) {
    RequestOptions options{.method = std::move(method), .body = std::move(body)};
    co_await session.client().request(std::move(path), std::move(options));
}

QCoro::Task<QByteArray> attachmentBytes(ApiClient &client, int64_t attachmentId) {
    return client.bytes(QLatin1String(kAttachmentsPath) + QString::number(attachmentId));
}

QCoro::Task<Json> groupImage(ApiClient &client, int64_t conversationId, QString fileName, QByteArray bytes,
                             ProgressCallback onProgress) {
    return client.uploadFile(chat_paths::conversation(conversationId) + QStringLiteral("/image"), QStringLiteral("image"),
                             std::move(fileName), std::move(bytes), std::move(onProgress));
}

} // namespace chat
