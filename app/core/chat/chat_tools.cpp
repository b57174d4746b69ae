/*
 * Builds the paths and JSON bodies of the chat's side writes, posts them, and settles which
 * request id an attempt carries. Sticker and schedule posts take the id from their caller, who
 * brackets each with requestIdFor() and settle() on one UncertainWrites; polls leave it to the
 * BusinessWrite they run through. Forwarding does its own bracketing, pair by pair, on state held
 * by shared pointer, so a running send does not depend on its ForwardPairs object. Failures reach
 * the caller as exceptions.
 */
#include "core/chat/chat_tools.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

#include <utility>

namespace chat_tools {

QString conversationPath(int64_t conversationId, const QString &what) {
    return chat_paths::conversation(conversationId, what);
}

QString UncertainWrites::requestIdFor(const QString &action) {
    // Another action: the user chose something else, and the earlier one is left as it ended.
    if (_write.signature() != action) _write.forget();
    // Asked again before the attempt settled: the same attempt.
    if (_write.busy()) return *_write.requestId();
    // The action text is the write's signature. "sticker:5" asked again after an uncertain end
    // gets the kept id; "sticker:5", "sticker:6", "sticker:5" gets a new id the third time,
    // because the second request forgot the first.
    return _write.begin(action);
}

void UncertainWrites::settle(const QString &action, std::exception_ptr failure) {
    // A late answer for an action that has since been replaced must not end the attempt of the
    // current one, so it is dropped.
    if (_write.signature() != action) return;
    _write.end(failure);
}

PollDraft pollDraft(const QString &question, const QString &optionLines, bool multiple) {
    PollDraft draft{.question = question.trimmed(), .options = {}, .multiple = multiple};
    // Blank lines vanish after trimming: "Yes", a line of spaces and " No " give the two options
    // "Yes" and "No". Repeated options are kept.
    for (const QString &line : optionLines.split(QLatin1Char('\n'))) {
        const QString option = line.trimmed();
        if (!option.isEmpty()) draft.options.push_back(option);
    }
    return draft;
}

std::optional<QString> pollProblem(const PollDraft &draft) {
    // The emptiness test relies on pollDraft() having trimmed the question. The message spells out
    // the limit of 10 itself, so a change of kMaxPollOptions must change the text too.
    if (draft.question.isEmpty() || draft.options.size() < 2 || draft.options.size() > kMaxPollOptions) {
        return QStringLiteral("Enter a question and between 2 and 10 options.");
    }
    return std::nullopt;
}

Json pollBody(const PollDraft &draft) {
    Json options = Json::array();
    for (const QString &option : draft.options) options.push_back(json::fromQString(option));
    return Json{{"question", json::fromQString(draft.question)}, {"options", std::move(options)}, {"multiple", draft.multiple}};
}

QCoro::Task<Json> createPoll(BusinessWrite &write, ApiClient &client, int64_t conversationId, PollDraft draft) {
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = pollBody(draft)};
    // This is a plain function returning the write's task: the body is built from the draft before
    // the return, so the task needs nothing of this call's locals.
    return write.run(client, conversationPath(conversationId, QStringLiteral("polls")), std::move(options));
}

QCoro::Task<Json> createPoll(BusinessWrite &write, Session &session, int64_t conversationId, PollDraft draft) {
    return createPoll(write, session.client(), conversationId, std::move(draft));
}

QCoro::Task<Json> sendSticker(ApiClient &client, int64_t conversationId, int64_t stickerId, QString requestId) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"sticker_id", stickerId}},
                           .requestId = std::move(requestId)};
    QString path = conversationPath(conversationId, QStringLiteral("stickers"));
    const Json reply = co_await client.request(std::move(path), std::move(options));
    co_return reply;
}

QCoro::Task<QByteArray> stickerBytes(Session &session, QUrl address) {
    ApiClient &client = session.client();
    const QUrl base(client.base());
    // The token goes only to the workspace itself, so scheme, host and port must all match the
    // client's base and the path must lie in the API. port() is -1 when an address names none, so
    // an explicit 443 does not match an implied one, and such a picture is fetched without the
    // token.
    if (address.scheme() == base.scheme() && address.host() == base.host() && address.port() == base.port() &&
        address.path().startsWith(QLatin1String("/api/v1/"))) {
        return client.bytes(address.path());
    }
    return client.plainBytes(std::move(address));
}

Json scheduleBody(const QString &body, const Json &attachments, const QDateTime &at, const Json &picked) {
    // Both lists go out as arrays whatever was passed, null included. The time is converted before
    // formatting: 14:00 at UTC+2 is sent as 12:00 with the "Z" suffix.
    return Json{{"body", json::fromQString(body.trimmed())},
                {"attachments", attachments.is_array() ? attachments : Json::array()},
                {"scheduled_at", json::fromQString(at.toUTC().toString(Qt::ISODateWithMs))},
                {"picked", picked.is_array() ? picked : Json::array()}};
}

