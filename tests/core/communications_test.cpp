#include "core/account/account_registry.h"
#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calendar/calendar_reminders.h"
#include "core/chat/chat_module.h"
#include "core/communications/communications.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"
#include "core/platform/native_notifications_linux.h"
#include "fake_calls.h"
#include "fake_notification_server.h"
#include "fake_realtime_server.h"
#include "private_bus.h"
#include "recording_toasts.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <qcoro/qcorodbuspendingcall.h>

using namespace std::chrono_literals;

using testing_support::wait;

namespace {

constexpr auto kPing = "/api/v1/chat/ping";

// A workspace with two seeded users (demo, user 1; sam, user 2) signed in, a chat ping that hands
// out what a test posts, and the hub over recording toasts, fake calls and a fake clock.
struct HubRig {
    explicit HubRig(bool withRealtime = false) {
        if (withRealtime) {
            realtime = std::make_unique<FakeRealtimeServer>();
            // The "me" record names the realtime service; its subscriptions are signed here.
            workspace.server.route("GET", "/api/v1/me", [this](const FakeRequest &request) {
                const Json user = workspace.routes.userOf(request);
                if (user.is_null()) return TestWorkspace::unauthenticated();
                Json me = user["me"];
                me["settings"]["realtime"] = realtime->settings();
                return FakeReply::json(me);
            });
            workspace.server.route("POST", "/api/v1/broadcasting/auth", [this](const FakeRequest &request) {
                return FakeReply::json(realtime->authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                           QString::fromStdString(request.json.value("channel_name", ""))));
            });
        }
        workspace.server.route("GET", QLatin1String(kPing), [this](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            const int64_t id = JsonValues(user["me"]["user"]).number("id");
            ++pings[id];
            const int64_t since = request.queryItem(QStringLiteral("since")).toLongLong();
            Json items = Json::array();
            int64_t latest = since;
            for (const Json &item : messages[id]) {
                const int64_t messageId = item["message_id"].get<int64_t>();
                latest = std::max(latest, messageId);
                if (messageId > since) items.push_back(item);
            }
            return FakeReply::json({{"items", items}, {"latest_id", latest}}).delayed(pingDelay);
        });
        workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/*/replies"),
                               [](const FakeRequest &request) {
                                   return FakeReply::json({{"message", {{"id", 901}, {"client_ref", request.json["client_ref"]}}}}, 201);
                               });
        workspace.server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/messages"),
                               [](const FakeRequest &request) {
                                   return FakeReply::json({{"message", {{"id", 900}, {"client_ref", request.json["client_ref"]}}}}, 201);
                               });
        for (const char *path : {"/api/v1/chat/presence/heartbeat", "/api/v1/chat/calls/**", "/api/v1/chat/conversations/*/read"}) {
            workspace.server.route("POST", QLatin1String(path), FakeReply::json({{"ok", true}}));
        }
    }

    ~HubRig() {
        if (hub) wait(hub->close());
        hub.reset();
        registry.shutDown();
    }

    // Both users signed in, demo in front.
    void signInBoth() {
        demo = &registry.signIn(workspace, QStringLiteral("demo"));
        sam = &registry.signIn(workspace, QStringLiteral("sam"));
        wait(registry.auth->switchAccount(workspace.idOf(1)));
    }

    Communications &start(bool enabled = true, CommunicationsOptions options = {}) {
        wait(registry.store->write(QLatin1String(native_notifications::kNotificationsKey),
                                   enabled ? QStringLiteral("true") : QStringLiteral("false")));
        options.clock = &registry.clock;
        if (!options.toasts) options.toasts = &toasts;
        options.callControllers = [this](Session &session) {
            auto controller = std::make_unique<FakeCallController>(session);
            calls[session.userId()] = controller.get();
            return controller;
        };
        options.meetingRooms = [this](Session &session, Json, MeetingRoomController::Hooks hooks) {
            auto room = std::make_unique<FakeMeetingRoom>(session, std::move(hooks));
            meeting = room.get();
            return room;
        };
        options.ringPlayer = rings.factory();
        options.followApplicationState = false;
        hub = std::make_unique<Communications>(
            *registry.auth, host.get(),
            [this](QString accountId, NotificationTarget target) -> QCoro::Task<> {
                opened << qMakePair(accountId, target.conversationId());
                return async::done();
            },
            std::move(options));
        hub->lifecycleChanged(Qt::ApplicationActive);
        testing_support::waitUntil([this] { return hub->ready(); }, "the hub to be ready");
        settle();
        return *hub;
    }

    // A chat message from the other user of the workspace, to the user.
    Json post(int64_t toUser, int64_t messageId, int64_t conversation = 5, std::optional<int64_t> parent = {}) {
        Json item{{"conversation_id", conversation}, {"message_id", messageId}, {"title", "Ada"}, {"body", "Lunch?"}};
        if (parent) item["parent_message_id"] = *parent;
        messages[toUser].push_back(item);
        Json payload = item;
        payload["type"] = "chat";
        payload["workspace_id"] = 1;
        payload["to_user_id"] = toUser;
        return payload;
    }

    // Lets what was started run: every request answered, with what its answer starts in turn.
    void settle() {
        testing_support::waitUntil(
            [this] {
                drainEvents();
                for (const QPointer<Session> &session : {demo, sam}) {
                    if (session && !session->client().httpClient()->findChildren<QNetworkReply *>().isEmpty())
                        return false;
                }
                return true;
            },
            "every request's answer");
    }

    int chatToasts() const {
        int count = 0;
        for (const auto &toast : toasts.history) count += toast.title == QStringLiteral("Ada") ? 1 : 0;
        return count;
    }

    testing_support::Workspace workspace;
    std::unique_ptr<FakeRealtimeServer> realtime;
    testing_support::SignedIn registry;
    std::unique_ptr<DesktopHost> host = std::make_unique<DesktopHost>(
        *registry.store, DesktopHostOptions{.clock = &registry.clock,
                                            .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                                            .endProgram = [] {}});
    RecordingToasts toasts;
    RingCounter rings;
    std::map<int64_t, QPointer<FakeCallController>> calls;
    QPointer<FakeMeetingRoom> meeting;
    std::unique_ptr<Communications> hub;
    QPointer<Session> demo;
    QPointer<Session> sam;
    std::map<int64_t, Json> messages;
    std::map<int64_t, int> pings;
    std::chrono::milliseconds pingDelay{0};
    QList<QPair<QString, int64_t>> opened;
};

