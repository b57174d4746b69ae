/*
 * Drives CalendarMeetingController through connecting, leaving, dropping and disposing, with a
 * fake HTTP server for the join call and fake rooms in place of a media engine. MeetingRig
 * supplies the hooks and the room factory, counts reservations and releases, and keeps weak
 * pointers to the rooms made, so a test can see what the controller took and gave back. To catch
 * an attempt halfway, a test holds a step of the fake room, checks the state and then releases the
 * step.
 */
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/call_dialogs.h"
#include "core/calls/meeting_room.h"
#include "core/media/fake_media_room.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(Json)

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// The id in this path must match the one in kEvent. If they drifted apart, the checks for zero
// join requests would pass without proving anything.
const QString kJoin = QStringLiteral("/api/v1/meetings/42/join");
const Json kEvent = {{"id", 42}, {"title", "Weekly sync"}};
const Json kBundle = {{"url", "ws://media.test"}, {"token", "a.b.c"}};

// A signed-in account, a meeting controller over fake rooms, and hooks the test controls.
struct MeetingRig {
    MeetingRig() { session = &registry.signIn(workspace, QStringLiteral("demo")); }
    // The order matters: the controller leaves and is disposed while the session and the hooks it
    // uses still exist, pending events are drained next, and only then does the registry shut
    // down. A test may have left or disposed already, so both calls must bear repeating.
    ~MeetingRig() {
        if (meeting) {
            wait(meeting->leave());
            wait(meeting->dispose());
        }
        meeting.reset();
        drainEvents();
        registry.shutDown();
    }

    // The lambdas capture the rig itself, so it must not move and must outlive the controller.
    // mayJoin is read at the time of the call, which lets a test change the answer in the middle
    // of a connect.
    CalendarMeetingController &make(bool withHooks = true) {
        MeetingRoomController::Hooks hooks;
        if (withHooks) {
            hooks.mayJoin = [this] { return mayJoin; };
            hooks.reserve = [this]() -> QCoro::Task<> {
                ++reserves;
                return async::done();
            };
            hooks.release = [this]() -> QCoro::Task<> {
                ++releases;
                return async::done();
            };
        }
        CalendarMeetingController::Options options;
        options.rooms = [this]() -> std::unique_ptr<media::MediaRoom> {
            auto room = std::make_unique<FakeMediaRoom>();
            // The script runs before the controller receives the room, so a hold is in place
            // before connect can reach that step.
            if (script) script(*room);
            rooms << room.get();
            return room;
        };
        meeting = std::make_unique<CalendarMeetingController>(*session, kEvent, hooks, options);
        return *meeting;
    }
    // The list keeps its entries after a room is deleted, so its size counts the rooms ever made,
    // while this returns null once the latest one is gone.
    FakeMediaRoom *room() const { return rooms.isEmpty() ? nullptr : rooms.constLast().data(); }

    testing_support::Workspace workspace;
    testing_support::SignedIn registry;
    Session *session = nullptr;
    std::unique_ptr<CalendarMeetingController> meeting;
    QList<QPointer<FakeMediaRoom>> rooms;
    std::function<void(FakeMediaRoom &)> script;
    bool mayJoin = true;
    int reserves = 0;
    int releases = 0;
};

} // namespace

class MeetingRoomTest : public QObject {
    Q_OBJECT

private slots:
    void aGivenBundleMakesNoJoinCallAndRetryFetchesOne() {
        MeetingRig rig;
        CalendarMeetingController &meeting = rig.make();
        wait(meeting.connect(kBundle));
        QVERIFY(meeting.room());
        QCOMPARE(rig.room()->url, QStringLiteral("ws://media.test"));
        QVERIFY(rig.room()->local()->microphoneEnabled());
        QVERIFY(!rig.room()->local()->cameraEnabled());
        QVERIFY(!meeting.connecting());
        QCOMPARE(rig.reserves, 1);
        QCOMPARE(rig.workspace.server.requests("POST", kJoin).size(), 0);

        // A connect while in the room changes nothing; after leaving, a connect fetches a bundle.
        wait(meeting.connect());
        QCOMPARE(rig.rooms.size(), 1);
        wait(meeting.leave());
        QVERIFY(!meeting.room());
        QCOMPARE(rig.releases, 1);
        wait(meeting.connect());
        const auto joins = rig.workspace.server.requests("POST", kJoin);
        QCOMPARE(joins.size(), 1);
        QVERIFY(joins.first().hasHeader("Idempotency-Key"));
        QVERIFY(meeting.room());
        // The test workspace seats two colleagues in the room.
        QVERIFY(rig.room()->token.count(QLatin1Char('.')) == 2);
    }

