/*
 * Builds the paths and bodies for people, link and presence requests and sends them through the
 * session's client. The path functions depend on their arguments alone; the coroutines await a
 * reply and pick one part out of it. In presence_status, fromReply turns a reply into a Status and
 * body turns an edited Status into what save sends. Exceptions are not caught here, so a failed
 * request reaches the caller that awaits the task.
 */
#include "core/people/people_api.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

namespace people_api {

QString directoryPath(const QString &text) {
    // The text is trimmed before it is encoded: " ana lu " ends the path with "&q=ana%20lu".
    return QString::fromLatin1(kPeoplePath) + QStringLiteral("?include_self=1&q=") + query::component(text.trimmed());
}

QString pickerPath(std::optional<int64_t> conversationId, const QString &text) {
    const QString base = conversationId
                             ? chat_paths::conversation(*conversationId, u"member-candidates")
                             : QString::fromLatin1(kPeoplePath);
    // Form encoding, unlike the directory's: " ana lu " gives "?q=ana+lu" here.
    return base + QStringLiteral("?q=") + query::formComponent(text.trimmed());
}

// This must branch on the same condition as pickerPath, because each of the two endpoints names
// its list differently. pickerPeople passes one conversationId to both.
const char *pickerListKey(std::optional<int64_t> conversationId) { return conversationId ? "users" : "people"; }

// The text is taken by value so that the coroutine owns it for as long as it runs. After the wait
// only the reply is read, not the session.
QCoro::Task<Json> directory(Session &session, QString text) {
    auto request = session.client().request(directoryPath(text));
    const Json reply = co_await std::move(request);
    co_return JsonValues(reply).list("people");
}

QCoro::Task<Json> pickerPeople(Session &session, std::optional<int64_t> conversationId, QString text) {
    auto request = session.client().request(pickerPath(conversationId, text));
    const Json reply = co_await std::move(request);
    co_return JsonValues(reply).list(pickerListKey(conversationId));
}

QCoro::Task<Json> openDirect(Session &session, int64_t userId) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"user_id", userId}}};
    const Json reply = co_await session.client().request(QString::fromLatin1(chat_paths::kDirectPath), std::move(options));
    co_return JsonValues(reply).obj("conversation");
}

QString savePath(int64_t messageId) { return chat_paths::message(messageId, u"save"); }

QString linkSourceType(bool conversation) {
    return conversation ? QStringLiteral("chat_conversation") : QStringLiteral("chat_message");
}

// Message 12 gives "/api/v1/links?source_type=chat_message&source_id=12". The type is a fixed word
// and the id is digits, so neither needs encoding.
QString linkedPath(bool conversation, int64_t sourceId) {
    return QString::fromLatin1(kLinksPath) + QStringLiteral("?source_type=") + linkSourceType(conversation) +
           QStringLiteral("&source_id=") + QString::number(sourceId);
}

QString linkSearchPath(const QString &text) {
    return QString::fromLatin1(kLinksPath) + QStringLiteral("/search?q=") + query::component(text.trimmed());
}

QCoro::Task<Json> searchLinks(Session &session, QString text) {
    auto request = session.client().request(linkSearchPath(text));
    const Json reply = co_await std::move(request);
    co_return JsonValues(reply).list("results");
}

// Linking and unlinking differ in the method alone: DELETE carries the same four fields as POST,
// since the path does not tell which link is meant. The record is taken by value, so the caller
// need not keep it during the request.
QCoro::Task<> changeLink(Session &session, bool conversation, int64_t sourceId, Json record, bool remove) {
    const JsonValues values(record);
    Json body{{"source_type", json::fromQString(linkSourceType(conversation))},
              {"source_id", sourceId},
              {"target_type", values.value("target_type")},
              {"target_id", values.value("target_id")}};
    RequestOptions options{.method = remove ? QStringLiteral("DELETE") : QStringLiteral("POST"), .body = std::move(body)};
    co_await session.client().request(QString::fromLatin1(kLinksPath), std::move(options));
}

} // namespace people_api

namespace presence_status {

QString loadPath(int64_t userId) { return QString::fromLatin1(kPath) + QStringLiteral("?user_ids[]=") + QString::number(userId); }

Status fromReply(const Json &reply, int64_t userId) {
    const Json presence = JsonValues(reply).obj("presence");
    // The object's keys are ids as text, so user 42 is looked up under "42".
    const Json entry = JsonValues(presence).obj(std::to_string(userId));
    const JsonValues values(entry);
    Status status;
    status.choice = values.text("choice", QStringLiteral("auto"));
    status.text = values.text("status_text");
    status.emoji = values.text("status_emoji");
    const QString expires = values.text("status_expires_at");
    // Without a readable time expiresAt stays empty, and a later save with kKeep then sends null.
    if (const auto time = api::isoTime(expires)) status.expiresAt = *time;
    return status;
}

// The conversion comes first because Qt writes a local time without an offset, which a reader
// could not place.
QString isoUtc(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

Json body(const Status &status, int clearAfterHours, const QDateTime &now) {
    // Null stays for kNever, and for kKeep when the status has no expiry.
    Json expires = nullptr;
    // 4 hours from 22:30 UTC is 14400 seconds later, 02:30 the next day. The hours are widened
    // before the multiplication so that it is not done in int.
    if (clearAfterHours >= 1) expires = json::fromQString(isoUtc(now.addSecs(qint64(clearAfterHours) * 3600)));
    else if (clearAfterHours == kKeep && status.expiresAt) expires = json::fromQString(isoUtc(*status.expiresAt));
    return Json{{"choice", json::fromQString(status.choice)},
                {"status_text", json::fromQString(status.text.trimmed())},
                {"status_emoji", json::fromQString(status.emoji.trimmed())},
                {"status_expires_at", expires}};
}

QCoro::Task<Status> load(Session &session) {
    // The id is read once, before the request, so the reply is searched for the same user that was
    // asked for and the session is not touched after the wait.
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
