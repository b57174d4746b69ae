#pragma once
// The server paths of the people screens (directory, picker, saved messages, profile, record
// links, presence) and the few requests that more than one screen sends. None carries a request
// id: these writes are not queued and a repeat does no harm.

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace people_api {

inline constexpr auto kPeoplePath = "/api/v1/chat/people";
inline constexpr auto kSavedPath = "/api/v1/chat/saved";
inline constexpr auto kProfilePath = "/api/v1/me/profile";
inline constexpr auto kLinksPath = "/api/v1/links";

// The directory's search: everyone, the signed-in user included, matching the trimmed text
// (encoded as a URI query component: a space is "%20").
QString directoryPath(const QString &text);
// The picker's search: the chat people, or with a conversation its member candidates; the trimmed
// text form-encoded (a space is "+").
QString pickerPath(std::optional<int64_t> conversationId, const QString &text);
// The list the picker reads from the reply: "users" with a conversation, "people" without.
const char *pickerListKey(std::optional<int64_t> conversationId);

// The directory's and the picker's searches: the people of the reply (its list by the rules
// above). Fail as the request does.
QCoro::Task<Json> directory(Session &session, QString text);
QCoro::Task<Json> pickerPeople(Session &session, std::optional<int64_t> conversationId, QString text);

// Opens (or creates) the direct conversation with the person; gives the reply's "conversation"
// (an empty map when it has none). Fails with ApiException.
QCoro::Task<Json> openDirect(Session &session, int64_t userId);

// "/api/v1/chat/messages/<id>/save": the server's save toggle of one message.
QString savePath(int64_t messageId);

// "chat_conversation" for a conversation, "chat_message" for a message.
QString linkSourceType(bool conversation);
QString linkedPath(bool conversation, int64_t sourceId);
QString linkSearchPath(const QString &text);
// The records found for the text (the reply's "results").
QCoro::Task<Json> searchLinks(Session &session, QString text);
// Links the record (its "target_type" and "target_id") to the conversation or message, or with
// remove unlinks it.
QCoro::Task<> changeLink(Session &session, bool conversation, int64_t sourceId, Json record, bool remove);

} // namespace people_api

// The signed-in user's availability and status as the presence editor shows and saves it.
namespace presence_status {

inline constexpr auto kPath = "/api/v1/chat/presence";

struct Status {
    QString choice = QStringLiteral("auto");
    QString text;
    QString emoji;
    // When the status clears on the server; none when it never does (or the time is unreadable).
    std::optional<QDateTime> expiresAt;
};

// The clear-after choices, in hours. Keep is offered only while the status has an expiry: saving
// with it sends that expiry again, so a save that changes something else does not wipe it.
inline constexpr int kNever = -1;
inline constexpr int kKeep = 0;

QString loadPath(int64_t userId);
// The entry of the user ("presence" → the id as text); defaults when missing.
Status fromReply(const Json &reply, int64_t userId);
// The PUT body: "choice", the trimmed "status_text" and "status_emoji", and "status_expires_at":
// now plus the hours (1 or more), the status's own expiry (keep), or null.
Json body(const Status &status, int clearAfterHours, const QDateTime &now);
// UTC, ISO-8601 with milliseconds and "Z".
QString isoUtc(const QDateTime &time);

QCoro::Task<Status> load(Session &session);
QCoro::Task<> save(Session &session, Json body);

} // namespace presence_status