    void aConnectWhileOneRunsIsTheSameConnect() {
        MeetingRig rig;
        rig.script = [](FakeMediaRoom &room) { room.hold(QString::fromLatin1(FakeMediaRoom::kConnect)); };
        CalendarMeetingController &meeting = rig.make();
        QCoro::Task<> first = meeting.connect(kBundle);
        // The second call finds the first still under way and shares it: one room, one
        // reservation, and both tasks finish after the release.
        QCoro::Task<> second = meeting.connect(kBundle);
        QTRY_COMPARE(rig.rooms.size(), 1);
        QVERIFY(meeting.connecting());
        rig.room()->release(QString::fromLatin1(FakeMediaRoom::kConnect));
        wait(std::move(first));
        wait(std::move(second));
        QCOMPARE(rig.rooms.size(), 1);
        QCOMPARE(rig.reserves, 1);
    }

    void refusals_data() {
        QTest::addColumn<bool>("mayJoin");
        QTest::addColumn<Json>("bundle");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("reserves");
        // Both refusals come before anything is taken: no reservation, no room, and therefore
        // nothing to give back. The expected zero is what shows the order of the checks.
        QTest::newRow("a call runs") << false << kBundle << QStringLiteral("Leave your current call before joining this meeting.")
                                     << 0;
        QTest::newRow("empty token") << true << Json{{"url", "ws://media.test"}, {"token", ""}}
                                     << QStringLiteral("Unable to join. Video meetings are not configured for this workspace.")
                                     << 0;
    }
    void refusals() {
        QFETCH(bool, mayJoin);
        QFETCH(Json, bundle);
        QFETCH(QString, error);
        QFETCH(int, reserves);
        MeetingRig rig;
        rig.mayJoin = mayJoin;
        CalendarMeetingController &meeting = rig.make();
        wait(meeting.connect(bundle));
        QCOMPARE(meeting.error(), error);
        QCOMPARE(rig.reserves, reserves);
        QVERIFY(rig.rooms.isEmpty());
        QVERIFY(!meeting.connecting());
        QCOMPARE(rig.workspace.server.requests("POST", kJoin).size(), 0);
    }

    void aFailedJoinCallIsShownAndLeavesNoRoom() {
        MeetingRig rig;
        rig.workspace.server.route("POST", kJoin, FakeReply::json({{"message", "This meeting has been cancelled."}}, 422));
        CalendarMeetingController &meeting = rig.make();
        wait(meeting.connect());
        QCOMPARE(meeting.error(), QStringLiteral("Unable to join. This meeting has been cancelled."));
        QVERIFY(!meeting.room());
        // The join call comes before the reservation, so a failure there has nothing to release.
        QCOMPARE(rig.releases, 0);
    }

    void aLeaveDuringTheJoinCallEndsTheAttemptQuietly() {
        MeetingRig rig;
        rig.workspace.server.route("POST", kJoin, FakeReply::json({{"join", kBundle}}).delayed(300ms));
        CalendarMeetingController &meeting = rig.make();
        QCoro::Task<> connecting = meeting.connect();
        // Waiting for the request to arrive places the leave inside the 300 ms before the reply.
        // The late bundle is then dropped: no error, no room and no reservation.
        QTRY_COMPARE(rig.workspace.server.requests("POST", kJoin).size(), 1);
        wait(meeting.leave());
        wait(std::move(connecting));
        QVERIFY(meeting.error().isEmpty());
        QVERIFY(!meeting.room());
        QVERIFY(!meeting.connecting());
        QCOMPARE(rig.reserves, 0);
    }

    void aCallGoingLiveStopsAConnectUnderWay() {
        MeetingRig rig;
        rig.script = [](FakeMediaRoom &room) { room.hold(QString::fromLatin1(FakeMediaRoom::kConnect)); };
        CalendarMeetingController &meeting = rig.make();
        QCoro::Task<> connecting = meeting.connect(kBundle);
        QTRY_COMPARE(rig.rooms.size(), 1);
        // Joining was allowed when the connect began; withdrawing that while the room's connect is
        // held shows that mayJoin is asked again afterwards. By then the reservation was made, so
        // one release is due, and unlike a refusal at the start no error is set.
        rig.mayJoin = false;
        rig.room()->release(QString::fromLatin1(FakeMediaRoom::kConnect));
        wait(std::move(connecting));
        QVERIFY(!meeting.room());
        QVERIFY(meeting.error().isEmpty());
        QCOMPARE(rig.releases, 1);
    }

