// What chat adds to attention: the ping that turns new messages into notifications, the message
// toast with its reply and mark-read actions, the realtime events that refresh conversations, its
// unread count on the launcher, and the replies a phone's notifications queued.

#include "core/account/chat_paths.h"
#include "core/account/conversation_unread.h"
#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/chat/outbox_component.h"
#include "core/net/api_client.h"
#include "core/net/request_id.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <QPointer>

namespace {

// The last message id the ping dealt with, read from the store by the account's first ping.
class ChatPingCursorPart final : public SessionComponent {
public:
    // Empty means that the stored value has not been read yet, which differs from 0, the start for
    // an account without a stored cursor.
    std::optional<int64_t> cursor;
};

inline constexpr SessionComponentKind kChatPingCursorComponent{.name = "chat ping cursor", .close = ClosePhase::None};

// The cursor lives in a session component, so successive pings of one session share it and a new
// session reads it from the store again.
ChatPingCursorPart &chatPingCursorOf(Session &session) {
    if (auto *part = session.components().find<ChatPingCursorPart>(kChatPingCursorComponent)) return *part;
    return static_cast<ChatPingCursorPart &>(
        session.components().install(kChatPingCursorComponent, std::make_unique<ChatPingCursorPart>()));
}

// Asks for messages after the cursor, delivers them one at a time, and moves the cursor last. With
// cursor 120 and a reply whose latest_id is 125, the next ping asks with since=125. The session
// can close during each wait, so its state is tested again before the results are used.
QCoro::Task<> pingForAlerts(std::shared_ptr<Session> session, AlertDeliver deliver, std::function<bool()> active) {
    const QPointer<Session> alive(session.get());
    const std::shared_ptr<Store> store = session->sharedStore();
    const QString key = session->keyPrefix() + QLatin1String(chat::kPingCursorKey);
    const auto open = [&] { return alive && !session->isClosed() && active(); };
    try {
        std::optional<int64_t> cursor = chatPingCursorOf(*session).cursor;
        if (!cursor) {
            const std::optional<QString> stored = co_await store->read(key);
            // A missing or unreadable stored value counts as 0, so the ping still goes out, with
            // since=0.
            cursor = stored ? api::tryParseInteger(stored->toStdString()).value_or(0) : 0;
            if (!alive || session->isClosed()) co_return;
            ChatPingCursorPart &part = chatPingCursorOf(*session);
            // Another ping may have set the cursor while this one waited for the store. Its value
            // may be newer than the stored one, so it is not overwritten.
            if (!part.cursor) part.cursor = cursor;
        }
        const QString path = QLatin1String(chat::kPingPath) + QStringLiteral("?since=") + QString::number(*cursor);
        const Json reply = co_await session->client().request(path);
        if (!open()) co_return;
        const Json me = session->me();
        const Json items = api::rows(JsonValues(reply).value("items"));
        for (Json item : items) {
            // These fields are added on this side before delivery: the type marks the alert as
            // chat, and the other two say which workspace and user it is for.
            item["type"] = "chat";
            item["workspace_id"] = JsonValues(me).value("workspace_id");
            item["to_user_id"] = session->userId();
            co_await deliver(std::move(item));
            // Stopping here also keeps the cursor where it was, because open() below repeats the
            // same test. The remaining messages are then asked for again and not lost.
            if (!active()) break;
        }
        const int64_t latest = JsonValues(reply).number("latest_id");
        // Compared for inequality and not for growth, so a lower latest_id from the server is
        // adopted too.
        if (open() && latest != *cursor) {
            // Memory is set before the store, so a ping that starts while the write is pending
            // already uses the new position.
            chatPingCursorOf(*session).cursor = latest;
            co_await store->write(key, QString::number(latest));
        }
    } catch (...) {
        // The cursor stays: the next ping asks for the same messages again.
    }
}

// A toast's reply goes out through the outbox, as if typed in the conversation.
QCoro::Task<> replyFromToast(std::shared_ptr<Session> session, NotificationTarget target, QString text) {
    const QString body = text.trimmed();
    // A reply of spaces alone, or a target without a conversation, ends quietly and queues
    // nothing.
    if (target.conversationId() < 1 || body.isEmpty()) co_return;
    Json entry = Json::object();
    // Each reply gets a fresh reference, so two replies with the same text remain separate
    // entries.
    entry["ref"] = json::fromQString(net::newRequestId());
    entry["conversation_id"] = target.conversationId();
    if (target.parentMessageId()) entry["parent_id"] = *target.parentMessageId();
    entry["body"] = json::fromQString(body);
    // The time comes from the session's clock and is written in UTC with milliseconds.
    entry["created_at"] = json::fromQString(
        QDateTime::fromMSecsSinceEpoch(session->clock().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs));
    ChatOutboxComponent *outbox = session->isClosed() ? nullptr : chat::outbox(*session);
    // Throwing tells the caller that the text was not queued; a plain return would look like a
    // sent reply.
    if (!outbox) throw StateException(api::cancelledMessage());
    co_await outbox->enqueue(std::move(entry));
    // The session may close while the entry is being queued, so it is tested again before a send
    // is started.
    if (!session->isClosed()) co_await outbox->send();
}

QCoro::Task<> markReadFromToast(std::shared_ptr<Session> session, NotificationTarget target, QString) {
    const int64_t conversation = target.conversationId();
    if (conversation < 1) co_return;
    RequestOptions options{.method = QStringLiteral("POST")};
    // The notice waits for the request to succeed. Sent earlier, it could reload the old read
    // state; when the request fails, the exception skips it.
    co_await session->client().request(chat_paths::conversation(conversation, u"read"), std::move(options));
    chat::refreshReadState(*session, conversation);
}

} // namespace

