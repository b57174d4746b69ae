/*
 * Runs AccountCallController against a local test workspace, with fake media rooms, scripted
 * dialogs and a clock that the tests advance by hand. CallRig signs in both users, builds
 * controllers and keeps track of the rooms they create; the tests then act on a controller and
 * check its state, the requests that reached the server and the log of the room. Server answers
 * and room failures are set up before the action that meets them. Network replies arrive through
 * the event loop, so their effects are awaited with QTRY checks, while polling and outcome timers
 * move only when the clock is advanced.
 */
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/account_call_controller.h"
#include "core/calls/call_dialogs.h"
#include "core/media/fake_media_room.h"
#include "core/store/storage.h"
#include "fake_realtime_server.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kIncoming = QStringLiteral("/api/v1/chat/calls/incoming");
// Conversation 102 is the one that the tests pass to start(), so this is the request a started
// call sends.
const QString kStartDirect = QStringLiteral("/api/v1/chat/conversations/102/calls");

// For example, callPath(701, "/leave") gives /api/v1/chat/calls/701/leave.
QString callPath(int64_t id, const char *suffix = "") {
    return QStringLiteral("/api/v1/chat/calls/%1%2").arg(id).arg(QLatin1String(suffix));
}

// The local test workspace with demo (user 1) and sam (user 2) signed in, call controllers over
// fake rooms, and the call dialogs answered by the test.
struct CallRig {
    // The order matters: the routes and the availability of calls are settled before signing in,
    // so that both sessions are created from the settings the test asked for.
    explicit CallRig(bool callsAvailable = true, bool withRealtime = false) {
        if (withRealtime) {
            // The "me" record names the realtime service; its subscriptions are signed here.
            realtime = std::make_unique<FakeRealtimeServer>();
            workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest &request) {
                const Json user = workspace.routes.userOf(request);
                // The replaced route has to keep refusing requests without a signed-in user, as it
                // stands in for the workspace's own answer.
                if (user.is_null()) return TestWorkspace::unauthenticated();
                Json me = user["me"];
                // Only the realtime settings are changed, on a copy; the rest of the user's record
                // is sent as the workspace holds it.
                me["settings"]["realtime"] = realtime->settings();
                return FakeReply::json(me);
            });
            workspace.server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [this](const FakeRequest &request) {
                return FakeReply::json(realtime->authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                           QString::fromStdString(request.json.value("channel_name", ""))));
            });
        }
        if (!callsAvailable) workspace.withoutCalls();
        demo = &registry.signIn(workspace, QStringLiteral("demo"));
        sam = &registry.signIn(workspace, QStringLiteral("sam"));
    }
    // Controllers hold references to sessions, so each is closed and destroyed before the registry
    // shuts the sessions down. Events are drained in between to let work left behind by the
    // controllers finish while the sessions still exist.
    ~CallRig() {
        for (auto &controller : controllers) {
            if (controller) wait(controller->close());
        }
        controllers.clear();
        drainEvents();
        registry.shutDown();
    }

    // The rig owns the controller, and the returned reference stays valid until the rig is
    // destroyed, even when more controllers are added, because the list holds pointers. The room
    // factory captures the rig.
    AccountCallController &controllerFor(Session &session) {
        AccountCallController::Options options;
        options.rooms = [this]() -> std::unique_ptr<media::MediaRoom> {
            auto room = std::make_unique<FakeMediaRoom>();
            // The size is read before the room is added, so the first room is u-1 and the second
            // u-2, counted over all controllers of the rig.
            room->setLocalIdentity(QStringLiteral("u-%1").arg(rooms.size() + 1), QStringLiteral("Me"));
            // Runs before the controller receives the room, so failures, holds and devices set
            // here already apply to its first connection.
            if (script) script(*room);
            // The controller takes ownership. The rig keeps a guarded pointer that turns null when
            // the room is destroyed, and the entry itself stays, so the list size counts every
            // room ever made.
            rooms << room.get();
            return room;
        };
        controllers.push_back(std::make_unique<AccountCallController>(session, options));
        return *controllers.back();
    }

    // Null both when no room was made and when the newest one has been destroyed; an older room is
    // never returned instead.
    FakeMediaRoom *lastRoom() const { return rooms.isEmpty() ? nullptr : rooms.constLast().data(); }
    // Counts from the start of the rig, not since the last check, so tests compare running totals.
    int requests(const QByteArray &method, const QString &path) const {
        return int(workspace.server.requests(method, path).size());
    }

    // A call from demo to sam, ringing at sam (whose client polls, so the workspace lets it ring).
    void ring(AccountCallController &caller, AccountCallController &callee, bool video = false) {
        // Both controllers must exist before this is called: each polls once when created, so two
        // requests mean that both clients have polled.
        QTRY_VERIFY(requests("GET", kIncoming) >= 2);
        wait(caller.start(102, video));
        // The event makes the callee poll right away, so the call arrives without advancing the
        // clock.
        Q_EMIT callee.session().events(QStringLiteral("call.incoming"));
        QTRY_VERIFY(callee.incomingCall().has_value());
    }

    // Declared before the workspace so that it is destroyed after it: the workspace's routes use
    // this object. It stays null when the rig has no realtime.
    std::unique_ptr<FakeRealtimeServer> realtime;
    testing_support::Workspace workspace;
    testing_support::SignedIn registry;
    Session *demo = nullptr;
    Session *sam = nullptr;
    std::vector<std::unique_ptr<AccountCallController>> controllers;
    QList<QPointer<FakeMediaRoom>> rooms;
    // Applied to every new room of the rig, including the ones made for a second call or a
    // reconnection. Empty means a room without changes.
    std::function<void(FakeMediaRoom &)> script;
};

