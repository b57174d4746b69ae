// The real media room end to end against the LiveKit-speaking test server, in a private network
// namespace (see run_in_private_network.sh): join, publish the test microphone and camera (the
// server counts the RTP it receives), receive a remote participant's tracks and show its video,
// speaking, mutes both ways, a lost connection rejoined with the refreshed token, and leaving.

#include "core/base/errors.h"
#include "core/media/livekit/livekit_room.h"
#include "livekit_test_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gst/gst.h>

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

// The video packets the server has counted once sending stopped. Packets already sent still arrive
// through the real media path, which on a busy machine takes a while: the count is taken once it
// has held still for half a second.
int settledVideo(LiveKitTestServer &server) {
    int stopped = rtpOf(server, "video");
    for (int settled = 0; settled < 20; ++settled) {
        QTest::qWait(500);
        const int now = rtpOf(server, "video");
        if (now == stopped) break;
        stopped = now;
    }
    return stopped;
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

// ---- two cameras that this machine does not have: a GStreamer device provider registered in this
// process, whose "Red camera" and "Blue camera" are test patterns of one colour, so a picture tells
// which camera it came from.

struct TestCamera {
    GstDevice parent;
    int pattern;
};
struct TestCameraClass {
    GstDeviceClass parent;
};
G_DEFINE_TYPE(TestCamera, test_camera, GST_TYPE_DEVICE)

GstElement *testCameraElement(GstDevice *device, const gchar *name) {
    GstElement *source = gst_element_factory_make("videotestsrc", name);
    if (source) g_object_set(source, "is-live", TRUE, "pattern", reinterpret_cast<TestCamera *>(device)->pattern, nullptr);
    return source;
}
void test_camera_class_init(TestCameraClass *klass) { GST_DEVICE_CLASS(klass)->create_element = testCameraElement; }
void test_camera_init(TestCamera *camera) { camera->pattern = 0; }

GstDevice *newTestCamera(const char *name, const char *path, int pattern) {
    GstCaps *caps = gst_caps_new_empty_simple("video/x-raw");
    GstStructure *properties = gst_structure_new("properties", "device.path", G_TYPE_STRING, path, nullptr);
    auto *camera = static_cast<TestCamera *>(g_object_new(test_camera_get_type(), "display-name", name, "device-class",
                                                          "Video/Source", "caps", caps, "properties", properties, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(properties);
    camera->pattern = pattern;
    return GST_DEVICE(camera);
}

struct TestCameras {
    GstDeviceProvider parent;
};
struct TestCamerasClass {
    GstDeviceProviderClass parent;
};
G_DEFINE_TYPE(TestCameras, test_cameras, GST_TYPE_DEVICE_PROVIDER)

GList *probeTestCameras(GstDeviceProvider *) {
    constexpr int kRed = 4, kBlue = 6; // videotestsrc's "red" and "blue" patterns
    GList *cameras = nullptr;
    cameras = g_list_append(cameras, newTestCamera("Red camera", "/orvel-test/red", kRed));
    cameras = g_list_append(cameras, newTestCamera("Blue camera", "/orvel-test/blue", kBlue));
    return cameras;
}
void test_cameras_class_init(TestCamerasClass *klass) {
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = probeTestCameras;
    gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Orvel test cameras", "Video/Source",
                                                  "Two cameras of one colour each", "Orvel");
}
void test_cameras_init(TestCameras *) {}

void installTestCameras() {
    static const bool installed = [] {
        gst_init(nullptr, nullptr);
        return gst_device_provider_register(nullptr, "orveltestcameras", GST_RANK_PRIMARY, test_cameras_get_type());
    }();
    QVERIFY(installed);
}

std::optional<media::Device> cameraNamed(const QList<media::Device> &devices, const QString &label) {
    for (const media::Device &device : devices)
        if (device.label == label) return device;
    return std::nullopt;
}

// The one colour a picture shows (a test camera's, a green screen), read a quarter of the way in,
// away from the pointer a screen capture draws at the centre; the video codec blurs it a little.
QString colourOf(const QImage &picture) {
    if (picture.isNull()) return QStringLiteral("none");
    const QColor sample = picture.pixelColor(picture.width() / 4, picture.height() / 4);
    if (sample.red() > 150 && sample.blue() < 100) return QStringLiteral("red");
    if (sample.blue() > 150 && sample.red() < 100) return QStringLiteral("blue");
    if (sample.green() > 150 && sample.red() < 100 && sample.blue() < 100) return QStringLiteral("green");
    return sample.name();
}

QImage ownPicture(const LiveKitRoom &room, TrackSource source = TrackSource::camera) {
    const auto track = room.localParticipant() ? room.localParticipant()->publication(source) : std::nullopt;
    return track && track->video ? track->video->frame() : QImage();
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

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
        const int stopped = settledVideo(server);
        QTest::qWait(1000); // a second of the real media path in which no video may arrive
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
        QTest::qWait(200); // the real server's refreshed token reaches the room over its socket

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

    // Another camera chosen while the camera streams: the same track goes on with the new
    // camera's pictures, to the server and in our own tile; a camera chosen while ours is off is
    // the one that comes on.
    void switchesTheCameraWhileStreaming() {
        installTestCameras();
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        livekit_room::Options options = testOptions();
        options.testSources = false; // the cameras above, not the built-in test picture
        LiveKitRoom room(options);
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        const QList<media::Device> cameras = wait(room.devices(media::DeviceKind::videoInput));
        const std::optional<media::Device> red = cameraNamed(cameras, QStringLiteral("Red camera"));
        const std::optional<media::Device> blue = cameraNamed(cameras, QStringLiteral("Blue camera"));
        QVERIFY(red && blue);
        QCOMPARE(red->id, QStringLiteral("Video/Source:/orvel-test/red"));

        wait(room.selectDevice(media::DeviceKind::videoInput, *red));
        wait(room.localParticipant()->setCameraEnabled(true));
        // Sam echoes what the server receives from us: Sam's picture is what we send.
        server.command({{QStringLiteral("do"), QStringLiteral("remote")}, {QStringLiteral("identity"), QStringLiteral("u-2")},
                        {QStringLiteral("name"), QStringLiteral("Sam")}, {QStringLiteral("audio"), false}, {QStringLiteral("video"), true}});
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(ownPicture(room)), QStringLiteral("red"), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(remotePicture(room, QStringLiteral("u-2"))), QStringLiteral("red"), 20'000);
        const QString sid = sidOf(server, QStringLiteral("CAMERA"));
        QVERIFY(!sid.isEmpty());

        wait(room.selectDevice(media::DeviceKind::videoInput, *blue));
        QCOMPARE(room.selectedDevice(media::DeviceKind::videoInput), blue->id);
        QVERIFY(room.localParticipant()->cameraEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(ownPicture(room)), QStringLiteral("blue"), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(remotePicture(room, QStringLiteral("u-2"))), QStringLiteral("blue"), 20'000);
        // The same track, not a new one.
        QCOMPARE(sidOf(server, QStringLiteral("CAMERA")), sid);
        QCOMPARE(server.stats().value(QStringLiteral("tracks")).toArray().size(), 1);

        // Off, the red camera chosen, on again: red arrives.
        wait(room.localParticipant()->setCameraEnabled(false));
        QVERIFY(server.waitFor(QStringLiteral("mute")).value(QStringLiteral("muted")).toBool());
        wait(room.selectDevice(media::DeviceKind::videoInput, *red));
        wait(room.localParticipant()->setCameraEnabled(true));
        QVERIFY(!server.waitFor(QStringLiteral("mute")).value(QStringLiteral("muted")).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(remotePicture(room, QStringLiteral("u-2"))), QStringLiteral("red"), 20'000);
        QCOMPARE(sidOf(server, QStringLiteral("CAMERA")), sid);
        wait(room.disconnect());
    }

    // Screen capture reads an X11 display; elsewhere sharing fails with the reason and publishes
    // nothing.
    void screenShareWithoutX11SaysWhy() {
        if (onX11()) QSKIP("this display is X11: sharesTheScreen covers it");
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        LiveKitRoom room(testOptions());
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        const media::ScreenShareSettings settings{.sourceId = QStringLiteral("screen:0")};
        QCOMPARE(failureOf(room.localParticipant()->setScreenShareEnabled(true, settings)),
                 QStringLiteral("Screen sharing needs an X11 session."));
        QVERIFY(!room.localParticipant()->screenShareEnabled());
        QVERIFY(sidOf(server, QStringLiteral("SCREEN_SHARE")).isEmpty());
    }

    // The screen chosen in the chooser is captured at 1920 × 1080 and sent: the server learns a
    // screen-share track of that size, and what it receives shows what is on the screen (a green
    // window over all of it). Runs on X11 only (ctest runs it under Xvfb as
    // media/livekit_room_screen_test).
    void sharesTheScreen() {
        if (!onX11()) QSKIP("screen capture needs an X11 display: ctest runs this under Xvfb as media/livekit_room_screen_test");
        LiveKitTestServer server;
        ORVEL_REQUIRE_LIVEKIT_SERVER(server);
        QWidget green;
        green.setAutoFillBackground(true);
        QPalette palette = green.palette();
        palette.setColor(QPalette::Window, Qt::green);
        green.setPalette(palette);
        green.setGeometry(QGuiApplication::primaryScreen()->geometry());
        green.show();
        QVERIFY(QTest::qWaitForWindowExposed(&green));

        LiveKitRoom room(testOptions());
        wait(room.connect(server.url(), LiveKitTestServer::token(QStringLiteral("u-1"), QStringLiteral("Ada"))));
        // The chooser lists the screens; Share takes the one selected.
        QCoro::Task<std::optional<media::ScreenSource>> picking = room.pickScreen(&green);
        QDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Share your screen"));
        QCOMPARE(chooser->findChild<QListWidget *>()->count(), QGuiApplication::screens().size());
        QTest::keyClick(chooser->findChild<QListWidget *>(), Qt::Key_Return);
        const std::optional<media::ScreenSource> picked = wait(std::move(picking));
        QVERIFY(picked);
        QCOMPARE(picked->id, QStringLiteral("screen:0"));

        const media::ScreenShareSettings settings{.sourceId = picked->id};
        wait(room.localParticipant()->setScreenShareEnabled(true, settings));
        QVERIFY(room.localParticipant()->screenShareEnabled());
        QVERIFY(!room.localParticipant()->cameraEnabled());
        const QJsonObject added = server.waitFor(QStringLiteral("addTrack"));
        QCOMPARE(added.value(QStringLiteral("source")).toString(), QStringLiteral("SCREEN_SHARE"));
        QCOMPARE(added.value(QStringLiteral("width")).toInt(), 1920);
        QCOMPARE(added.value(QStringLiteral("height")).toInt(), 1080);
        QTRY_COMPARE_WITH_TIMEOUT(ownPicture(room, TrackSource::screenShare).size(), QSize(1920, 1080), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(ownPicture(room, TrackSource::screenShare)), QStringLiteral("green"), 10'000);
        // Sam echoes what the server receives: the screen, at its size.
        server.command({{QStringLiteral("do"), QStringLiteral("remote")}, {QStringLiteral("identity"), QStringLiteral("u-2")},
                        {QStringLiteral("name"), QStringLiteral("Sam")}, {QStringLiteral("audio"), false}, {QStringLiteral("video"), true}});
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(remotePicture(room, QStringLiteral("u-2"))), QStringLiteral("green"), 20'000);
        QCOMPARE(remotePicture(room, QStringLiteral("u-2")).size(), QSize(1920, 1080));

        // Stopped: the server hears the track muted and no more video comes.
        wait(room.localParticipant()->setScreenShareEnabled(false));
        QVERIFY(!room.localParticipant()->screenShareEnabled());
        const QJsonObject mute = server.waitFor(QStringLiteral("mute"));
        QCOMPARE(mute.value(QStringLiteral("sid")).toString(), added.value(QStringLiteral("sid")).toString());
        QVERIFY(mute.value(QStringLiteral("muted")).toBool());
        const int stopped = settledVideo(server);
        QTest::qWait(1000); // a second of the real media path in which no video may arrive
        QCOMPARE(rtpOf(server, "video"), stopped);
        wait(room.disconnect());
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