namespace chat {

// Collects the handlers as data for the notification hub. They keep no state of their own and work
// on the session they are given.
ModuleAttention attention() {
    return {
        .feeds = {{
            .spacingSeconds = [](const Session &session) {
                return session.realtimeHealthy() ? kHealthyPingSeconds : kUnhealthyPingSeconds;
            },
            .eager = true,
            .pollOn = {QLatin1String(realtime::kMessageSent), QLatin1String(module_descriptor::kConnectedEvent)},
            .poll = pingForAlerts,
        }},
        // Anything that is neither an application, approval nor event alert is a message.
        .toasts = {{
            .takes = [](const NotificationTarget &target, const Json &) {
                return !target.approval() && !target.app() && !target.eventId();
            },
            .style = ToastStyle::Message,
            .shown = [](Session &session, const NotificationTarget &target) {
                return shown(session, target.conversationId(), target.parentMessageId());
            },
            // The reply field is the message toast's own.
            .actions = {{.id = QLatin1String(kReplyAction), .run = replyFromToast},
                        {.id = QLatin1String(kReadAction), .run = markReadFromToast}},
        }},
        .realtime = {{.name = QLatin1String(realtime::kMessageSent),
                      .refreshes = [](const Json &data) {
                          // An event naming conversation 7 refreshes that conversation alone. A
                          // conversation id below 1 gives nothing to aim at, so all of chat is
                          // refreshed.
                          const int64_t conversationId = JsonValues(data).number("conversation_id");
                          return conversationId >= 1 ? ResourceUpdate::conversation(conversationId)
                                                     : ResourceUpdate::allChat();
                      }},
                     {.name = QLatin1String(module_descriptor::kConnectedEvent),
                      .refreshes = [](const Json &) { return ResourceUpdate::allChat(); }}},
        .resumed = [](Session &session) {
            // A session without an outbox has nowhere to import the replies to, so nothing
            // happens.
            if (auto *queue = outbox(session)) async::spawn(queue->importNotificationReplies());
        },
        .launcher = ModuleLauncherCount{.count = [](Session &session) {
            const int64_t unread = session::conversationUnread(session);
            // The flag tells whether the conversation list has data, which separates a real count
            // of 0 from one that is not known yet.
            return std::pair<int64_t, bool>(unread, inbox(session).data() != nullptr);
        }},
    };
}

} // namespace chat
