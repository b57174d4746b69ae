/*
 * Exercises the chat conversation routes of the local test workspace as demo and sam, and checks
 * that one user's actions change that user's list alone. Local wraps the list and action calls,
 * and its conversation lookup reads the list afresh each time, so a check sees the state after the
 * latest action. Each test starts from its own Local, while the steps within it build on each
 * other.
 */
#include "local_workspace.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>

using testing_support::fetch;
using testing_support::wait;

namespace {

struct Local : testing_support::LocalWorkspace {
    Json inbox(const FakeHeaders &user) { return reply(user, "GET", QStringLiteral("/api/v1/chat/conversations")); }
    int act(const FakeHeaders &user, int64_t id, const char *action) {
        // For example, act(demo, 103, "mute") posts to /api/v1/chat/conversations/103/mute.
        return call(user, "POST", QStringLiteral("/api/v1/chat/conversations/%1/%2").arg(id).arg(QLatin1String(action))).status;
    }
    // Gives null when no row has the id, as after leaving. Reading a flag or number from that null
    // throws instead of passing as false or 0.
    Json conversation(const FakeHeaders &user, int64_t id) {
        const Json list = inbox(user);
        for (const Json &row : list["conversations"]) {
            if (row["id"] == id) return row;
        }
        return nullptr;
    }
};

} // namespace

class ChatRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachUserHasTheirOwnInbox() {
        Local local;
        const FakeHeaders demo = local.signIn("demo");
        const Json inbox = local.inbox(demo);
        QCOMPARE(inbox["conversations"].size(), size_t(7));
        QCOMPARE(inbox["unread_total"].get<int>(), 19);
        QCOMPARE(local.inbox(local.signIn("sam"))["unread_total"].get<int>(), 4);
        // No sign-in headers are passed in these two calls, so both the read and the write must be
        // turned away.
        QCOMPARE(wait(fetch(local.manager, "GET", local.server.url("/api/v1/chat/conversations"))).status, 401);
        QCOMPARE(wait(fetch(local.manager, "POST", local.server.url("/api/v1/chat/conversations/103/read"))).status, 401);
    }

    void actionsChangeTheList() {
        Local local;
        const FakeHeaders demo = local.signIn("demo");
        const FakeHeaders sam = local.signIn("sam");
        QCOMPARE(local.act(demo, 103, "mute"), 200);
        QVERIFY(local.conversation(demo, 103)["muted"].get<bool>());
        // The action is a toggle: the first call set the flag and this one clears it.
        QCOMPARE(local.act(demo, 103, "mute"), 200);
        QVERIFY(!local.conversation(demo, 103)["muted"].get<bool>());
        QCOMPARE(local.act(demo, 103, "read"), 200);
        QCOMPARE(local.conversation(demo, 103)["unread"].get<int>(), 0);
        QCOMPARE(local.conversation(demo, 103)["mentions"].get<int>(), 0);
        QCOMPARE(local.act(demo, 104, "unread"), 200);
        QVERIFY(local.conversation(demo, 104)["marked_unread"].get<bool>());
        QCOMPARE(local.act(demo, 102, "favorite"), 200);
        // One call clears the flag, so conversation 102 must start out as a favorite.
        QVERIFY(!local.conversation(demo, 102)["favorite"].get<bool>());
        QCOMPARE(local.act(demo, 105, "leave"), 204);
        QVERIFY(local.conversation(demo, 105).is_null());
        // The total starts at 19, as the test above shows, and the steps so far take off 5 in all.
        // A step added before this line may change the number.
        QCOMPARE(local.inbox(demo)["unread_total"].get<int>(), 14);
        // Gone, or never there.
        QCOMPARE(local.act(demo, 105, "mute"), 404);
        QCOMPARE(local.act(demo, 999, "read"), 404);
        // The same conversation in another user's list is untouched.
        QCOMPARE(local.conversation(sam, 103)["unread"].get<int>(), 3);
        QCOMPARE(local.inbox(sam)["unread_total"].get<int>(), 4);
    }

    // A conversation's detail is the user's row as the list holds it now, with its members and what
    // the user may do there; a conversation the user is not in is gone.
    void detailFollowsTheList() {
        Local local;
        const FakeHeaders demo = local.signIn("demo");
        // Toggling first makes the row differ from its starting state, so a detail built from the
        // starting data would fail the comparison below.
        QCOMPARE(local.act(demo, 102, "favorite"), 200);
        const auto detail = wait(fetch(local.manager, "GET", local.server.url("/api/v1/chat/conversations/102"), {}, demo));
        QCOMPARE(detail.status, 200);
        const Json conversation = json::decode(detail.body).value_or(Json())["conversation"];
        QCOMPARE_JSON(conversation["favorite"], local.conversation(demo, 102)["favorite"]);
        QVERIFY(conversation["members"].size() >= 2);
        // A missing can_post reads as false here, so it fails as a plain mismatch.
        QCOMPARE(conversation.value("can_post", false), true);
        QCOMPARE(local.act(demo, 105, "leave"), 204);
        QCOMPARE(wait(fetch(local.manager, "GET", local.server.url("/api/v1/chat/conversations/105"), {}, demo)).status, 404);
    }
};

ORVEL_TEST(ChatRoutesTest)
#include "chat_routes_test.moc"
