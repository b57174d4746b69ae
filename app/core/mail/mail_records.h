#pragma once
// What every part of the mail module shares: its server paths (defined here once), the one test
// for "the workspace cannot be reached" that decides between the online and the device path of
// every read and send, the display text of mail addresses, and the UTC time texts mail stores.

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace mail {

inline constexpr auto kApiPath = "/api/v1/mail";
inline constexpr auto kRailPath = "/api/v1/mail/rail";
inline constexpr auto kSendPath = "/api/v1/mail/send";
inline constexpr auto kDraftsPath = "/api/v1/mail/drafts";
inline constexpr auto kAttachmentsPath = "/api/v1/mail/attachments";
inline constexpr auto kOpenedPath = "/api/v1/mail/messages/opened";
inline constexpr auto kMovePath = "/api/v1/mail/messages/move";
inline constexpr auto kOutboxPath = "/api/v1/mail/outbox";

// "/api/v1/mail/" followed by the relative path ("messages/batch/flags").
QString path(const QString &relative);
// "/api/v1/mail/messages/" followed by the id.
QString messagePath(int64_t messageId);
// A server draft for MailController::mutate: "drafts/" followed by the id.
QString draftChangePath(int64_t draftId);
// A server outbox entry for MailController::mutate: "outbox/" followed by the id (and, for a
// failed entry's removal, "/discard").
QString outboxChangePath(int64_t entryId);
QString outboxDiscardPath(int64_t entryId);
// What an outbox entry will send: "/api/v1/mail/outbox/" followed by the id and "/preview".
QString outboxPreviewPath(int64_t entryId);
// A reply's or forward's starting draft: "/api/v1/mail/messages/<id>/prefill?mode=<mode>", then
// "&mailbox_id=<id>" when the sending mailbox is known.
QString prefillPath(int64_t messageId, const QString &mode, std::optional<int64_t> mailboxId);
// The contact suggestions for a typed piece of an address: "/api/v1/mail/contacts?q=<query>".
QString contactsPath(const QString &query);

// True when the failure says the workspace could not be reached: an ApiException of status 0 (a
// lost connection, a time-out, the client's own cancellation included), the HTTP layer's
// connection failure (refused, reset, timed out, aborted) or a socket error. A reply of any status,
// an unreadable reply or a refusal of our own is not.
bool isUnreachable(const std::exception_ptr &error);

// A mail address value (a text, a map with "email" and optional "name", or a list of them) as
// display text: "Name <address>" or the bare address, empty ones dropped, joined with ", ".
QString mailAddresses(const Json &value);

// The time in UTC as ISO-8601 text with milliseconds, and microseconds when they are not zero,
// ending "Z".
QString utcText(const QDateTime &time);

} // namespace mail
