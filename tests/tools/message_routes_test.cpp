// Sending in the local test workspace as the client does it: what the message carries (text,
// attachments from the upload routes, the time), how the conversation lists follow it, and what
// an open pane's "/live" answers beside it.

#include "local_workspace.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "upload_routes.h"
#include "wait.h"

#include <QDateTime>
#include <QTest>

using testing_support::fetch;
using testing_support::wait;

namespace {

struct Local : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    Json get(const FakeHeaders &user, const QString &path) { return reply(user, "GET", path); }
    // Sends and answers the message as the server gave it back (null when refused).
    Json send(const FakeHeaders &user, int64_t conversationId, const Json &body) {
        const auto reply = call(user, "POST", QStringLiteral("/api/v1/chat/conversations/%1/messages").arg(conversationId), body);
        return reply.status == 201 ? json::decode(reply.body).value_or(Json())["message"] : Json();
    }
    // A file sent in one chunk through the upload routes; the attachment their finish answers.
    Json upload(const FakeHeaders &user, const QByteArray &bytes, const char *name, int64_t conversationId) {
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        const auto chunk = wait(fetch(manager, "POST",
                                      server.url(QStringLiteral("%1?uploadId=%2&index=0&total=1&partBytes=%3")
                                                     .arg(QLatin1String(ChatUploadStore::kChunkPath), id)
                                                     .arg(bytes.size())),
                                      bytes, user));
        if (chunk.status != 200) return nullptr;
        const auto finished = call(user, "POST", QLatin1String(ChatUploadStore::kFinishPath),
                                   {{"uploadId", id.toStdString()}, {"total", 1}, {"filename", name}, {"conversationId", conversationId}});
        return json::decode(finished.body).value_or(Json())["attachment"];
    }
    Json row(const FakeHeaders &user, int64_t conversationId) {
        const Json list = get(user, QStringLiteral("/api/v1/chat/conversations"));
        for (const Json &row : list["conversations"]) {
            if (row["id"] == conversationId) return row;
        }
        return nullptr;
    }
    Json latest(const FakeHeaders &user, int64_t conversationId) {
        const Json page = get(user, QStringLiteral("/api/v1/chat/conversations/%1/messages?limit=1").arg(conversationId));
        return page["messages"].empty() ? Json() : page["messages"].back();
    }
};

} // namespace

class MessageRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A file attached in the composer arrives with the message, as the upload routes gave it.
    void attachmentsFromTheUploadRoutesArriveWithTheMessage() {
        Local local;
        const Json attachment = local.upload(local.demo, "quarterly numbers", "numbers.csv", 104);
        QVERIFY(attachment.is_object() && attachment.contains("path"));
        const Json sent = local.send(local.demo, 104, {{"client_ref", "ref-1"}, {"body", ""}, {"attachments", {attachment}}});
        QCOMPARE_JSON(sent["attachments"], Json::array({attachment}));
        QCOMPARE_JSON(local.latest(local.demo, 104)["attachments"], Json::array({attachment}));
        // Sent again (the outbox retrying), it is the same message with the same file.
        const auto again = local.call(local.demo, "POST", QStringLiteral("/api/v1/chat/conversations/104/messages"),
                                      {{"client_ref", "ref-1"}, {"body", ""}, {"attachments", {attachment}}});
        QCOMPARE(again.status, 200);
        QCOMPARE_JSON(json::decode(again.body).value_or(Json())["message"], sent);
        QCOMPARE_JSON(local.latest(local.demo, 104)["id"], sent["id"]);
    }

    void refusesAMessageWithNothingInIt_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no text, no attachments") << QByteArray(R"({"body":"  "})");
        QTest::newRow("no text, an empty list") << QByteArray(R"({"body":"","attachments":[]})");
        QTest::newRow("attachments not a list") << QByteArray(R"({"body":"hi","attachments":{"path":"x"}})");
    }
    void refusesAMessageWithNothingInIt() {
        QFETCH(QByteArray, body);
        Local local;
        const int64_t before = local.latest(local.demo, 104)["id"].get<int64_t>();
        const auto reply = local.call(local.demo, "POST", QStringLiteral("/api/v1/chat/conversations/104/messages"),
                                      Json::parse(body.toStdString()));
        QCOMPARE(reply.status, 422);
        QCOMPARE(local.latest(local.demo, 104)["id"].get<int64_t>(), before);
    }

    // A new message reads as sent now; the seeded history keeps its days in the past.
    void aNewMessageCarriesTheCurrentTime() {
        Local local;
        const QDateTime seeded = QDateTime::fromString(
            QString::fromStdString(local.latest(local.demo, 103)["created_at"].get<std::string>()), Qt::ISODate);
        QVERIFY(seeded.isValid() && seeded.date().year() == 2025);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Json sent = local.send(local.demo, 103, {{"body", "Shipping today"}});
        const QDateTime at = QDateTime::fromString(QString::fromStdString(sent.value("created_at", std::string())), Qt::ISODate);
        QVERIFY2(at >= before && at <= QDateTime::currentDateTimeUtc().addSecs(1), qPrintable(at.toString(Qt::ISODate)));
        QCOMPARE_JSON(local.latest(local.sam, 103)["created_at"], sent["created_at"]);
    }

    // Every list holding the conversation shows the new message as its preview, at its time, on top.
    void theListsFollowANewMessage_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("conversation");
        QTest::addColumn<QString>("demoSees");
        QTest::addColumn<QString>("samSees"); // empty: not in sam's list
        QTest::newRow("group, by demo") << "demo" << 103 << "You: Shipping today" << "Demo: Shipping today";
        QTest::newRow("group, by sam") << "sam" << 106 << "Sam: Shipping today" << "You: Shipping today";
        QTest::newRow("direct") << "demo" << 105 << "Shipping today" << QString();
    }
    void theListsFollowANewMessage() {
        QFETCH(QString, sender);
        QFETCH(int, conversation);
        QFETCH(QString, demoSees);
        QFETCH(QString, samSees);
        Local local;
        const Json sent = local.send(sender == QLatin1String("demo") ? local.demo : local.sam, conversation,
                                     {{"body", "Shipping  today"}});
        QVERIFY(sent.is_object());
        const std::vector<std::pair<const FakeHeaders *, QString>> viewers{{&local.demo, demoSees}, {&local.sam, samSees}};
        for (const auto &[viewer, preview] : viewers) {
            if (preview.isEmpty()) continue;
            const Json list = local.get(*viewer, QStringLiteral("/api/v1/chat/conversations"))["conversations"];
            QCOMPARE_JSON(list.front()["id"], conversation);
            QCOMPARE_JSON(list.front()["preview"], preview.toStdString());
            QCOMPARE_JSON(list.front()["last_message_at"], sent["created_at"]);
        }
        // A thread reply stays in its thread: the lists keep the message it answers.
        const auto reply = local.call(local.demo, "POST", QStringLiteral("/api/v1/chat/messages/%1/replies").arg(sent["id"].get<int64_t>()),
                                      {{"body", "In the thread"}});
        QCOMPARE(reply.status, 201);
        QCOMPARE_JSON(local.row(local.demo, conversation)["preview"], demoSees.toStdString());
    }

    // The open pane's presence is the inbox's: the same entry for the peer, nothing for the offline.
    void liveAnswersThePresenceTheInboxShows_data() {
        QTest::addColumn<int>("conversation");
        QTest::addColumn<int>("peer");
        QTest::newRow("online") << 102 << 2;
        QTest::newRow("away") << 105 << 3;
        QTest::newRow("busy") << 107 << 4;
    }
    void liveAnswersThePresenceTheInboxShows() {
        QFETCH(int, conversation);
        QFETCH(int, peer);
        Local local;
        const QString inboxPath = QStringLiteral("/api/v1/chat/presence?user_ids[]=%1").arg(peer);
        const QString livePath = QStringLiteral("/api/v1/chat/conversations/%1/live").arg(conversation);
        const std::string key = std::to_string(peer);
        const Json inbox = local.get(local.demo, inboxPath)["presence"][key];
        QVERIFY(inbox.is_object() && !inbox["status"].get<std::string>().empty());
        QCOMPARE_JSON(local.get(local.demo, livePath)["presence"][key], inbox);
        QVERIFY(!local.get(local.demo, livePath)["presence"].contains("1")); // never the reader's own
    }

    void liveFollowsAChangeOfPresence() {
        Local local;
        QCOMPARE(local.call(local.sam, "PUT", QStringLiteral("/api/v1/chat/presence"), {{"choice", "busy"}}).status, 200);
        QCOMPARE_JSON(local.get(local.demo, QStringLiteral("/api/v1/chat/conversations/102/live"))["presence"]["2"]["status"], "busy");
        QCOMPARE(local.call(local.sam, "PUT", QStringLiteral("/api/v1/chat/presence"), {{"choice", "invisible"}}).status, 200);
        QCOMPARE_JSON(local.get(local.demo, QStringLiteral("/api/v1/chat/conversations/102/live"))["presence"], Json::object());
    }
};

ORVEL_TEST(MessageRoutesTest)
#include "message_routes_test.moc"
