/*
 * Checks desktop toasts from payload to response. A JSON payload becomes a Toast,
 * FreedesktopNotifications raises it on a private D-Bus with a fake server, and the server's
 * signals come back as responses carrying the toast's payload. Desktop holds that bus and both of
 * its ends. Background instead holds a signed-in account with in-memory stores and a fake
 * workspace server, for actions handled without the running client. Toast ids are hashed from a
 * key of the target, and replacing or withdrawing a toast relies on equal targets giving equal
 * ids.
 */
#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/platform/native_notifications.h"
#include "core/platform/native_notifications_linux.h"
#include "fake_clock.h"
#include "fake_notification_server.h"
#include "fake_workspace_server.h"
#include "memory_credentials.h"
#include "memory_store.h"
#include "private_bus.h"
#include "test_registry.h"
#include "wait.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>
#include <qcoro/qcorodbuspendingcall.h>
#include <set>

using namespace native_notifications;
using testing_support::wait;

namespace {

Json parse(const char *text) {
    // The result of decode is dereferenced unchecked, so the text has to be valid JSON.
    return *json::decode(std::string_view(text));
}

QString describe(const NotificationResponse &response) {
    // A dash stands for an absent value, which keeps a missing input apart from an empty one. Both
    // values go into a single arg call, so a reply text that contains %2 is not itself replaced.
    return QStringLiteral("action=%1 input=%2")
        .arg(response.actionId.value_or(QStringLiteral("-")), response.input.value_or(QStringLiteral("-")));
}

// A bus with the fake server on it and the client's service.
struct Desktop {
    explicit Desktop(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")}) {
        // The capabilities are set before initialize, so that the client finds the row's values
        // when it starts.
        server.capabilities = std::move(capabilities);
        // The callback captures this, so a Desktop must stay where it was built and must not be
        // copied or moved.
        wait(toasts.initialize({}, [this](const NotificationResponse &response) { responses << response; }));
    }

    // Shows the toast and gives the id the server gave it.
    uint show(const std::optional<Toast> &toast) {
        // A payload that raises no toast gives 0, which the service does not use as an id; callers
        // can therefore test the result against 0.
        if (!toast) return 0;
        const auto before = server.notified.size();
        wait(toasts.show(*toast));
        // The count is compared first, so that a show that raised nothing does not return the id
        // of an earlier toast.
        return server.notified.size() > before ? server.notified.last().id : 0;
    }
    // Lets the signals sent so far arrive: a round trip to the server, then the events it queued.
    void settle() {
        // The call goes out on the client's own connection. D-Bus keeps the order of messages from
        // one sender, so the server's reply arrives behind the signals it had already sent.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
        // The connection and the message are parameters, not captures: a coroutine copies its
        // parameters into its frame, while captures live in the lambda object.
        wait([](QDBusConnection bus, QDBusMessage ping) -> QCoro::Task<> {
            const QDBusPendingCall pending = bus.asyncCall(ping);
            co_await pending;
        }(clientBus, ping));
        drainEvents();
    }

    bool registerServer() {
        // The object is registered only if the name could be taken. ExportAllSlots makes the
        // fake's slots callable as D-Bus methods.
        return serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
               serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                        QDBusConnection::ExportAllSlots);
    }

    // The members are built in the order they are declared, and the order matters: the bus before
    // its connections, the server connection before the fake that uses it, and the registration
    // before the client. Destruction runs the other way, so the bus goes last.
    testing_support::PrivateBus bus;
    QDBusConnection serverBus = bus.connect(QStringLiteral("server"));
    QDBusConnection clientBus = bus.connect(QStringLiteral("client"));
    FakeNotificationServer server{serverBus};
    // The service is on the bus before the client starts, as a desktop's would be.
    bool registered = registerServer();
    FreedesktopNotifications toasts{clientBus};
    QList<NotificationResponse> responses;
};

// The ids in this payload give the key w1:7:5:9:0:0, from which the toast's id is hashed. Title
// and body are not part of it.
const char *const kChat = R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"message_id":9,
    "title":"Ada","body":"Lunch?"})";
const char *const kCall = R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33,
    "title":"Ada","kind":"video"})";
