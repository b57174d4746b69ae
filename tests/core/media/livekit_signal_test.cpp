// The signalling client against the LiveKit-speaking test server: the join address, the join and
// its failures, keep-alive and a lost connection, token refresh, and the requests the server reads.

#include "core/base/errors.h"
#include "core/media/livekit/livekit_signal.h"
#include "livekit_test_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

using testing_support::failureOf;
using testing_support::wait;

namespace {

// The display name is the same for each token and only the identity varies. Calling it twice with
// one identity has to give the same text, because joinsWithTheTokensIdentity compares a second
// call with the token the server reported.
QString sayer(const QString &identity) { return LiveKitTestServer::token(identity, QStringLiteral("Ada")); }

// The messages of one case the signal received, by their kind.
int countOf(const QSignalSpy &spy, livekit::SignalResponse::MessageCase kind) {
    int count = 0;
    // The spy keeps one argument list per emission, with the message as argument 0. A QVariant
    // that does not hold a SignalResponse would convert to an empty message, whose case matches no
    // real kind, so it would go uncounted.
    for (const QList<QVariant> &arguments : spy)
        if (arguments.at(0).value<livekit::SignalResponse>().message_case() == kind) ++count;
    return count;
}

} // namespace

// Lets a QVariant carry the protobuf message, which is how QSignalSpy stores the argument of
// received. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(livekit::SignalResponse)

class LiveKitSignalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first case, so the type is registered before any spy is
    // attached to received.
    void initTestCase() { qRegisterMetaType<livekit::SignalResponse>(); }

    void joinAddress_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("address"); // without the query; empty: refused

        QTest::newRow("secure socket") << "wss://media.example.test" << "wss://media.example.test/rtc";
        QTest::newRow("https becomes wss") << "https://media.example.test/" << "wss://media.example.test/rtc";
        QTest::newRow("http becomes ws, port kept") << "http://127.0.0.1:7880" << "ws://127.0.0.1:7880/rtc";
        // All trailing slashes go before "/rtc" is added: "/livekit//" ends as "/livekit/rtc", not
        // "/livekit///rtc".
        QTest::newRow("path prefix kept") << "wss://example.test/livekit//" << "wss://example.test/livekit/rtc";
        QTest::newRow("other scheme") << "ftp://example.test" << "";
        QTest::newRow("no host") << "wss://" << "";
        QTest::newRow("not an address") << "media server" << "";
    }
    void joinAddress() {
        QFETCH(QString, server);
        QFETCH(QString, address);
        // A token with every character a query needs to escape reaches the server unchanged.
        const QString token = QStringLiteral("a+b/c=d&e f");
        QUrl url;
        try {
            url = LiveKitSignal::joinAddress(server, token);
        } catch (const FormatException &) {
            // Either outcome is held against the row. An exception passes only where the expected
            // address is empty, and a returned address passes only where it is not. An exception
            // of another type is not caught here and fails the case.
            QVERIFY2(address.isEmpty(), "a good address was refused");
            return;
        }
        QVERIFY2(!address.isEmpty(), "a bad address was accepted");
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), address);
        const QUrlQuery query(url);
        // An unescaped "&" would end the value early, leaving "a+b/c=d" and a stray item "e f".
        // FullyDecoded undoes every percent escape, so the comparison is with the token exactly as
        // it was passed in.
        QCOMPARE(query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), token);
        QCOMPARE(query.queryItemValue(QStringLiteral("auto_subscribe")), QStringLiteral("1"));
    }

    void emptyTokenIsRefusedBeforeConnecting() {
        LiveKitSignal signal;
        // No server is started, and only the presence of a failure message is checked, not its
        // wording.
        QVERIFY(!failureOf(signal.join(QStringLiteral("ws://127.0.0.1:1"), QString())).isEmpty());
    }

    void joinsWithTheTokensIdentity() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitSignal signal;
        const livekit::JoinResponse reply = wait(signal.join(server.url(), sayer(QStringLiteral("u-7"))));
        QCOMPARE(QString::fromStdString(reply.participant().identity()), QStringLiteral("u-7"));
        QCOMPARE(QString::fromStdString(reply.participant().name()), QStringLiteral("Ada"));
        QVERIFY(reply.subscriber_primary());
        QVERIFY(signal.joined());
        const QJsonObject joined = server.waitFor(QStringLiteral("joined"));
        // What the server says it received is checked here, where the lines above checked its
        // reply to the client.
        QCOMPARE(joined.value(QStringLiteral("token")).toString(), sayer(QStringLiteral("u-7")));
        // The protocol is read as JSON text: toString() on a JSON number would give an empty
        // string and fail the comparison.
        QCOMPARE(joined.value(QStringLiteral("protocol")).toString(), QStringLiteral("9"));
    }

    void joinFailures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("token refused") << "refuse" << "The media server refused to let you join.";
        QTest::newRow("nobody listening") << "closed port" << "Unable to reach the media server.";
        QTest::newRow("server never answers") << "silent socket" << "The media server did not answer.";
    }
    void joinFailures() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        QString url = server.url();
        // Declared outside the branches so that it listens until the case ends. Inside its branch
        // it would be destroyed before the join, and the silent socket would turn into a closed
        // port.
        QTcpServer mute; // accepts the connection and never completes the handshake
        if (how == QLatin1String("refuse")) {
            server.command({{QStringLiteral("do"), QStringLiteral("refuse")}, {QStringLiteral("times"), 1}});
        } else if (how == QLatin1String("closed port")) {
            // Listening without a port number lets the system pick a free one. The probe closes at
            // the end of this block, so nothing listens on that port by the time join runs.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("ws://127.0.0.1:%1").arg(probe.serverPort());
        } else {
            QVERIFY(mute.listen(QHostAddress::LocalHost));
            url = QStringLiteral("ws://127.0.0.1:%1").arg(mute.serverPort());
        }
        LiveKitSignal signal;
        // Keeps the silent-socket row short: it fails only once these 1.5 seconds have passed.
        signal.setJoinTimeout(1500);
        QCOMPARE(failureOf(signal.join(url, sayer(QStringLiteral("u-7")))), message);
        QVERIFY(!signal.joined());
        // The refusal was for one join only: the next one gets in.
        if (how == QLatin1String("refuse")) {
            // The same object joins again, so a failed join must leave it usable.
            wait(signal.join(url, sayer(QStringLiteral("u-7"))));
            QVERIFY(signal.joined());
        }
    }

    // Pongs keep the connection; when they stop it counts as lost, and so does a closed socket.
    // A leave of our own is sent to the server and is not a loss.
    void keepAliveAndLoss() {
        LiveKitTestServer server({QStringLiteral("--ping-interval"), QStringLiteral("1"), QStringLiteral("--ping-timeout"), QStringLiteral("2")});
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitSignal signal;
        // This spy covers all three connections below and is not cleared between them, so its
        // count runs on: 1 after the silence, 2 after the drop, and still 2 after our own leave.
        QSignalSpy dropped(&signal, &LiveKitSignal::dropped);
        QSignalSpy received(&signal, &LiveKitSignal::received);
        wait(signal.join(server.url(), sayer(QStringLiteral("u-1"))));
        QTest::qWait(3200); // the real server's pings, one a second: three of them pass
        QCOMPARE(dropped.count(), 0);
        // Pings go out at about 1, 2 and 3 seconds. Asking for two pongs leaves room for the last
        // one to be still on its way.
        QVERIFY(countOf(received, livekit::SignalResponse::kPongResp) >= 2);

        server.command({{QStringLiteral("do"), QStringLiteral("silence")}});
        // The socket is not closed here, so the loss has to come from the 2 second ping timeout,
        // well inside the 5 seconds allowed.
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 5000);
        QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("The media server stopped answering."));
        QVERIFY(!signal.joined());

        // The first server stays silent, so a new one is needed; the signal object is the same and
        // must be able to join after a loss.
        LiveKitTestServer second;
        ORVEL_REQUIRE_LIVEKIT_SERVER(second);
        wait(signal.join(second.url(), sayer(QStringLiteral("u-1"))));
        second.command({{QStringLiteral("do"), QStringLiteral("drop")}});
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 2, 5000);

        LiveKitTestServer third;
        ORVEL_REQUIRE_LIVEKIT_SERVER(third);
        wait(signal.join(third.url(), sayer(QStringLiteral("u-1"))));
        signal.leave();
        QCOMPARE(third.waitFor(QStringLiteral("leave")).value(QStringLiteral("identity")).toString(), QStringLiteral("u-1"));
        QTest::qWait(200); // the real server closes the socket after a leave: no loss is reported then
        QCOMPARE(dropped.count(), 2);
    }

    void refreshedTokenIsKept() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitSignal signal;
        wait(signal.join(server.url(), sayer(QStringLiteral("u-1"))));
        server.command({{QStringLiteral("do"), QStringLiteral("refresh")}, {QStringLiteral("token"), QStringLiteral("newer")}});
        // The refresh arrives over the socket some time after the command, hence the polling. The
        // token changes without another join.
        QTRY_COMPARE(signal.token(), QStringLiteral("newer"));
    }

    void serverReadsTheRequests() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitSignal signal;
        QSignalSpy received(&signal, &LiveKitSignal::received);
        wait(signal.join(server.url(), sayer(QStringLiteral("u-1"))));
        livekit::SignalRequest add;
        // The first mutable_add_track() call selects this request's kind, and the later ones fill
        // in the same message. The cid is the client's own choice and comes back in the reply,
        // which ties the reply to this request.
        add.mutable_add_track()->set_cid(std::string("camera-1"));
        add.mutable_add_track()->set_type(livekit::VIDEO);
        add.mutable_add_track()->set_source(livekit::CAMERA);
        add.mutable_add_track()->set_width(640);
        add.mutable_add_track()->set_height(360);
        signal.send(add);
        const QJsonObject added = server.waitFor(QStringLiteral("addTrack"));
        QCOMPARE(added.value(QStringLiteral("source")).toString(), QStringLiteral("CAMERA"));
        // The spy also holds whatever else the server sent since the join, so only messages of
        // this kind are counted.
        QTRY_COMPARE(countOf(received, livekit::SignalResponse::kTrackPublished), 1);
        const auto published = received.last().at(0).value<livekit::SignalResponse>().track_published();
        // Read from a message of another kind, track_published() would be an empty default, so
        // this also shows that the right message was taken.
        QCOMPARE(published.cid(), std::string("camera-1"));

        livekit::SignalRequest mute;
        // The sid is known only from the server's reply, so the mute cannot be built before the
        // track is published.
        mute.mutable_mute()->set_sid(published.track().sid());
        mute.mutable_mute()->set_muted(true);
        signal.send(mute);
        const QJsonObject muted = server.waitFor(QStringLiteral("mute"));
        QCOMPARE(muted.value(QStringLiteral("sid")).toString(), QString::fromStdString(published.track().sid()));
        QVERIFY(muted.value(QStringLiteral("muted")).toBool());
    }
};

ORVEL_TEST(LiveKitSignalTest)
#include "livekit_signal_test.moc"