// What the call dialogs answer, and what they were asked.
struct Dialogs {
    // An index into the offered entries. No value means that the user dismissed the dialog.
    std::optional<int> choice;
    // While set, the chooser stays open until it completes.
    std::optional<async::Completer<>> gate;
    // One line for each chooser, as "title: first, second", written when it opens.
    QStringList asked;
    QString shownText;
};
// Shared by the two dialog functions below and the tests, and replaced before each test so that no
// answer or gate carries over.
Dialogs dialogs;

// The question is recorded before the gate is awaited, so a test can tell that the dialog is open.
// The answer is read after the gate, so it may still be changed while the dialog waits.
QCoro::Task<std::optional<int>> scriptedChoice(QWidget *, QString title, QStringList entries) {
    dialogs.asked << title + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    if (dialogs.gate) {
        QCoro::Task<> open = dialogs.gate->future();
        co_await std::move(open);
    }
    co_return dialogs.choice;
}

QCoro::Task<> recordedText(QWidget *, QString, QString text) {
    dialogs.shownText = text;
    co_return;
}

} // namespace

class CallControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the whole class; the functions read the shared state at call time, so
    // resetting that state in init() is enough.
    void initTestCase() { call_dialogs::install(&scriptedChoice, &recordedText); }
    void init() { dialogs = Dialogs(); }

    // ---- polling

    // Every 30 s while realtime is healthy, every 6 s while it is missing, every 2 s while a call rings.
    void pollCadenceFollowsRealtimeHealthAndRinging_data() {
        QTest::addColumn<bool>("withRealtime");
        QTest::addColumn<int>("seconds");
        QTest::newRow("realtime missing") << false << 6;
        QTest::newRow("realtime healthy") << true << 30;
    }
    // With an interval of 6 s the loop advances to 4 s and expects no new request, then the next 2
    // s bring the second one. With 30 s it advances to 28 s first. This pins the interval from
    // both sides.
    void pollCadenceFollowsRealtimeHealthAndRinging() {
        QFETCH(bool, withRealtime);
        QFETCH(int, seconds);
        CallRig rig(true, withRealtime);
        // The interval depends on this health, so it is settled before the controller starts
        // counting.
        if (withRealtime) QTRY_VERIFY(rig.demo->realtimeHealthy());
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QTRY_COMPARE(rig.requests("GET", kIncoming), 1);
        // The ticker runs every 2 s: nothing until the interval has passed.
        for (int second = 2; second < seconds; second += 2) {
            rig.registry.clock.advance(2s);
            rig.registry.clock.advance(0ms);
        }
        // Any request already sent has to be answered before counting; otherwise a poll made too
        // early could still be on its way and be missed.
        QVERIFY(testing_support::waitUntilAnswered(rig.demo->client().httpClient()));
        QCOMPARE(rig.requests("GET", kIncoming), 1);
        rig.registry.clock.advance(2s);
        QTRY_COMPARE(rig.requests("GET", kIncoming), 2);
        // A poll still running would replace the incoming call set below with the server's answer,
        // so it has to end first.
        QTRY_VERIFY(!demo.polling());

        // A pending incoming call: every 2 s.
        demo.setIncomingCall(Json{{"call_id", 5}});
        // One tick is enough now. Without a ringing call the next poll would come 6 s or 30 s
        // after the last.
        rig.registry.clock.advance(2s);
        QTRY_COMPARE(rig.requests("GET", kIncoming), 3);
    }

    void realtimeCallEventsDuringAPollCauseExactlyOneMore() {
        CallRig rig;
        // The delay keeps the first poll open long enough for the events below to arrive while it
        // runs.
        rig.workspace.server.route("GET", kIncoming, FakeReply::json({{"incoming", Json::array()}}).delayed(300ms));
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QTRY_VERIFY(demo.polling());
        // Three events in a row add one request, not three: the total goes from 1 to 2.
        Q_EMIT rig.demo->events(QStringLiteral("call.started"));
        Q_EMIT rig.demo->events(QStringLiteral("connected"));
        Q_EMIT rig.demo->events(QStringLiteral("message.sent"));
        QTRY_COMPARE(rig.requests("GET", kIncoming), 2);
        QTRY_VERIFY(!demo.polling());
        // Reaching 2 is not enough, because a further poll could follow; this waits for
        // outstanding requests and checks that the total stays there.
        QVERIFY(testing_support::waitUntilAnswered(rig.demo->client().httpClient()));
        QCOMPARE(rig.requests("GET", kIncoming), 2);
        // Outside a poll an event polls at once.
        Q_EMIT rig.demo->events(QStringLiteral("call.ended"));
        QTRY_COMPARE(rig.requests("GET", kIncoming), 3);
    }

    void incomingFollowsThePollAndNotifiesOnlyOnChange() {
        CallRig rig;
        Json incoming = Json::array({{{"call_id", 9}, {"kind", "audio"}, {"title", "Ada"}}});
        // Captures by reference, so changing the local value changes what the next poll receives.
        rig.workspace.server.route("GET", kIncoming, [&incoming](const FakeRequest &) {
            return FakeReply::json({{"incoming", incoming}});
        });
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QTRY_VERIFY(demo.incomingCall().has_value());
        // Created after the first call has arrived, so that change is not counted. The same answer
        // again gives 0 signals, and the empty list then gives exactly 1.
        QSignalSpy changes(&demo, &Notifier::changed);
        wait(demo.poll());
        QCOMPARE(changes.size(), 0);
        incoming = Json::array();
        wait(demo.poll());
        QCOMPARE(changes.size(), 1);
        QVERIFY(!demo.incomingCall());
    }

    void unavailableCallsNeverPollNorStart() {
        CallRig rig(false);
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        // As long as the slowest polling interval, so even a controller polling at the healthy
        // rate would have sent a request by now.
        rig.registry.clock.advance(30s);
        QVERIFY(testing_support::waitUntilAnswered(rig.demo->client().httpClient()));
        QCOMPARE(rig.requests("GET", kIncoming), 0);
        QCOMPARE(rig.requests("POST", kStartDirect), 0);
        // Starting is ignored silently: no request goes out and no message is shown.
        QVERIFY(demo.error().isEmpty());
    }

    // ---- a whole call

    void callIsStartedAnsweredTimedAndEndedOnBothSides() {
        CallRig rig;
        AccountCallController &sam = rig.controllerFor(*rig.sam);
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        rig.ring(demo, sam, true);
        QCOMPARE(JsonValues(*sam.incomingCall()).text("kind"), QStringLiteral("video"));
        QVERIFY(demo.activeCall().has_value());
        QCOMPARE(demo.status(), QStringLiteral("Ringing…"));
        // A guarded pointer, because the end of the test checks that this room was really
        // destroyed.
        QPointer<FakeMediaRoom> demoRoom = rig.lastRoom();
        QVERIFY(demoRoom->local()->microphoneEnabled());
        // A video call: the camera comes on once connected, and the loudspeaker is asked for.
        QVERIFY(demoRoom->local()->cameraEnabled());
        QVERIFY(demoRoom->log.contains(QStringLiteral("speaker true")));

        // Answering moves the call from incoming to active on Sam's side, so the two are not set
        // together.
        wait(sam.answer());
        QVERIFY(sam.activeCall().has_value());
        QVERIFY(!sam.incomingCall());
        QVERIFY(sam.answered());
        QCOMPARE(rig.requests("POST", callPath(701, "/accept")), 1);

        // The caller's next poll learns the answer: the time runs from 0:00.
        rig.registry.clock.advance(2s);
        // Demo's controller is not told about the answer by an event here; it learns of it from
        // the poll that the 2 s tick starts while the call rings.
        QTRY_VERIFY(demo.startedAt().has_value());
        QVERIFY(demo.status().contains(QLatin1Char(':')));

        // Sam hangs up; the caller's poll finds the call over and shows how it ended, sending no leave.
        wait(sam.leave());
        QCOMPARE(rig.requests("POST", callPath(701, "/leave")), 1);
        rig.registry.clock.advance(2s);
        QTRY_VERIFY(!demo.activeCall());
        QCOMPARE(demo.outcome(), QStringLiteral("ended"));
        QVERIFY(!demo.room());
        // Still 1, which is Sam's own request: a call found to be over on the server is dropped
        // without telling the server again.
        QCOMPARE(rig.requests("POST", callPath(701, "/leave")), 1);
        // The controller lets go of the room first, and its destruction is waited for separately.
        QTRY_VERIFY(!demoRoom);
        // The outcome goes after 6 s.
        rig.registry.clock.advance(6s);
        QTRY_VERIFY(demo.outcome().isEmpty());
    }

    void declinedCallShowsCallDeclinedToTheCaller() {
        CallRig rig;
        AccountCallController &sam = rig.controllerFor(*rig.sam);
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        rig.ring(demo, sam);
        wait(sam.decline());
        QVERIFY(!sam.incomingCall());
        QCOMPARE(rig.requests("POST", callPath(701, "/decline")), 1);
        rig.registry.clock.advance(2s);
        // The outcome is kept as a short code and turned into display text by outcomeText(), so
        // both are checked.
        QTRY_COMPARE(demo.outcome(), QStringLiteral("declined"));
        QCOMPARE(calls::outcomeText(demo.outcome()), QStringLiteral("Call declined"));
    }

    // The server refuses with 422, so the call must stay for the user to try again. The message
    // comes from the body of the reply, and the busy state has to end on failure as well.
    void failedDeclineKeepsTheIncomingCall() {
        CallRig rig;
        rig.workspace.server.route("GET", kIncoming, FakeReply::json({{"incoming", Json::array({{{"call_id", 9}}})}}));
        rig.workspace.server.route("POST", callPath(9, "/decline"),
                                   FakeReply::json({{"message", "The call could not be declined."}}, 422));
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QTRY_VERIFY(demo.incomingCall().has_value());
        wait(demo.decline());
        QVERIFY(demo.incomingCall().has_value());
        QCOMPARE(demo.error(), QStringLiteral("The call could not be declined."));
        QVERIFY(!demo.busy());
    }

    // With no active call there is nothing to leave, so leave() acts on the pending incoming call
    // and sends a decline in its place.
    void leavingOnlyARingingCallDeclinesIt() {
        CallRig rig;
        rig.workspace.server.route("GET", kIncoming, FakeReply::json({{"incoming", Json::array({{{"call_id", 9}}})}}));
        rig.workspace.server.route("POST", callPath(9, "/decline"), FakeReply::empty());
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QTRY_VERIFY(demo.incomingCall().has_value());
        wait(demo.leave());
        QCOMPARE(rig.requests("POST", callPath(9, "/decline")), 1);
        QCOMPARE(rig.requests("POST", callPath(9, "/leave")), 0);
        QVERIFY(!demo.incomingCall());
    }

    // ---- races and refusals

    void leavingWhileTheStartRunsLeavesTheNewCall() {
        CallRig rig;
        // The delay leaves time to hang up before the reply. The id 77 is known only from that
        // reply, so the leave cannot be sent any earlier.
        rig.workspace.server.route("POST", kStartDirect,
                                   FakeReply::json({{"call_id", 77}, {"kind", "audio"}, {"url", "ws://x"}, {"token", "t"}})
                                       .delayed(300ms));
        rig.workspace.server.route("POST", callPath(77, "/leave"), FakeReply::empty());
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QCoro::Task<> starting = demo.start(102);
        // Makes sure that the start has reached the server; the new call then exists there and has
        // to be left.
        QTRY_COMPARE(rig.requests("POST", kStartDirect), 1);
        QVERIFY(demo.busy());
        QCoro::Task<> first = demo.leave();
        // The second press must not add a request: one leave is expected for call 77 after all
        // three tasks have finished.
        QCoro::Task<> second = demo.leave();
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(starting));
        QTRY_COMPARE(rig.requests("POST", callPath(77, "/leave")), 1);
        QVERIFY(!demo.activeCall());
        QVERIFY(!demo.busy());
        // The start stops before a room is made, so no connection to the url in the reply is
        // attempted.
        QVERIFY(rig.rooms.isEmpty());
    }

    void theHubsRefusalIsShownAndNothingIsSent() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        // The hook is asked before anything is sent. Its refusal becomes an error text on the
        // controller, not a failed task, so the wait below ends normally.
        demo.setHooks({.mayStart = [] { return false; }});
        wait(demo.start(102));
        QCOMPARE(demo.error(), call_seams::ongoingCallMessage());
        QCOMPARE(rig.requests("POST", kStartDirect), 0);
    }

    // A call without connection or microphone is of no use and is given up, but one without a
    // camera goes on with audio. The error's first sentence tells the two apart, and the second is
    // the room's own message.
    void joinFailures_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("callKept");
        QTest::addColumn<QString>("error");
        QTest::newRow("connect") << QString::fromLatin1(FakeMediaRoom::kConnect) << false
                                 << QStringLiteral("Unable to connect the call. No route to the media server.");
        QTest::newRow("microphone") << QString::fromLatin1(FakeMediaRoom::kMicrophone) << false
                                    << QStringLiteral("Unable to connect the call. No route to the media server.");
        QTest::newRow("camera") << QString::fromLatin1(FakeMediaRoom::kCamera) << true
                                << QStringLiteral("Call connected with audio. No route to the media server.");
    }
    void joinFailures() {
        QFETCH(QString, operation);
        QFETCH(bool, callKept);
        QFETCH(QString, error);
        CallRig rig;
        // Captures the operation by value, since the script is stored in the rig and runs later,
        // when the controller makes its room.
        rig.script = [operation](FakeMediaRoom &room) { room.fail(operation, QStringLiteral("No route to the media server.")); };
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102, true));
        QCOMPARE(demo.error(), error);
        QCOMPARE(demo.activeCall().has_value(), callKept);
        // A join given up on this side has to be left on the server, once; a call that is kept
        // must not be left.
        QCOMPARE(rig.requests("POST", callPath(701, "/leave")), callKept ? 0 : 1);
        QVERIFY(!demo.busy());
        if (!callKept) QTRY_VERIFY(!rig.lastRoom());
    }

    void closingDuringAJoinStopsItWithoutALeave() {
        CallRig rig;
        // Connecting never finishes by itself here, so the join is still open when the controller
        // is closed.
        rig.script = [](FakeMediaRoom &room) { room.hold(QString::fromLatin1(FakeMediaRoom::kConnect)); };
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        QCoro::Task<> starting = demo.start(102);
        QTRY_COMPARE(rig.rooms.size(), 1);
        QPointer<FakeMediaRoom> room = rig.lastRoom();
        wait(demo.close());
        QVERIFY(!demo.activeCall());
        // The task of the interrupted start has to finish too, although nothing releases the held
        // connection.
        wait(std::move(starting));
        QCOMPARE(rig.requests("POST", callPath(701, "/leave")), 0);
        QTRY_VERIFY(!room);
    }

    // ---- media

    void twoQuickMicrophonePressesSwitchOnce() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        FakeMediaRoom *room = rig.lastRoom();
        // Set after the call has connected with the microphone on, so it holds back the switch
        // made by the toggle and not the one made while joining.
        room->hold(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        QCoro::Task<> first = demo.toggle();
        // Pressed while the first switch is held, so it is ignored. Were it queued, the microphone
        // would go off and come on again, and the checks below would fail.
        QCoro::Task<> second = demo.toggle();
        QVERIFY(demo.mediaBusy());
        room->release(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        wait(std::move(first));
        wait(std::move(second));
        QCOMPARE(room->log.count(QStringLiteral("microphone false")), 1);
        QVERIFY(!room->local()->microphoneEnabled());
        QVERIFY(!demo.mediaBusy());
    }

    void theCameraComesOnInAnAudioCall() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        FakeMediaRoom *room = rig.lastRoom();
        QVERIFY(!room->local()->cameraEnabled());
        // toggle(true) acts on the camera and toggle() on the microphone. Each call inverts the
        // present state, so the second one turns the camera off.
        wait(demo.toggle(true));
        QVERIFY(room->local()->cameraEnabled());
        wait(demo.toggle(true));
        QVERIFY(!room->local()->cameraEnabled());
    }

    void chosenDevicesAreRememberedAndRestoredWhenStillAttached() {
        CallRig rig;
        // Every room of this rig offers the same two cameras, so the choice is still attached in
        // the second call. The second has an empty label and is listed as "Default device".
        rig.script = [](FakeMediaRoom &room) {
            room.setDevices(media::DeviceKind::videoInput,
                            {{QStringLiteral("cam-a"), QStringLiteral("Front")}, {QStringLiteral("cam-b"), QString()}});
        };
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        QWidget view;
        // Index 1 selects cam-b, the second entry.
        dialogs.choice = 1;
        wait(demo.device(&view, true));
        QCOMPARE(dialogs.asked, QStringList{QStringLiteral("Camera: Front, Default device")});
        QVERIFY(rig.lastRoom()->log.contains(QStringLiteral("selectDevice videoInput cam-b")));
        // The key starts with the session's prefix, which keeps the choices of different accounts
        // apart. The device's id is stored, not its label.
        const QString key = rig.demo->keyPrefix() + QStringLiteral("call-device:camera");
        QCOMPARE(wait(rig.demo->store().read(key)), std::optional<QString>(QStringLiteral("cam-b")));
        wait(demo.leave());

        // The next call selects it again; a device no longer attached is skipped and stays stored.
        wait(rig.demo->store().write(rig.demo->keyPrefix() + QStringLiteral("call-device:microphone"), QStringLiteral("gone")));
        // This makes a new room with an empty log, so a selectDevice entry in it can come only
        // from restoring the stored choice.
        wait(demo.start(102));
        FakeMediaRoom *next = rig.lastRoom();
        QVERIFY(next->log.contains(QStringLiteral("selectDevice videoInput cam-b")));
        // The log is joined into one text to look for a part of an entry, as no full entry with a
        // device id could be named here.
        QVERIFY(!next->log.join(QLatin1Char('\n')).contains(QStringLiteral("selectDevice audioInput")));
        QVERIFY(demo.error().isEmpty());
        // A missing device may be attached again later, so skipping it must neither erase the
        // stored id nor show an error.
        QCOMPARE(wait(rig.demo->store().read(rig.demo->keyPrefix() + QStringLiteral("call-device:microphone"))),
                 std::optional<QString>(QStringLiteral("gone")));
    }

    void anOutputChosenAfterTheCallEndedIsStillRemembered() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        QWidget view;
        dialogs.choice = 0;
        // Has to be set before the chooser is opened, because the dialog looks for it on opening.
        dialogs.gate = async::Completer<>();
        QCoro::Task<> choosing = demo.audioDevice(&view);
        // Shows that the chooser is open and waiting; leaving earlier would not test a call that
        // ends under an open dialog.
        QTRY_COMPARE(dialogs.asked.size(), 1);
        // The call ends while the dialog is open.
        wait(demo.leave());
        dialogs.gate->complete();
        wait(std::move(choosing));
        // There is no room left to apply the choice to, but it is stored for the next call. Index
        // 0 is the fake room's output out-default.
        QCOMPARE(wait(rig.demo->store().read(rig.demo->keyPrefix() + QStringLiteral("call-device:output"))),
                 std::optional<QString>(QStringLiteral("out-default")));
    }

    void screenSharing() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        FakeMediaRoom *room = rig.lastRoom();
        QWidget view;
        // Dismissed chooser: nothing shared, nothing said.
        wait(demo.shareScreen(&view));
        QVERIFY(!room->local()->screenShareEnabled());
        QVERIFY(demo.error().isEmpty());
        // From here on the fake's chooser returns this screen; before, it returned nothing, which
        // counts as dismissed.
        room->setPickedScreen(media::ScreenSource{QStringLiteral("screen:0"), QStringLiteral("Main")});
        wait(demo.shareScreen(&view));
        QVERIFY(room->local()->screenShareEnabled());
        QVERIFY(room->log.contains(QStringLiteral("screenShare true screen:0 1920x1080@15 2500000 audio=false")));
        // The same 15 as in "1920x1080@15" above: the limit reaches the capture settings as well
        // as the call to the room.
        QCOMPARE(room->shareSettings->maxFrameRate, 15);
        // Stopping needs no chooser.
        wait(demo.shareScreen(&view));
        QVERIFY(!room->local()->screenShareEnabled());
        // One for the dismissed chooser and one for the screen that was shared. Stopping added
        // none.
        QCOMPARE(room->log.count(QStringLiteral("pickScreen")), 2);
        // The picked screen is still set, so the next attempt passes the chooser and fails when
        // sharing starts. Unlike a dismissal, that is reported.
        room->fail(QString::fromLatin1(FakeMediaRoom::kScreenShare), QStringLiteral("Capture refused."));
        wait(demo.shareScreen(&view));
        QCOMPARE(demo.error(), QStringLiteral("Unable to share your screen. Capture refused."));
        QVERIFY(!demo.mediaBusy());
    }

    void reconnectingMakesANewRoomAndKeepsTheMicrophoneState() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        QPointer<FakeMediaRoom> old = rig.lastRoom();
        // Turns the microphone off. A fresh join turns it on, so finding it off in the new room
        // proves that the state was carried over.
        wait(demo.toggle());
        old->setState(media::ConnectionState::reconnecting);
        QCOMPARE(demo.status(), QStringLiteral("Reconnecting…"));
        // The fake reports the loss by itself; the controller changes its status but keeps the
        // call and waits for reconnect().
        old->setState(media::ConnectionState::disconnected);
        QCOMPARE(demo.status(), QStringLiteral("Disconnected"));
        // The controller does not leave by itself.
        QVERIFY(demo.activeCall().has_value());
        wait(demo.reconnect());
        // Reconnecting asks the server for a new token for the same call and does not start a
        // second call.
        QCOMPARE(rig.requests("POST", callPath(701, "/token")), 1);
        QCOMPARE(rig.rooms.size(), 2);
        FakeMediaRoom *fresh = rig.lastRoom();
        QCOMPARE(demo.room(), fresh);
        QCOMPARE(fresh->state(), media::ConnectionState::connected);
        QVERIFY(!fresh->local()->microphoneEnabled());
        // The old room is replaced, not reused, and has to be destroyed once the new one has taken
        // over.
        QTRY_VERIFY(!old);
        QVERIFY(demo.error().isEmpty());
    }

    void recordingFollowsTheServerAfterAPoll() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        QVERIFY(demo.canRecord());
        QVERIFY(!demo.recording());
        // record() works as a switch: it sends POST while nothing is recorded and DELETE while a
        // recording runs. When its task ends, recording() already shows the new state.
        wait(demo.record());
        QCOMPARE(rig.requests("POST", callPath(701, "/recording")), 1);
        QVERIFY(demo.recording());
        wait(demo.record());
        QCOMPARE(rig.requests("DELETE", callPath(701, "/recording")), 1);
        QVERIFY(!demo.recording());
    }

    void diagnosticsOfATwoPersonCall() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        wait(demo.start(102));
        // One remote participant is added, and the report says 2 because it counts the local user
        // too.
        rig.lastRoom()->addRemote(QStringLiteral("u-2"), QStringLiteral("Sam"));
        QWidget view;
        wait(demo.diagnostics(&view));
        // The microphone is on and the camera off because this is an audio call. The whole text is
        // compared, so a change in wording or order shows here.
        QCOMPARE(dialogs.shownText, QStringLiteral("Workspace: %1\nCall: 701\nConnection: connected\nMicrophone: true\n"
                                                   "Camera: false\nParticipants connected: 2")
                                        .arg(rig.workspace.base()));
    }

    // Minutes are never turned into hours: 754 s is 12 × 60 + 34, and 4500 s is 75 × 60. A
    // negative time, possible when the clock is set back, shows as zero, and long times stop at
    // 1440 minutes, which is one day, so 200000 s shows 1440:00.
    void elapsedTime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seven") << qint64(7) << QStringLiteral("0:07");
        QTest::newRow("minutes") << qint64(754) << QStringLiteral("12:34");
        QTest::newRow("no hours") << qint64(4500) << QStringLiteral("75:00");
        QTest::newRow("clock went back") << qint64(-30) << QStringLiteral("0:00");
        QTest::newRow("over a day") << qint64(200000) << QStringLiteral("1440:00");
    }
    void elapsedTime() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(calls::elapsedText(seconds), text);
    }

    // An outcome stays for 6 s. At 8 s the timer of "missed" would have run out, but "busy" has
    // been shown for just 4 s and must remain. It goes at 10 s, 6 s after it was set.
    void aSecondOutcomeRestartsItsTimer() {
        CallRig rig;
        AccountCallController &demo = rig.controllerFor(*rig.demo);
        demo.showOutcome(QStringLiteral("missed"));
        rig.registry.clock.advance(4s);
        demo.showOutcome(QStringLiteral("busy"));
        rig.registry.clock.advance(4s);
        QCOMPARE(demo.outcome(), QStringLiteral("busy"));
        rig.registry.clock.advance(2s);
        QVERIFY(demo.outcome().isEmpty());
    }
};

ORVEL_TEST(CallControllerTest)
#include "call_controller_test.moc"
