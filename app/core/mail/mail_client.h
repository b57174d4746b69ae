#pragma once
// The mail module's byte downloads: a message's raw source and its attachments.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace mail {

inline constexpr auto kMessagesPath = "/api/v1/mail/messages/";

// The raw message source when partId is none, else the attachment with that part id (encoded as a
// URI component, so a part id with a slash stays one segment); fetched with the token
// (ApiClient::bytes).
QCoro::Task<QByteArray> mailBytes(ApiClient &client, int64_t messageId, std::optional<QString> partId = std::nullopt);
// The same through the account's client.
QCoro::Task<QByteArray> mailBytes(Session &session, int64_t messageId, std::optional<QString> partId = std::nullopt);

} // namespace mail
