/*
 * Runs ChatPresence against a fake server and a clock that moves only when told to, and checks
 * which peers it asks about and what it remembers of the replies. A test sets the replies for the
 * conversation list and the presence path, opens the session, and builds ChatPresence with a
 * callback that says whether presence is wanted. The peers come from the inbox, so presence can
 * only be asked for once the conversation list has loaded. Results arrive through the event loop,
 * which is why the tests poll statuses() before they look at single values.
 */
#include "core/chat/chat_module.h"
#include "core/chat/chat_presence.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using session_testing::Fixture;

// Lets addColumn and QFETCH carry these types, since test data is stored as QVariant. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

Json directWith(int64_t id, int64_t peer) { return {{"id", id}, {"type", "direct"}, {"peer_id", peer}}; }

// The ids travel as a repeated query key, and the returned list keeps their order in the request,
// so first() and last() can check where a batch begins and ends.
QStringList askedIds(const FakeRequest &request) {
    return QUrlQuery(request.query).allQueryItemValues(QStringLiteral("user_ids[]"));
}

// Answers every asked id but 3 as online; 3 is left out of the reply.
FakeReply presenceReply(const FakeRequest &request) {
    Json presence = Json::object();
    for (const QString &id : askedIds(request)) {
        // The gap at 3 lets a test tell "asked for but not answered" from "never asked for".
        if (id != QLatin1String("3")) presence[id.toStdString()] = {{"status", "online"}};
    }
    return FakeReply::json({{"presence", presence}});
}

} // namespace

class ChatPresenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 450 direct peers are asked for in requests of 200, 200 and 50; groups, self notes,
    // conversations without a peer and repeated peers are not asked for.
    void asksInBatches() {
        Fixture f;
        // The first three rows must not be asked for; two of them carry a peer_id, so having one
        // is not enough. Row 4 names peer 1, who comes again as conversation 101 below.
        Json conversations = Json::array({{{"id", 1}, {"type", "channel"}, {"peer_id", 9001}},
                                          {{"id", 2}, {"type", "direct"}, {"peer_id", 9002}, {"is_self_note", true}},
                                          {{"id", 3}, {"type", "direct"}},
                                          directWith(4, 1)});
        for (int i = 1; i <= 450; ++i) conversations.push_back(directWith(100 + i, i));
        f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"), FakeReply::json({{"conversations", conversations}}));
        f.server.route("GET", QStringLiteral("/api/v1/chat/presence"), presenceReply);
        Session &session = f.open();
        ChatPresence presence(session, [] { return true; });
        // Reaching 450 takes the answers of 200 + 200 + 50 ids. Peer 3 counts too, although the
        // reply leaves it out.
        QTRY_COMPARE(presence.statuses().size(), 450);
        const auto requests = f.server.requests("GET", QStringLiteral("/api/v1/chat/presence"));
        QCOMPARE(requests.size(), 3);
        QCOMPARE(askedIds(requests[0]).size(), 200);
        QCOMPARE(askedIds(requests[1]).size(), 200);
        QCOMPARE(askedIds(requests[2]).size(), 50);
        // The ends of the first and last batch show that the peers are split in order, with the
        // repeated peer 1 asked for once, at its first place.
        QCOMPARE(askedIds(requests[0]).first(), QStringLiteral("1"));
        QCOMPARE(askedIds(requests[2]).last(), QStringLiteral("450"));
        // No conversation in the inbox has id 7, so the lookup must go by peer_id.
        QCOMPARE(presence.statusFor(directWith(7, 2)), std::optional<QString>(QStringLiteral("online")));
        QCOMPARE(presence.statusFor(directWith(7, 3)), std::optional<QString>(QStringLiteral("offline")));
        // A group and a self note have no status at all, which differs from the "offline" of peer
        // 3.
        QCOMPARE(presence.statusFor(conversations[0]), std::optional<QString>());
        QCOMPARE(presence.statusFor(conversations[1]), std::optional<QString>());
    }

    // Whatever the reply holds, only the asked ids are kept, and a status is text or "offline".
    void oddRepliesAreRead_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("status");
        // Text the client does not know is kept, only trimmed.
        QTest::newRow("unknown status text") << Json{{"presence", {{"5", {{"status", " in a meeting "}}}}}}
                                             << QStringLiteral("in a meeting");
        QTest::newRow("status not text") << Json{{"presence", {{"5", {{"status", 3}}}}}} << QStringLiteral("offline");
        // A bare "online" in place of the entry's map is not taken as a status.
        QTest::newRow("entry not a map") << Json{{"presence", {{"5", "online"}}}} << QStringLiteral("offline");
        QTest::newRow("presence a list") << Json{{"presence", Json::array({1, 2})}} << QStringLiteral("offline");
        QTest::newRow("not a map at all") << Json::array() << QStringLiteral("offline");
    }
    void oddRepliesAreRead() {
        QFETCH(Json, reply);
        QFETCH(QString, status);
        Fixture f;
        f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"),
                       FakeReply::json({{"conversations", Json::array({directWith(1, 5)})}}));
        Json withStranger = reply;
        // The stranger 999 can only be added where "presence" is a map; the other rows are sent
        // unchanged.
        if (withStranger.is_object() && withStranger["presence"].is_object()) withStranger["presence"]["999"] = {{"status", "online"}};
        f.server.route("GET", QStringLiteral("/api/v1/chat/presence"), FakeReply::json(withStranger));
        Session &session = f.open();
        ChatPresence presence(session, [] { return true; });
        // Peer 5 gets an entry even from an unusable reply, so waiting for one status works for
        // the whole table.
        QTRY_COMPARE(presence.statuses().size(), 1);
        QCOMPARE(presence.statuses().value(5), status);
        QVERIFY(!presence.statuses().contains(999));
    }

    // Without inbox data, with a failed inbox load, for an account in the background or while the
    // chat page is not shown, nothing is asked.
    void loadsOnlyWhenWanted() {
        Fixture f;
        // Captured by reference below, so flipping it changes the callback's next answer without
        // telling ChatPresence.
        bool wanted = false;
        f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"),
                       FakeReply::json({{"conversations", Json::array({directWith(1, 5)})}}));
        f.server.route("GET", QStringLiteral("/api/v1/chat/presence"), presenceReply);
        Session &session = f.open();
        ChatPresence presence(session, [&] { return wanted; });
        // The inbox must be there first, or the zero requests below would prove nothing about the
        // callback.
        QTRY_VERIFY(chat::inbox(session).data());
        f.clock.advance(13s);
        // Lets requests started by the clock finish before they are counted; a count taken too
        // early would be zero anyway.
        QVERIFY(testing_support::waitUntilAnswered(session.client().httpClient()));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/api/v1/chat/presence")).size(), 0);
        wanted = true;
        // Goes to the background before the clock moves again, so no timer runs while presence is
        // both wanted and in the foreground.
        session.setForeground(false);
        f.clock.advance(13s);
        QVERIFY(testing_support::waitUntilAnswered(session.client().httpClient()));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/api/v1/chat/presence")).size(), 0);
        session.setForeground(true);
        QTRY_COMPARE(presence.statuses().size(), 1);
        // The inbox's next load fails: the statuses go.
        f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"), FakeReply::json({{"message", "down"}}, 500));
        // Created after the statuses have arrived, so it records only signals from here on.
        QSignalSpy changed(&presence, &Notifier::changed);
        // The comma expression moves the fake clock 6 s at each poll until the inbox has reloaded
        // and failed; the 5000 ms limit is real time.
        QTRY_COMPARE_WITH_TIMEOUT((f.clock.advance(6s), presence.statuses().size()), 0, 5000);
        QVERIFY(!changed.isEmpty());
    }

    // A failed reload drops the old statuses instead of keeping them, and after dispose() the
    // passing of time brings no more requests.
    void failedRequestClearsStatuses() {
        Fixture f;
        f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"),
                       FakeReply::json({{"conversations", Json::array({directWith(1, 5)})}}));
        f.server.route("GET", QStringLiteral("/api/v1/chat/presence"), presenceReply);
        Session &session = f.open();
        ChatPresence presence(session, [] { return true; });
        QTRY_COMPARE(presence.statuses().size(), 1);
        f.server.route("GET", QStringLiteral("/api/v1/chat/presence"), FakeReply::json({{"message", "down"}}, 503));
        testing_support::wait(presence.reload());
        QVERIFY(presence.statuses().isEmpty());
        presence.dispose();
        // Forgets the earlier loads, so the final count covers only the time after dispose().
        f.server.clearRequests();
        f.clock.advance(30s);
        QVERIFY(testing_support::waitUntilAnswered(session.client().httpClient()));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/api/v1/chat/presence")).size(), 0);
    }

    // The label is the trimmed status with its first letter in upper case, beyond ASCII too. Blank
    // text and no status both give an empty label.
    void presenceLabel_data() {
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("online") << std::optional<QString>(QStringLiteral("online")) << QStringLiteral("Online");
        QTest::newRow("spaces") << std::optional<QString>(QStringLiteral("  in a meeting ")) << QStringLiteral("In a meeting");
        QTest::newRow("accented") << std::optional<QString>(QStringLiteral("\u00e9tranger")) << QStringLiteral("\u00c9tranger");
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("  ")) << QString();
        QTest::newRow("none") << std::optional<QString>() << QString();
    }
    void presenceLabel() {
        QFETCH(std::optional<QString>, status);
        QFETCH(QString, label);
        QCOMPARE(chat_presence::presenceLabel(status), label);
    }
};

ORVEL_TEST(ChatPresenceTest)
#include "chat_presence_test.moc"
