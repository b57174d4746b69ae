#include "core/people/people_api.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

namespace people_api {

QString directoryPath(const QString &text) {
    return QString::fromLatin1(kPeoplePath) + QStringLiteral("?include_self=1&q=") + query::component(text.trimmed());
}

QString pickerPath(std::optional<int64_t> conversationId, const QString &text) {
    const QString base = conversationId
                             ? QStringLiteral("/api/v1/chat/conversations/%1/member-candidates").arg(*conversationId)
                             : QString::fromLatin1(kPeoplePath);
    return base + QStringLiteral("?q=") + query::formComponent(text.trimmed());
}

const char *pickerListKey(std::optional<int64_t> conversationId) { return conversationId ? "users" : "people"; }

QCoro::Task<Json> openDirect(Session &session, int64_t userId) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"user_id", userId}}};
    const Json reply = co_await session.client().request(QString::fromLatin1(kDirectPath), std::move(options));
    co_return JsonValues(reply).obj("conversation");
}

QString savePath(int64_t messageId) { return QStringLiteral("/api/v1/chat/messages/%1/save").arg(messageId); }

QString linkSourceType(bool conversation) {
    return conversation ? QStringLiteral("chat_conversation") : QStringLiteral("chat_message");
}

QString linkedPath(bool conversation, int64_t sourceId) {
    return QString::fromLatin1(kLinksPath) + QStringLiteral("?source_type=") + linkSourceType(conversation) +
           QStringLiteral("&source_id=") + QString::number(sourceId);
}

QString linkSearchPath(const QString &text) {
    return QString::fromLatin1(kLinksPath) + QStringLiteral("/search?q=") + query::component(text.trimmed());
}

} // namespace people_api

namespace presence_status {

QString loadPath(int64_t userId) { return QString::fromLatin1(kPath) + QStringLiteral("?user_ids[]=") + QString::number(userId); }

Status fromReply(const Json &reply, int64_t userId) {
    const Json presence = JsonValues(reply).obj("presence");
    const Json entry = JsonValues(presence).obj(std::to_string(userId));
    const JsonValues values(entry);
    Status status;
    status.choice = values.text("choice", QStringLiteral("auto"));
    status.text = values.text("status_text");
    status.emoji = values.text("status_emoji");
    const QString expires = values.text("status_expires_at");
    if (!expires.isEmpty()) {
        QDateTime time = QDateTime::fromString(expires, Qt::ISODateWithMs);
        if (!time.isValid()) time = QDateTime::fromString(expires, Qt::ISODate);
        if (time.isValid()) status.expiresAt = time;
    }
    return status;
}

QString isoUtc(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

Json body(const Status &status, int clearAfterHours, const QDateTime &now) {
    Json expires = nullptr;
    if (clearAfterHours >= 1) expires = json::fromQString(isoUtc(now.addSecs(qint64(clearAfterHours) * 3600)));
    else if (clearAfterHours == kKeep && status.expiresAt) expires = json::fromQString(isoUtc(*status.expiresAt));
    return Json{{"choice", json::fromQString(status.choice)},
                {"status_text", json::fromQString(status.text.trimmed())},
                {"status_emoji", json::fromQString(status.emoji.trimmed())},
                {"status_expires_at", expires}};
}

QCoro::Task<Status> load(Session &session) {
    const int64_t userId = session.userId();
    auto request = session.client().request(loadPath(userId));
    const Json reply = co_await std::move(request);
    co_return fromReply(reply, userId);
}

QCoro::Task<> save(Session &session, Json body) {
    RequestOptions options{.method = QStringLiteral("PUT"), .body = std::move(body)};
    co_await session.client().request(QString::fromLatin1(kPath), std::move(options));
}

} // namespace presence_status
