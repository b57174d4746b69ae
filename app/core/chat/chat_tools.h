#pragma once
// The chat writes that create something beside the message flow: polls, stickers, scheduled
// messages, and the transcription of a recorded clip. Their paths and bodies are named here once.
//
// A poll, a sticker or a scheduled message that is posted twice appears twice, so each write
// carries a request id ("Idempotency-Key") kept while its outcome is uncertain (no reply, a time-out,
// a server error): a retry after a reply was lost is recognised by the server and answered with
// what the first request created.
//
//     chat_tools::UncertainWrites writes;
//     const QString id = writes.requestIdFor(QStringLiteral("sticker:12:5"));
//     RequestOptions options{.method = QStringLiteral("POST"), .body = body, .requestId = id};
//     try { co_await client.request(path, std::move(options)); ... }
//     catch (...) { writes.settle(QStringLiteral("sticker:12:5"), std::current_exception()); throw; }

#include "core/base/json.h"
#include "core/net/business_write.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace chat_tools {

inline constexpr auto kTranscribePath = "/api/v1/chat/transcribe";
inline constexpr auto kStickersPath = "/api/v1/chat/stickers";
inline constexpr auto kScheduledPath = "/api/v1/chat/scheduled/";
inline constexpr auto kVoiceNoteName = "Voice note.m4a";
inline constexpr auto kVoiceNoteType = "audio/mp4";
inline constexpr int kMaxPollOptions = 10;
inline constexpr int kMaxPollQuestion = 500;

// The conversation's path followed by "/" and what (chat_paths::conversation).
QString conversationPath(int64_t conversationId, const QString &what);

// One request id per action while that action's outcome is uncertain. Asking for another action
// starts afresh: the user chose something else, and the earlier request is left as it ended.
class UncertainWrites {
public:
    // The id to send for the action: the one of its last attempt while that attempt's outcome is
    // uncertain, a new version 4 UUID otherwise.
    QString requestIdFor(const QString &action);
    // After an attempt: a success or a certain refusal forgets the id; a failure that may have
    // taken effect keeps it for the next attempt of the same action.
    void settle(const QString &action, std::exception_ptr failure);
    // The action last asked for while its id is kept (sending, or its outcome uncertain), if any.
    std::optional<QString> uncertainAction() const { return _write.signature(); }

private:
    BusinessWrite _write;
};

// Polls.
struct PollDraft {
    QString question;
    QStringList options;
    bool multiple = false;
};
// The question trimmed and one option per non-empty line, each trimmed, in the order typed.
PollDraft pollDraft(const QString &question, const QString &optionLines, bool multiple);
// "Enter a question and between 2 and 10 options." when the draft cannot be sent; none when it can.
std::optional<QString> pollProblem(const PollDraft &draft);
// "question", "options", "multiple".
Json pollBody(const PollDraft &draft);
// Posts the poll through the dialog's write, which keeps the request id while the outcome is
// uncertain and refuses a changed poll until then; the reply as sent back.
QCoro::Task<Json> createPoll(BusinessWrite &write, ApiClient &client, int64_t conversationId, PollDraft draft);
// The same through the account's client.
QCoro::Task<Json> createPoll(BusinessWrite &write, Session &session, int64_t conversationId, PollDraft draft);

// Stickers: posts the sticker (its "id") as a message of its own.
QCoro::Task<Json> sendSticker(ApiClient &client, int64_t conversationId, int64_t stickerId, QString requestId);
// A sticker picture's bytes: an API path of the workspace with the account's token, any other
// address without it.
QCoro::Task<QByteArray> stickerBytes(Session &session, QUrl address);

// Scheduled messages: "body", "attachments", "scheduled_at" (UTC, ISO-8601) and "picked", the
// people still mentioned in the body, so that the message mentions them when it is posted.
Json scheduleBody(const QString &body, const Json &attachments, const QDateTime &at, const Json &picked);
QCoro::Task<Json> schedule(ApiClient &client, int64_t conversationId, Json body, QString requestId);
// "/api/v1/chat/scheduled/<id>": one scheduled message (DELETE cancels it).
QString scheduledPath(int64_t scheduledId);
// The conversation's pinned messages.
QString pinnedPath(int64_t conversationId);

// The transcript of a recorded clip (the reply's "text", empty when absent).
QCoro::Task<QString> transcribe(ApiClient &client, QByteArray clip, ProgressCallback onProgress = {});

// Forwarding: one request per message and destination ("pair"). The pairs already forwarded while
// the dialog is open are remembered, so a retry sends only the rest; the pair whose outcome is
// uncertain (a time-out, a lost reply, a server error) is sent again under the same request id, so
// the server forwards it once however often the user retries.
inline constexpr auto kForwardRefused =
    "A destination no longer allows posting. Successfully forwarded messages will not be sent again when you retry.";
// "/api/v1/chat/messages/<id>/forward"
QString forwardPath(int64_t messageId);

class ForwardPairs {
public:
    ForwardPairs();

    // "<message id>:<conversation id>"
    static QString key(int64_t messageId, int64_t conversationId);
    // Forwards every pair not yet done, message by message in the given order and within a message
    // the destinations in the given order; stops at the first failure, which it rethrows. Safe to
    // destroy the object while it runs.
    QCoro::Task<> send(Session &session, QList<int64_t> messageIds, QList<int64_t> destinations);
    const QSet<QString> &done() const;
    // Some pair went: the choice of destinations is settled from here on.
    bool started() const { return !done().isEmpty(); }

    // What the sends share with a send still running after the object went.
    struct State;

private:
    std::shared_ptr<State> _state;
};

// "Scheduled messages do not support must-read or quoted replies. Turn those off before scheduling."
QString scheduleRefusedMessage();
// "Choose a time in the future."
QString pastTimeMessage();

} // namespace chat_tools
