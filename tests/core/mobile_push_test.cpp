/*
 * Checks the phone side of push messages on a desktop machine, with fakes in place of the call
 * screen, toasts, native channel, clock, stores and workspace server. Push data becomes a target,
 * and the target decides whether a call is shown or ended, a toast appears or nothing happens,
 * while a receipt goes back to the workspace. A lease kept in the preferences marks a running
 * meeting and holds back the call screen. Further tests cover token registration, the launcher
 * badge and the alert channel names. The fakes record what they are asked, and the tests compare
 * those records.
 */
#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/platform/android_notification_sound.h"
#include "core/platform/launcher_badge.h"
#include "core/platform/mobile_push.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_credentials.h"
#include "memory_store.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using namespace mobile_push;
using testing_support::wait;

namespace {

// Dereferences the decoded result without a check, so it may only be given valid JSON.
Json parse(const QString &text) {
    return *json::decode(text.toUtf8());
}

// A call screen that records what it is asked and holds a list of active calls.
class FakeCallScreen final : public CallScreen {
public:
    QCoro::Task<> showIncoming(Json params) override {
        shown << params;
        co_return;
    }
    QCoro::Task<> end(QString id) override {
        ended << id;
        co_return;
    }
    QCoro::Task<Json> activeCalls() override { co_return calls; }
    QCoro::Task<std::optional<QString>> voipToken() override { co_return QStringLiteral("voip-1"); }
    int subscribe(Handler handler) override {
        // Subscriptions are numbered from 1 and the number is the map key, so unsubscribe removes
        // exactly that handler and an empty map means nobody is listening.
        handlers[++_last] = std::move(handler);
        return _last;
    }
    void unsubscribe(int subscription) override { handlers.erase(subscription); }

    QList<Json> shown;
    QStringList ended;
    Json calls = Json::array();
    std::map<int, Handler> handlers;

private:
    int _last = 0;
};

// A toast service that keeps what it was asked to show.
class RecordingToasts final : public native_notifications::ToastService {
public:
    QCoro::Task<> initialize(native_notifications::PlatformSettings, native_notifications::ResponseHandler) override {
        co_return;
    }
    QCoro::Task<> show(native_notifications::Toast toast) override {
        shown << toast.title;
        co_return;
    }
    QCoro::Task<> cancel(int32_t) override { co_return; }
    QCoro::Task<> cancelAll() override { co_return; }
    QStringList shown;
};

// A native channel that records its calls and answers from a script.
struct RecordingChannel {
    QStringList calls;
    std::optional<QString> failure;
    LauncherBadge::Channel function() {
        // The lambda keeps a pointer to this object, so the channel must outlive the object it is
        // given to; the tests declare it first for that reason. It reads failure at the time of
        // the call, so a test can switch errors on and off midway.
        return [this](QString method, Json arguments) -> QCoro::Task<Json> {
            // Recorded before the failure is thrown, so failed calls appear in the list as well.
            calls << method + QLatin1Char(' ') + json::toQString(json::dump(arguments));
            if (failure) throw PlatformException(QStringLiteral("failed"), *failure);
            co_return Json("push-1");
        };
    }
};

// A direct video call with all fields set. The raw string is cut between two fields, and the
// compiler joins both halves into one JSON text.
const QString kCall = QStringLiteral(R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,)"
                                     R"("type":"call","title":"Design sync","caller":"Ada","kind":"video"})");

} // namespace

class MobilePushTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The ids are written out because they must not change between runs: a cancellation may be
    // handled long after the call was shown and has to arrive at the same id by itself.
    void callScreenIds_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("id");
        QTest::newRow("call") << kCall << "8fa954a1-34c5-5399-b777-9d6a6c5b3662";
        // The cancellation names the same call and so the same call-screen entry.
        QTest::newRow("its cancellation")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":"33","type":"call_cancelled"})"
            << "8fa954a1-34c5-5399-b777-9d6a6c5b3662";
        // A target without a call still gets an id of its own.
        QTest::newRow("without call id") << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5})"
                                         << "76fba4a3-d067-53f9-93e9-a5b0920fce89";
        QTest::newRow("another account") << R"({"workspace_id":"w2","to_user_id":8,"conversation_id":5,"call_id":33})"
                                         << "962b97c2-a8c7-529c-895f-360655040d3d";
    }
    // The id comes from the parsed target, not the raw payload. The cancellation row shows this:
    // call_id is the string "33" instead of a number, and title, caller and kind are absent, yet
    // the id is the same.
    void callScreenIds() {
        QFETCH(QString, payload);
        QFETCH(QString, id);
        const auto target = NotificationTarget::parse(parse(payload));
        QVERIFY(target);
        QCOMPARE(nativeCallId(*target), id);
    }

    // A direct call shows the caller, or else the title; a group call shows the title even when a
    // caller is named. With neither to use, fixed texts stand in. Type is 1 for video and 0
    // otherwise.
    void callScreenParams_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<int>("type");
        QTest::newRow("direct video call") << kCall << "Ada"
                                           << "Design sync" << 1;
        QTest::newRow("group call shows its title")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,"group":"1","title":"Design sync","caller":"Ada"})"
            << "Design sync"
            << "Design sync" << 0;
        // The caller is known here but not shown, because the group has no title to go with it.
        QTest::newRow("group flag")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,"group":true,"caller":"Ada"})"
            << "Incoming call"
            << "Orvel" << 0;
        QTest::newRow("caller without name")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,"title":"Ada"})"
            << "Ada"
            << "Ada" << 0;
        QTest::newRow("nothing named")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,"kind":"audio"})"
            << "Incoming call"
            << "Orvel" << 0;
    }
    // Beyond the table's columns, the values that do not depend on the row are checked here: the
    // duration, the id and the extra data.
    void callScreenParams() {
        QFETCH(QString, payload);
        QFETCH(QString, caller);
        QFETCH(QString, handle);
        QFETCH(int, type);
        const Json data = parse(payload);
        const auto params = nativeCallParams(data);
        QVERIFY(params);
        const JsonValues values(*params);
        QCOMPARE(values.text("caller_name"), caller);
        QCOMPARE(values.text("handle"), handle);
        QCOMPARE(values.number("type"), type);
        QCOMPARE(values.number("duration"), 45000);
        // The id must be the one nativeCallId gives, since ending the call later looks it up that
        // way.
        QCOMPARE(values.text("id"), nativeCallId(*NotificationTarget::parse(data)));
        // The target's data travels with the entry, so a later event can be traced back to its
        // conversation.
        QVERIFY(json::same(values.obj("extra"), NotificationTarget::parse(data)->data()));
        // Without a workspace there is no target, and so no call to show.
        QVERIFY(!nativeCallParams(parse(R"({"to_user_id":7,"conversation_id":5,"call_id":33})")));
    }

    void pushData_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("title"); // "-" for none
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("payload");
        QTest::newRow("data only") << R"({"type":"chat","title":"Ada"})"
                                   << "-"
                                   << "-"
                                   << R"({"type":"chat","title":"Ada"})";
        // The notification's title replaces the one in the data and its body is added; the type is
        // kept from the data.
        QTest::newRow("visible notification wins") << R"({"type":"chat","title":"Ada"})"
                                                   << "Ada Lovelace"
                                                   << "Hi"
                                                   << R"({"type":"chat","title":"Ada Lovelace","body":"Hi"})";
        // A list cannot take fields, so it is dropped and the result is built from the
        // notification alone.
        QTest::newRow("data that is not a map") << R"([1,2])"
                                                << "Ada"
                                                << "-"
                                                << R"({"title":"Ada"})";
    }
    void pushData() {
        QFETCH(QString, data);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, payload);
        // A "-" as title means the push came without a visible notification at all, while a "-" as
        // body only leaves the body unset.
        PushMessage message{.data = parse(data), .hasNotification = title != QLatin1String("-")};
        if (title != QLatin1String("-")) message.title = title;
        if (body != QLatin1String("-")) message.body = body;
        QVERIFY(json::same(firebaseData(message), parse(payload)));
    }

    // A lease counts only if it has an id, a readable expiry still ahead, and a meeting entry with
    // the same id on the call screen. The failing rows break one of these conditions at a time.
    void meetingLease_data() {
        QTest::addColumn<QString>("lease");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<bool>("active");
        const QString meetingCall = QStringLiteral(R"([{"id":"m-1","extra":{"type":"calendar.meeting"}}])");
        const QString valid = QStringLiteral(R"({"id":"m-1","expires_at":"2023-11-15T10:00:00.000Z"})");
        // The fake clock stands between the two expiry stamps used here, so this row is still
        // valid and the next one has passed.
        QTest::newRow("held") << valid << meetingCall << true;
        QTest::newRow("expired") << R"({"id":"m-1","expires_at":"2023-11-14T10:00:00.000Z"})" << meetingCall << false;
        // An expiry that cannot be read counts as expired; otherwise a damaged lease could silence
        // calls forever.
        QTest::newRow("unreadable expiry") << R"({"id":"m-1","expires_at":"tomorrow"})" << meetingCall << false;
        QTest::newRow("no id") << R"({"id":"","expires_at":"2023-11-15T10:00:00.000Z"})" << meetingCall << false;
        QTest::newRow("not on the call screen") << valid << "[]" << false;
        // The id matches, but an ordinary call on screen is no meeting.
        QTest::newRow("a call, not a meeting") << valid << R"([{"id":"m-1","extra":{"type":"call"}}])" << false;
    }
    void meetingLease() {
        QFETCH(QString, lease);
        QFETCH(QString, calls);
        QFETCH(bool, active);
        QCOMPARE(meetingLeaseIsActive(parse(lease), parse(calls), FakeClock().nowMs()), active);
    }

    // Follows one lease through its life: saved, found active, kept when another meeting ends,
    // then dropped once it has expired.
    void meetingLeaseKeptAndCleared() {
        FakeClock clock;
        auto preferences = std::make_shared<MemoryStore>();
        // The captures of a coroutine lambda live in the lambda and not in the coroutine, so this
        // environment has to stay alive while the tasks run. The clock is passed as a plain
        // pointer and must outlive it too.
        const native_notifications::BackgroundEnvironment environment{
            .openPreferences = [preferences]() -> QCoro::Task<std::shared_ptr<Store>> { co_return preferences; },
            .clock = &clock};
        FakeCallScreen screen;
        // The lease alone is not enough; the call screen must list the same meeting.
        screen.calls = parse(R"([{"id":"m-1","extra":{"type":"calendar.meeting"}}])");
        wait(rememberMeetingLease(QStringLiteral("m-1"), QStringLiteral("acc"), 12, environment));
        QVERIFY(json::same(
            parse(*preferences->value(QLatin1String(kActiveMeetingKey))),
            parse(R"({"id":"m-1","account_id":"acc","event_id":12,"expires_at":"2023-11-15T22:13:20.000Z"})")));
        QVERIFY(wait(activeNativeMeeting(&screen, environment)));
        // Another meeting's end leaves this lease alone.
        wait(clearMeetingLease(QStringLiteral("m-2"), environment));
        QVERIFY(preferences->value(QLatin1String(kActiveMeetingKey)));
        // A day later the lease has run out and is removed.
        clock.setNow(clock.nowMs() + 86'400'001);
        QVERIFY(!wait(activeNativeMeeting(&screen, environment)));
        // Asking whether a meeting is active also cleans up: the expired lease is gone without a
        // call to clearMeetingLease.
        QVERIFY(!preferences->value(QLatin1String(kActiveMeetingKey)));
    }

    // A push on the phone path: what is shown, and the receipt confirmed to the workspace.
    void handlePush_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("ownNotification");
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<QString>("shown"); // "call", "ended", a toast title, or "" for nothing
        QTest::addColumn<QString>("receipt");
        QTest::newRow("call") << kCall << false << false << "call"
                              << R"({"type":"call"})";
        // Nothing is shown while the meeting lease holds, but the receipt is still sent: it
        // confirms arrival, not display.
        QTest::newRow("call during a meeting") << kCall << false << true << ""
                                               << R"({"type":"call"})";
        QTest::newRow("call cancelled")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,"type":"call_cancelled","sent_at":"2023-11-14"})"
            << false << false << "ended"
            << R"({"type":"call_cancelled","sent_at":"2023-11-14"})";
        QTest::newRow("chat")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"message_id":9,"type":"chat","title":"Ada"})"
            << false << false << "Ada"
            << R"({"type":"chat","message_id":9})";
        // The system has already shown this push, so a toast would be a duplicate. The receipt is
        // the same as in the row before.
        QTest::newRow("chat with its own notification")
            << R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"message_id":9,"type":"chat","title":"Ada"})"
            << true << false << ""
            << R"({"type":"chat","message_id":9})";
        // The payload has no title, so the toast gets one made from its type. The receipt leaves
        // out the id, which is not a message id.
        QTest::newRow("approval")
            << R"({"workspace_id":"w1","to_user_id":7,"type":"approval","approval_type":"leave","id":4})" << false
            << false << "Approvals"
            << R"({"type":"approval"})";
    }
    void handlePush() {
        QFETCH(QString, payload);
        QFETCH(bool, ownNotification);
        QFETCH(bool, meeting);
        QFETCH(QString, shown);
        QFETCH(QString, receipt);
        FakeWorkspaceServer server;
        server.route("POST", QStringLiteral("/api/v1/devices/push-receipt"), FakeReply::json(Json::object()));
        FakeClock clock;
        auto preferences = std::make_shared<MemoryStore>();
        auto credentials = std::make_shared<MemoryCredentials>(clock);
        // The account id depends on the server's address, so it is computed here and cannot be
        // written into the table.
        const QString accountId = account_registry::accountId(server.baseUrl(), 7);
        // The registry entry ties workspace w1 and user 7, the pair named in the payloads, to this
        // server. The device token below is stored under the same account id, so both must agree.
        preferences->values[QLatin1String(account_registry::kRegistryKey)] =
            json::toQString(json::dump(Json{{"accounts",
                                             {{{"id", json::fromQString(accountId)},
                                               {"base", json::fromQString(server.baseUrl())},
                                               {"me", {{"workspace_id", "w1"}, {"user", {{"id", 7}}}}}}}}}));
        wait(credentials->write(QStringLiteral("device-token"), accountId));
        FakeCallScreen screen;
        RecordingToasts toasts;
        const PhoneServices services{
            .environment = {.openPreferences = [preferences]() -> QCoro::Task<std::shared_ptr<Store>> {
                                co_return preferences;
                            },
                            .credentials = credentials,
                            .clock = &clock},
            .callScreen = &screen,
            .toasts = &toasts};
        // Both halves are needed: the stored lease and the matching entry on the call screen.
        if (meeting) {
            wait(rememberMeetingLease(QStringLiteral("m-1"), accountId, 3, services.environment));
            screen.calls = parse(R"([{"id":"m-1","extra":{"type":"calendar.meeting"}}])");
        }
        wait(handleMobilePush(parse(payload), ownNotification, services));

        // Sums up the three recorders in one word; it stays empty when nothing was shown, as two
        // of the rows expect.
        QString got;
        if (!screen.shown.isEmpty()) got = QStringLiteral("call");
        if (!screen.ended.isEmpty()) got = QStringLiteral("ended");
        if (!toasts.shown.isEmpty()) got = toasts.shown.join(QLatin1Char(','));
        QCOMPARE(got, shown);
        const auto receipts = server.requests("POST", QStringLiteral("/api/v1/devices/push-receipt"));
        // Exactly one receipt is expected in every row, whether or not something was shown.
        QCOMPARE(receipts.size(), 1);
        QVERIFY(json::same(receipts.first().json, parse(receipt)));
        if (got == QLatin1String("call")) {
            // Kept for the call screen's later events, which name only the id.
            const QString id = JsonValues(screen.shown.first()).text("id");
            QVERIFY(preferences->value(QLatin1String(kNativeCallPrefix) + id));
        }
    }

    // --- inactive on the desktop --------------------------------------------------------------

    void inactiveOnTheDesktop() {
        // The rest of the test only makes sense where the platform is not a phone, so this is
        // checked first.
        QVERIFY(!mobilePlatform());
        RecordingChannel channel;
        FakeCallScreen screen;
        int tokenRegistrations = 0;
        // No mobile value is set here, so the platform itself decides and initialize must leave
        // channel, call screen and token callback untouched.
        MobilePush push({.onTokens = [&]() -> QCoro::Task<> {
                            ++tokenRegistrations;
                            co_return;
                        }},
                        {.channel = channel.function(), .callScreen = &screen});
        wait(push.initialize());
        QVERIFY(channel.calls.isEmpty());
        QVERIFY(screen.handlers.empty());
        QCOMPARE(tokenRegistrations, 0);
        // An empty status matters: a desktop without push is not a failed registration to report
        // to the user.
        QCOMPARE(push.status(), QString());
        QVERIFY(!push.started());
        QVERIFY(!push.pushToken());
    }

    // The phone path itself, made to run here.
    void registrationOnAPhone() {
        RecordingChannel channel;
        FakeCallScreen screen;
        QList<CallEvent::Kind> events;
        int tokenRegistrations = 0;
        MobilePush push({.onCallEvent = [&](const CallEvent &event) { events << event.kind; },
                         .onTokens = [&]() -> QCoro::Task<> {
                             ++tokenRegistrations;
                             co_return;
                         }},
                        {.channel = channel.function(), .callScreen = &screen, .mobile = true});
        // One initialize fetches the push token over the channel and the voice-call token from the
        // call screen, reports both with a single onTokens call and subscribes one handler.
        wait(push.initialize());
        QVERIFY(push.started());
        QCOMPARE(push.pushToken(), QStringLiteral("push-1"));
        QCOMPARE(push.voipToken(), QStringLiteral("voip-1"));
        QCOMPARE(tokenRegistrations, 1);
        QCOMPARE(screen.handlers.size(), size_t(1));
        // Calls the stored handler directly, just as the call screen would on an event.
        screen.handlers.begin()->second({.kind = CallEvent::Kind::Accepted, .id = QStringLiteral("c-1")});
        QCOMPARE(events, QList<CallEvent::Kind>{CallEvent::Kind::Accepted});
        // A new voice-call token registers again instead of reaching the hub.
        screen.handlers.begin()->second({.kind = CallEvent::Kind::VoipTokenUpdated});
        // The handler returns nothing to wait for, so the check is repeated with the event loop
        // running until the count reaches 2.
        QTRY_COMPARE(tokenRegistrations, 2);
        QCOMPARE(events.size(), 1);

        // A failed registration says so and lets go of the call screen.
        channel.failure = QStringLiteral("No push service.");
        // This runs while the first registration is still subscribed, so the empty handler map
        // below proves that the old subscription has gone as well.
        wait(push.initialize());
        QCOMPARE(push.status(), QStringLiteral("Notifications could not be registered. No push service."));
        QVERIFY(!push.started());
        QVERIFY(screen.handlers.empty());
    }

    void badge() {
        RecordingChannel channel;
        LauncherBadge badge(channel.function());
        // Four updates lead to two native calls. The second 3 repeats the first and is not sent,
        // -2 is sent as 0, and false turns 5 into 0, which is already shown.
        wait(badge.update(3, true));
        wait(badge.update(3, true));
        wait(badge.update(-2, true));
        wait(badge.update(5, false));
        QCOMPARE(channel.calls,
                 (QStringList{QStringLiteral(R"(badge {"count":3})"), QStringLiteral(R"(badge {"count":0})")}));
        QCOMPARE(badge.count(), 0);

        // A failed call leaves the count as it was, so the same count is sent again next time.
        channel.failure = QStringLiteral("gone");
        // The failed 4 is still recorded, as the third call, which is why the list is read from
        // index 3 further down.
        QVERIFY(!testing_support::failureOf(badge.update(4, true)).isEmpty());
        QCOMPARE(badge.count(), 0);
        channel.failure.reset();
        // Queued updates run in order, each after the previous one.
        auto first = badge.update(4, true);
        auto second = badge.update(6, true);
        wait(std::move(second));
        wait(std::move(first));
        QCOMPARE(channel.calls.mid(3),
                 (QStringList{QStringLiteral(R"(badge {"count":4})"), QStringLiteral(R"(badge {"count":6})")}));
        QCOMPARE(badge.count(), 6);
    }

    // With no channel to call, an update fails visibly and leaves no count behind.
    void badgeWithoutNativeSide() {
        LauncherBadge badge;
        QVERIFY(!testing_support::failureOf(badge.update(2, true)).isEmpty());
        QVERIFY(!badge.count());
    }

    // Android does not let an app change a channel's sound once the channel exists, so sounding
    // and silent alerts need different channel ids. The flag picks the ending: true adds _bell_v1,
    // false adds _silent.
    void alertChannels() {
        QCOMPARE(wait(android_notification_sound::androidAlertChannel(QStringLiteral("orvel_messages"), true)),
                 QStringLiteral("orvel_messages_bell_v1"));
        QCOMPARE(wait(android_notification_sound::androidAlertChannel(QStringLiteral("orvel_calendar"), false)),
                 QStringLiteral("orvel_calendar_silent"));
    }
};

ORVEL_TEST(MobilePushTest)
#include "mobile_push_test.moc"
