// The local test workspace's mail between its seeded users: a message sent to another user's
// mailbox or directory address lands once in that user's Inbox, unread, and each user sees only
// their own mail.

#include "local_workspace.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>

using testing_support::fetch;
using testing_support::wait;

namespace {

// Signs in two seeded users, demo and sam, sends mail between them over HTTP and reads both
// accounts back through the same routes. Requests name a user, whose stored Authorization header
// is looked up and passed to the shared helpers. A data-driven test sends one message per row,
// then looks for its subject in Sent and in both Inboxes and compares unread counts with those
// taken before the send. A second test has each user ask for the other's messages and folders.
// Each run builds its own server, so ids and counts start from the seeded state.
struct Local : testing_support::LocalWorkspace {
    // Initialised after the base class, so the server, workspace and network manager already exist
    // when the two sign-ins run. Only these two names can be used below, as at() throws for any
    // other.
    std::map<QByteArray, FakeHeaders> bearers{{"demo", signIn("demo")}, {"sam", signIn("sam")}};

    // Hides the base class's call(), which takes headers instead of a user name; the qualified
    // name in the body reaches it.
    testing_support::Fetched call(const QByteArray &user, const char *method, const QString &path, const Json &body = nullptr) {
        return LocalWorkspace::call(bearers.at(user), method, path, body);
    }
    // Drops the HTTP status and gives null for a body that isn't JSON, so tests that care about
    // the status use call() instead.
    Json json(const QByteArray &user, const char *method, const QString &path, const Json &body = nullptr) {
        return reply(bearers.at(user), method, path, body);
    }
    // The user's messages of one folder carrying the subject.
    Json inFolder(const QByteArray &user, int64_t folderId, const std::string &subject) {
        // Stays an empty array when nothing matches, so callers can compare size() with 0.
        Json found = Json::array();
        const Json page = json(user, "GET", QStringLiteral("/api/v1/mail/folders/%1/messages").arg(folderId));
        for (const Json &row : page["messages"]) {
            // Exact match on the whole subject. Only the rows of this one reply are searched, with
            // no further page requested.
            if (row.value("subject", std::string()) == subject) found.push_back(row);
        }
        return found;
    }
    // The fallback of -1 keeps a missing count from passing for a real 0.
    int focusedUnread(const QByteArray &user) {
        return json(user, "GET", QStringLiteral("/api/v1/mail/rail"))["unified"].value("focused_unread", -1);
    }
};

// Each user's sending mailbox with its Inbox and Sent folders.
struct Box {
    // The three ids share a type and are filled by position in kBoxes, so swapping two fields
    // would still compile but point the tests at the wrong folder.
    int64_t mailbox;
    int64_t inbox;
    int64_t sent;
};
const std::map<QByteArray, Box> kBoxes{{"demo", {1, 11, 12}}, {"sam", {3, 31, 32}}};

} // namespace

// Lets Json travel through QVariant, which addColumn and QFETCH need. It has to stand at global
// scope, before the first use of Json as a test column.
Q_DECLARE_METATYPE(Json)

class MailBetweenUsersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row.
    void sentMailLandsInTheRecipientsInbox_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<Json>("recipients");
        // The user whose Inbox receives it; empty when no seeded user is addressed.
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("demo to sam") << QByteArray("demo") << Json{{"to", "sam@example.test"}} << QByteArray("sam");
        QTest::newRow("sam to demo's mailbox") << QByteArray("sam") << Json{{"to", "demo@orvel.test"}} << QByteArray("demo");
        QTest::newRow("sam to demo's directory address")
            << QByteArray("sam") << Json{{"to", "demo@example.test"}} << QByteArray("demo");
        // Covers a semicolon-separated list with display names: sam must still be found second in
        // the list and despite the capitals, while the outside address adds no arrival for either
        // user.
        QTest::newRow("named, other letter case, beside an outsider")
            << QByteArray("demo") << Json{{"to", "Ann <ann@example.org>; Sam Rivera <SAM@Example.test>"}} << QByteArray("sam");
        QTest::newRow("in copy") << QByteArray("demo") << Json{{"to", "ann@example.org"}, {"cc", "sam@example.test"}}
                                 << QByteArray("sam");
        // The same address in two fields must give one message, not two: the test expects exactly
        // one arrival and one more unread.
        QTest::newRow("twice, once hidden") << QByteArray("demo")
                                            << Json{{"to", "sam@example.test"}, {"bcc", "sam@example.test"}} << QByteArray("sam");
        // Sender and recipient are the same, so sam ends with a copy in Sent and another, unread,
        // in the Inbox.
        QTest::newRow("to oneself") << QByteArray("sam") << Json{{"to", "sam@example.test"}} << QByteArray("sam");
        // The empty name equals neither user, so both are expected to have no arrival and an
        // unchanged unread count.
        QTest::newRow("outsider only") << QByteArray("demo") << Json{{"to", "ann@example.org"}} << QByteArray();
    }
    void sentMailLandsInTheRecipientsInbox() {
        QFETCH(QByteArray, from);
        QFETCH(Json, recipients);
        QFETCH(QByteArray, to);
        Local local;
        // The row's tag makes the subject recognisable, for example "Plans for demo to sam";
        // inFolder() finds the message by it.
        const std::string subject = "Plans for " + std::string(QTest::currentDataTag());
        // Both counts must be read before the send, since the later checks are relative to them.
        const int samUnread = local.focusedUnread("sam");
        const int demoUnread = local.focusedUnread("demo");
        QCOMPARE(samUnread, 4);

        // Starts from the row's to, cc or bcc fields and adds what every message shares.
        Json body = recipients;
        body["mailbox_id"] = kBoxes.at(from).mailbox;
        body["subject"] = subject;
        body["body"] = "See you at ten.";
        QCOMPARE(local.call(from, "POST", QStringLiteral("/api/v1/mail/send"), body).status, 200);

        // The sender's copy in Sent, under their own name.
        const Json sent = local.inFolder(from, kBoxes.at(from).sent, subject);
        // QCOMPARE leaves the test on a mismatch, so sent[0] is read only when there is exactly
        // one copy.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE_JSON(sent[0]["from_name"], Json(from == "demo" ? "Demo User" : "Sam Rivera"));

        // Both users are checked in every row, so a message landing with the wrong person fails as
        // well.
        for (const QByteArray user : {QByteArray("demo"), QByteArray("sam")}) {
            const Json arrived = local.inFolder(user, kBoxes.at(user).inbox, subject);
            QCOMPARE(arrived.size(), size_t(user == to ? 1 : 0));
            // From demo to sam, sam goes from 4 to 5 while demo stays the same; the sender's copy
            // in Sent must not count as unread.
            QCOMPARE(local.focusedUnread(user), (user == "sam" ? samUnread : demoUnread) + (user == to ? 1 : 0));
            if (user != to) continue;
            QCOMPARE_JSON(arrived[0]["is_seen"], Json(false));
            // The sending mailbox's address is expected here, whichever of the recipient's
            // addresses was used.
            QCOMPARE_JSON(arrived[0]["from_email"], Json(from == "demo" ? "demo@orvel.test" : "sam@example.test"));
            // Opened by the recipient, with its body at the signed address.
            const Json message = local.json(user, "GET", QStringLiteral("/api/v1/mail/messages/%1").arg(arrived[0]["id"].get<int64_t>()));
            QCOMPARE_JSON(message["message"]["body_text"], Json("See you at ten."));
            // No Authorization header is passed, so the address itself must be enough to open the
            // body.
            const auto page = wait(fetch(local.manager, "GET",
                                         local.server.url(json::toQString(message["message"]["body_url"].get<std::string>()))));
            QCOMPARE(page.status, 200);
            QVERIFY(page.body.contains("See you at ten."));
        }
    }

    void eachUserSeesOnlyTheirOwnMail() {
        Local local;
        // Demo's message 1001 and sam's 3001, each refused to the other.
        QCOMPARE(local.call("demo", "GET", QStringLiteral("/api/v1/mail/messages/1001")).status, 200);
        // A message of another user answers 404, not 403.
        QCOMPARE(local.call("sam", "GET", QStringLiteral("/api/v1/mail/messages/1001")).status, 404);
        QCOMPARE(local.call("sam", "GET", QStringLiteral("/api/v1/mail/messages/3001")).status, 200);
        QCOMPARE(local.call("demo", "GET", QStringLiteral("/api/v1/mail/messages/3001")).status, 404);

        const Json rail = local.json("sam", "GET", QStringLiteral("/api/v1/mail/rail"));
        QCOMPARE(rail["mailboxes"].size(), size_t(1));
        QCOMPARE_JSON(rail["mailboxes"][0]["address"], Json("sam@example.test"));
        const Json inbox = local.json("sam", "GET", QStringLiteral("/api/v1/mail/unified/inbox/messages"))["messages"];
        // Without this, the loop below would pass on an empty list.
        QVERIFY(!inbox.empty());
        for (const Json &row : inbox) QCOMPARE_JSON(row["mailbox_id"], Json(3));
        // A move between sam's folders is his; demo's message cannot be moved by him.
        QCOMPARE(local.json("sam", "POST", QStringLiteral("/api/v1/mail/messages/move"),
                            {{"folder_id", 11}, {"destination_id", 16}, {"ids", {1001}}})
                     .value("moved", -1),
                 -1);
        // Folder 31 is sam's Inbox, and one id gives a count of 1. The refused move above yields
        // -1 because its reply carries no "moved" field.
        QCOMPARE(local.json("sam", "POST", QStringLiteral("/api/v1/mail/messages/move"),
                            {{"folder_id", 31}, {"destination_id", 36}, {"ids", {3001}}})
                     .value("moved", -1),
                 1);
    }
};

ORVEL_TEST(MailBetweenUsersTest)
#include "mail_between_users_test.moc"
