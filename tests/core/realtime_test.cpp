/*
 * Tests how Realtime connects to a Pusher-style service, subscribes to the user's private channel,
 * hands on events, watches its health and reconnects. Fixture joins it to a fake service, a fake
 * clock and an authoriser whose behaviour the test selects. Frames travel over real web sockets
 * and need the event loop, while timeouts, pings and retry delays follow the fake clock. Tests
 * therefore wait for a state or a server count first and advance the clock afterwards. To show
 * that something did not happen, they first let outstanding frames through with settle() or
 * drainEvents().
 */
#include "core/base/errors.h"
#include "core/net/realtime.h"
#include "fake_clock.h"
#include "fake_realtime_server.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

using namespace std::chrono_literals;

namespace {

// The channel name below ends in this number, because Realtime is given only the user id and has
// to arrive at that name. Change both together.
constexpr int64_t kUserId = 42;
const QString kChannel = QStringLiteral("private-chat.user.42");

// Dereferences the decoded result without a check, so it is only for literals that are valid JSON.
Json parse(const char *text) {
    return *json::decode(std::string_view(text));
}

// A frame whose "data" is a text, as the service sends it.
QString withTextData(const char *event, const char *data) {
    // The data is stored as a string, not parsed: {"call_id":3} becomes "data":"{\"call_id\":3}".
    // The frame therefore stays valid JSON even when the text inside it is cut short.
    Json frame = Json::object();
    frame["event"] = event;
    frame["data"] = data;
    return QString::fromUtf8(json::dumpBytes(frame));
}

// A connection to a fake realtime service, with fake time and a workspace authoriser that signs
// subscriptions (or fails, or holds its reply) as the test says.
class Fixture {
public:
    // WrongSignature still returns a well-formed reply, so the service is the one to refuse it.
    // Fail and NotAnObject go wrong before a subscription can be sent, and Hold leaves the request
    // open until the test completes heldReply.
    enum class Authorization { Sign, WrongSignature, Fail, NotAnObject, Hold };

    // Without settings the client is pointed at this fixture's own server, which therefore has to
    // be built first. The authoriser lambda is a plain function that only passes the fixture on,
    // so the coroutine does not depend on the lambda's captures.
    explicit Fixture(std::optional<Json> settings = std::nullopt)
        : realtime([this](QString socketId,
                          QString channel) { return authorize(*this, std::move(socketId), std::move(channel)); },
                   settings.value_or(server.settings()), kUserId, nullptr, clock,
                   [this](QObject *parent) {
                       // Counts sockets as they are created, so an attempt that is refused or
                       // never answered is included, unlike in the server's acceptedCount().
                       ++attempts;
                       return new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
                   })
        , connected(&realtime, &Realtime::connected)
        , events(&realtime, &Realtime::eventReceived)
        , health(&realtime, &Realtime::healthChanged) {}

    // Connects and waits for the subscription.
    bool subscribe() {
        // The 5000 ms are real time. The fake clock stands still meanwhile, so neither the 15 s
        // limit of the client nor a retry can come into play here.
        realtime.connect();
        return QTest::qWaitFor([&] { return realtime.state() == Realtime::State::Subscribed; }, 5000);
    }

    // Frames arrive in order: once a marker event sent after them has arrived, they were handled.
    bool settle() {
        // The count is taken before the push, so earlier message.sent events do not end the wait.
        // The marker is recorded in events like any other, which a test that counts events has to
        // allow for.
        const int before = eventCount(QStringLiteral("message.sent"));
        // push() reports how many connections it reached. With no subscriber the marker can never
        // arrive, so this fails at once instead of waiting 5 s.
        if (server.push(kChannel, QStringLiteral("message.sent"), Json::object()) == 0) return false;
        return QTest::qWaitFor([&] { return eventCount(QStringLiteral("message.sent")) > before; }, 5000);
    }

    int eventCount(const QString &name) const {
        return static_cast<int>(std::count_if(
            events.begin(), events.end(), [&](const QList<QVariant> &args) { return args.at(0).toString() == name; }));
    }