QCoro::Task<Json> schedule(ApiClient &client, int64_t conversationId, Json body, QString requestId) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body), .requestId = std::move(requestId)};
    QString path = conversationPath(conversationId, QStringLiteral("scheduled"));
    const Json reply = co_await client.request(std::move(path), std::move(options));
    co_return reply;
}

QString scheduledPath(int64_t scheduledId) { return QLatin1String(kScheduledPath) + QString::number(scheduledId); }

QString pinnedPath(int64_t conversationId) { return conversationPath(conversationId, QStringLiteral("pinned")); }

QCoro::Task<QString> transcribe(ApiClient &client, QByteArray clip, ProgressCallback onProgress) {
    QString path = QLatin1String(kTranscribePath);
    QString field = QStringLiteral("audio");
    QString name = QLatin1String(kVoiceNoteName);
    const Json reply =
        co_await client.uploadFile(std::move(path), std::move(field), std::move(name), std::move(clip), std::move(onProgress));
    const Json &text = JsonValues(reply).value("text");
    if (text.is_string()) co_return json::toQString(text.get_ref<const std::string &>());
    if (text.is_null()) co_return QString();
    // A text of another type is handed back as its JSON instead of failing, so the number 42
    // becomes "42".
    co_return json::toQString(text.dump());
}

QString forwardPath(int64_t messageId) {
    return chat_paths::message(messageId, u"forward");
}

struct ForwardPairs::State {
    QSet<QString> done;
    // One record is enough for a send: it has one pair open at a time and stops at the first
    // failure. A retry that reaches a different pair first gives up the kept id.
    UncertainWrites writes;
};

namespace {

QCoro::Task<> forwardEach(std::shared_ptr<ForwardPairs::State> state, QPointer<Session> session,
                          QList<int64_t> messageIds, QList<int64_t> destinations);

} // namespace

ForwardPairs::ForwardPairs() : _state(std::make_shared<State>()) {}

QString ForwardPairs::key(int64_t messageId, int64_t conversationId) {
    // The separator keeps pairs apart: message 1 to conversation 23 is "1:23", message 12 to
    // conversation 3 is "12:3".
    return QString::number(messageId) + QLatin1Char(':') + QString::number(conversationId);
}

const QSet<QString> &ForwardPairs::done() const {
    return _state->done;
}

QCoro::Task<> ForwardPairs::send(Session &session, QList<int64_t> messageIds, QList<int64_t> destinations) {
    // Hands over a share of the state and a guarded session pointer, never this; a member
    // coroutine would read _state through an object that may be gone after an await.
    return forwardEach(_state, QPointer<Session>(&session), std::move(messageIds), std::move(destinations));
}

namespace {

QCoro::Task<> forwardEach(std::shared_ptr<ForwardPairs::State> state, QPointer<Session> session,
                          QList<int64_t> messageIds, QList<int64_t> destinations) {
    for (const int64_t messageId : messageIds) {
        for (const int64_t conversationId : destinations) {
            const QString pair = ForwardPairs::key(messageId, conversationId);
            if (state->done.contains(pair)) continue;
            // Tested before each request, since the session may close or go while the previous one
            // is awaited. Pairs already sent stay in done.
            if (!session || session->isClosed()) throw StateException(QStringLiteral("This account is no longer signed in."));
            RequestOptions options{.method = QStringLiteral("POST"),
                                   .body = Json{{"conversation_ids", Json::array({conversationId})}},
                                   .requestId = state->writes.requestIdFor(pair)};
            Json reply;
            try {
                reply = co_await session->client().request(forwardPath(messageId), std::move(options));
            } catch (...) {
                state->writes.settle(pair, std::current_exception());
                throw;
            }
            // An answer either way: the next attempt of this pair is a new request.
            state->writes.settle(pair, nullptr);
            // A reply can arrive and still report that nothing was forwarded. With message 5 going
            // to 7 and 8, a refusal by 8 leaves only "5:7" in done, so the retry starts at "5:8",
            // under a new id because the pair was settled above.
            if (JsonValues(reply).number("forwarded") != 1) throw FormatException(QString::fromLatin1(kForwardRefused));
            state->done.insert(pair);
        }
    }
}

} // namespace

QString scheduleRefusedMessage() {
    return QStringLiteral("Scheduled messages do not support must-read or quoted replies. Turn those off before scheduling.");
}

QString pastTimeMessage() { return QStringLiteral("Choose a time in the future."); }

} // namespace chat_tools
