// The chat send queue against the fake workspace server and a real preferences store in the test's
// temporary home: order, references, the split between refusals and unsettled failures, single
// flight, delivery reports, close, and a process killed while the server holds the reply.

#include "core/base/errors.h"
#include "core/chat/outbox.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Several tests build a second Outbox over the same store, and storedQueueIsReadLeniently writes
// raw text under this key. All of them have to use the same value: a second outbox under another
// key would look at an unrelated entry of the store and the test would prove nothing.
const QString kKey = QStringLiteral("orvel:aHR0cDovL3dvcmtzcGFjZQ:7:outbox");
// The star stands for the conversation id, so one route answers for all conversations. Where a
// test needs a different reply for one conversation, it registers that full path after the pattern
// and expects the exact route to answer.
const QString kMainPattern = QStringLiteral("/api/v1/chat/conversations/*/messages");
const QString kThreadPattern = QStringLiteral("/api/v1/chat/messages/*/replies");

// Where the crash child finds its store and its server.
constexpr auto kCrashStoreVariable = "ORVEL_OUTBOX_CRASH_STORE";
constexpr auto kCrashServerVariable = "ORVEL_OUTBOX_CRASH_SERVER";

// The body follows from the reference, so entry("a", 1) carries "Hello a". The fields of extra are
// written last and replace the defaults, which is how enqueueKeepsTheFirstEntryOfAReference gives
// two entries with one reference different bodies.
Json entry(const char *ref, Json conversationId, Json extra = Json::object()) {
    Json value{{"ref", ref}, {"conversation_id", std::move(conversationId)}, {"body", std::string("Hello ") + ref},
               {"created_at", "2024-05-01T10:00:00Z"}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

// The server's copy of a posted message, with increasing ids.
FakeWorkspaceServer::Handler accept(std::shared_ptr<int> nextId = std::make_shared<int>(100)) {
    // The counter sits behind a shared pointer, so copies of this handler continue one series. It
    // is raised before use: the default of 100 makes 101 the first id, which the acknowledge test
    // relies on. The default argument is evaluated at each call, so two plain accept() routes
    // count separately and both start at 101.
    return [nextId](const FakeRequest &request) {
        // The copy holds just the id and the body. Whatever else a delivery report contains, such
        // as client_ref or conversation_id, must have been added by the outbox from its queued
        // entry.
        return FakeReply::json({{"message", {{"id", ++*nextId}, {"body", request.json.value("body", "")}}}}, 201);
    };
}

QString textOf(const Json &value) { return json::toQString(json::textForm(value)); }

QStringList refsOf(const Json &list) {
    QStringList refs;
    // An entry without a reference adds an empty text instead of being skipped, so a stray entry
    // still makes the comparison of lists fail.
    for (const auto &item : list) refs << QString::fromStdString(item.value("ref", ""));
    return refs;
}

// (Idempotency-Key, client_ref) of every post, in arrival order.
QStringList keysPosted(const FakeWorkspaceServer &server) {
    QStringList keys;
    for (const auto &request : server.requests()) {
        const auto key = QString::fromUtf8(request.header("Idempotency-Key"));
        const auto clientRef = QString::fromStdString(request.json.value("client_ref", ""));
        // When the header and the body field agree, the reference stands alone. A difference gives
        // a text such as "a != b", which no expected list contains, so each check of the posting
        // order also checks that both places carry the same reference.
        keys << (key == clientRef ? key : key + QStringLiteral(" != ") + clientRef);
    }
    return keys;
}

// Runs the task to its end and returns the text of the exception, so one comparison covers both
// type and message. An exception of another type is not caught here and fails the test. The
// exception type comes first in the template list because callers name it, while the result type
// is deduced from the task.
template <typename E, typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (const E &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

// A signed-in account's outbox on a store of its own.
struct Fixture {
    // Members are built in the order they are declared below, whatever the order of this list. The
    // store needs the path from dir, the client needs the server's address, and the outbox needs
    // both client and store. Being declared last, the outbox is also destroyed first, while
    // everything it was given still exists.
    Fixture()
        : store(wait(PreferencesStore::open(dir.filePath(QStringLiteral("preferences.sqlite3"))))),
          client(server.baseUrl(), QStringLiteral("token-1")), outbox(client, *store, kKey) {}

    QTemporaryDir dir;
    FakeWorkspaceServer server;
    std::shared_ptr<PreferencesStore> store;
    ApiClient client;
    Outbox outbox;

    // Goes through list(), which reads the value from the store, so it shows what would survive a
    // restart. It also works on a closed outbox and throws when the stored value cannot be parsed.
    Json stored() { return wait(outbox.list()); }
};

} // namespace

// Each test has a store and a server of its own, so no queue or request leaks from one to the
// next. The exception is crashChild, which works on the store and server of the test that started
// it.
class OutboxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsOneAtATimeInQueueOrderUnderItsReference() {
        Fixture f;
        f.server.route("POST", kMainPattern, accept());
        f.server.route("POST", kThreadPattern, accept());
        // Each post checks that its predecessor has already left the queue: one post in flight.
        QStringList queuedAtPost;
        // The handler runs while the flush is still waiting for its answer, which is when the
        // state of the queue matters. A failed QVERIFY leaves just this lambda, not the test, but
        // it also skips the line after it, so the comparison of queuedAtPost fails too.
        connect(&f.server, &FakeWorkspaceServer::requestReceived, &f.server, [&] {
            QVERIFY(f.outbox.sending().has_value());
            queuedAtPost << refsOf(f.stored()).join(QLatin1Char(','));
        });
        QSignalSpy changes(&f.outbox, &Outbox::changes);
        QSignalSpy delivered(&f.outbox, &Outbox::delivered);

        wait(f.outbox.enqueue(entry("a", 1)));
        wait(f.outbox.enqueue(entry("b", 2)));
        wait(f.outbox.enqueue(entry("c", 1, {{"parent_id", 40}})));
        QCOMPARE(changes.size(), 3);
        QCOMPARE(refsOf(f.stored()), (QStringList{"a", "b", "c"}));

        wait(f.outbox.flush());
        QCOMPARE(keysPosted(f.server), (QStringList{"a", "b", "c"}));
        QCOMPARE(queuedAtPost, (QStringList{"a,b,c", "b,c", "c"}));
        QVERIFY(f.stored().empty());
        QVERIFY(!f.outbox.sending());
        // Three changes came from the enqueues and three more from the flush, one for each
        // delivered entry that left the queue.
        QCOMPARE(changes.size(), 6);
        QCOMPARE(delivered.size(), 3);
        // The server's reply has no client_ref. Finding it here shows that the outbox puts the
        // entry's reference into the report, which lets a view match the message with the one it
        // queued.
        QCOMPARE(textOf(delivered.at(0).at(0).value<Json>()["client_ref"]), QStringLiteral("a"));
        QCOMPARE(textOf(delivered.at(2).at(0).value<Json>()["client_ref"]), QStringLiteral("c"));

        // The same queue on the next start of the account: nothing left to send.
        f.server.clearRequests();
        Outbox again(f.client, *f.store, kKey);
        wait(again.flush());
        QVERIFY(f.server.requests().isEmpty());
    }

    void entriesQueuedDuringAPassAreSentByIt() {
        Fixture f;
        f.server.route("POST", kMainPattern, [next = accept()](const FakeRequest &request) {
            // The delay keeps "a" unanswered long enough for "b" to be queued behind it. The pass
            // has to look at the stored queue again after each delivery; working from a list taken
            // at its start would leave "b" behind.
            return next(request).delayed(50ms);
        });
        wait(f.outbox.enqueue(entry("a", 1)));
        // A QCoro task starts running when it is called, not when it is awaited. Keeping it in a
        // variable lets the test act in the middle of the pass, once the server has recorded the
        // first request.
        auto flushing = f.outbox.flush();
        QTRY_COMPARE(f.server.requests().size(), 1);
        wait(f.outbox.enqueue(entry("b", 1)));
        wait(std::move(flushing));
        QCOMPARE(keysPosted(f.server), (QStringList{"a", "b"}));
        QVERIFY(f.stored().empty());
    }

    void postsEachEntryAsTheServerExpects_data() {
        QTest::addColumn<Json>("queued");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");

        const Json attachments = Json::array({{{"id", 5}, {"name", "a.png"}}});
        // The entry has broadcast set but the expected body lacks it, because a main timeline post
        // does not send that field. The reverse holds for thread replies below: they send
        // broadcast and drop urgent.
        QTest::newRow("main timeline, every field")
            << entry("m1", 12, {{"urgent", true}, {"broadcast", true}, {"picked", {3, 4}}, {"quoted_id", 77},
                                {"attachments", attachments}})
            << "/api/v1/chat/conversations/12/messages"
            << Json{{"client_ref", "m1"}, {"body", "Hello m1"}, {"picked", {3, 4}}, {"quoted_id", 77},
                    {"attachments", attachments}, {"urgent", true}};
        // Covers the defaults and conversions: a missing body goes out as empty text, a missing
        // picked as an empty list, the id "12" gives the same path as the number 12, and urgent 1
        // becomes true. Fields without a default here, quoted_id and attachments, are simply left
        // out.
        QTest::newRow("main timeline, bare; the conversation id as text, urgent as 1")
            << Json{{"ref", "m2"}, {"conversation_id", "12"}, {"urgent", 1}} << "/api/v1/chat/conversations/12/messages"
            << Json{{"client_ref", "m2"}, {"body", ""}, {"picked", Json::array()}, {"urgent", true}};
        // With a parent the address is built from the parent id 40, and conversation 12 does not
        // appear in the request at all.
        QTest::newRow("thread reply shown in the conversation")
            << entry("t1", 12, {{"parent_id", 40}, {"broadcast", true}, {"urgent", true}})
            << "/api/v1/chat/messages/40/replies"
            << Json{{"client_ref", "t1"}, {"body", "Hello t1"}, {"picked", Json::array()}, {"broadcast", true}};
        QTest::newRow("thread reply, parent id as text")
            << entry("t2", 12, {{"parent_id", "41"}}) << "/api/v1/chat/messages/41/replies"
            << Json{{"client_ref", "t2"}, {"body", "Hello t2"}, {"picked", Json::array()}, {"broadcast", false}};
        QTest::newRow("unreadable parent id goes to the main timeline")
            << entry("m3", 12, {{"parent_id", "x"}}) << "/api/v1/chat/conversations/12/messages"
            << Json{{"client_ref", "m3"}, {"body", "Hello m3"}, {"picked", Json::array()}, {"urgent", false}};
    }
    void postsEachEntryAsTheServerExpects() {
        QFETCH(Json, queued);
        QFETCH(QString, path);
        QFETCH(Json, body);
        Fixture f;
        // The wide pattern answers every path under it, so an entry sent to the wrong address is
        // still recorded and fails on the path comparison, which shows where it went.
        f.server.route("POST", QStringLiteral("/api/v1/**"), accept());
        wait(f.outbox.enqueue(queued));
        wait(f.outbox.flush());
        QCOMPARE(f.server.requests().size(), 1);
        const FakeRequest request = f.server.requests().first();
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("Idempotency-Key"), textOf(queued["ref"]).toUtf8());
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
        QVERIFY2(json::same(request.json, body), request.body.constData());
    }

    // A refusal marks the entry and lets the ones behind it go; anything unsettled stops the queue,
    // and the entry goes again at the next flush under the same reference.
    void refusalsMarkTheEntryOtherFailuresStopTheQueue_data() {
        QTest::addColumn<int>("status"); // 0: the connection is dropped without an answer
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failed"); // empty: the queue stops, nothing is marked

        QTest::newRow("422 with the server's message")
            << 422 << QByteArray(R"({"code":"too_long","message":"Message is too long."})")
            << "Message is too long.";
        QTest::newRow("404 without a message") << 404 << QByteArray("{}") << "The request could not be completed.";
        // A success status with a body that cannot be read is treated like a refusal: the entry is
        // marked and not posted again by itself, although the status says the server took it.
        QTest::newRow("success with an unreadable body")
            << 201 << QByteArray("<html>ok</html>") << "The workspace returned an unexpected response.";
        // 401 and 429 stop the queue although they are 4xx answers like 422 and 404. The split
        // therefore cannot be made on the first digit of the status.
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated."})") << QString();
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"Slow down."})") << QString();
        QTest::newRow("500") << 500 << QByteArray("{}") << QString();
        QTest::newRow("503 without JSON") << 503 << QByteArray("Service Unavailable") << QString();
        QTest::newRow("no connection") << 0 << QByteArray() << QString();
    }
    void refusalsMarkTheEntryOtherFailuresStopTheQueue() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, failed);
        Fixture f;
        // The reply is labelled as JSON even when it holds HTML or plain text, so it is the
        // parsing of the body that fails and not a check of the content type.
        const FakeReply fault = status == 0 ? FakeReply::drop() : FakeReply::text(reply, status, "application/json");
        f.server.route("POST", kMainPattern, accept());
        // Entry "a" goes to conversation 1 and meets the fault, while "b" goes to conversation 2
        // and would be accepted. Whether "b" was posted therefore tells if the queue went on or
        // stopped.
        f.server.route("POST", QStringLiteral("/api/v1/chat/conversations/1/messages"), fault);
        wait(f.outbox.enqueue(entry("a", 1)));
        wait(f.outbox.enqueue(entry("b", 2)));

        wait(f.outbox.flush()); // neither a refusal nor an unsettled post fails the flush
        Json queue = f.stored();
        if (failed.isEmpty()) {
            // Only "a" went out (Qt's HTTP layer may resend it once over a dropped connection).
            QStringList posted = keysPosted(f.server);
            posted.removeDuplicates();
            QCOMPARE(posted, QStringList{"a"});
            QCOMPARE(refsOf(queue), (QStringList{"a", "b"}));
            QVERIFY(!queue[0].contains("failed"));
        } else {
            QCOMPARE(keysPosted(f.server), (QStringList{"a", "b"}));
            QCOMPARE(refsOf(queue), QStringList{"a"});
            QCOMPARE(textOf(queue[0]["failed"]), failed);
            // A marked entry waits for the user: another flush does not post it.
            f.server.clearRequests();
            wait(f.outbox.flush());
            QVERIFY(f.server.requests().isEmpty());
            // Retried, it goes before what was queued after it.
            wait(f.outbox.enqueue(entry("c", 2)));
            // The retry takes the mark off where the entry stands. "a" stays at index 0 and "c"
            // behind it, so the order of writing is kept.
            wait(f.outbox.retry(QStringLiteral("a")));
            QVERIFY(!f.stored()[0].contains("failed"));
        }
        QVERIFY(!f.outbox.sending());

        f.server.clearRequests();
        f.server.route("POST", QStringLiteral("/api/v1/chat/conversations/1/messages"), accept());
        wait(f.outbox.flush());
        // After a stop, "a" goes again and "b" for the first time. After a refusal "b" has already
        // been delivered, so the pass sends the retried "a" and then "c".
        QCOMPARE(keysPosted(f.server), failed.isEmpty() ? (QStringList{"a", "b"}) : (QStringList{"a", "c"}));
        QVERIFY(f.stored().empty());
    }

    void flushIsSingleFlight() {
        Fixture f;
        f.server.route("POST", kMainPattern, [next = accept()](const FakeRequest &request) {
            return next(request).delayed(100ms);
        });
        wait(f.outbox.enqueue(entry("a", 1)));
        auto first = f.outbox.flush();
        QTRY_COMPARE(f.server.requests().size(), 1);
        // A second pass would find "a" still queued and post it again.
        auto second = f.outbox.flush();
        auto third = f.outbox.flush();
        // All three tasks must finish, not just the one that started the pass; a caller that
        // joined it would otherwise wait forever. One recorded post for three calls shows that
        // they shared it.
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(third));
        QCOMPARE(keysPosted(f.server), QStringList{"a"});

        // Once it has finished, the next flush is a new pass.
        wait(f.outbox.enqueue(entry("b", 1)));
        wait(f.outbox.flush());
        QCOMPARE(keysPosted(f.server), (QStringList{"a", "b"}));
    }

    void enqueueKeepsTheFirstEntryOfAReference() {
        Fixture f;
        QSignalSpy changes(&f.outbox, &Outbox::changes);
        wait(f.outbox.enqueue(entry("a", 1, {{"body", "first"}})));
        wait(f.outbox.enqueue(entry("a", 1, {{"body", "second"}})));
        const Json queue = f.stored();
        QCOMPARE(queue.size(), size_t(1));
        QVERIFY(queue[0]["body"] == Json("first"));
        // The second enqueue is not an error and still announces a change, although the stored
        // entry stays as it was. A caller may therefore repeat an enqueue without checking first.
        QCOMPARE(changes.size(), 2);

        // Without a reference a message could not be told apart nor posted idempotently.
        QCOMPARE(failureOf<std::invalid_argument>(f.outbox.enqueue(Json{{"conversation_id", 1}, {"body", "x"}})),
                 QStringLiteral("A queued message needs a client reference."));
        QCOMPARE(failureOf<std::invalid_argument>(f.outbox.enqueue(entry("", 1))),
                 QStringLiteral("A queued message needs a client reference."));
        // A missing and an empty reference are refused alike, and both before anything is written.
        QCOMPARE(f.stored().size(), size_t(1));
    }

    void theEntryBeingSentCannotBeRemoved() {
        Fixture f;
        f.server.route("POST", kMainPattern, [next = accept()](const FakeRequest &request) {
            return next(request).delayed(200ms);
        });
        wait(f.outbox.enqueue(entry("a", 1)));
        wait(f.outbox.enqueue(entry("b", 1)));
        wait(f.outbox.enqueue(entry("c", 1)));
        auto flushing = f.outbox.flush();
        QTRY_COMPARE(f.server.requests().size(), 1);

        // The 200 ms delay holds "a" in flight. Its outcome is still open, so the removal is
        // refused and the queue stays untouched, whereas "b", which merely waits its turn, can be
        // taken out during the same pass.
        QCOMPARE(failureOf<StateException>(f.outbox.remove(QStringLiteral("a"))),
                 QStringLiteral("This message is being sent. Wait for delivery before removing it."));
        QCOMPARE(refsOf(f.stored()), (QStringList{"a", "b", "c"}));
        wait(f.outbox.remove(QStringLiteral("b")));
        QCOMPARE(refsOf(f.stored()), (QStringList{"a", "c"}));

        wait(std::move(flushing));
        QCOMPARE(keysPosted(f.server), (QStringList{"a", "c"}));
        // Delivered, the reference is no longer being sent: removing it is a harmless no-op.
        wait(f.outbox.remove(QStringLiteral("a")));
    }

    void deliveredMessagesAreListedPerViewUntilAcknowledged() {
        Fixture f;
        // The server leaves "broadcast" out of its copy; one reply lacks a readable id.
        f.server.route("POST", kMainPattern, accept());
        // Counting from 200 keeps the ids of replies apart from those of the main timeline: "main"
        // gets 101, "shown" 201 and "thread" 202. acknowledge() goes by id, so equal ids would
        // clear messages of both views.
        f.server.route("POST", kThreadPattern, accept(std::make_shared<int>(200)));
        f.server.route("POST", QStringLiteral("/api/v1/chat/conversations/6/messages"),
                       FakeReply::json({{"message", {{"id", "none"}}}}, 201));
        QSignalSpy delivered(&f.outbox, &Outbox::delivered);
        wait(f.outbox.enqueue(entry("main", 5)));
        wait(f.outbox.enqueue(entry("shown", 5, {{"parent_id", 9}, {"broadcast", true}})));
        wait(f.outbox.enqueue(entry("thread", 5, {{"parent_id", 9}})));
        wait(f.outbox.enqueue(entry("elsewhere", 6)));
        wait(f.outbox.flush());

        QVERIFY(f.stored().empty());
        QCOMPARE(delivered.size(), 3); // the reply without an id is removed, not reported
        const auto refsIn = [](const Json &messages) {
            QStringList refs;
            for (const auto &message : messages) refs << textOf(message["client_ref"]);
            return refs;
        };
        // The main view of a conversation takes its own messages and the replies that were
        // broadcast; the view of parent 9 takes all replies to 9. "shown" belongs to both,
        // "thread" just to the second.
        QCOMPARE(refsIn(f.outbox.deliveredFor(5)), (QStringList{"main", "shown"}));
        QCOMPARE(refsIn(f.outbox.deliveredFor(5, 9)), (QStringList{"shown", "thread"}));
        QCOMPARE(refsIn(f.outbox.deliveredFor(5, 10)), QStringList{});
        QCOMPARE(refsIn(f.outbox.deliveredFor(6)), QStringList{});

        const Json main = f.outbox.deliveredFor(5)[0];
        // The id and body come from the server, the other fields from the queued entry. A main
        // timeline message gets an explicit null parent and broadcast false, so readers find the
        // same keys as in a thread reply.
        QVERIFY(json::same(main, Json{{"id", 101},
                                      {"body", "Hello main"},
                                      {"client_ref", "main"},
                                      {"conversation_id", 5},
                                      {"parent_message_id", nullptr},
                                      {"broadcast", false}}));
        const Json thread = f.outbox.deliveredFor(5, 9)[1];
        QVERIFY(thread["parent_message_id"] == Json(9));
        QVERIFY(thread["broadcast"] == Json(false));
        QVERIFY(json::same(delivered.at(0).at(0).value<Json>(), main));

        // The unknown id 999 is ignored, and 101 removes "main" alone. "shown" stays in both views
        // until its own id is acknowledged.
        f.outbox.acknowledge(Json::array({{{"id", 101}}, {{"id", 999}}}));
        QCOMPARE(refsIn(f.outbox.deliveredFor(5)), QStringList{"shown"});
        f.outbox.acknowledge(Json::array({{{"id", thread["id"]}}}));
        QCOMPARE(refsIn(f.outbox.deliveredFor(5, 9)), QStringList{"shown"});
    }

    void closeDuringAPostKeepsTheEntryForTheNextSession() {
        Fixture f;
        f.server.route("POST", kMainPattern, [next = accept()](const FakeRequest &request) {
            return next(request).delayed(200ms);
        });
        wait(f.outbox.enqueue(entry("a", 1)));
        // The spies are attached after the enqueue, so a count of zero means that nothing was
        // announced from the start of the flush onwards.
        QSignalSpy changes(&f.outbox, &Outbox::changes);
        QSignalSpy delivered(&f.outbox, &Outbox::delivered);
        auto flushing = f.outbox.flush();
        QTRY_COMPARE(f.server.requests().size(), 1);

        wait(f.outbox.close());
        QVERIFY(f.outbox.isClosed());
        wait(std::move(flushing)); // the success arrives after the close
        QCOMPARE(changes.size(), 0);
        QCOMPARE(delivered.size(), 0);
        QVERIFY(f.outbox.deliveredFor(1).empty());
        // A closed outbox writes nothing, and says so: the composer keeps the draft.
        QCOMPARE(failureOf<StateException>(f.outbox.enqueue(entry("late", 1))), QStringLiteral("This session has ended."));
        // Unlike enqueue, a retry on a closed outbox returns quietly: no text of the user is at
        // stake, because the entry is already stored.
        wait(f.outbox.retry(QStringLiteral("a")));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(refsOf(f.stored()), QStringList{"a"});

        Outbox next(f.client, *f.store, kKey);
        wait(next.flush());
        // The first session did not record the success, so "a" is posted twice. The repeated key
        // is what allows a server to recognise the second post as the same message.
        QCOMPARE(keysPosted(f.server), (QStringList{"a", "a"}));
        QVERIFY(wait(next.list()).empty());
    }

    void storedQueueIsReadLeniently_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<Json>("queue"); // null: the value cannot be read at all

        QTest::newRow("not a list") << R"({"ref":"a"})" << Json::array();
        // Elements of the wrong type turn into empty maps instead of being dropped, so the others
        // keep their positions and the length stays the same.
        QTest::newRow("elements that are not maps")
            << R"([1, {"ref":"a","conversation_id":1}, "x"])"
            << Json::array({Json::object(), {{"ref", "a"}, {"conversation_id", 1}}, Json::object()});
        QTest::newRow("not JSON") << "[{\"ref\":" << Json();
    }
    void storedQueueIsReadLeniently() {
        QFETCH(QString, value);
        QFETCH(Json, queue);
        Fixture f;
        wait(f.store->write(kKey, value));
        if (!queue.is_null()) {
            QVERIFY(json::same(f.stored(), queue));
            return;
        }
        // Never taken for an empty queue and written over: that would lose the unsent messages.
        const QString unreadable = QStringLiteral("Queued messages could not be read from this device.");
        QCOMPARE(failureOf<FormatException>(f.outbox.list()), unreadable);
        QCOMPARE(failureOf<FormatException>(f.outbox.enqueue(entry("b", 1))), unreadable);
        QCOMPARE(failureOf<FormatException>(f.outbox.flush()), unreadable);
        // The raw text is compared after list, enqueue and flush have all failed, to show that
        // none of them replaced it.
        QCOMPARE(wait(f.store->read(kKey)), std::optional<QString>(value));
    }

    // The process is killed after "send" while the server holds the reply: the entry is still on
    // the device, and the next start posts it again under the same Idempotency-Key.
    void killedAfterSendKeepsTheEntry() {
        // No Fixture here: the child process must open the same store file, and the server has to
        // outlive it. The parent opens the store only after the child is dead.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(QStringLiteral("preferences.sqlite3"));
        FakeWorkspaceServer server;
        server.route("POST", kMainPattern, FakeReply::hold());

        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCrashStoreVariable), storePath);
        environment.insert(QString::fromLatin1(kCrashServerVariable), server.baseUrl());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program again with the suite and one function as arguments, so the
        // child runs crashChild alone. The environment carries the two values it needs.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("outbox_test"), QStringLiteral("crashChild")});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // The long limit covers the start of a whole process. The recorded request proves that the
        // child has got as far as posting, and the state check after it that the child is still
        // waiting for the reply.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60'000);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill(); // SIGKILL: no handler, no clean-up
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        server.dropConnections();

        server.route("POST", kMainPattern, accept());
        auto store = wait(PreferencesStore::open(storePath));
        ApiClient client(server.baseUrl(), QStringLiteral("token-1"));
        Outbox outbox(client, *store, kKey);
        QCOMPARE(refsOf(wait(outbox.list())), QStringList{"crash"});
        wait(outbox.flush());
        QCOMPARE(keysPosted(server), (QStringList{"crash", "crash"}));
        // Key and body are both repeated exactly, so the second start did not build the message
        // anew with other content.
        QVERIFY(json::same(server.requests().at(0).json, server.requests().at(1).json));
        QVERIFY(wait(outbox.list()).empty());
    }

    // Runs only as the child process of killedAfterSendKeepsTheEntry.
    void crashChild() {
        const QString storePath = qEnvironmentVariable(kCrashStoreVariable);
        // In an ordinary run the variable is not set and the function is skipped. Without this
        // check the suite would try to open a store with an empty path.
        if (storePath.isEmpty()) QSKIP("the child process of killedAfterSendKeepsTheEntry");
        auto store = wait(PreferencesStore::open(storePath));
        ApiClient client(qEnvironmentVariable(kCrashServerVariable), QStringLiteral("token-1"));
        Outbox outbox(client, *store, kKey);
        wait(outbox.enqueue(entry("crash", 3)));
        // The limit is longer than usual so that the parent can notice the request and kill this
        // process while the wait is still on.
        wait(outbox.flush(), 60s);
        QFAIL("the flush ended although the server held its reply");
    }
};

ORVEL_TEST(OutboxTest)
#include "outbox_test.moc"
