/*
 * Drives the group chat routes of the local workspace over HTTP as the signed-in demo: rename,
 * picture, members, roles and read marks, checking the replies and the group as it reads
 * afterwards. GroupDesk supplies the running workspace, the sign-in and the read-back, and a table
 * of refused writes feeds one test body that compares snapshots of both groups. Each test builds
 * its own desk and counts on the seeded members and roles, so a change to the seed moves the
 * expected numbers. The owner's writes build on one another and must keep their order.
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

struct GroupDesk : testing_support::LocalWorkspace {
    // Demo owns "Product team" (103) and is a plain member of "Design crit" (104).
    FakeHeaders demo = signIn("demo");

    testing_support::Fetched send(const QByteArray &method, const QString &path, const Json &body = nullptr) {
        return call(demo, method, path, body);
    }
    // A body that does not decode gives null here instead of throwing, since indexing a null Json
    // by key turns it into an object holding null.
    Json group(int64_t id) {
        const auto reply = send("GET", QStringLiteral("/api/v1/chat/conversations/%1").arg(id));
        return json::decode(reply.body).value_or(Json())["conversation"];
    }
};

Json decoded(const testing_support::Fetched &reply) { return json::decode(reply.body).value_or(Json()); }

} // namespace

class PeopleRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every write that only a group's owners may make refuses anyone else, an unknown group and a bad
    // request alike, and a refused write leaves the group as it was.
    void ownerWritesRefuseAndChangeNothing_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // Raw bytes rather than Json, because the picture rows send "png", which is no JSON text.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The refusal's wording depends on the write: the group's own name and picture give the
        // first text, a member's role or removal the second, and adding a member has one of its
        // own.
        const QString change = QStringLiteral("Only an owner can change this group.");
        const QString manage = QStringLiteral("Only an owner can manage members.");
        const QString gone = QStringLiteral("This conversation is no longer available.");
        QTest::newRow("rename, not owner") << QByteArray("PATCH") << "/api/v1/chat/conversations/104"
                                           << QByteArray(R"({"name":"Taken"})") << 403 << change;
        QTest::newRow("picture, not owner") << QByteArray("POST") << "/api/v1/chat/conversations/104/image"
                                            << QByteArray("png") << 403 << change;
        QTest::newRow("drop picture, not owner") << QByteArray("DELETE") << "/api/v1/chat/conversations/104/image"
                                                 << QByteArray() << 403 << change;
        QTest::newRow("add, not owner") << QByteArray("POST") << "/api/v1/chat/conversations/104/members"
                                        << QByteArray(R"({"user_id":3})") << 403
                                        << QStringLiteral("Only an owner can add members.");
        // The target is demo itself (user 1): a plain member cannot raise its own role.
        QTest::newRow("role, not owner") << QByteArray("PATCH") << "/api/v1/chat/conversations/104/members/1"
                                         << QByteArray(R"({"role":"owner"})") << 403 << manage;
        QTest::newRow("remove, not owner") << QByteArray("DELETE") << "/api/v1/chat/conversations/104/members/4"
                                           << QByteArray() << 403 << manage;
        QTest::newRow("rename, unknown group") << QByteArray("PATCH") << "/api/v1/chat/conversations/999"
                                               << QByteArray(R"({"name":"Ghost"})") << 404 << gone;
        QTest::newRow("remove, unknown group") << QByteArray("DELETE") << "/api/v1/chat/conversations/999/members/2"
                                               << QByteArray() << 404 << gone;
        // From here on the group is 103, which demo owns, so ownership is settled and the refusal
        // comes from the request: 422 for a bad value in the body, 404 for a member missing from
        // the path.
        QTest::newRow("rename to nothing") << QByteArray("PATCH") << "/api/v1/chat/conversations/103"
                                           << QByteArray(R"({"name":""})") << 422
                                           << QStringLiteral("Enter a group name.");
        QTest::newRow("add a stranger") << QByteArray("POST") << "/api/v1/chat/conversations/103/members"
                                        << QByteArray(R"({"user_id":77})") << 422
                                        << QStringLiteral("Choose a teammate of this workspace.");
        QTest::newRow("an unknown role") << QByteArray("PATCH") << "/api/v1/chat/conversations/103/members/2"
                                         << QByteArray(R"({"role":"admin"})") << 422
                                         << QStringLiteral("Choose owner or member.");
        QTest::newRow("remove a non-member") << QByteArray("DELETE") << "/api/v1/chat/conversations/103/members/6"
                                             << QByteArray() << 404 << QStringLiteral("This person is not a member.");
    }
    void ownerWritesRefuseAndChangeNothing() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        GroupDesk desk;
        // Both groups are kept, so a row aimed at one also shows that the other was left alone.
        const Json before[] = {desk.group(103), desk.group(104)};

        // Fetched directly because the body is already bytes. Only the first of demo's headers,
        // the sign-in, goes along, with the content type set by hand for all rows.
        const auto reply = wait(fetch(desk.manager, method, desk.server.url(path), body,
                                      {desk.demo.front(), {"Content-Type", "application/json"}}));
        QCOMPARE(reply.status, status);
        QCOMPARE(QString::fromStdString(decoded(reply).value("message", std::string())), message);
        QCOMPARE_JSON(desk.group(103), before[0]);
        QCOMPARE_JSON(desk.group(104), before[1]);
        // The same request without a sign-in gets 401 in all rows, so the sign-in is checked
        // before the group, the ownership or the body: the unknown group answers 401 here, not
        // 404.
        QCOMPARE(wait(fetch(desk.manager, method, desk.server.url(path), body)).status, 401);
    }

    // An owner's writes answer with the group as it now is; the picture routes also name the picture.
    void ownerWritesAnswerWithTheGroup() {
        // Each step needs the one before it: user 5 must be added before the promotion, and the
        // picture set before it is cleared. The group starts with four members, so the count goes
        // 4, 5 and back to 4.
        GroupDesk desk;
        const auto added = desk.send("POST", QStringLiteral("/api/v1/chat/conversations/103/members"), {{"user_id", 5}});
        QCOMPARE(added.status, 201);
        QCOMPARE(decoded(added)["conversation"]["member_count"].get<int>(), 5);
        QVERIFY(!decoded(added).contains("avatar_url"));

        const auto promoted = desk.send("PATCH", QStringLiteral("/api/v1/chat/conversations/103/members/5"),
                                        {{"role", "owner"}});
        QCOMPARE(promoted.status, 200);
        // A new member joins at the end of the list, so the last entry is user 5.
        QCOMPARE(decoded(promoted)["conversation"]["members"].back()["role"].get<std::string>(), std::string("owner"));

        const auto pictured = desk.send("POST", QStringLiteral("/api/v1/chat/conversations/103/image"), "png");
        QCOMPARE(pictured.status, 200);
        // The address is the server's to choose; what counts is that the reply, the group inside
        // it and a later read all name the same one.
        const Json url = decoded(pictured)["avatar_url"];
        QVERIFY(url.is_string());
        QCOMPARE_JSON(decoded(pictured)["conversation"]["avatar_url"], url);
        QCOMPARE_JSON(desk.group(103)["avatar_url"], url);

        const auto cleared = desk.send("DELETE", QStringLiteral("/api/v1/chat/conversations/103/image"));
        QCOMPARE(cleared.status, 200);
        // Checked before the null below, because indexing a missing key on this temporary Json
        // would create a null and pass for a cleared picture.
        QVERIFY(decoded(cleared).contains("avatar_url"));
        QVERIFY(decoded(cleared)["avatar_url"].is_null());
        QVERIFY(desk.group(103)["avatar_url"].is_null());

        const auto removed = desk.send("DELETE", QStringLiteral("/api/v1/chat/conversations/103/members/5"));
        QCOMPARE(removed.status, 200);
        QCOMPARE(decoded(removed)["conversation"]["member_count"].get<int>(), 4);
    }

    // A pane opens a group at the member's first unread message, which it finds by the member's read
    // mark in the group's detail; the mark follows the member's reading.
    void groupDetailCarriesTheMembersReadMarks() {
        GroupDesk desk;
        // Reads the group anew at each call, so it sees marks moved in between; -1 stands for a
        // missing member as well as a missing mark.
        const auto markOf = [&desk](int64_t userId) {
            const Json group = desk.group(103);
            for (const Json &member : group["members"]) {
                if (member.value("user_id", int64_t(0)) == userId) return member.value("last_read_message_id", int64_t(-1));
            }
            return int64_t(-1);
        };
        const int64_t unread = markOf(1);
        // Above zero rules out the -1 of a missing mark and a mark at the very start, so the
        // comparison after the read starts from a real message.
        QVERIFY2(unread > 0, "demo has five unread messages in the group, not all of them");
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/chat/conversations/103/read")).status, 200);
        QVERIFY(markOf(1) > unread);
    }
};

ORVEL_TEST(PeopleRoutesTest)
#include "people_routes_test.moc"
