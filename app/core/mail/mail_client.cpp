/*
 * Builds the address of a message's raw source or of one attachment and hands the download to the
 * API client.
 */
#include "core/mail/mail_client.h"

#include "core/account/session.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

#include <utility>

namespace mail {

QCoro::Task<QByteArray> mailBytes(ApiClient &client, int64_t messageId, std::optional<QString> partId) {
    const QString message = QLatin1String(kMessagesPath) + QString::number(messageId);
    // A part id that is present but empty still takes the attachment branch; message 42 without
    // one gives "/api/v1/mail/messages/42/raw".
    return client.bytes(partId ? message + QStringLiteral("/attachments/") + query::component(*partId)
                               : message + QStringLiteral("/raw"));
}

QCoro::Task<QByteArray> mailBytes(Session &session, int64_t messageId, std::optional<QString> partId) {
    return mailBytes(session.client(), messageId, std::move(partId));
}

} // namespace mail
