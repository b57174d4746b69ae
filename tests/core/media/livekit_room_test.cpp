// The real media room end to end against the LiveKit-speaking test server, in a private network
// namespace (see run_in_private_network.sh): join, publish the test microphone and camera (the
// server counts the RTP it receives), receive a remote participant's tracks and show its video,
// speaking, mutes both ways, a lost connection rejoined with the refreshed token, and leaving.

#include "core/base/errors.h"
#include "core/media/livekit/livekit_room.h"
#include "livekit_test_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using media::ConnectionState;
using media::TrackSource;
using testing_support::failureOf;
using testing_support::wait;

namespace {

livekit_room::Options testOptions() {
    livekit_room::Options options;
    options.testSources = true;
    // ICE skips the loopback interface unless it is named.
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.audioSink = QStringLiteral("fakesink");
    options.rejoinPauseMs = 100;
    return options;
}

int rtpOf(LiveKitTestServer &server, const char *kind) {
    return server.stats().value(QStringLiteral("rtp")).toObject().value(QLatin1String(kind)).toInt();
}

QString sidOf(LiveKitTestServer &server, const QString &source) {
    for (const QJsonValue &track : server.stats().value(QStringLiteral("tracks")).toArray())
        if (track.toObject().value(QStringLiteral("source")).toString() == source)
            return track.toObject().value(QStringLiteral("sid")).toString();
    return {};
}

media::Participant *remote(const LiveKitRoom &room, const QString &identity) {
    for (media::Participant *participant : room.remoteParticipants())
        if (participant->identity() == identity) return participant;
    return nullptr;
}

QImage remotePicture(const LiveKitRoom &room, const QString &identity) {
    media::Participant *participant = remote(room, identity);
    if (!participant) return {};
    const auto camera = participant->publication(TrackSource::camera);
    return camera && camera->video ? camera->video->frame() : QImage();
}

} // namespace

class LiveKitRoomTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCall() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitRoom room(testOptions());
        QSignalSpy changed(&room, &media::MediaRoom::changed);
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        QCOMPARE(room.state(), ConnectionState::connected);
        QVERIFY(room.localParticipant());
        QCOMPARE(room.localParticipant()->identity(), QStringLiteral("u-1"));
        QCOMPARE(room.localParticipant()->name(), QStringLiteral("Ada"));

        // Publishing: the server learns both tracks and receives their media.
        wait(room.localParticipant()->setMicrophoneEnabled(true));
        wait(room.localParticipant()->setCameraEnabled(true));
        QVERIFY(room.localParticipant()->microphoneEnabled());
        QVERIFY(room.localParticipant()->cameraEnabled());
        QVERIFY(!sidOf(server, QStringLiteral("MICROPHONE")).isEmpty());
        QVERIFY(!sidOf(server, QStringLiteral("CAMERA")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rtpOf(server, "audio") > 20 && rtpOf(server, "video") > 20, 20'000);
        // Our own camera shows in our tile.
        const auto own = room.localParticipant()->publication(TrackSource::camera);
        QVERIFY(own && own->video);
        QTRY_VERIFY_WITH_TIMEOUT(!own->video->frame().isNull(), 10'000);

        // A remote participant: its tracks arrive, its camera is decoded into pictures.
        server.command({{QStringLiteral("do"), QStringLiteral("remote")}, {QStringLiteral("identity"), QStringLiteral("u-2")},
                        {QStringLiteral("name"), QStringLiteral("Sam")}, {QStringLiteral("audio"), true}, {QStringLiteral("video"), true}});
        QTRY_VERIFY_WITH_TIMEOUT(remote(room, QStringLiteral("u-2")), 10'000);
        QCOMPARE(remote(room, QStringLiteral("u-2"))->name(), QStringLiteral("Sam"));
        QVERIFY(remote(room, QStringLiteral("u-2"))->publication(TrackSource::microphone));
        QTRY_VERIFY_WITH_TIMEOUT(!remotePicture(room, QStringLiteral("u-2")).isNull(), 20'000);
        QCOMPARE(remotePicture(room, QStringLiteral("u-2")).size(), QSize(640, 360));
        QVERIFY(room.firstPictureAfterAnswerMs().has_value());
        qInfo("first remote picture %lld ms after the answer", static_cast<long long>(*room.firstPictureAfterAnswerMs()));

        // Speaking and the remote side's mutes.
        server.command({{QStringLiteral("do"), QStringLiteral("speakers")}, {QStringLiteral("identities"), QJsonArray{QStringLiteral("u-2")}}});
        QTRY_VERIFY(remote(room, QStringLiteral("u-2"))->speaking());
        server.command({{QStringLiteral("do"), QStringLiteral("speakers")}, {QStringLiteral("identities"), QJsonArray{}}});
        QTRY_VERIFY(!remote(room, QStringLiteral("u-2"))->speaking());
        server.command({{QStringLiteral("do"), QStringLiteral("remoteMute")}, {QStringLiteral("identity"), QStringLiteral("u-2")},
                        {QStringLiteral("kind"), QStringLiteral("video")}, {QStringLiteral("muted"), true}});
        QTRY_VERIFY(remote(room, QStringLiteral("u-2"))->publication(TrackSource::camera)->muted);

        // Our camera off: the server hears of the mute, and the video stops flowing.
        const QString cameraSid = sidOf(server, QStringLiteral("CAMERA"));
        wait(room.localParticipant()->setCameraEnabled(false));
        QVERIFY(!room.localParticipant()->cameraEnabled());
        QVERIFY(room.localParticipant()->microphoneEnabled());
        const QJsonObject mute = server.waitFor(QStringLiteral("mute"));
        QCOMPARE(mute.value(QStringLiteral("sid")).toString(), cameraSid);
        QVERIFY(mute.value(QStringLiteral("muted")).toBool());
        QTest::qWait(500);
        const int stopped = rtpOf(server, "video");
        QTest::qWait(1000);
        QCOMPARE(rtpOf(server, "video"), stopped);
        // And on again: the same track, unmuted, flowing.
        wait(room.localParticipant()->setCameraEnabled(true));
        QVERIFY(!server.waitFor(QStringLiteral("mute")).value(QStringLiteral("muted")).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(rtpOf(server, "video") > stopped + 10, 10'000);

        server.command({{QStringLiteral("do"), QStringLiteral("remoteLeave")}, {QStringLiteral("identity"), QStringLiteral("u-2")}});
        QTRY_VERIFY(room.remoteParticipants().isEmpty());

        changed.clear();
        wait(room.disconnect());
        QCOMPARE(room.state(), ConnectionState::disconnected);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(server.waitFor(QStringLiteral("leave")).value(QStringLiteral("identity")).toString(), QStringLiteral("u-1"));
    }

    // A lost signalling connection: the room says "reconnecting", joins again with the token the
    // server refreshed, and publishes what was on, muted as it was.
    void rejoinsAfterADrop() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitRoom room(testOptions());
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        server.waitFor(QStringLiteral("joined"));
        wait(room.localParticipant()->setMicrophoneEnabled(true));
        wait(room.localParticipant()->setCameraEnabled(true));
        wait(room.localParticipant()->setCameraEnabled(false));
        server.command({{QStringLiteral("do"), QStringLiteral("refresh")}, {QStringLiteral("token"), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada 2"))}});
        QTest::qWait(200);

        QList<ConnectionState> states;
        connect(&room, &media::MediaRoom::changed, this, [&] {
            if (states.isEmpty() || states.last() != room.state()) states << room.state();
        });
        server.command({{QStringLiteral("do"), QStringLiteral("drop")}});
        const QJsonObject again = server.waitFor(QStringLiteral("joined"), 20'000);
        QCOMPARE(again.value(QStringLiteral("name")).toString(), QStringLiteral("Ada 2"));
        QTRY_COMPARE_WITH_TIMEOUT(room.state(), ConnectionState::connected, 20'000);
        QCOMPARE(states.value(0), ConnectionState::reconnecting);
        QTRY_VERIFY_WITH_TIMEOUT(room.localParticipant()->microphoneEnabled(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(room.localParticipant()->publication(TrackSource::camera).has_value(), 10'000);
        QVERIFY(room.localParticipant()->publication(TrackSource::camera)->muted);
        // Media flows on the new connection.
        const int before = rtpOf(server, "audio");
        QTRY_VERIFY_WITH_TIMEOUT(rtpOf(server, "audio") > before + 20, 20'000);
    }

    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the server ends the call") << "leave";
        QTest::newRow("the server stays away") << "away";
    }
    void endings() {
        QFETCH(QString, how);
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        livekit_room::Options options = testOptions();
        options.rejoinAttempts = 2;
        LiveKitRoom room(options);
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        if (how == QLatin1String("leave")) {
            server.command({{QStringLiteral("do"), QStringLiteral("leave")}});
        } else {
            server.command({{QStringLiteral("do"), QStringLiteral("refuse")}, {QStringLiteral("times"), 5}});
            server.command({{QStringLiteral("do"), QStringLiteral("drop")}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(room.state(), ConnectionState::disconnected, 10'000);
        QVERIFY(room.remoteParticipants().isEmpty());
        // A switch after the end fails with a clear reason instead of hanging.
        QCOMPARE(failureOf(room.localParticipant()->setMicrophoneEnabled(true)), QStringLiteral("The call is not connected."));
    }

    // Whatever this machine has (CI: nothing), listing answers with distinct, non-empty ids, and a
    // remembered device that is gone is refused without changing the choice.
    void devices() {
        LiveKitRoom room(testOptions());
        for (const media::DeviceKind kind : {media::DeviceKind::audioInput, media::DeviceKind::audioOutput, media::DeviceKind::videoInput}) {
            const QList<media::Device> listed = wait(room.devices(kind));
            QSet<QString> ids;
            for (const media::Device &device : listed) {
                QVERIFY(!device.id.isEmpty());
                ids.insert(device.id);
            }
            QCOMPARE(ids.size(), listed.size());
        }
        QCOMPARE(failureOf(room.selectDevice(media::DeviceKind::videoInput, {QStringLiteral("Video/Source:/dev/gone"), QStringLiteral("Gone")})),
                 QStringLiteral("The device is no longer attached."));
        QVERIFY(!room.selectedDevice(media::DeviceKind::videoInput));
    }

    void refusedJoinLeavesTheRoomDisconnected() {
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        server.command({{QStringLiteral("do"), QStringLiteral("refuse")}, {QStringLiteral("times"), 1}});
        LiveKitRoom room(testOptions());
        QCOMPARE(failureOf(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QString()))),
                 QStringLiteral("The media server refused to let you join."));
        QCOMPARE(room.state(), ConnectionState::disconnected);
        QVERIFY(!room.localParticipant());
    }
};

ORVEL_TEST(LiveKitRoomTest)
#include "livekit_room_test.moc"
