#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/account_call_controller.h"
#include "core/calls/call_dialogs.h"
#include "core/calls/meeting_room.h"
#include "core/media/fake_media_room.h"
#include "features/calls/call_overlay.h"
#include "features/calls/call_scope.h"
#include "features/calls/meeting_room_screen.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/avatar.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kIncoming = QStringLiteral("/api/v1/chat/calls/incoming");
const QString kStartWithSam = QStringLiteral("/api/v1/chat/conversations/102/calls");

// demo's conversation with Sam, open in the rig's page below its call scope.
ChatPane *openConversationWithSam(Session &session, QWidget *page) {
    auto *pane = new ChatPane(session, {.conversation = {{"id", 102}, {"title", "Sam Rivera"}, {"type", "direct"}}}, page);
    pane->setGeometry(QRect(QPoint(), page->size()));
    pane->show();
    return pane;
}

// A window with a call scope and the call overlay of one account's controller over fake rooms:
// demo's in a workspace of its own, or another seeded user's beside a rig it shares the workspace
// and the account registry with (the other side of a call).
struct OverlayRig;
struct RigSetup {
    QString user = QStringLiteral("demo");
    OverlayRig *beside = nullptr;
    // The workspace's settings say calls are available to this user.
    bool calls = true;
};

struct OverlayRig {
    explicit OverlayRig(RigSetup setup = {})
        : ownWorkspace(setup.beside ? nullptr : std::make_unique<testing_support::Workspace>()),
          ownRegistry(setup.beside ? nullptr : std::make_unique<testing_support::SignedIn>()),
          workspace(setup.beside ? setup.beside->workspace : *ownWorkspace),
          registry(setup.beside ? setup.beside->registry : *ownRegistry) {
        if (!setup.calls) workspace.withoutCalls();
        session = &registry.signIn(workspace, setup.user);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1200, 800);
        page = new QWidget(&window);
        page->resize(window.size());
        scope = CallScope::provide(&window);
        overlay = new CallOverlay(&window);
        window.show();
    }
    ~OverlayRig() {
        delete overlay;
        if (controller) wait(controller->close());
        controller.reset();
        drainEvents();
        if (ownRegistry) registry.shutDown();
    }

    AccountCallController &make() {
        AccountCallController::Options options;
        options.rooms = [this]() -> std::unique_ptr<media::MediaRoom> {
            auto room = std::make_unique<FakeMediaRoom>();
            room->setLocalIdentity(QStringLiteral("u-%1").arg(session->userId()),
                                   JsonValues(JsonValues(session->me()).obj("user")).text("name"));
            if (script) script(*room);
            rooms << room.get();
            return room;
        };
        controller = std::make_unique<AccountCallController>(*session, options);
        scope->setController(controller.get());
        overlay->setController(controller.get());
        return *controller;
    }
    FakeMediaRoom *room() const { return rooms.isEmpty() ? nullptr : rooms.constLast().data(); }

    template <typename T> T *find(const QString &text) const {
        for (T *widget : window.findChildren<T *>()) {
            if (widget->isVisible() && widget->text() == text) return widget;
        }
        return nullptr;
    }

    std::unique_ptr<testing_support::Workspace> ownWorkspace;
    std::unique_ptr<testing_support::SignedIn> ownRegistry;
    testing_support::Workspace &workspace;
    testing_support::SignedIn &registry;
    Session *session = nullptr;
    QWidget window;
    QWidget *page = nullptr;
    CallScope *scope = nullptr;
    CallOverlay *overlay = nullptr;
    std::unique_ptr<AccountCallController> controller;
    QList<QPointer<FakeMediaRoom>> rooms;
    std::function<void(FakeMediaRoom &)> script;
};

} // namespace

class CallOverlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        call_dialogs::install([](QWidget *, QString, QStringList) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; },
                              [](QWidget *, QString, QString) -> QCoro::Task<> { co_return; });
    }

    void stageColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("participants");
        QTest::addColumn<int>("columns");
        QTest::newRow("five in a wide window") << 1500 << 5 << 4;
        QTest::newRow("five in a narrow window") << 700 << 5 << 1;
        QTest::newRow("two in a wide window") << 1500 << 2 << 2;
        QTest::newRow("one") << 1500 << 1 << 1;
    }
    void stageColumns() {
        QFETCH(int, width);
        QFETCH(int, participants);
        QFETCH(int, columns);
        QCOMPARE(call_overlay::stageColumns(width, participants), columns);
    }

    void anIncomingCallWithoutNamesIsAnsweredFromTheCard() {
        OverlayRig rig;
        rig.workspace.server.route("GET", kIncoming, FakeReply::json({{"incoming", Json::array({{{"call_id", 702}}})}}));
        rig.workspace.server.route("POST", QStringLiteral("/api/v1/chat/calls/702/accept"),
                                   FakeReply::json({{"call_id", 702}, {"kind", "audio"}, {"peer", "Sam Rivera"},
                                                    {"url", "ws://media"}, {"token", "a.b.c"}, {"can_record", false}}));
        rig.workspace.server.route("GET", QStringLiteral("/api/v1/chat/calls/702"),
                                   FakeReply::json({{"call", {{"is_live", true}, {"can_record", false}}}}));
        rig.script = [](FakeMediaRoom &room) { room.hold(QString::fromLatin1(FakeMediaRoom::kConnect)); };
        AccountCallController &controller = rig.make();
        QTRY_COMPARE(rig.overlay->content(), call_overlay::Content::card);
        QVERIFY(rig.find<QLabel>(QStringLiteral("Incoming call")));
        QVERIFY(rig.find<QLabel>(QStringLiteral("Voice call · ") + rig.session->brand()));
        auto *avatar = rig.overlay->callCard()->findChild<OrvelAvatar *>();
        QVERIFY(avatar);
        QCOMPARE(avatar->accessibleName(), QStringLiteral("Call"));
        testing_support::screenshot(&rig.window, QStringLiteral("call-incoming"));

        OrvelButton *answer = rig.find<OrvelButton>(QStringLiteral("Answer"));
        QVERIFY(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        QTRY_COMPARE(rig.rooms.size(), 1);
        // The answer shows as connecting until the room is there; the panel then replaces the card.
        QTRY_COMPARE(rig.overlay->content(), call_overlay::Content::panel);
        rig.room()->release(QString::fromLatin1(FakeMediaRoom::kConnect));
        QTRY_VERIFY(!controller.busy());
        QVERIFY(controller.activeCall());

        // The panel: the user's own tile, the controls, a menu without recording.
        QTRY_COMPARE(rig.overlay->stage()->tiles().size(), 1);
        QCOMPARE(rig.overlay->stage()->tiles().first()->label(), QStringLiteral("Demo User (You)"));
        OrvelButton *mute = rig.find<OrvelButton>(QStringLiteral("Mute"));
        QVERIFY(mute);
        QTest::mouseClick(mute, Qt::LeftButton);
        QTRY_VERIFY(rig.find<OrvelButton>(QStringLiteral("Unmute")));
        rig.room()->addRemote(QStringLiteral("u-2"), QStringLiteral("Sam"))->publish(media::TrackSource::camera, true);
        QTRY_COMPARE(rig.overlay->stage()->tiles().size(), 2);
        // A muted camera shows the avatar, not a frozen picture.
        QVERIFY(!rig.overlay->stage()->tiles().at(1)->showsVideo());
        testing_support::screenshot(&rig.window, QStringLiteral("call-panel"));

        auto *settings = rig.overlay->callPanel()->findChild<IconButton *>();
        for (IconButton *button : rig.overlay->callPanel()->findChildren<IconButton *>()) {
            if (button->toolTip() == QStringLiteral("Call settings")) settings = button;
        }
        QTest::mouseClick(settings, Qt::LeftButton);
        QStringList entries;
        for (QAction *action : rig.overlay->settingsMenu()->actions()) entries << action->text();
        QCOMPARE(entries, (QStringList{QStringLiteral("Microphone"), QStringLiteral("Camera"), QStringLiteral("Audio output"),
                                       QStringLiteral("Diagnostics")}));
        rig.overlay->settingsMenu()->close();

        // Minimised to the bar and back.
        controller.minimize(true);
        QCOMPARE(rig.overlay->content(), call_overlay::Content::bar);
        QVERIFY(rig.overlay->minimizedBar()->isVisible());
        QVERIFY(!rig.overlay->mask().isEmpty());
        controller.minimize(false);
        QCOMPARE(rig.overlay->content(), call_overlay::Content::panel);

        OrvelButton *leave = rig.find<OrvelButton>(QStringLiteral("Leave call"));
        QTest::mouseClick(leave, Qt::LeftButton);
        QTRY_VERIFY(!controller.activeCall());
    }

    void anErrorWinsOverAnOutcome() {
        OverlayRig rig;
        rig.workspace.server.route("POST", QStringLiteral("/api/v1/chat/conversations/102/calls"),
                                   FakeReply::json({{"message", "This conversation cannot take calls."}}, 422));
        AccountCallController &controller = rig.make();
        controller.showOutcome(QStringLiteral("busy"));
        controller.dismissError();
        QCOMPARE(rig.overlay->content(), call_overlay::Content::outcome);
        QVERIFY(rig.find<QLabel>(QStringLiteral("Person is busy")));
        // Started from a page below the scope, as the conversation header does.
        call_scope::startCall(rig.page, 102);
        QTRY_COMPARE(rig.overlay->content(), call_overlay::Content::card);
        QCOMPARE(rig.overlay->callCard()->findChild<Notice *>()->message(),
                 QStringLiteral("Unable to connect the call. This conversation cannot take calls."));
        QTest::mouseClick(rig.find<OrvelButton>(QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(controller.error().isEmpty());
        QCOMPARE(rig.overlay->content(), call_overlay::Content::nothing);
    }

    void aCallFromTheConversationHeaderIsAnsweredByTheOtherSide_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("voice call button") << false;
        QTest::newRow("video call button") << true;
    }
    // demo calls Sam from the header of their conversation; Sam's client (another account of the
    // same workspace, with its own overlay) rings and answers from the card; Sam hangs up and each
    // side ends as it should. The button decides the kind of call and whether the camera comes on.
    void aCallFromTheConversationHeaderIsAnsweredByTheOtherSide() {
        QFETCH(bool, video);
        OverlayRig demo;
        OverlayRig sam({.user = QStringLiteral("sam"), .beside = &demo});
        AccountCallController &caller = demo.make();
        AccountCallController &callee = sam.make();
        // Both clients have polled, so the workspace lets Sam's own client answer.
        QTRY_VERIFY(demo.workspace.server.requests("GET", kIncoming).size() >= 2);

        ChatPane *pane = openConversationWithSam(*demo.session, demo.page);
        IconButton *button = video ? pane->header()->videoButton() : pane->header()->voiceButton();
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(caller.activeCall() && !caller.busy());
        QVERIFY(caller.error().isEmpty());
        const QList<FakeRequest> started = demo.workspace.server.requests("POST", kStartWithSam);
        QCOMPARE(started.size(), 1);
        QCOMPARE(QString::fromStdString(started.first().json.value("kind", std::string())),
                 video ? QStringLiteral("video") : QStringLiteral("audio"));
        QCOMPARE(demo.rooms.size(), 1);
        QCOMPARE(demo.room()->state(), media::ConnectionState::connected);
        QVERIFY(demo.room()->local()->microphoneEnabled());
        QCOMPARE(demo.room()->local()->cameraEnabled(), video);
        QCOMPARE(demo.overlay->content(), call_overlay::Content::panel);
        QVERIFY(demo.find<OrvelButton>(video ? QStringLiteral("Camera off") : QStringLiteral("Camera on")));
        QCOMPARE(caller.status(), QStringLiteral("Ringing…"));

        // Sam's client hears of the call and shows it ringing.
        Q_EMIT sam.session->events(QStringLiteral("call.incoming"));
        QTRY_COMPARE(sam.overlay->content(), call_overlay::Content::card);
        QVERIFY(sam.find<QLabel>(QStringLiteral("Demo User")));
        QVERIFY(sam.find<QLabel>((video ? QStringLiteral("Video") : QStringLiteral("Voice")) + QStringLiteral(" call · ") +
                                 sam.session->brand()));
        QTest::mouseClick(sam.find<OrvelButton>(QStringLiteral("Answer")), Qt::LeftButton);
        QTRY_VERIFY(callee.activeCall() && !callee.busy());
        QCOMPARE(sam.overlay->content(), call_overlay::Content::panel);
        QCOMPARE(sam.room()->state(), media::ConnectionState::connected);
        QCOMPARE(sam.room()->local()->cameraEnabled(), video);
        QCOMPARE(JsonValues(*callee.activeCall()).number("call_id"), JsonValues(*caller.activeCall()).number("call_id"));

        // The caller's next poll sees the call answered: the status counts the time.
        demo.registry.clock.advance(2s);
        QTRY_VERIFY(caller.startedAt().has_value());
        QVERIFY(caller.status().contains(QLatin1Char(':')));

        // Sam hangs up: no outcome of Sam's own leave; demo's next poll ends the call as "Call ended".
        QTest::mouseClick(sam.find<OrvelButton>(QStringLiteral("Leave call")), Qt::LeftButton);
        QTRY_VERIFY(!callee.activeCall() && !callee.busy());
        QVERIFY(callee.outcome().isEmpty());
        QTRY_COMPARE(sam.overlay->content(), call_overlay::Content::nothing);
        demo.registry.clock.advance(2s);
        QTRY_VERIFY(!caller.activeCall());
        QCOMPARE(caller.outcome(), QStringLiteral("ended"));
        QTRY_COMPARE(demo.overlay->content(), call_overlay::Content::outcome);
        QVERIFY(demo.find<QLabel>(QStringLiteral("Call ended")));
        // Each room was left and let go.
        QTRY_VERIFY(demo.rooms.constFirst().isNull() && sam.rooms.constFirst().isNull());
    }

    // An account without calls: both buttons are disabled and say why; a click starts nothing.
    void withoutCallsTheHeaderButtonsAreDisabledWithTheReason() {
        OverlayRig rig({.calls = false});
        rig.make();
        ChatPane *pane = openConversationWithSam(*rig.session, rig.page);
        for (IconButton *button : {pane->header()->voiceButton(), pane->header()->videoButton()}) {
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->toolTip(), QStringLiteral("Calls are not available in this workspace."));
            QVERIFY(!button->accessibleName().isEmpty());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(testing_support::waitUntilAnswered(rig.session->client().httpClient()));
        QCOMPARE(rig.workspace.server.requests("POST", kStartWithSam).size(), 0);
        QCOMPARE(rig.overlay->content(), call_overlay::Content::nothing);
    }

    void withoutAControllerTheCallButtonSaysServicesAreStarting() {
        OverlayRig rig;
        call_scope::startCall(rig.page, 102);
        QCOMPARE(OverlayLayer::of(rig.page)->snackBarText(), QString::fromUtf8(call_scope::kCallsStartingMessage));
        QCOMPARE(rig.workspace.server.requests("POST", QStringLiteral("/api/v1/chat/conversations/102/calls")).size(), 0);
    }

    void meetingScreen_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("participants");
        QTest::addColumn<int>("columns");
        QTest::newRow("one") << 1180 << 1 << 1;
        QTest::newRow("two in the modal") << 1180 << 2 << 2;
        QTest::newRow("narrow grid") << 760 << 3 << 1;
    }
    void meetingScreen() {
        QFETCH(int, width);
        QFETCH(int, participants);
        QFETCH(int, columns);
        QCOMPARE(meeting_screen::gridColumns(width, participants), columns);
    }

    void closingTheMeetingWhileInTheRoomLeavesFirst() {
        OverlayRig rig;
        CalendarMeetingController::Options options;
        QList<QPointer<FakeMediaRoom>> rooms;
        options.rooms = [&rooms]() -> std::unique_ptr<media::MediaRoom> {
            auto room = std::make_unique<FakeMediaRoom>();
            rooms << room.get();
            return room;
        };
        CalendarMeetingController meeting(*rig.session, Json{{"id", 42}}, MeetingRoomController::Hooks(), options);
        const Json bundle = {{"url", "ws://media"}, {"token", "a.b.c"}};
        QPointer<MeetingRoomScreen> screen;
        const std::function<QWidget *()> build = [&]() -> QWidget * {
            screen = new MeetingRoomScreen(*rig.session, Json{{"id", 42}}, bundle, &meeting);
            return screen;
        };
        navigation::ModalOptions modal{.width = 1180, .height = 820};
        QCoro::Task<std::any> shown = navigation::showOrvelModalAny(rig.page, build, modal);
        QTRY_VERIFY(screen && screen->isVisible());
        // A meeting without a title is "Meeting".
        QVERIFY(rig.find<QLabel>(QStringLiteral("Meeting")) || screen->accessibleName() == QStringLiteral("Meeting"));
        QTRY_COMPARE(screen->statusLine()->text(), QStringLiteral("1 in the room"));
        rooms.first()->addRemote(QStringLiteral("u-3"), QStringLiteral("Alex Chen"));
        QTRY_COMPARE(screen->statusLine()->text(), QStringLiteral("2 in the room"));
        QCOMPARE(screen->columns(), 2);
        testing_support::screenshot(screen->window(), QStringLiteral("meeting-room"));

        // A media action running disables the media controls, not Leave.
        rooms.first()->hold(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        QTest::mouseClick(screen->micButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->cameraButton()->isEnabled());
        QVERIFY(screen->leaveButton()->isEnabled());
        rooms.first()->release(QString::fromLatin1(FakeMediaRoom::kMicrophone));
        QTRY_VERIFY(screen->cameraButton()->isEnabled());

        // Close (Escape) while in the room: the meeting is left, then the screen closes.
        QTest::keyClick(screen->window(), Qt::Key_Escape);
        wait(std::move(shown));
        QVERIFY(!meeting.room());
        QTRY_VERIFY(!rooms.first());
        // A screen given a controller leaves it to its maker.
        QVERIFY(!meeting.disposed());
    }
};

ORVEL_TEST(CallOverlayTest)
#include "call_overlay_test.moc"
