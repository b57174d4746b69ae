#include "core/mail/mail_notification_feed.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace mail_notification_feed {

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

using Deliver = MailNotificationFeed::Deliver;
using Active = MailNotificationFeed::Active;

QCoro::Task<> pollOnce(QPointer<Session> session, Deliver deliver, Active active) {
    const auto stillActive = [&session, &active] { return session && !session->isClosed() && active(); };
    const std::shared_ptr<Store> store = session->sharedStore();
    const QString key = session->keyPrefix() + QLatin1String(mail_notification_feed::kCursorKey);
    auto reading = store->read(key);
    const std::optional<QString> stored = co_await std::move(reading);
    const std::optional<int64_t> cursor =
        stored ? api::tryParseInteger(stored->toStdString()) : std::optional<int64_t>();
    if (!session || session->isClosed()) co_return;

    auto requesting = session->client().request(QLatin1String(mail_notification_feed::kPath));
    const Json reply = co_await std::move(requesting);
    if (!stillActive()) co_return;
    const auto found = reply.find("messages");
    if (found == reply.end() || !found->is_array()) co_return;
    const Json messages = api::rows(*found);

    std::vector<std::pair<int64_t, const Json *>> byId;
    int64_t highest = 0;
    for (const Json &message : messages) {
        const int64_t id = JsonValues(message).number("id");
        highest = std::max(highest, id);
        byId.emplace_back(id, &message);
    }
    if (cursor) {
        std::stable_sort(byId.begin(), byId.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[id, message] : byId) {
            if (!stillActive()) co_return;
            if (id <= *cursor || JsonValues(*message).flag("is_seen")) continue;
            auto delivering = deliver(mail_notification_feed::alertPayload(*message, session->me()));
            co_await std::move(delivering);
        }
        if (!stillActive() || highest <= *cursor) co_return;
    }
    auto writing = store->write(key, QString::number(highest));
    co_await std::move(writing);
}

} // namespace

MailNotificationFeed::MailNotificationFeed(Session &session)
    : _session(&session) {
}

MailNotificationFeed::~MailNotificationFeed() = default;

MailNotificationFeed &MailNotificationFeed::of(Session &session) {
    if (auto *feed = session.components().find<MailNotificationFeed>(SessionSlot::MailFeed)) return *feed;
    return static_cast<MailNotificationFeed &>(
        session.components().install(SessionSlot::MailFeed, std::make_unique<MailNotificationFeed>(session)));
}

QCoro::Task<> MailNotificationFeed::poll(Deliver deliver, Active active) {
    const QPointer<Session> session = _session;
    if (!session || session->isClosed() || !active() || !session->hasModule(QStringLiteral("mail"))) {
        return []() -> QCoro::Task<> { co_return; }();
    }
    return _running.run([session, deliver = std::move(deliver), active = std::move(active)] {
        return pollOnce(session, deliver, active);
    });
}

QCoro::Task<> MailNotificationFeed::close() {
    if (!_running.running()) co_return;
    try {
        auto running = _running.run({});
        co_await std::move(running);
    } catch (...) {
        // The poll's failure belonged to its caller.
    }
}