    // Returns at once if the state already holds. The fake clock is not moved, so a state that
    // needs a retry delay is reached only if the test advances the clock first.
    bool waitForState(Realtime::State state) {
        return QTest::qWaitFor([&] { return realtime.state() == state; }, 5000);
    }

    // Gives the changes in the order they were signalled. Comparing with the whole list, such as
    // {true, false, true}, also shows that no value was signalled twice in a row.
    QList<bool> healthChanges() const {
        QList<bool> out;
        for (const auto &args : health)
            out << args.at(0).toBool();
        return out;
    }

    // The strings are taken by value, so the coroutine keeps its own copies while it is suspended
    // in the Hold case.
    static QCoro::Task<Json> authorize(Fixture &fixture, QString socketId, QString channel) {
        ++fixture.authorizations;
        switch (fixture.authorization) {
        case Authorization::Sign:
            co_return fixture.server.authorize(socketId, channel);
        case Authorization::WrongSignature:
            // The extra "0" makes this a signature for a different socket id, which does not fit
            // the connection that presents it.
            co_return fixture.server.authorize(socketId + QStringLiteral("0"), channel);
        case Authorization::Fail:
            // Thrown inside the coroutine, so the exception reaches the client where it awaits the
            // reply, as a failed request would.
            throw ApiException(403, QStringLiteral("forbidden"), QStringLiteral("Not allowed."));
        case Authorization::NotAnObject:
            co_return Json::array();
        case Authorization::Hold: {
            // Suspends here until the test calls heldReply.complete(). There is a single held
            // reply, so only one attempt may wait for it.
            auto held = fixture.heldReply.future();
            co_return co_await std::move(held);
        }
        }
        // The cases above all return or throw; this line is reached only for a value outside the
        // enum.
        co_return Json();
    }

    FakeClock clock;
    FakeRealtimeServer server;
    Authorization authorization = Authorization::Sign;
    async::Completer<Json> heldReply;
    int authorizations = 0;
    int attempts = 0; // sockets opened
    // Stands after the clock, the server and the counters because its constructor arguments and
    // callbacks use them, and before the spies because they attach to it. Keep this order.
    Realtime realtime;
    QSignalSpy connected;
    QSignalSpy events;
    QSignalSpy health;
};

} // namespace

class RealtimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty address means the settings cannot be used. Only the scheme "http" gives ws and port
    // 80; any other scheme, or none, gives wss and port 443. A usable port in the settings
    // replaces either default.
    void addressFollowsTheSettings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("address");
        const QString query = QStringLiteral("?protocol=7&client=orvel-desktop&version=1.0&flash=false");
        QTest::newRow("plain scheme, default port") << R"({"scheme":"http","host":"rt.example","key":"k1"})"
                                                    << "ws://rt.example:80/app/k1" + query;
        QTest::newRow("no scheme, default port") << R"({"host":"rt.example","key":"k1"})"
                                                 << "wss://rt.example:443/app/k1" + query;
        QTest::newRow("any other scheme is secure") << R"({"scheme":"ws","host":"rt.example","key":"k1"})"
                                                    << "wss://rt.example:443/app/k1" + query;
        QTest::newRow("explicit port") << R"({"scheme":"https","host":"rt.example","port":6001,"key":"k1"})"
                                       << "wss://rt.example:6001/app/k1" + query;
        // A port written as text is read as a number, so "6001" works like 6001.
        QTest::newRow("port as text") << R"({"scheme":"http","host":"rt.example","port":"6001","key":"k1"})"
                                      << "ws://rt.example:6001/app/k1" + query;
        QTest::newRow("port 0 is the default") << R"({"host":"rt.example","port":0,"key":"k1"})"
                                               << "wss://rt.example:443/app/k1" + query;
        // 70000 is above 65535, the highest TCP port, so the default of the scheme applies, here
        // 80.
        QTest::newRow("port out of range is the default")
            << R"({"scheme":"http","host":"rt.example","port":70000,"key":"k1"})"
            << "ws://rt.example:80/app/k1" + query;
        // 6001.0 is a floating-point value in JSON and is not accepted as a port, although it has
        // no fraction. The default 443 is used.
        QTest::newRow("real port is not a whole number") << R"({"host":"rt.example","port":6001.0,"key":"k1"})"
                                                         << "wss://rt.example:443/app/k1" + query;
        QTest::newRow("cluster host") << R"({"cluster":"eu","key":"k1"})"
                                      << "wss://ws-eu.pusher.com:443/app/k1" + query;
        QTest::newRow("default cluster") << R"({"key":"k1"})"
                                         << "wss://ws-mt1.pusher.com:443/app/k1" + query;
        QTest::newRow("host wins over cluster") << R"({"host":"rt.example","cluster":"eu","key":"k1"})"
                                                << "wss://rt.example:443/app/k1" + query;
        // Slash, question mark and hash in the key have to be escaped. Left as they are, they
        // would split the path, start the query early or cut the rest off as a fragment.
        QTest::newRow("key stays one path segment") << R"({"host":"rt.example","key":"a/b?c#d"})"
                                                    << "wss://rt.example:443/app/a%2Fb%3Fc%23d" + query;
        QTest::newRow("no key") << R"({"host":"rt.example","port":6001})" << QString();
        QTest::newRow("empty key") << R"({"host":"rt.example","key":""})" << QString();
        QTest::newRow("not an object") << R"(["key"])" << QString();
    }
    void addressFollowsTheSettings() {
        QFETCH(QString, settings);
        QFETCH(QString, address);
        const auto url = realtime::address(*json::decode(settings.toUtf8()));
        // The fully encoded form keeps escapes such as %2F visible. A readable form could decode
        // some of them and hide a difference.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), address);
    }

    void subscribesToThePrivateChannel() {
        Fixture f;
        QVERIFY(f.subscribe());
        QCOMPARE(f.server.acceptedCount(), 1);
        const QUrlQuery query(f.server.requests().first());
        QCOMPARE(query.queryItemValue("protocol"), QStringLiteral("7"));
        QCOMPARE(query.queryItemValue("version"), QStringLiteral("1.0"));
        QCOMPARE(query.queryItemValue("flash"), QStringLiteral("false"));

        QCOMPARE(f.authorizations, 1);
        QCOMPARE(f.server.subscriberCount(kChannel), 1);
        // The first frame the service receives has to be the subscription, so the client may send
        // nothing before it.
        const auto &subscribe = f.server.received().first();
        QCOMPARE(subscribe.event, QStringLiteral("pusher:subscribe"));
        QVERIFY(subscribe.message["data"].is_object());
        // The signature is computed for the socket id the server gave out last, so a client that
        // asked for authorisation with another id would fail here.
        QVERIFY(json::same(subscribe.message["data"],
                           Json{{"channel", kChannel.toStdString()},
                                {"auth", f.server.signature(f.server.lastSocketId(), kChannel).toStdString()}}));
        QCOMPARE(f.connected.count(), 1);
        QVERIFY(f.realtime.healthy());
        QCOMPARE(f.healthChanges(), QList<bool>{true});
    }

    // The rows let through message.sent and names that start with "call."; everything else is
    // ignored. Data that is missing, unreadable or not an object is handed on as {}, so the
    // listener still learns that something happened.
    void handsOnOnlyTheEventsActedOn_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("delivered"); // event name, or empty when ignored
        QTest::addColumn<QString>("data");
        QTest::newRow("message.sent, data as text")
            << withTextData("message.sent", R"({"conversation_id":7})") << "message.sent"
            << R"({"conversation_id":7})";
        QTest::newRow("message.sent, data as object") << R"({"event":"message.sent","data":{"conversation_id":7}})"
                                                      << "message.sent"
                                                      << R"({"conversation_id":7})";
        QTest::newRow("call event") << withTextData("call.ringing", R"({"call_id":3})") << "call.ringing"
                                    << R"({"call_id":3})";
        QTest::newRow("unreadable data still counts")
            << withTextData("message.sent", R"({"conversation_id":)") << "message.sent"
            << "{}";
        // The text is valid JSON but holds an array, and only objects are passed on as data.
        QTest::newRow("data that is no object") << R"({"event":"call.ended","data":"[1,2]"})"
                                                << "call.ended"
                                                << "{}";
        QTest::newRow("no data") << R"({"event":"call.ended"})"
                                 << "call.ended"
                                 << "{}";
        QTest::newRow("other event") << R"({"event":"message.deleted","data":"{}"})"
                                     << ""
                                     << "";
        // One letter away from a call event: the dot belongs to the prefix, so "calls." must not
        // match.
        QTest::newRow("call without dot") << R"({"event":"calls.ringing","data":"{}"})"
                                          << ""
                                          << "";
        QTest::newRow("protocol error") << R"({"event":"pusher:error","data":{"code":null,"message":"x"}})"
                                        << ""
                                        << "";
        QTest::newRow("event name not a text") << R"({"event":5,"data":{}})"
                                               << ""
                                               << "";
        QTest::newRow("JSON but no object") << R"([1,2,3])"
                                            << ""
                                            << "";
        // null is valid JSON, so the frame is skipped and the connection stays. Text that is not
        // JSON at all leads to a reconnection, as frameThatIsNotJsonReconnects shows.
        QTest::newRow("JSON null") << "null"
                                   << ""
                                   << "";
    }
    void handsOnOnlyTheEventsActedOn() {
        QFETCH(QString, frame);
        QFETCH(QString, delivered);
        QFETCH(QString, data);
        Fixture f;
        QVERIFY(f.subscribe());
        // The result is the number of connections reached, so this makes sure the frame really
        // went out to the client.
        QCOMPARE(f.server.sendRaw(frame), 1);
        QVERIFY(f.settle());

        QList<QVariant> marker = f.events.takeLast();
        QCOMPARE(marker.at(0).toString(), QStringLiteral("message.sent"));
        if (delivered.isEmpty()) {
            QCOMPARE(f.events.count(), 0);
        } else {
            QCOMPARE(f.events.count(), 1);
            QCOMPARE(f.events.first().at(0).toString(), delivered);
            QVERIFY(f.events.first().at(1).value<Json>() == *json::decode(data.toUtf8()));
        }
        // Nothing here is a reason to give up the connection.
        QCOMPARE(f.server.acceptedCount(), 1);
        QCOMPARE(f.realtime.state(), Realtime::State::Subscribed);
        QVERIFY(f.realtime.healthy());
    }

    // In contrast to valid JSON of an unexpected shape, a frame that cannot be parsed ends the
    // connection. That includes an empty one.
    void frameThatIsNotJsonReconnects_data() {
        QTest::addColumn<QString>("frame");
        QTest::newRow("text") << "hello";
        QTest::newRow("truncated") << R"({"event":"message.sent","data":)";
        QTest::newRow("empty") << "";
    }
    void frameThatIsNotJsonReconnects() {
        QFETCH(QString, frame);
        Fixture f;
        QVERIFY(f.subscribe());
        f.server.sendRaw(frame);
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        QVERIFY(!f.realtime.healthy());
        // The connection had subscribed, so the retry comes after the shortest delay, 1 s.
        f.clock.advance(1s);
        QVERIFY(f.waitForState(Realtime::State::Subscribed));
        QCOMPARE(f.server.acceptedCount(), 2);
        QCOMPARE(f.connected.count(), 2);
        QCOMPARE(f.healthChanges(), (QList<bool>{true, false, true}));
    }

    void respondingServerStaysHealthyForMinutes() {
        Fixture f;
        QVERIFY(f.subscribe());
        // Ten ticks of 30 s make 5 minutes, four times the 75 s of silence that would turn the
        // connection unhealthy.
        for (int tick = 1; tick <= 10; ++tick) {
            f.clock.advance(30s);
            QTRY_COMPARE(f.server.receivedEvents().count("pusher:ping"), tick);
            // Fake time must not run on before the real reply was read, or the silence would add
            // up over several ticks.
            QVERIFY(f.settle()); // the pong has arrived too
            QVERIFY(f.realtime.healthy());
        }
        QCOMPARE(f.server.acceptedCount(), 1);
        QCOMPARE(f.healthChanges(), QList<bool>{true});
    }

    // Counted from the last frame: pings at 30 s and 60 s, unhealthy at 75 s, replaced at 90 s.
    // Each limit is checked 1 ms before and exactly when it is reached.
    void silentServerTurnsUnhealthyAndIsReplaced() {
        Fixture f;
        QVERIFY(f.subscribe());
        f.server.setSilent(true);

        f.clock.advance(30s); // healthy: pings
        QTRY_COMPARE(f.server.receivedEvents().count("pusher:ping"), 1);
        f.clock.advance(30s); // still healthy: the last frame came 60 s ago
        QTRY_COMPARE(f.server.receivedEvents().count("pusher:ping"), 2);
        // 60 s have passed already, so this stops at 74.999 s.
        f.clock.advance(75s - 60s - 1ms);
        QVERIFY(f.realtime.healthy());
        f.clock.advance(1ms); // 75 s without a frame
        QVERIFY(!f.realtime.healthy());
        QCOMPARE(f.healthChanges(), (QList<bool>{true, false}));
        // Being unhealthy only changes the signal at first; the connection is kept until the next
        // ping tick.
        QCOMPARE(f.realtime.state(), Realtime::State::Subscribed);

        f.clock.advance(15s - 1ms);
        QCOMPARE(f.realtime.state(), Realtime::State::Subscribed);
        f.clock.advance(1ms); // the ping tick at 90 s replaces the connection instead of pinging
        // Checked without waiting, because the client gives up inside advance(). The server learns
        // of it through the event loop, hence the retrying check that follows.
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        QTRY_COMPARE(f.server.openConnections(), 0);
        QCOMPARE(f.server.receivedEvents().count("pusher:ping"), 2);

        f.server.setSilent(false);
        f.clock.advance(1s);
        QVERIFY(f.waitForState(Realtime::State::Subscribed));
        QCOMPARE(f.healthChanges(), (QList<bool>{true, false, true}));
    }

    // Each mode stalls the attempt at a later stage: the handshake, the greeting, the answer to
    // the subscription or the workspace's authorisation. One limit of 15 s covers them all.
    void connectionAttemptGivesUpAfter15Seconds_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("handshake never answered") << 0;
        QTest::newRow("no greeting") << 1;
        QTest::newRow("subscription refused") << 2;
        QTest::newRow("authorisation never answers") << 3;
    }
    void connectionAttemptGivesUpAfter15Seconds() {
        QFETCH(int, mode);
        Fixture f;
        switch (mode) {
        case 0:
            f.server.setHandshake(FakeRealtimeServer::Handshake::Ignore);
            break;
        case 1:
            f.server.setSilent(true);
            break;
        case 2:
            f.authorization = Fixture::Authorization::WrongSignature;
            break;
        case 3:
            f.authorization = Fixture::Authorization::Hold;
            break;
        }
        f.realtime.connect();
        // These waits bring the attempt to the stage that is meant to stall before the clock
        // moves. Otherwise the timeout could strike earlier and the row would test something else.
        // Mode 0 has nothing to wait for, since the handshake is never answered.
        if (mode == 1) QTRY_COMPARE(f.server.acceptedCount(), 1);
        if (mode == 2) QTRY_COMPARE(f.server.receivedEvents().count("pusher:subscribe"), 1);
        if (mode == 3) QTRY_COMPARE(f.authorizations, 1);
        f.clock.advance(15s - 1ms);
        // At 14.999 s the attempt must still be alive, in whatever state it stalled.
        QVERIFY(f.realtime.state() != Realtime::State::Disconnected);
        f.clock.advance(1ms);
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        // The next attempt must not take the held reply too: it belongs to the abandoned one.
        if (mode == 3) f.authorization = Fixture::Authorization::Fail;
        // Giving up counts as a first failure, so the next socket is opened exactly 1 s later.
        f.clock.advance(1s - 1ms);
        QCOMPARE(f.attempts, 1);
        f.clock.advance(1ms);
        QCOMPARE(f.attempts, 2);
        QCOMPARE(f.connected.count(), 0);
        QVERIFY(!f.realtime.healthy());
        if (mode == 3) {
            // The reply of the abandoned attempt subscribes nothing.
            f.heldReply.complete(f.server.authorize(f.server.lastSocketId(), kChannel));
            // Lets a wrongly sent subscription reach the server before the count is read.
            drainEvents();
            QCOMPARE(f.server.receivedEvents().count("pusher:subscribe"), 0);
        }
    }

    void failuresBackOffUntilASubscriptionSucceeds() {
        Fixture f;
        f.server.setHandshake(FakeRealtimeServer::Handshake::Refuse);
        f.realtime.connect();
        // The delay doubles from 1 s to 16 s. The next step would be 32 s and is capped at 30 s,
        // where it stays.
        const std::chrono::seconds delays[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
        for (size_t i = 0; i < std::size(delays); ++i) {
            const int attempt = static_cast<int>(i + 1);
            QTRY_COMPARE(f.server.refusedCount(), attempt);
            // The refusal is counted on the server before the client has handled it. The delay
            // only starts once the client is Disconnected, so advancing earlier would measure it
            // wrongly.
            QVERIFY(f.waitForState(Realtime::State::Disconnected));
            f.clock.advance(delays[i] - 1ms);
            QCOMPARE(f.attempts, attempt);
            f.clock.advance(1ms);
            QCOMPARE(f.attempts, attempt + 1);
        }
        QTRY_COMPARE(f.server.refusedCount(), 9);
        // Switched only after the ninth refusal was counted, so that attempt still fails and
        // attempt 10, one more 30 s later, is the one that succeeds.
        f.server.setHandshake(FakeRealtimeServer::Handshake::Accept);
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        f.clock.advance(30s);
        QVERIFY(f.waitForState(Realtime::State::Subscribed));

        // A subscription starts the count again at 1 s.
        f.server.dropConnections();
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        f.clock.advance(1s - 1ms);
        // One first attempt, eight retries in the loop and the successful one make 10.
        QCOMPARE(f.attempts, 10);
        f.clock.advance(1ms);
        QCOMPARE(f.attempts, 11);
        QVERIFY(f.waitForState(Realtime::State::Subscribed));
    }

    void resumeTriesAtOnceWithAFreshBackOff() {
        Fixture f;
        f.server.setHandshake(FakeRealtimeServer::Handshake::Refuse);
        f.realtime.connect();
        for (int failures = 1; failures <= 4; ++failures) {
            QTRY_COMPARE(f.server.refusedCount(), failures);
            QVERIFY(f.waitForState(Realtime::State::Disconnected));
            // Shifting gives 1, 2, 4 and 8 s for failures 1 to 4, the same steps as in the
            // back-off test. A fifth failure would then wait 16 s.
            f.clock.advance(std::chrono::seconds(1 << (failures - 1)));
        }
        QTRY_COMPARE(f.server.refusedCount(), 5);
        QVERIFY(f.waitForState(Realtime::State::Disconnected)); // next attempt in 16 s

        f.realtime.resume();
        // The clock has not moved, so attempt 6 can only come from resume() itself.
        QCOMPARE(f.attempts, 6);
        QTRY_COMPARE(f.server.refusedCount(), 6);
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        // 1 s is enough again. Had the count gone on, the wait would now be 30 s.
        f.clock.advance(1s);
        QCOMPARE(f.attempts, 7);
    }

    void resumeLeavesAHealthyConnectionAlone() {
        Fixture f;
        QVERIFY(f.subscribe());
        f.realtime.resume();
        QCOMPARE(f.realtime.state(), Realtime::State::Subscribed);
        // Shows that the old connection still delivers events, not just that its state looks
        // right.
        QVERIFY(f.settle());
        QCOMPARE(f.server.acceptedCount(), 1);
    }

    // 4000 to 4099 end the connection for good, 4100 to 4199 wait for the back-off, and 4200 to
    // 4299 reconnect without a delay. Other codes and a dropped connection use the back-off. The
    // rows sit at the edges of these ranges.
    void closeCodesDecideTheReconnection_data() {
        QTest::addColumn<int>("code"); // 0: the connection is dropped without a close frame
        QTest::addColumn<bool>("beforeSubscribing");
        QTest::addColumn<QString>("expected"); // "never", "delay", "at once"
        QTest::newRow("4000") << 4000 << false << "never";
        QTest::newRow("4001 unknown application") << 4001 << false << "never";
        QTest::newRow("4099") << 4099 << false << "never";
        QTest::newRow("4100 over capacity") << 4100 << false << "delay";
        QTest::newRow("4199") << 4199 << false << "delay";
        QTest::newRow("4200 reconnect") << 4200 << false << "at once";
        QTest::newRow("4201 pong not received") << 4201 << false << "at once";
        QTest::newRow("4299") << 4299 << false << "at once";
        // Reconnecting at once needs a subscription first. A service that closes with 4200 before
        // that is therefore not tried again without a pause.
        QTest::newRow("4200 before subscribing") << 4200 << true << "delay";
        QTest::newRow("4300") << 4300 << false << "delay";
        QTest::newRow("normal close") << 1000 << false << "delay";
        QTest::newRow("going away") << 1001 << false << "delay";
        QTest::newRow("dropped") << 0 << false << "delay";
    }
    void closeCodesDecideTheReconnection() {
        QFETCH(int, code);
        QFETCH(bool, beforeSubscribing);
        QFETCH(QString, expected);
        Fixture f;
        if (beforeSubscribing) {
            // A silent server accepts the socket but sends no greeting, which keeps the client in
            // Connected, short of a subscription. Silence ends before the close below so that the
            // next connection can subscribe.
            f.server.setSilent(true);
            f.realtime.connect();
            QTRY_COMPARE(f.server.openConnections(), 1);
            QVERIFY(f.waitForState(Realtime::State::Connected));
            f.server.setSilent(false);
        } else {
            QVERIFY(f.subscribe());
        }
        if (code == 0) {
            f.server.dropConnections();
        } else {
            f.server.closeConnections(code, QStringLiteral("test"));
        }

        if (expected == QLatin1String("at once")) {
            // The clock is not advanced in this branch, so a second attempt shows that no delay
            // was involved.
            QTRY_COMPARE(f.attempts, 2);
            QTRY_COMPARE(f.server.acceptedCount(), 2);
            QVERIFY(f.waitForState(Realtime::State::Subscribed));
            QCOMPARE(f.connected.count(), 2);
            return;
        }
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        QVERIFY(!f.realtime.healthy());
        if (expected == QLatin1String("delay")) {
            f.clock.advance(1s - 1ms);
            QCOMPARE(f.attempts, 1);
            f.clock.advance(1ms);
            QCOMPARE(f.attempts, 2);
            QVERIFY(f.waitForState(Realtime::State::Subscribed));
            QCOMPARE(f.server.acceptedCount(), 2);
            return;
        }
        // Refused for good: nothing comes back by itself, a resume tries again.
        f.clock.advance(5min);
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        QCOMPARE(f.attempts, 1);
        f.realtime.resume();
        QVERIFY(f.waitForState(Realtime::State::Subscribed));
        QCOMPARE(f.server.acceptedCount(), 2);
    }

    // Both kinds of failure happen before the subscription is sent: one throws, the other returns
    // an array where an object is needed.
    void failedAuthorisationBacksOff_data() {
        QTest::addColumn<int>("authorization");
        QTest::newRow("request fails") << int(Fixture::Authorization::Fail);
        QTest::newRow("reply is not an object") << int(Fixture::Authorization::NotAnObject);
    }
    void failedAuthorisationBacksOff() {
        QFETCH(int, authorization);
        Fixture f;
        f.authorization = Fixture::Authorization(authorization);
        f.realtime.connect();
        QTRY_COMPARE(f.authorizations, 1);
        // The client gives up as soon as the authorisation fails. The clock has not moved, so the
        // 15 s limit cannot be the cause.
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        QCOMPARE(f.server.receivedEvents().count("pusher:subscribe"), 0);
        f.authorization = Fixture::Authorization::Sign;
        f.clock.advance(1s);
        QVERIFY(f.waitForState(Realtime::State::Subscribed));
    }

    void authorisationReplyAfterDisconnectSendsNothing() {
        Fixture f;
        f.authorization = Fixture::Authorization::Hold;
        f.realtime.connect();
        QTRY_COMPARE(f.authorizations, 1);
        // Read while the connection is open, so that the reply completed later carries a signature
        // that fits it. Only the disconnect can then be the reason why nothing is sent.
        const QString socketId = f.server.lastSocketId();
        f.realtime.disconnect();
        f.heldReply.complete(f.server.authorize(socketId, kChannel));
        QTRY_COMPARE(f.server.openConnections(), 0);
        // The late reply has to be processed before the count below can show that no subscription
        // followed from it.
        drainEvents();
        QCOMPARE(f.server.receivedEvents().count("pusher:subscribe"), 0);
        // Disconnecting schedules nothing.
        f.clock.advance(5min);
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        QCOMPARE(f.attempts, 1);
    }

    // The service confirms the same subscription a second time. Listeners must not take that for a
    // new connection, so the signal count stays at 1.
    void secondConfirmationCallsConnectedOnce() {
        Fixture f;
        QVERIFY(f.subscribe());
        f.server.sendRaw(
            R"({"event":"pusher_internal:subscription_succeeded","channel":"private-chat.user.42","data":"{}"})");
        QVERIFY(f.settle());
        QCOMPARE(f.connected.count(), 1);
    }

    void answersTheServersPing() {
        Fixture f;
        QVERIFY(f.subscribe());
        QCOMPARE(f.server.ping(), 1);
        QTRY_COMPARE(f.server.receivedEvents().count("pusher:pong"), 1);
        // The pong has to be the newest frame and carry an empty object as data, not a text.
        QVERIFY(json::same(f.server.received().last().message, parse(R"({"event":"pusher:pong","data":{}})")));
    }

    void withoutKeyNothingConnects_data() {
        QTest::addColumn<QString>("settings");
        QTest::newRow("empty") << "{}";
        QTest::newRow("no key") << R"({"scheme":"http","host":"127.0.0.1","port":1})";
        QTest::newRow("empty key") << R"({"scheme":"http","host":"127.0.0.1","port":1,"key":""})";
        QTest::newRow("not an object") << "[]";
    }
    // Without a key there is no address, so neither connect() nor resume() may create a socket or
    // schedule a retry, even though host and port are given in some rows.
    void withoutKeyNothingConnects() {
        QFETCH(QString, settings);
        Fixture f(json::decode(settings.toUtf8()));
        f.realtime.connect();
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        f.realtime.resume();
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        f.clock.advance(10min);
        QCOMPARE(f.attempts, 0);
        QVERIFY(!f.realtime.healthy());
        // The client was never healthy, so there is no change to signal; a first false would be
        // wrong too.
        QCOMPARE(f.health.count(), 0);
    }

    void closedConnectionNeverComesBack() {
        Fixture f;
        QVERIFY(f.subscribe());
        f.realtime.close();
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        // Closing a healthy connection signals the loss of health once.
        QCOMPARE(f.healthChanges(), (QList<bool>{true, false}));
        QTRY_COMPARE(f.server.openConnections(), 0);
        // Neither call may open a socket after close(). Compare the code 4000 case, where resume()
        // does bring the connection back.
        f.realtime.resume();
        f.realtime.connect();
        f.clock.advance(10min);
        QCOMPARE(f.realtime.state(), Realtime::State::Disconnected);
        QCOMPARE(f.attempts, 1);
    }

    // The client is closed while it is still emitting its own signal, so it must not go on using
    // the closed connection once the listener returns.
    void listenerMayCloseInsideAnEvent() {
        Fixture f;
        QVERIFY(f.subscribe());
        QObject::connect(&f.realtime, &Realtime::eventReceived, &f.realtime, [&f] { f.realtime.close(); });
        f.server.push(kChannel, QStringLiteral("call.ringing"), Json::object());
        QVERIFY(f.waitForState(Realtime::State::Disconnected));
        QTRY_COMPARE(f.server.openConnections(), 0);
        // Longer than the largest back-off of 30 s, so a retry scheduled despite the close would
        // be counted.
        f.clock.advance(5min);
        QCOMPARE(f.attempts, 1);
    }
};

ORVEL_TEST(RealtimeTest)
#include "realtime_test.moc"
