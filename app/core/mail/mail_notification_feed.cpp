/*
 * Turns newly arrived inbox messages into desktop alerts by giving the generic alert feed its
 * mail-specific steps. fetchMessages reads the focused inbox, puts the messages in id order and
 * proposes a new cursor; messageAlert then compares a message with the cursor and has alertPayload
 * build the alert. The class itself adds no state to its base.
 */
#include "core/mail/mail_notification_feed.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace mail_notification_feed {

// The sender's name, then the address, then "New mail" becomes the title, so it is never empty. An
// empty subject with the snippet "See you at 3" gives a body of two lines, "(no subject)" and the
// snippet; without a snippet the body is the subject alone.
Json alertPayload(const Json &message, const Json &me) {
    const JsonValues values(message);
    QString title = values.text("from_name");
    if (title.isEmpty()) title = values.text("from_email");
    if (title.isEmpty()) title = QStringLiteral("New mail");
    QString subject = values.text("subject");
    if (subject.isEmpty()) subject = QStringLiteral("(no subject)");
    QStringList lines{subject};
    const QString snippet = values.text("snippet");
    if (!snippet.isEmpty()) lines << snippet;
    const JsonValues profile(me);
    return {
        {"type", "mail"},
        {"message_id", values.number("id")},
        {"mailbox_id", values.number("mailbox_id")},
        {"folder_id", values.number("folder_id")},
        {"title", json::fromQString(title)},
        {"body", json::fromQString(lines.join(QLatin1Char('\n')))},
        {"workspace_id", profile.value("workspace_id")},
        {"to_user_id", JsonValues(profile.obj("user")).number("id")},
    };
}

} // namespace mail_notification_feed

namespace {

QCoro::Task<std::optional<AlertFeed::Found>> fetchMessages(QPointer<Session> session, std::optional<int64_t> cursor,
                                                           std::function<bool()> stillActive) {
    const Json reply = co_await session->client().request(QLatin1String(mail_notification_feed::kPath));
    // The account may have gone away during the request, so this comes before the reply is used;
    // nothing below touches the session.
    if (!stillActive()) co_return std::nullopt;
    const auto found = reply.find("messages");
    // A reply without a message array counts as no result, unlike an empty array, which is a valid
    // answer and can still set a first cursor.
    if (found == reply.end() || !found->is_array()) co_return std::nullopt;

    AlertFeed::Found result;
    int64_t highest = 0;
    for (const Json &message : api::rows(*found)) {
        highest = std::max(highest, JsonValues(message).number("id"));
        result.candidates.push_back(message);
    }
    // Ascending ids, so that older messages come before newer ones whatever order the server used.
    std::stable_sort(result.candidates.begin(), result.candidates.end(), [](const Json &a, const Json &b) {
        return JsonValues(a).number("id") < JsonValues(b).number("id");
    });
    // Messages gone from the inbox never move the cursor back.
    if (!cursor || highest > *cursor) result.cursor = highest;
    co_return result;
}

std::optional<Json> messageAlert(const Json &message, int64_t cursor, const Json &me) {
    const JsonValues values(message);
    // With the cursor at 40, message 40 gives nothing, and 41 gives an alert only while it is
    // unseen.
    if (values.number("id") <= cursor || values.flag("is_seen")) return std::nullopt;
    return mail_notification_feed::alertPayload(message, me);
}

} // namespace

MailNotificationFeed::MailNotificationFeed(Session &session)
    : AlertFeed(session, {.cursorKey = mail_notification_feed::kCursorKey,
                          .available = [](const Session &account) { return account.hasModule(QStringLiteral("mail")); },
                          .fetch = fetchMessages,
                          .alert = messageAlert}) {}

MailNotificationFeed::~MailNotificationFeed() = default;

MailNotificationFeed &MailNotificationFeed::of(Session &session) {
    if (auto *feed = session.components().find<MailNotificationFeed>(mail_notification_feed::kComponent)) return *feed;
    // The cast holds because the component installed here is the one created in the same call.
    return static_cast<MailNotificationFeed &>(
        session.components().install(mail_notification_feed::kComponent, std::make_unique<MailNotificationFeed>(session)));
}