    void aDropOfAnEstablishedRoomOffersRejoining() {
        MeetingRig rig;
        CalendarMeetingController &meeting = rig.make();
        wait(meeting.connect(kBundle));
        QPointer<FakeMediaRoom> room = rig.room();
        room->setState(media::ConnectionState::reconnecting);
        QVERIFY(meeting.error().isEmpty());
        room->setState(media::ConnectionState::disconnected);
        // The error is there as soon as setState returns, while the room may go later through the
        // event loop, hence the polling checks that follow. Reconnecting alone sets no error.
        QCOMPARE(meeting.error(), QStringLiteral("The meeting disconnected. Retry to rejoin."));
        QTRY_VERIFY(!meeting.room());
        QTRY_VERIFY(!room);
        QCOMPARE(rig.releases, 1);
    }

    void mediaActions() {
        MeetingRig rig;
        CalendarMeetingController &meeting = rig.make();
        // Nothing without a room.
        wait(meeting.toggle());
        QVERIFY(!meeting.mediaBusy());
        wait(meeting.connect(kBundle));
        FakeMediaRoom *room = rig.room();
        room->hold(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        QCoro::Task<> first = meeting.toggle();
        // toggle() marks the media as busy before it first suspends, so this holds without any
        // wait. The camera toggle that follows is ignored, not queued, and the wish stays off.
        QVERIFY(meeting.mediaBusy());
        wait(meeting.toggle(true));
        QVERIFY(!meeting.camera().wanted());
        room->release(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        wait(std::move(first));
        QVERIFY(!room->local()->microphoneEnabled());
        QVERIFY(!meeting.mediaBusy());

        wait(meeting.toggle(true));
        QVERIFY(meeting.camera().wanted());
        QVERIFY(room->local()->cameraEnabled());

        // Shared with the chooser's source; settings as the engine expects them.
        QWidget view;
        room->setPickedScreen(media::ScreenSource{QStringLiteral("window:7"), QStringLiteral("Editor")});
        wait(meeting.share(&view));
        QVERIFY(room->local()->screenShareEnabled());
        QCOMPARE(room->shareSettings->sourceId, QStringLiteral("window:7"));
        QCOMPARE(room->shareSettings->maxBitrate, 2'500'000);
        QVERIFY(!room->shareSettings->captureAudio);

        room->fail(QString::fromLatin1(FakeMediaRoom::kMicrophone), QStringLiteral("Device lost."));
        wait(meeting.toggle());
        // A failed device action leaves its message and keeps the room; the meeting itself goes
        // on.
        QCOMPARE(meeting.error(), QStringLiteral("Device lost."));
        QVERIFY(meeting.room());
    }

    void theCameraToggledBeforeConnectingFlipsOnlyTheWish() {
        MeetingRig rig;
        rig.script = [](FakeMediaRoom &room) { room.hold(QString::fromLatin1(FakeMediaRoom::kConnect)); };
        CalendarMeetingController &meeting = rig.make();
        QCoro::Task<> connecting = meeting.connect(kBundle);
        QTRY_COMPARE(rig.rooms.size(), 1);
        wait(meeting.toggle(true));
        QVERIFY(meeting.camera().wanted());
        // No camera step may reach the room before it has connected; the toggle changes only
        // camera().wanted(), and finishing the connect sets that back to off.
        QVERIFY(!rig.room()->log.join(QLatin1Char('\n')).contains(QStringLiteral("camera")));
        rig.room()->release(QString::fromLatin1(FakeMediaRoom::kConnect));
        wait(std::move(connecting));
        // The meeting starts with the camera off.
        QVERIFY(!meeting.camera().wanted());
        QVERIFY(!rig.room()->local()->cameraEnabled());
    }

    void afterDisposeNothingNotifiesAndTheRoomStillGoes() {
        MeetingRig rig;
        CalendarMeetingController &meeting = rig.make();
        wait(meeting.connect(kBundle));
        QPointer<FakeMediaRoom> room = rig.room();
        // The spy starts after the connect, so the notifications of joining are not counted.
        // dispose() has to take down the room and release the reservation without a separate
        // leave().
        QSignalSpy changes(&meeting, &Notifier::changed);
        wait(meeting.dispose());
        QTRY_VERIFY(!room);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(rig.releases, 1);
    }
};

ORVEL_TEST(MeetingRoomTest)
#include "meeting_room_test.moc"