// A poller of due reminders in the account's calendar slot, counting what the hub asks of it.
class RemindersDouble final : public CalendarReminderComponent {
public:
    void start() override { ++starts; }
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    int starts = 0;
    int refreshes = 0;
};

// A toast service whose shows wait until the test lets them go.
class HeldToasts final : public native_notifications::ToastService {
public:
    QCoro::Task<> initialize(native_notifications::PlatformSettings, native_notifications::ResponseHandler) override {
        co_return;
    }
    QCoro::Task<> show(native_notifications::Toast toast) override {
        shown.insert(toast.id);
        ++shows;
        if (gate) {
            auto waiting = gate->future();
            co_await std::move(waiting);
        }
    }
    QCoro::Task<> cancel(int32_t id) override {
        shown.remove(id);
        co_return;
    }
    QCoro::Task<> cancelAll() override {
        shown.clear();
        co_return;
    }
    std::optional<async::Completer<>> gate;
    QSet<int32_t> shown;
    int shows = 0;
};

} // namespace

class CommunicationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        for (const auto &store : chat::module().stores) session::plugByDefault(store);
    }

    // Only the active account of an application in front with its window focused is in front; the
    // others, and every account while the window is elsewhere, are not.
    void foregroundFollowsTheWindowAndTheActiveAccount() {
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        QVERIFY(hub.foreground());
        QVERIFY(rig.demo->foreground());
        QVERIFY(!rig.sam->foreground());

        rig.host->onWindowBlur();
        QVERIFY(!hub.foreground());
        QVERIFY(!rig.demo->foreground());
        rig.host->onWindowFocus();
        QVERIFY(rig.demo->foreground());

        hub.lifecycleChanged(Qt::ApplicationInactive);
        QVERIFY(!rig.demo->foreground());
        hub.lifecycleChanged(Qt::ApplicationActive);
        QVERIFY(rig.demo->foreground());

        wait(rig.registry.auth->switchAccount(rig.workspace.idOf(2)));
        QVERIFY(!rig.demo->foreground());
        QVERIFY(rig.sam->foreground());
    }

    // The realtime service refuses the connection as it is (a close code of 4000 to 4099): the
    // connection stays off however long one waits, and coming back to the window tries again, and
    // refreshes the account in front.
    void returningToTheWindowResumesRealtimeAfterARefusal() {
        HubRig rig(true);
        rig.signInBoth();
        rig.start();
        QTRY_VERIFY(rig.demo->realtimeHealthy());
        QTRY_VERIFY(rig.sam->realtimeHealthy());
        const int accepted = rig.realtime->acceptedCount();

        QCOMPARE(rig.realtime->closeConnections(4001, QStringLiteral("Application disabled")), 2);
        QTRY_VERIFY(!rig.demo->realtimeHealthy());
        rig.registry.clock.advance(120s);
        rig.settle();
        QCOMPARE(rig.realtime->acceptedCount(), accepted);

        rig.host->onWindowBlur();
        rig.workspace.server.clearRequests();
        rig.host->onWindowFocus();
        QTRY_VERIFY(rig.demo->realtimeHealthy());
        // The account in front only: the one in the background stays off until it comes to the front.
        QCOMPARE(rig.realtime->acceptedCount(), accepted + 1);
        QVERIFY(!rig.sam->realtimeHealthy());
        QTRY_VERIFY(!rig.workspace.server.requests("GET", QStringLiteral("/api/v1/chat/conversations")).isEmpty());

        wait(rig.registry.auth->switchAccount(rig.workspace.idOf(2)));
        QTRY_VERIFY(rig.sam->realtimeHealthy());
    }

    // The tick pings each account every 6 s while realtime is missing, every 60 s while it is healthy.
    void pingSpacingFollowsRealtimeHealth_data() {
        QTest::addColumn<bool>("withRealtime");
        QTest::addColumn<int>("seconds");
        QTest::newRow("realtime missing") << false << 6;
        QTest::newRow("realtime healthy") << true << 60;
    }
    void pingSpacingFollowsRealtimeHealth() {
        QFETCH(bool, withRealtime);
        QFETCH(int, seconds);
        HubRig rig(withRealtime);
        rig.signInBoth();
        rig.start();
        if (withRealtime) QTRY_VERIFY(rig.demo->realtimeHealthy());
        rig.settle();
        const int before = rig.pings[1];
        for (int second = 0; second < seconds - 6; second += 6) {
            rig.registry.clock.advance(6s);
            rig.settle();
        }
        QCOMPARE(rig.pings[1], before);
        rig.registry.clock.advance(6s);
        rig.settle();
        QTRY_COMPARE(rig.pings[1], before + 1);
    }

    // "message.sent" twice while the account's ping runs: one more ping right after it, not two.
    void realtimeMessageDuringAPingPingsOnceMore() {
        HubRig rig;
        rig.signInBoth();
        rig.start();
        const int before = rig.pings[1];
        rig.pingDelay = 300ms;
        Q_EMIT rig.demo->events(QStringLiteral("message.sent"));
        QTRY_COMPARE(rig.pings[1], before + 1);
        Q_EMIT rig.demo->events(QStringLiteral("message.sent"));
        Q_EMIT rig.demo->events(QStringLiteral("message.sent"));
        QTRY_COMPARE(rig.pings[1], before + 2);
        rig.settle();
        QCOMPARE(rig.pings[1], before + 2);
    }

    // Which chat messages raise a toast: one per message however often it arrives, none for a
    // conversation shown in front, and none while notifications are off (the message still counts
    // as seen).
    void chatToasts_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("toasts");
        QTest::newRow("a message arrives twice") << "twice" << 1;
        QTest::newRow("its conversation is shown in front") << "shown" << 0;
        QTest::newRow("its thread is shown in front, the message is in the timeline") << "thread shown" << 1;
        QTest::newRow("shown, but the window is elsewhere") << "shown, blurred" << 1;
        QTest::newRow("shown in the account that is not in front") << "other account" << 1;
        QTest::newRow("notifications off") << "off" << 0;
    }
    void chatToasts() {
        QFETCH(QString, situation);
        QFETCH(int, toasts);
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start(situation != QLatin1String("off"));
        QObject pane;
        Session *viewer = situation == QLatin1String("other account") ? rig.sam : rig.demo;
        if (situation.startsWith(QLatin1String("shown")) || situation == QLatin1String("other account")) {
            chat::setView(*viewer, &pane, [](int64_t id, std::optional<int64_t> parent) { return id == 5 && !parent; });
        }
        if (situation == QLatin1String("thread shown")) {
            chat::setView(*rig.demo, &pane, [](int64_t id, std::optional<int64_t> parent) { return id == 5 && parent == 40; });
        }
        if (situation == QLatin1String("shown, blurred")) rig.host->onWindowBlur();
        const int64_t to = situation == QLatin1String("other account") ? 2 : 1;

        const Json payload = rig.post(to, 41);
        const int pinged = rig.pings[to];
        wait(hub.poll());
        QTRY_VERIFY(rig.pings[to] > pinged);
        rig.settle();
        QCOMPARE(rig.chatToasts(), toasts);
        if (situation == QLatin1String("twice")) wait(hub.receive(payload));
        if (situation == QLatin1String("off")) {
            // Turned on later, the message that was seen raises nothing.
            wait(hub.setEnabled(true));
            wait(hub.receive(payload));
        }
        rig.settle();
        QCOMPARE(rig.chatToasts(), toasts);
    }

    // A message key is forgotten after 5 whole minutes; sounds are 2 s apart at least.
    void toastKeysAgeAndSoundSpacing() {
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        rig.host->onWindowBlur();
        const Json first = rig.post(1, 41);
        wait(hub.receive(first));
        rig.registry.clock.advance(1500ms);
        wait(hub.receive(rig.post(1, 42)));
        rig.registry.clock.advance(500ms);
        wait(hub.receive(rig.post(1, 43)));
        QCOMPARE(rig.toasts.history.size(), 3);
        QCOMPARE(rig.toasts.history[0].sound, true);
        QCOMPARE(rig.toasts.history[1].sound, false);
        QCOMPARE(rig.toasts.history[2].sound, true);

        rig.registry.clock.advance(5min);
        wait(hub.receive(first));
        QCOMPARE(rig.toasts.history.size(), 3);
        rig.registry.clock.advance(60s);
        wait(hub.receive(first));
        QCOMPARE(rig.toasts.history.size(), 4);
    }

    // "Reply" puts the trimmed text into the account's chat outbox, which sends it; a thread reply
    // names its parent, and a reply of spaces sends nothing.
    void replyGoesThroughTheOutbox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("parent");
        QTest::addColumn<QString>("sent");
        QTest::newRow("in the conversation") << "  On my way " << 0 << "On my way";
        QTest::newRow("in a thread") << "Done" << 40 << "Done";
        QTest::newRow("only spaces") << "   " << 0 << QString();
    }
    void replyGoesThroughTheOutbox() {
        QFETCH(QString, typed);
        QFETCH(int, parent);
        QFETCH(QString, sent);
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        const Json payload = rig.post(2, 41, 7, parent ? std::optional<int64_t>(parent) : std::nullopt);
        native_notifications::NotificationResponse response;
        response.actionId = QStringLiteral("reply");
        response.input = typed;
        response.payload = QString::fromUtf8(json::dumpBytes(payload));
        wait(hub.notificationResponse(response));
        rig.settle();
        const QString path = parent ? QStringLiteral("/api/v1/chat/messages/%1/replies").arg(parent)
                                    : QStringLiteral("/api/v1/chat/conversations/7/messages");
        const auto posts = rig.workspace.server.requests("POST", path);
        QCOMPARE(posts.size(), sent.isEmpty() ? 0 : 1);
        QVERIFY(hub.error().isEmpty());
        if (sent.isEmpty()) return;
        QCOMPARE(JsonValues(posts[0].json).text("body"), sent);
        // Sent by the account the message came to.
        QCOMPARE(posts[0].header("Authorization"), rig.sam->client().token()->toUtf8().prepend("Bearer "));
    }

    // Turning notifications off on the desktop, where no push token was ever registered: nothing is
    // sent to any workspace, even an unreachable one, and every local step is done: the setting,
    // the shown toasts, the badge, no error.
    void turningNotificationsOffOnTheDesktop() {
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        rig.host->onWindowBlur();
        wait(hub.receive(rig.post(1, 41)));
        QCOMPARE(rig.toasts.shown.size(), size_t(1));
        rig.workspace.server.route("DELETE", QStringLiteral("/api/v1/**"), FakeReply::drop());
        rig.workspace.server.clearRequests();

        wait(hub.setEnabled(false));
        QVERIFY(!hub.enabled());
        QCOMPARE(wait(rig.registry.store->read(QLatin1String(native_notifications::kNotificationsKey))), QStringLiteral("false"));
        QVERIFY(rig.toasts.shown.empty());
        QVERIFY(!rig.host->notificationsEnabled);
        QVERIFY(hub.error().isEmpty());
        for (const FakeRequest &request : rig.workspace.server.requests()) QVERIFY(request.method != "DELETE");
    }

    // One incoming call rings at a time across accounts, with a toast only while the window is not
    // in front; the ring and the toast end however the call ends.
    void ringingEnds_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("answered from the toast") << "answer";
        QTest::newRow("declined from the toast") << "decline";
        QTest::newRow("the caller hung up") << "cancel";
        QTest::newRow("answered elsewhere") << "elsewhere";
    }
    void ringingEnds() {
        QFETCH(QString, ending);
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        rig.host->onWindowBlur();
        rig.calls[1]->ring(44);
        rig.calls[2]->ring(33);
        rig.settle();
        // The first account in the registry rings, once.
        QCOMPARE(rig.rings.started, 1);
        QCOMPARE(rig.rings.playing, 1);
        QCOMPARE(hub.ringingCallKey(), QStringLiteral("1:1:44"));
        QVERIFY(hub.shownCallToast());
        const native_notifications::Toast toast = rig.toasts.shown.at(*hub.shownCallToast());
        QCOMPARE(toast.body, QStringLiteral("Incoming Orvel audio call"));
        rig.calls[1]->ring(std::nullopt);
        rig.settle();
        QCOMPARE(hub.ringingCallKey(), QStringLiteral("1:2:33"));
        QCOMPARE(rig.rings.playing, 1);
        QCOMPARE(rig.toasts.shown.size(), size_t(1));

        const Json payload = *json::decode(rig.toasts.shown.at(*hub.shownCallToast()).payload.toUtf8());
        native_notifications::NotificationResponse response;
        response.payload = QString::fromUtf8(json::dumpBytes(payload));
        if (ending == QLatin1String("answer")) {
            response.actionId = QStringLiteral("answer");
            wait(hub.notificationResponse(response));
            QCOMPARE(rig.registry.auth->activeId(), rig.workspace.idOf(2));
            QVERIFY(rig.calls[2]->activeCall());
        } else if (ending == QLatin1String("decline")) {
            response.actionId = QStringLiteral("decline");
            wait(hub.notificationResponse(response));
            QVERIFY(rig.calls[2]->log.contains(QStringLiteral("leave")));
        } else if (ending == QLatin1String("cancel")) {
            Json cancelled = payload;
            cancelled["type"] = "call_cancelled";
            wait(hub.receive(cancelled));
        } else {
            rig.calls[2]->ring(std::nullopt);
        }
        rig.settle();
        QCOMPARE(rig.rings.playing, 0);
        QVERIFY(!hub.ringingCallKey());
        QVERIFY(!hub.shownCallToast());
        QVERIFY(rig.toasts.shown.empty());
        QCOMPARE(rig.rings.started, 2);
    }

    // The window in front: the tone without a toast; leaving the window shows it, coming back
    // dismisses it while the tone goes on. Sound off: a toast without a tone.
    void ringingToastFollowsTheWindow() {
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        rig.calls[1]->ring(44);
        rig.settle();
        QCOMPARE(rig.rings.playing, 1);
        QVERIFY(!hub.shownCallToast());
        rig.host->onWindowBlur();
        rig.settle();
        QVERIFY(hub.shownCallToast());
        rig.host->onWindowFocus();
        rig.settle();
        QVERIFY(!hub.shownCallToast());
        QCOMPARE(rig.rings.playing, 1);

        wait(hub.setSound(false));
        rig.host->onWindowBlur();
        rig.settle();
        QCOMPARE(rig.rings.playing, 0);
        QVERIFY(hub.shownCallToast());
    }

    // A hang-up that arrives while the ringing is still showing its toast is not lost: the tone
    // stops and the toast goes once the running sync has ended.
    void aCallEndingDuringARingingSyncStopsTheRing() {
        HubRig rig;
        rig.signInBoth();
        HeldToasts held;
        Communications &hub = rig.start(true, CommunicationsOptions{.toasts = &held});
        rig.host->onWindowBlur();
        held.gate.emplace();
        rig.calls[1]->ring(44);
        QTRY_COMPARE(held.shows, 1);
        rig.calls[1]->ring(std::nullopt);
        rig.settle();
        held.gate->complete();
        rig.settle();
        QCOMPARE(rig.rings.playing, 0);
        QVERIFY(!hub.ringingCallKey());
        QVERIFY(!hub.shownCallToast());
        QVERIFY(held.shown.isEmpty());
    }

    // A second account may not join while the first is in a call, nor while a meeting is reserved;
    // reserving a meeting silences a ring and is refused during a call.
    void oneCallAcrossAccountsAndMeetings() {
        HubRig rig;
        rig.signInBoth();
        Communications &hub = rig.start();
        QVERIFY(rig.calls[1]->hooks.mayStart());
        rig.calls[2]->joinCall(33);
        QVERIFY(!rig.calls[1]->hooks.mayStart());
        QVERIFY(rig.calls[2]->hooks.mayStart());
        QCOMPARE(hub.overlay(), rig.calls[2].data());
        QVERIFY(hub.callsInProgress());

        Json me = rig.demo->me();
        me["gates"] = Json::array({"view-calendar"});
        rig.demo->setMe(me);
        try {
            hub.reserveMeeting(*rig.demo, {{"id", 3}, {"title", "Standup"}});
            QFAIL("reserved during a call");
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), QStringLiteral("Leave your current call before joining this meeting."));
        }
        rig.calls[2]->joinCall(std::nullopt);
        rig.calls[2]->ring(35);
        rig.settle();
        QCOMPARE(rig.rings.playing, 1);
        MeetingRoomController *meeting = hub.reserveMeeting(*rig.demo, {{"id", 3}, {"title", "Standup"}});
        rig.settle();
        QCOMPARE(rig.rings.playing, 0);
        QVERIFY(!rig.calls[1]->hooks.mayStart());
        QVERIFY(rig.meeting->hooks.mayJoin());
        wait(hub.releaseMeeting(meeting));
        QVERIFY(!hub.reservedMeeting());
        QVERIFY(rig.calls[1]->hooks.mayStart());
    }

    // Signing an account out closes its call controller; signing it in again makes a new one.
    void signingOutDropsTheAccountsController() {
        HubRig rig;
        rig.signInBoth();
        rig.start();
        QPointer<FakeCallController> first = rig.calls[2];
        wait(rig.registry.auth->signOut(rig.workspace.idOf(2)));
        QTRY_VERIFY(!first);
        rig.signInBoth();
        QTRY_VERIFY(rig.calls[2]);
        QVERIFY(rig.calls[2] != first);
    }

    // The account's calendar reminders start with the hub for accounts that may view the calendar,
    // and a reminder payload refreshes them and raises a toast only while the window is elsewhere.
    void calendarRemindersThroughTheAccountsPoller() {
        HubRig rig;
        rig.signInBoth();
        RemindersDouble *reminders = nullptr;
        rig.demo->components().plug(calendar_reminders::kComponent, [&reminders] {
            auto made = std::make_unique<RemindersDouble>();
            reminders = made.get();
            return made;
        });
        Json me = rig.demo->me();
        me["gates"] = Json::array({"view-calendar"});
        rig.demo->setMe(me);
        Communications &hub = rig.start();
        QVERIFY(rig.demo->can(QStringLiteral("view-calendar")));
        QVERIFY(reminders);
        QCOMPARE(reminders->starts, 1);
        // The accounts change again (a switch, a refreshed profile): the one poller runs on.
        wait(rig.registry.auth->switchAccount(rig.workspace.idOf(2)));
        Q_EMIT rig.registry.auth->changed();
        QCOMPARE(reminders->starts, 1);

        const Json reminder{{"type", "calendar.reminder"}, {"workspace_id", 1}, {"to_user_id", 1}, {"event_id", 12}, {"alert_id", 3},
                            {"occurrence_start", "2026-12-15T09:00:00Z"}, {"title", "Standup"}};
        wait(hub.receive(reminder));
        QCOMPARE(reminders->refreshes, 1);
        QVERIFY(rig.toasts.history.isEmpty());
        rig.host->onWindowBlur();
        wait(hub.receive(reminder));
        wait(hub.receive(reminder));
        QCOMPARE(rig.toasts.history.size(), 1);
        QCOMPARE(rig.toasts.history[0].title, QStringLiteral("Calendar reminder"));
        QCOMPARE(rig.toasts.history[0].body, QStringLiteral("Standup"));
    }

    // The presence heartbeat: for the active account only, while the window is in front, every 45 s
    // at most, and not after 5 minutes without the user's activity.
    void heartbeat() {
        HubRig rig;
        rig.signInBoth();
        rig.start();
        const QString path = QStringLiteral("/api/v1/chat/presence/heartbeat");
        QTRY_COMPARE(rig.workspace.server.requests("POST", path).size(), 1);
        rig.registry.clock.advance(42s);
        rig.settle();
        QCOMPARE(rig.workspace.server.requests("POST", path).size(), 1);
        rig.registry.clock.advance(6s);
        QTRY_COMPARE(rig.workspace.server.requests("POST", path).size(), 2);
        rig.host->onWindowBlur();
        rig.registry.clock.advance(60s);
        rig.settle();
        QCOMPARE(rig.workspace.server.requests("POST", path).size(), 2);
        rig.host->onWindowFocus();
        rig.registry.clock.advance(5min);
        rig.settle();
        const auto afterIdle = rig.workspace.server.requests("POST", path).size();
        rig.registry.clock.advance(60s);
        rig.settle();
        QCOMPARE(rig.workspace.server.requests("POST", path).size(), afterIdle);
        rig.hub->activity();
        QTRY_COMPARE(rig.workspace.server.requests("POST", path).size(), afterIdle + 1);
    }

    // A module the hub has never heard of joins attention by its descriptor alone: its feed is
    // polled for each account, its alert raises its toast with its own action, the action runs
    // against its workspace, and its realtime event refreshes its resource.
    void aModuleJoinsAttentionByItsDescriptorAlone() {
        const QString alertsPath = QStringLiteral("/api/v1/shifts/alerts");
        const QString listPath = QStringLiteral("/api/v1/shifts");
        ModuleDescriptor shifts{.name = QStringLiteral("test-shifts")};
        shifts.attention.feeds = {{
            .spacingSeconds = [](const Session &) { return 30; },
            .poll = [alertsPath](std::shared_ptr<Session> session, AlertDeliver deliver,
                                 std::function<bool()> active) -> QCoro::Task<> {
                const Json reply = co_await session->client().request(alertsPath);
                for (Json item : JsonValues(reply).list("items")) {
                    if (!active()) co_return;
                    item["workspace_id"] = JsonValues(session->me()).value("workspace_id");
                    item["to_user_id"] = session->userId();
                    co_await deliver(std::move(item));
                }
            },
        }};
        shifts.attention.toasts = {{
            .takes = [](const NotificationTarget &target, const Json &) { return target.app() == QStringLiteral("shifts"); },
            .actions = {{.id = QStringLiteral("confirm"),
                         .label = QStringLiteral("Confirm"),
                         .run = [](std::shared_ptr<Session> session, NotificationTarget target, QString) -> QCoro::Task<> {
                             co_await session->client().request(
                                 QStringLiteral("/api/v1/shifts/%1/confirm").arg(target.recordId().value_or(0)),
                                 {.method = QStringLiteral("POST")});
                         }}},
        }};
        shifts.attention.realtime = {{.name = QStringLiteral("shift.changed"), .refreshes = [listPath](const Json &) {
                                          return ResourceUpdate::exactly({listPath});
                                      }}};
        module_descriptor::add(std::move(shifts));
        struct Forget {
            ~Forget() { module_descriptor::remove(QStringLiteral("test-shifts")); }
        } forget;

        HubRig rig(true);
        Json swap{{"type", "activity"}, {"app", "shifts"}, {"record_id", 7}, {"notification_id", 77},
                  {"title", "Shift swap"}, {"body", "Ada asks to swap Friday"}};
        rig.workspace.server.route("GET", alertsPath, [swap](const FakeRequest &) {
            return FakeReply::json({{"items", Json::array({swap})}});
        });
        rig.workspace.server.route("GET", listPath, FakeReply::json({{"shifts", Json::array()}}));
        rig.workspace.server.route("POST", QStringLiteral("/api/v1/shifts/*/confirm"), FakeReply::json({{"ok", true}}));
        rig.signInBoth();
        Communications &hub = rig.start();
        QTRY_VERIFY(rig.demo->realtimeHealthy());

        // Polled for both accounts; each account's alert toasts once, however often it is polled.
        QTRY_VERIFY(rig.workspace.server.requests("GET", alertsPath).size() >= 2);
        QTRY_COMPARE(rig.toasts.history.size(), 2);
        rig.registry.clock.advance(30s);
        rig.settle();
        QCOMPARE(rig.toasts.history.size(), 2);
        const native_notifications::Toast toast = rig.toasts.history.first();
        QCOMPARE(toast.title, QStringLiteral("Shift swap"));
        QCOMPARE(toast.actions.size(), 1);
        QCOMPARE(toast.actions.first().id, QStringLiteral("confirm"));
        QCOMPARE(toast.actions.first().label, QStringLiteral("Confirm"));

        // Its action, from the toast's response.
        wait(hub.notificationResponse({.actionId = QStringLiteral("confirm"), .payload = toast.payload}));
        QCOMPARE(rig.workspace.server.requests("POST", QStringLiteral("/api/v1/shifts/7/confirm")).size(), 1);
        QVERIFY(rig.opened.isEmpty());

        // Its realtime event reloads its resource.
        Resource &list = rig.demo->resource(listPath, {.background = true});
        wait(list.reload());
        const qsizetype loads = rig.workspace.server.requests("GET", listPath).size();
        rig.realtime->push(QStringLiteral("private-chat.user.1"), QStringLiteral("shift.changed"), Json::object());
        QTRY_VERIFY(rig.workspace.server.requests("GET", listPath).size() > loads);
        rig.settle();
    }

    // What a user meets with two accounts signed in: a message pushed by the realtime service raises
    // one toast on the desktop's notification service (not one per path it arrives by), none while
    // its conversation is shown in front, and a reply typed into the toast is sent from the outbox.
    void twoAccountsOnTheDesktopsNotificationService() {
        testing_support::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("no dbus-daemon to run a private bus");
        QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
        QDBusConnection clientBus = bus.connect(QStringLiteral("client"));
        FakeNotificationServer server(serverBus);
        server.capabilities << QStringLiteral("inline-reply");
        QVERIFY(registerNotificationServer(serverBus, server));
        FreedesktopNotifications toasts(clientBus);

        HubRig rig(true);
        rig.signInBoth();
        rig.start(true, CommunicationsOptions{.toasts = &toasts});
        QTRY_VERIFY(rig.demo->realtimeHealthy());
        QTRY_VERIFY(rig.sam->realtimeHealthy());
        rig.host->onWindowBlur();

        rig.post(1, 41);
        rig.realtime->push(QStringLiteral("private-chat.user.1"), QStringLiteral("message.sent"), {{"conversation_id", 5}});
        QTRY_COMPARE(server.notified.size(), 1);
        // The same message by the next ping of every path: the tick, the return to the window.
        rig.realtime->push(QStringLiteral("private-chat.user.1"), QStringLiteral("message.sent"), {{"conversation_id", 5}});
        rig.registry.clock.advance(60s);
        rig.settle();
        QCOMPARE(server.notified.size(), 1);
        QCOMPARE(server.notified[0].summary, QStringLiteral("Ada"));

        // Shown in front: nothing.
        QObject pane;
        chat::setView(*rig.demo, &pane, [](int64_t id, std::optional<int64_t>) { return id == 5; });
        rig.host->onWindowFocus();
        rig.post(1, 42);
        rig.realtime->push(QStringLiteral("private-chat.user.1"), QStringLiteral("message.sent"), {{"conversation_id", 5}});
        QTRY_COMPARE(rig.pings[1] > 0, true);
        rig.settle();
        QCOMPARE(server.notified.size(), 1);

        server.reply(server.notified[0].id, QStringLiteral("On my way"));
        QTRY_COMPARE(rig.workspace.server.requests("POST", QStringLiteral("/api/v1/chat/conversations/5/messages")).size(), 1);
        const FakeRequest sent =
            rig.workspace.server.requests("POST", QStringLiteral("/api/v1/chat/conversations/5/messages")).first();
        QCOMPARE(JsonValues(sent.json).text("body"), QStringLiteral("On my way"));
        rig.settle();
    }
};

ORVEL_TEST(CommunicationsTest)
#include "communications_test.moc"