// The type alone does not say that this is an approval. The link does: it supplies leave and 12 in
// the key w1:7:approval:leave:12:erp:61, while 61 is the id of the notification.
const char *const kApproval = R"({"workspace_id":"w1","to_user_id":7,"type":"erp_notification","id":61,
    "url":"/hr/leave/requests/12","title":"Leave approved","body":"From 2 May"})";
// The key is w1:7:erp:88, so it comes from notification_id; app and record_id have no part in the
// toast's id.
const char *const kActivity = R"({"workspace_id":"w1","to_user_id":7,"type":"activity","app":"projects",
    "record_id":4,"notification_id":88,"title":"Task moved","body":"Design review is done"})";

// The account of the payloads above, signed in on the server, for the background handlers.
struct Background {
    Background() {
        // Any post under the API succeeds unless a test sets a route of its own, as
        // backgroundActions does for each row.
        server.route("POST", QStringLiteral("/api/v1/**"), FakeReply::json({{"ok", true}}));
        // The account id is derived from the server's address and the user id. User 7 matches
        // to_user_id in the payloads, which is how a handler finds this account.
        const QString id = account_registry::accountId(server.baseUrl(), 7);
        const Json registry{{"accounts",
                             {{{"id", json::fromQString(id)},
                               {"base", json::fromQString(server.baseUrl())},
                               {"me", {{"workspace_id", "w1"}, {"user", {{"id", 7}}}}}}}}};
        preferences->values[QLatin1String(account_registry::kRegistryKey)] = json::toQString(json::dump(registry));
        // The token is stored under the same account id as the registry entry. An entry without a
        // token is not enough, as backgroundAccountNeedsToken shows.
        wait(credentials->write(QStringLiteral("device-token"), id));
    }
    BackgroundEnvironment environment() {
        // The lambda holds the same shared store that the test reads afterwards, so what a handler
        // writes can be inspected. The clock is passed as a plain pointer, so this object has to
        // outlive the environment.
        return {.openPreferences = [store = preferences]() -> QCoro::Task<std::shared_ptr<Store>> { co_return store; },
                .credentials = credentials,
                .clock = &clock};
    }
    // Replies are stored under a prefix belonging to the server and the user, so those of
    // different accounts stay apart. The ref of the reply follows the prefix.
    QString replyPrefix() const {
        return session::keyPrefix(server.baseUrl(), 7) + QStringLiteral("notification-reply:");
    }
    QStringList storedReplies() const {
        QStringList keys;
        for (const auto &[key, value] : preferences->values) {
            if (key.startsWith(replyPrefix())) keys << key;
        }
        return keys;
    }

    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> preferences = std::make_shared<MemoryStore>();
    // The credentials take the clock when they are built, so clock has to be declared above them.
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>(clock);
};

} // namespace

class NativeNotificationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ids_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("id");
        // The hash 440920331 is below 2^31, so clearing the top bit leaves it as it is.
        QTest::newRow("abc") << "abc" << 440920331;
        // With no bytes to hash, the result is the FNV offset basis 2166136261, and less 2^31 that
        // is 18652613. Clearing the bit keeps each id a non-negative int.
        QTest::newRow("empty: the offset basis without its top bit") << "" << 18652613;
        // 32-bit FNV-1a 2537389870 has its top bit set: the id is that less 2^31.
        QTest::newRow("top bit set") << "k0" << 389906222;
        // The letter is two bytes in UTF-8, C3 A9. Hashing its single Latin-1 byte or its UTF-16
        // units would give another id.
        QTest::newRow("hashed as UTF-8") << QStringLiteral("\u00e9") << 513665217;
        QTest::newRow("chat key") << "w1:7:5:9:0:0" << 277543966;
    }
    void ids() {
        QFETCH(QString, key);
        QFETCH(int, id);
        QCOMPARE(notificationId(key), id);
    }

    // What each kind of toast shows and carries, with preview on and off.
    void toasts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("expected"); // "none" when no toast is raised

        const auto row = [](const char *name, const char *kind, const char *payload, bool preview, QString expected) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromUtf8(payload) << preview << expected;
        };
        // The expected id is hashed from a key written out by hand. These rows therefore check how
        // the key is built, and ids checks the hash itself.
        const QString chatId = QString::number(notificationId(QStringLiteral("w1:7:5:9:0:0")));
        // The expected text joins id, title, body, actions, reply box and channel with bars, in
        // the order in which toasts puts them together.
        row("chat", "chat", kChat, true,
            chatId + "|Ada|Lunch?|reply:Reply|box reply:Write a reply|orvel_messages_bell_v1");
        row("chat without preview keeps the sender", "chat", kChat, false,
            chatId + "|Ada|New message|reply:Reply|box reply:Write a reply|orvel_messages_bell_v1");
        row("chat without title or body", "chat",
            R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"message_id":9})", true,
            chatId + "|Orvel|New message|reply:Reply|box reply:Write a reply|orvel_messages_bell_v1");
        // Without a conversation there is nowhere to send a reply and nothing to open, so no toast
        // is raised.
        row("chat without conversation", "chat", R"({"workspace_id":"w1","to_user_id":7,"title":"Ada"})", true, "none");
        row("chat for an approval", "chat", kApproval, true, "none");

        const QString activityId = QString::number(notificationId(QStringLiteral("w1:7:erp:88")));
        row("activity", "activity", kActivity, true,
            activityId + "|Task moved|Design review is done||no box|orvel_activity_bell_v1");
        // Turning preview off hides the title as well as the body here, whereas a chat keeps the
        // sender's name.
        row("activity without preview", "activity", kActivity, false,
            activityId + "|Orvel activity|You have a workspace update||no box|orvel_activity_bell_v1");
        row("activity of a chat message", "activity", kChat, true, "none");

        const QString approvalId = QString::number(notificationId(QStringLiteral("w1:7:approval:leave:12:erp:61")));
        // An approval that arrives by the activity route still gets the approval's key and
        // channel, so it has the same id as one raised by approvalToast.
        row("approval raised as activity", "activity", kApproval, true,
            approvalId + "|Leave approved|From 2 May||no box|orvel_approvals_bell_v1");
        // This payload names the approval directly instead of through a link, and its key ends in
        // alert_id:3 in place of erp:61.
        row("approval without texts, as activity", "activity",
            R"({"workspace_id":"w1","to_user_id":7,"type":"approval","approval_type":"leave","id":12,"alert_id":3})",
            true,
            QString::number(notificationId(QStringLiteral("w1:7:approval:leave:12:alert_id:3"))) +
                "|Approvals|An approval request has an update||no box|orvel_approvals_bell_v1");
        row("approval without preview", "approval", kApproval, false,
            approvalId + "|Approvals|An approval request has an update||no box|orvel_approvals_bell_v1");
        row("approval of an application payload", "approval", kActivity, true, "none");

        // The key holds the workspace, the user and the call but not the conversation. The prefix
        // call: keeps it apart from chat keys.
        const QString callId = QString::number(notificationId(QStringLiteral("call:w1:7:33")));
        row("call", "call", kCall, true,
            callId + "|Ada|Incoming Orvel video call|answer:Answer,decline:Decline|no box|");
        // A call without a kind is announced as audio, and the channel stays empty as for any call
        // here.
        row("call without title or kind", "call",
            R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"call_id":33})", true,
            callId + "|Incoming call|Incoming Orvel audio call|answer:Answer,decline:Decline|no box|");
        row("call without call id", "call", kChat, true, "none");
    }
    void toasts() {
        QFETCH(QString, kind);
        QFETCH(QString, payload);
        QFETCH(bool, preview);
        QFETCH(QString, expected);
        const Json data = *json::decode(payload.toUtf8());
        std::optional<Toast> toast;
        if (kind == QLatin1String("chat")) toast = chatToast(data, preview, true);
        if (kind == QLatin1String("activity")) toast = activityToast(data, preview, true);
        if (kind == QLatin1String("approval")) toast = approvalToast(data, preview, true);
        if (kind == QLatin1String("call")) toast = incomingCallToast(data);
        if (!toast) {
            // A toast that is unexpectedly absent fails by comparison, which prints what the row
            // expected instead of crashing on the empty optional below.
            QCOMPARE(QStringLiteral("none"), expected);
            return;
        }
        QStringList actions;
        for (const auto &action : toast->actions)
            actions << action.id + QLatin1Char(':') + action.label;
        const QString box =
            toast->input ? QStringLiteral("box ") + toast->input->id + QLatin1Char(':') + toast->input->placeholder
                         : QStringLiteral("no box");
        const QString got = QStringList{QString::number(toast->id),     toast->title, toast->body,
                                        actions.join(QLatin1Char(',')), box,          toast->channelId}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
        // The payload is the target's map, which leads back to the same place.
        const auto back = NotificationTarget::parse(*json::decode(toast->payload.toUtf8()));
        QVERIFY(back);
        QCOMPARE(back->key(), NotificationTarget::parse(data)->key());
    }

    void callToastRingsAndCarriesKind() {
        const auto toast = incomingCallToast(parse(kCall));
        QVERIFY(toast);
        QCOMPARE(toast->scenario, ToastScenario::IncomingCall);
        QVERIFY(toast->audio);
        QCOMPARE(toast->audio->source, QStringLiteral("ms-winsoundevent:Notification.Default"));
        // The toast names a sound but marks it silent and does not loop it, so it makes no noise
        // of its own; the scenario is what marks it as a call.
        QVERIFY(toast->audio->silent);
        QVERIFY(!toast->audio->loop);
        const Json payload = *json::decode(toast->payload.toUtf8());
        QCOMPARE(QString::fromStdString(payload.value("kind", std::string())), QStringLiteral("video"));
        // The id can be worked out from the target alone, without the toast. replacesAndCloses
        // depends on this to withdraw a call.
        QCOMPARE(callNotificationId(*NotificationTarget::parse(parse(kCall))), toast->id);
    }

    void sameAlertSameId() {
        // Two alerts about the same workspace notification replace each other's toast.
        const Json first = parse(R"({"workspace_id":"w1","to_user_id":7,"type":"erp_notification","id":61,
            "url":"/me/payslips","title":"Payslip"})");
        const Json second = parse(R"({"workspace_id":"w1","to_user_id":7,"type":"erp_notification","id":61,
            "url":"/me/payslips","title":"Payslip, corrected"})");
        // Only the title differs between the two, and it is not part of the key. The id 62 further
        // down is part of it and gives a separate toast.
        QCOMPARE(activityToast(first, true, true)->id, activityToast(second, true, true)->id);
        const Json other = parse(R"({"workspace_id":"w1","to_user_id":7,"type":"erp_notification","id":62,
            "url":"/me/payslips","title":"Payslip"})");
        QVERIFY(activityToast(first, true, true)->id != activityToast(other, true, true)->id);
    }

    // --- on the desktop's notification service ---------------------------------------------------

    // What reaches the server, by what it offers.
    void raisedOnTheBus_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("placeholder");
        // In the notification protocol urgency 1 is normal and 2 is critical. A timeout of -1
        // leaves the duration to the server, and 0 means that the notification does not expire.
        QTest::addColumn<int>("urgency");
        QTest::addColumn<int>("timeout");

        const QStringList actionsOnly{QStringLiteral("body"), QStringLiteral("actions")};
        const QStringList withInlineReply{QStringLiteral("body"), QStringLiteral("actions"),
                                          QStringLiteral("inline-reply")};
        const QString chat = QString::fromUtf8(kChat);
        // The list alternates keys and labels. On a server that offers inline-reply the key reply
        // is sent as inline-reply, which makes the server show a text box, and the placeholder
        // goes along as a hint.
        QTest::newRow("chat, inline reply")
            << withInlineReply << chat << QStringList{"default", "Open", "inline-reply", "Reply"} << "Write a reply"
            << 1 << -1;
        QTest::newRow("chat, buttons only")
            << actionsOnly << chat << QStringList{"default", "Open", "reply", "Reply"} << "" << 1 << -1;
        // Without the actions capability not even the default action is sent, so the list is
        // empty.
        QTest::newRow("chat, no actions")
            << QStringList{QStringLiteral("body")} << chat << QStringList{} << "" << 1 << -1;
        // A call has no reply box, so the inline-reply capability changes nothing about its
        // buttons.
        QTest::newRow("call") << withInlineReply << QString::fromUtf8(kCall)
                              << QStringList{"default", "Open", "answer", "Answer", "decline", "Decline"} << "" << 2
                              << 0;
    }
    void raisedOnTheBus() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, payload);
        QFETCH(QStringList, actions);
        QFETCH(QString, placeholder);
        QFETCH(int, urgency);
        QFETCH(int, timeout);
        Desktop desktop(capabilities);
        // Bus and registration are checked first, so that a machine where the bus cannot start
        // fails here and not with a puzzling result further down.
        QVERIFY(desktop.bus.isRunning());
        QVERIFY(desktop.registered);
        const Json data = *json::decode(payload.toUtf8());
        const auto toast = data.contains("call_id") ? incomingCallToast(data) : chatToast(data, true, true);
        QVERIFY(desktop.show(toast) != 0);
        QCOMPARE(desktop.server.notified.size(), 1);
        const auto &notified = desktop.server.notified.first();
        QCOMPARE(notified.summary, toast->title);
        QCOMPARE(notified.body, toast->body);
        QCOMPARE(notified.actions, actions);
        // A replaced id of 0 asks the server for a new notification.
        QCOMPARE(notified.replaces, 0u);
        // A missing hint reads as an empty string, so the rows with an empty placeholder also pass
        // when the hint is not sent at all.
        QCOMPARE(notified.hints.value(QStringLiteral("x-kde-reply-placeholder-text")).toString(), placeholder);
        QCOMPARE(notified.hints.value(QStringLiteral("urgency")).toInt(), urgency);
        QCOMPARE(notified.timeout, timeout);
        QCOMPARE(desktop.toasts.shownCount(), 1);
    }

    void soundOffIsSilent() {
        Desktop desktop;
        desktop.show(chatToast(parse(kChat), true, false));
        desktop.show(activityToast(parse(kActivity), true, true));
        QVERIFY(desktop.server.notified.at(0).hints.value(QStringLiteral("suppress-sound")).toBool());
        // With sound on the hint is left out, not sent as false.
        QVERIFY(!desktop.server.notified.at(1).hints.contains(QStringLiteral("suppress-sound")));
    }

    // What the user does with a toast, and the response the hub receives.
    void responses_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("signal");   // "action:<key>" or "reply:<text>"
        QTest::addColumn<QString>("expected"); // "" when nothing reaches the hub

        const QStringList actionsOnly{QStringLiteral("actions")};
        const QStringList withInlineReply{QStringLiteral("actions"), QStringLiteral("inline-reply")};
        const QString chat = QString::fromUtf8(kChat);
        const QString call = QString::fromUtf8(kCall);
        QTest::newRow("click") << actionsOnly << chat << "action:default"
                               << "action=- input=-";
        // A plain button cannot carry text, so the response has neither action nor input and looks
        // just like a click on the toast.
        QTest::newRow("reply button opens the conversation") << actionsOnly << chat << "action:reply"
                                                             << "action=- input=-";
        QTest::newRow("inline reply") << withInlineReply << chat << "reply:See you at 12"
                                      << "action=reply input=See you at 12";
        // The text is ignored because this client offered no inline reply, and the toast stays up.
        // The same holds for an action key that the toast did not list.
        QTest::newRow("inline reply not offered") << actionsOnly << chat << "reply:See you"
                                                  << "";
        QTest::newRow("answer") << actionsOnly << call << "action:answer"
                                << "action=answer input=-";
        QTest::newRow("decline") << actionsOnly << call << "action:decline"
                                 << "action=decline input=-";
        QTest::newRow("an action the toast did not offer") << actionsOnly << call << "action:read"
                                                           << "";
    }
    void responses() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, payload);
        QFETCH(QString, signal);
        QFETCH(QString, expected);
        Desktop desktop(capabilities);
        const Json data = *json::decode(payload.toUtf8());
        const auto toast = data.contains("call_id") ? incomingCallToast(data) : chatToast(data, true, true);
        const uint id = desktop.show(toast);
        // Everything after the first colon is taken, so a reply text may contain colons itself.
        const QString argument = signal.section(QLatin1Char(':'), 1);
        if (signal.startsWith(QLatin1String("action:"))) {
            desktop.server.invoke(id, argument);
        } else {
            desktop.server.reply(id, argument);
        }
        if (expected.isEmpty()) {
            // That nothing arrives cannot be waited for directly. settle first lets the signal
            // reach the client, so an empty list means it was ignored and not merely late.
            desktop.settle();
            QVERIFY(desktop.responses.isEmpty());
            QCOMPARE(desktop.toasts.shownCount(), 1);
            return;
        }
        // The response crosses the bus asynchronously, so the check is repeated while events run.
        QTRY_COMPARE(desktop.responses.size(), 1);
        QCOMPARE(describe(desktop.responses.first()), expected);
        // The response carries the payload of the toast that was acted on, which is all a handler
        // needs to find the target.
        QCOMPARE(desktop.responses.first().payload, toast->payload);
        // Acting on a toast dismisses it.
        QTRY_VERIFY(desktop.server.closeCalls.contains(id));
        QCOMPARE(desktop.toasts.shownCount(), 0);
    }

    // The notification service's signals go to every client of the bus: only the service's own
    // signals about notifications this client raised and still shows may act here.
    void actsOnlyOnOwnNotifications() {
        Desktop desktop({QStringLiteral("actions"), QStringLiteral("inline-reply")});
        const uint ours = desktop.show(chatToast(parse(kChat), true, true));
        // Another application's notification on the same server.
        const uint theirs = ours + 50;
        desktop.server.invoke(theirs, QStringLiteral("default"));
        desktop.server.reply(theirs, QStringLiteral("not for us"));
        // A client that is not the notification service, naming our notification.
        QDBusConnection intruder = desktop.bus.connect(QStringLiteral("intruder"));
        // Both signals carry our real id and differ from genuine ones only in the connection that
        // sent them, so checking the id alone would let them through.
        FakeNotificationServer::emitSignal(intruder, "NotificationReplied", {ours, QStringLiteral("forged")});
        FakeNotificationServer::emitSignal(intruder, "ActionInvoked", {ours, QStringLiteral("default")});
        desktop.settle();
        QVERIFY(desktop.responses.isEmpty());

        // A genuine reply still works afterwards. This shows that the list was empty above because
        // the signals were refused, not because none could arrive.
        desktop.server.reply(ours, QStringLiteral("real"));
        QTRY_COMPARE(desktop.responses.size(), 1);
        QCOMPARE(describe(desktop.responses.first()), QStringLiteral("action=reply input=real"));
        // Answered once: a repeated signal for the same notification is not a second reply.
        desktop.server.reply(ours, QStringLiteral("real"));
        desktop.settle();
        QCOMPARE(desktop.responses.size(), 1);
    }

    void replacesAndCloses() {
        Desktop desktop;
        const Json chat = parse(kChat);
        const uint first = desktop.show(chatToast(chat, true, true));
        Json later = chat;
        // The body is not part of the key, so the changed toast keeps its id and takes over the
        // notification already shown.
        later["body"] = "Lunch at 12?";
        // The same message again replaces its notification.
        QCOMPARE(desktop.show(chatToast(later, true, true)), first);
        // The client remembers which server id belongs to which toast id and sends it as the one
        // to replace.
        QCOMPARE(desktop.server.notified.last().replaces, first);
        QCOMPARE(desktop.server.notified.last().body, QStringLiteral("Lunch at 12?"));
        const uint call = desktop.show(incomingCallToast(parse(kCall)));
        QVERIFY(call != first);
        QCOMPARE(desktop.server.notified.last().replaces, 0u);
        QCOMPARE(desktop.toasts.shownCount(), 2);

        // The call is withdrawn by its id.
        wait(dismissIncomingCallNotification(callNotificationId(*NotificationTarget::parse(parse(kCall))),
                                             desktop.toasts));
        QCOMPARE(desktop.server.closeCalls, QList<uint>{call});
        // The second withdrawal finds no toast under that id, so no further close call reaches the
        // server and the list still holds one entry.
        wait(dismissIncomingCallNotification(callNotificationId(*NotificationTarget::parse(parse(kCall))),
                                             desktop.toasts));
        QCOMPARE(desktop.server.closeCalls, QList<uint>{call});

        // The user closes the chat notification: it is forgotten, its id no longer acts, and the
        // next message of the conversation is a new notification.
        desktop.server.dismissByUser(first);
        QTRY_COMPARE(desktop.toasts.shownCount(), 0);
        // The signal names an id the client has dropped, so it must not produce a response.
        desktop.server.invoke(first, QStringLiteral("default"));
        desktop.settle();
        QVERIFY(desktop.responses.isEmpty());
        const uint again = desktop.show(chatToast(chat, true, true));
        // The toast id is the same as before, but the closed notification is no longer remembered,
        // so there is nothing to replace.
        QCOMPARE(desktop.server.notified.last().replaces, 0u);

        // Switching notifications off closes every one still shown.
        desktop.show(activityToast(parse(kActivity), true, true));
        wait(cancelAllNotifications(desktop.toasts));
        QCOMPARE(desktop.toasts.shownCount(), 0);
        // The chat and the activity toast were both up, so an empty set on the server shows that
        // each was really closed and not just forgotten by the client.
        QVERIFY(desktop.server.open.empty());
        QVERIFY(desktop.server.closeCalls.contains(again));
    }

    void noServerFailsTheToast() {
        testing_support::PrivateBus bus;
        FreedesktopNotifications toasts(bus.connect(QStringLiteral("client")));
        // Starting without a notification service is not an error: it ends normally with no
        // capabilities. Only show fails, and the failed toast is not counted as shown.
        wait(toasts.initialize({}, {}));
        QVERIFY(!toasts.capabilities());
        QVERIFY(!testing_support::failureOf(toasts.show(*chatToast(parse(kChat), true, true))).isEmpty());
        QCOMPARE(toasts.shownCount(), 0);
    }

    // --- the background path ------------------------------------------------------------------

    void backgroundActions_data() {
        QTest::addColumn<QString>("action"); // "" for a click
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("status");      // the server's answer to a post
        QTest::addColumn<QString>("posted");  // the post sent, "" when none
        QTest::addColumn<QString>("pending"); // the pending key written, "" when none
        QTest::addColumn<bool>("replyKept");

        const QString chat = QString::fromUtf8(kChat);
        const QString thread = QStringLiteral(
            R"({"workspace_id":"w1","to_user_id":7,"conversation_id":5,"message_id":9,"parent_message_id":4})");
        const QString call = QString::fromUtf8(kCall);
        // The spaces around the text are removed before posting, and the reply goes to
        // conversation 5 of the payload.
        QTest::newRow("reply") << "reply"
                               << "  On my way " << chat << 201 << "/api/v1/chat/conversations/5/messages"
                               << "" << false;
        // The payload names parent message 4, so the reply is posted to that message and not to
        // the conversation.
        QTest::newRow("reply in a thread") << "reply"
                                           << "Yes" << thread << 201 << "/api/v1/chat/messages/4/replies"
                                           << "" << false;
        // After a 500 the reply stays in the store, so that its text is not lost and can be sent
        // later.
        QTest::newRow("reply the server did not take")
            << "reply"
            << "On my way" << chat << 500 << "/api/v1/chat/conversations/5/messages"
            << "" << true;
        // After trimming nothing is left, so there is no post and no stored reply.
        QTest::newRow("reply of spaces") << "reply"
                                         << "   " << chat << 201 << ""
                                         << "" << false;
        QTest::newRow("read") << "read"
                              << "" << chat << 200 << "/api/v1/chat/conversations/5/read"
                              << "" << false;
        QTest::newRow("decline") << "decline"
                                 << "" << call << 200 << "/api/v1/chat/calls/33/decline"
                                 << "" << false;
        // A chat payload has no call to decline. Nothing is posted, and the target is stored as a
        // pending notification, as for a click.
        QTest::newRow("decline without a call") << "decline"
                                                << "" << chat << 200 << ""
                                                << "orvel.pending-notification" << false;
        // Answering posts nothing here; it only stores the target under the key for calls.
        QTest::newRow("answer") << "answer"
                                << "" << call << 200 << ""
                                << "orvel.pending-call" << false;
        QTest::newRow("click") << ""
                               << "" << chat << 200 << ""
                               << "orvel.pending-notification" << false;
        // User 8 is not in the registry, which holds only user 7. Nothing is posted and nothing is
        // left pending, so an action never runs under the wrong account.
        QTest::newRow("payload of another account")
            << "read"
            << ""
            << R"({"workspace_id":"w1","to_user_id":8,"conversation_id":5})" << 200 << ""
            << "" << false;
    }
    void backgroundActions() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, payload);
        QFETCH(int, status);
        QFETCH(QString, posted);
        QFETCH(QString, pending);
        QFETCH(bool, replyKept);
        Background background;
        // This route has to take the place of the one set in Background, or the row with status
        // 500 would see a success.
        background.server.route("POST", QStringLiteral("/api/v1/**"), FakeReply::json({{"ok", true}}, status));
        NotificationResponse response;
        // A click is told apart by the missing action id, so it is left unset instead of set to an
        // empty string.
        if (!action.isEmpty()) response.actionId = action;
        // A reply may come as the data map's entry instead of input text.
        if (!text.isEmpty()) response.data["reply"] = json::fromQString(text);
        response.payload = payload;
        wait(notificationActionBackground(response, background.environment()));

        const auto requests = background.server.requests();
        // The exact number is compared, so a second post or an unexpected one fails the row too.
        QCOMPARE(requests.size(), posted.isEmpty() ? 0 : 1);
        if (!posted.isEmpty()) {
            QCOMPARE(requests.first().path, posted);
            QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer device-token"));
        }
        // Both keys are checked in each row: the expected one must be there and the other must
        // not. What is stored has to parse as a target, since it is read again later.
        for (const char *key : {kPendingNotificationKey, kPendingCallKey}) {
            const auto stored = background.preferences->value(QLatin1String(key));
            QCOMPARE(stored.has_value(), pending == QLatin1String(key));
            if (stored) QVERIFY(NotificationTarget::parse(*json::decode(stored->toUtf8())));
        }
        QCOMPARE(background.storedReplies().size(), replyKept ? 1 : 0);
        if (action != QLatin1String("reply") || posted.isEmpty()) return;
        // The reply carries its ref as the request id, so a retry by the session is not a second message.
        const auto &post = requests.first();
        // The handler makes up the ref, so the test takes it from the header and expects the same
        // value in the body and in the store key.
        const QString ref = QString::fromUtf8(post.header("Idempotency-Key"));
        QVERIFY(!ref.isEmpty());
        // The whole object is compared, so an additional member in the post would fail as well.
        QVERIFY(json::same(post.json, Json{{"body", json::fromQString(text.trimmed())},
                                           {"client_ref", json::fromQString(ref)},
                                           {"picked", Json::array()}}));
        // The log keeps writes whose entry has since been removed. It shows that the reply was
        // stored even when the post succeeded and nothing remains in the store.
        QVERIFY(background.preferences->log.contains(QStringLiteral("write ") + background.replyPrefix() + ref));
        if (replyKept) {
            // The queued entry holds what a later attempt needs: the same ref, the conversation
            // and the trimmed text.
            const Json queued = *json::decode(background.preferences->value(background.replyPrefix() + ref)->toUtf8());
            QCOMPARE(QString::fromStdString(queued.value("ref", std::string())), ref);
            QCOMPARE(queued.value("conversation_id", 0), 5);
            QCOMPARE(QString::fromStdString(queued.value("body", std::string())), text.trimmed());
            // The time comes from the fake clock in the environment, so it can be compared as
            // fixed text, in UTC with milliseconds.
            QCOMPARE(QString::fromStdString(queued.value("created_at", std::string())),
                     QStringLiteral("2023-11-14T22:13:20.000Z"));
        }
    }

    void backgroundAccountNeedsToken() {
        Background background;
        // Only the token is removed. The account is still in the registry, so an empty result
        // comes from the missing token alone.
        wait(background.credentials->clear(account_registry::accountId(background.server.baseUrl(), 7)));
        QVERIFY(!wait(backgroundAccount(parse(kChat), background.environment())));
        // With the token back the same payload finds its account, which rules out a fault in the
        // registry or the payload as the cause of the empty result.
        wait(background.credentials->write(QStringLiteral("device-token"),
                                           account_registry::accountId(background.server.baseUrl(), 7)));
        auto account = wait(backgroundAccount(parse(kChat), background.environment()));
        QVERIFY(account);
        QCOMPARE(account->client->base(), background.server.baseUrl());
        // The account comes with a client of its own, and the test closes it before Background and
        // its server go away.
        account->client->close();
    }
};

ORVEL_TEST(NativeNotificationsTest)
#include "native_notifications_test.moc"
