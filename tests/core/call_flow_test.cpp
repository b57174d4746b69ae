// Calls between two clients of the local test workspace, each with its own notification hub and
// the calls module's controllers over fake media rooms: ringing, answering from the toast, media,
// the outcome on both sides, and a meeting reserved through the hub.

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/account_call_controller.h"
#include "core/calls/call_dialogs.h"
#include "core/calls/calls_module.h"
#include "core/calls/meeting_room.h"
#include "core/communications/communications.h"
#include "core/media/fake_media_room.h"
#include "core/platform/desktop.h"
#include "fake_calls.h"
#include "recording_toasts.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

QList<QPointer<FakeMediaRoom>> madeRooms;

// One client: a registry signed in to the shared workspace, its hub and what the hub shows.
struct Client {
    Client(testing_support::Workspace &workspace, const QString &user) {
        session = &registry.signIn(workspace, user);
        wait(registry.store->write(QLatin1String(native_notifications::kNotificationsKey), QStringLiteral("true")));
        CommunicationsOptions options;
        options.clock = &registry.clock;
        options.toasts = &toasts;
        options.callControllers = calls::callControllerFactory();
        options.meetingRooms = calls::meetingRoomFactory();
        options.ringPlayer = rings.factory();
        options.followApplicationState = false;
        hub = std::make_unique<Communications>(
            *registry.auth, host.get(), [](QString, NotificationTarget) { return async::done(); }, std::move(options));
        hub->lifecycleChanged(Qt::ApplicationActive);
        testing_support::waitUntil([this] { return hub->ready(); }, "the hub to be ready");
        // The window is not in front: an incoming call also shows a toast.
        host->onWindowBlur();
    }
    ~Client() {
        wait(hub->close());
        hub.reset();
        registry.shutDown();
    }

    AccountCallController &calls() const { return *qobject_cast<AccountCallController *>(hub->active()); }

    testing_support::SignedIn registry;
    std::unique_ptr<DesktopHost> host = std::make_unique<DesktopHost>(
        *registry.store, DesktopHostOptions{.clock = &registry.clock,
                                            .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                                            .endProgram = [] {}});
    RecordingToasts toasts;
    RingCounter rings;
    std::unique_ptr<Communications> hub;
    Session *session = nullptr;
};

QCoro::Task<std::optional<int>> pickSecond(QWidget *, QString, QStringList entries) {
    co_return entries.size() > 1 ? std::optional<int>(1) : std::optional<int>(0);
}
QCoro::Task<> ignoreText(QWidget *, QString, QString) { co_return; }

} // namespace

class CallFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        media_room::setFactory([]() -> std::unique_ptr<media::MediaRoom> {
            auto room = std::make_unique<FakeMediaRoom>();
            room->setDevices(media::DeviceKind::audioInput,
                             {{QStringLiteral("mic-a"), QStringLiteral("Headset")}, {QStringLiteral("mic-b"), QStringLiteral("Desk")}});
            madeRooms << room.get();
            return room;
        });
        call_dialogs::install(&pickSecond, &ignoreText);
    }
    void cleanupTestCase() { media_room::setFactory({}); }

    void aCallRingsIsAnsweredFromTheToastAndEndsOnBothSides() {
        testing_support::Workspace workspace;
        Client sam(workspace, QStringLiteral("sam"));
        Client demo(workspace, QStringLiteral("demo"));
        QTRY_VERIFY(workspace.server.requests("GET", QStringLiteral("/api/v1/chat/calls/incoming")).size() >= 2);

        // Demo calls from the conversation with Sam.
        AccountCallController &caller = demo.calls();
        wait(caller.start(102));
        QVERIFY(caller.activeCall());
        QCOMPARE(demo.hub->overlay(), &caller);

        // Sam's client learns of it, rings and shows the incoming-call toast.
        AccountCallController &callee = sam.calls();
        Q_EMIT sam.session->events(QStringLiteral("call.incoming"));
        QTRY_VERIFY(callee.incomingCall().has_value());
        QTRY_COMPARE(sam.rings.playing, 1);
        QTRY_VERIFY(sam.hub->shownCallToast().has_value());

        // Answered from the toast: the tone stops and Sam is in the call.
        const Json payload = *json::decode(sam.toasts.shown.at(*sam.hub->shownCallToast()).payload.toUtf8());
        native_notifications::NotificationResponse response;
        response.payload = QString::fromUtf8(json::dumpBytes(payload));
        response.actionId = QStringLiteral("answer");
        wait(sam.hub->notificationResponse(response));
        QVERIFY(callee.activeCall());
        QCOMPARE(JsonValues(*callee.activeCall()).number("call_id"), 701);
        QTRY_COMPARE(sam.rings.playing, 0);
        QTRY_VERIFY(!sam.hub->shownCallToast());

        // Media: the microphone, a device, the screen, minimised, and a dropped connection rebuilt.
        FakeMediaRoom *room = qobject_cast<FakeMediaRoom *>(callee.room());
        QVERIFY(room && room->state() == media::ConnectionState::connected);
        wait(callee.toggle());
        QVERIFY(!room->local()->microphoneEnabled());
        QWidget view;
        wait(callee.device(&view, false));
        QVERIFY(room->log.contains(QStringLiteral("selectDevice audioInput mic-b")));
        room->setPickedScreen(media::ScreenSource{QStringLiteral("screen:0"), QStringLiteral("Main")});
        wait(callee.shareScreen(&view));
        QVERIFY(room->local()->screenShareEnabled());
        callee.minimize(true);
        QVERIFY(callee.minimized());
        room->setState(media::ConnectionState::disconnected);
        QCOMPARE(callee.status(), QStringLiteral("Disconnected"));
        wait(callee.reconnect());
        FakeMediaRoom *rebuilt = qobject_cast<FakeMediaRoom *>(callee.room());
        QVERIFY(rebuilt && rebuilt != room);
        QCOMPARE(rebuilt->state(), media::ConnectionState::connected);
        // The device chosen before is selected on the new room, the microphone stays off.
        QVERIFY(rebuilt->log.contains(QStringLiteral("selectDevice audioInput mic-b")));
        QVERIFY(!rebuilt->local()->microphoneEnabled());

        // The caller sees the call answered.
        demo.registry.clock.advance(2s);
        QTRY_VERIFY(caller.startedAt().has_value());

        // Demo hangs up: Sam's next poll shows "Call ended"; the caller shows no outcome of its own leave.
        wait(caller.leave());
        QVERIFY(!caller.activeCall());
        QVERIFY(caller.outcome().isEmpty());
        sam.registry.clock.advance(2s);
        QTRY_VERIFY(!callee.activeCall());
        QCOMPARE(callee.outcome(), QStringLiteral("ended"));
        QCOMPARE(sam.hub->overlay(), &callee);
    }

    void aMeetingIsReservedJoinedAndReleased() {
        testing_support::Workspace workspace;
        Client demo(workspace, QStringLiteral("demo"));
        const Json event = {{"id", 42}, {"title", "Weekly sync"}};
        MeetingRoomController *reserved = demo.hub->reserveMeeting(*demo.session, event);
        auto *meeting = qobject_cast<CalendarMeetingController *>(reserved);
        QVERIFY(meeting);
        // No call while the meeting is reserved.
        wait(demo.calls().start(102));
        QCOMPARE(demo.calls().error(), call_seams::ongoingCallMessage());
        demo.calls().dismissError();

        wait(meeting->connect());
        QVERIFY(meeting->room());
        QCOMPARE(meeting->room()->state(), media::ConnectionState::connected);
        QCOMPARE(workspace.server.requests("POST", QStringLiteral("/api/v1/meetings/42/join")).size(), 1);
        QPointer<media::MediaRoom> room = meeting->room();

        // Closing the meeting's window releases it: the room is left and the reservation ends.
        wait(demo.hub->releaseMeeting(meeting));
        QTRY_VERIFY(!room);
        QVERIFY(!demo.hub->reservedMeeting());
        wait(demo.calls().start(102));
        QVERIFY(demo.calls().activeCall());
        wait(demo.calls().leave());
    }
};

ORVEL_TEST(CallFlowTest)
#include "call_flow_test.moc"
