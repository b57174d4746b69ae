/*
 * Checks how a business write keeps one request id per action until its outcome is known. Tests
 * start a write against a fake server, wait for the task, then look at the write's busy,
 * uncertain, id and signature state and at the idempotency keys the server recorded. A known
 * outcome clears the state; an unknown one holds id and signature, so that just the same request
 * may go out again, under the same key. Later tests repeat this for writes sent by the caller's
 * own start function, for writes kept apart by key, and for writes forgotten or destroyed while
 * running.
 */
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/net/request_id.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"
#include "write_outcome.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::wait;
using testing_support::writeOutcome;

namespace {

constexpr auto kPath = "/api/v1/me/leave-requests";
// Compared word for word with the refusal's message, so a change of wording in the write has to be
// made here too.
constexpr auto kRetryFirst =
    "Retry the previous action before changing this request. Its result has not been confirmed.";

// The server is declared before the client because members are built in that order and the
// client's constructor needs the server's address. Destruction runs the other way, so the client
// goes before the server it talks to.
struct Fixture {
    explicit Fixture(Clock *clock = nullptr) : client(server.baseUrl(), QStringLiteral("tok"), {.clock = clock}) {}

    // Gives one entry per recorded request, so the list's size also tells how many requests
    // reached the server.
    QList<QByteArray> keysSent() const {
        QList<QByteArray> keys;
        for (const auto &request : server.requests()) keys.append(request.header("Idempotency-Key"));
        return keys;
    }

    FakeWorkspaceServer server;
    ApiClient client;
};

// The message of a refusal, or empty when the task did not fail with a FormatException.
QString refusal(QCoro::Task<Json> task) {
    try {
        wait(std::move(task));
    } catch (const FormatException &error) {
        return error.message();
    } catch (...) {
    }
    return {};
}

// Gives -1 when the task succeeds, because 0 is a real status here: the one an ApiException
// carries when no reply came. Other exceptions pass through and fail the calling test.
template <typename T> int statusOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (const ApiException &error) {
        return error.status();
    }
    return -1;
}

// The order of the keys matters. It shows up in the signature, and the same members in another
// order count as a changed request.
const Json kDraft = {{"leave_type_id", 2}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-03"}};

// The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
// fourth is the variant. Upper-case digits do not match.
const QRegularExpression kRequestIdForm(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A start that posts the body to the path under the id it is given, as an upload would.
BusinessWrite::Start posting(ApiClient &client, QString path, Json body = kDraft) {
    // Path and body are captured by value because the start is called after posting() has
    // returned. The client is captured by reference and has to outlive both the start and its
    // task.
    return [&client, path, body](const QString &requestId) {
        // The id handed in by the write is what the server later sees as the Idempotency-Key,
        // which is how the tests link a held id to a request.
        RequestOptions options{.method = QStringLiteral("POST"), .body = body, .requestId = requestId};
        return client.request(path, std::move(options));
    };
}

// This and the next text are compared with what writeOutcome gives for a refused write. Its other
// results in these tests are "ok" and "status N", for instance "status 503".
const QString kRunning = QStringLiteral("refused: This action is already in progress.");
const QString kRetryFirstRefusal = QStringLiteral("refused: ") + QString::fromLatin1(kRetryFirst);

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The class has no data members, so a test cannot pass state on to the next
// one.
class BusinessWriteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void confirmedWriteSendsOneKeyedRequest() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}, 201));
        BusinessWrite write;
        QVERIFY(!write.busy() && !write.uncertain() && !write.requestId() && !write.signature());

        // The task is not awaited yet. Its coroutine runs at once up to its first suspension, so
        // busy, signature and id are already set when the next lines read them.
        auto running = write.run(fixture.client, kPath, {.body = kDraft});
        QVERIFY(write.busy());
        // The signature is a compact JSON array of method, path and body. POST appears although
        // the options name no method, since that is the default.
        QCOMPARE(*write.signature(),
                 QStringLiteral(R"(["POST","/api/v1/me/leave-requests",{"leave_type_id":2,"start_date":"2024-05-01",)"
                                R"("end_date":"2024-05-03"}])"));
        // Copied now because success clears the id, and the copy is needed below for the
        // comparison with the header.
        const QString id = *write.requestId();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch());
        QVERIFY(wait(std::move(running)) == Json({{"id", 5}}));

        QVERIFY(!write.busy() && !write.uncertain() && !write.requestId() && !write.signature());
        const auto sent = fixture.server.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Idempotency-Key"), id.toUtf8());
        QVERIFY(sent.first().json == kDraft);
    }

    void defaultsArePostWithAnEmptyObject() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/meetings/now", FakeReply::json({{"ok", true}}));
        BusinessWrite write;
        wait(write.run(fixture.client, "/api/v1/meetings/now"));
        const FakeRequest sent = fixture.server.requests().constFirst();
        // Without options the body is an empty JSON object, not an empty byte string. That the
        // POST route answered shows the default method.
        QCOMPARE(sent.body, QByteArray("{}"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    }

    void secondRunWhileBusyIsRefused() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        BusinessWrite write;
        auto first = write.run(fixture.client, kPath, {.body = kDraft});
        // The first task has not been awaited, so the write is still busy. Even an identical
        // request is refused then; repeating is for a write that has ended uncertain.
        auto second = write.run(fixture.client, kPath, {.body = kDraft});
        QCOMPARE(refusal(std::move(second)), QStringLiteral("This action is already in progress."));
        QVERIFY(write.busy()); // the refusal changed nothing
        wait(std::move(first));
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    void timeOutThenRetryReusesTheKey() {
        FakeClock clock;
        Fixture fixture(&clock);
        // The server takes the request but holds back its answer, so the client can end it just by
        // its own time limit, which runs on the fake clock.
        fixture.server.route("POST", kPath, FakeReply::hold());
        BusinessWrite write;
        auto first = write.run(fixture.client, kPath, {.body = kDraft});
        // Waits until the server has the request before moving the clock. The timeout then hits a
        // write that may have taken effect, which is the case the held key exists for.
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        clock.advance(30s);
        // A timeout arrives as an ApiException with status 0, and that counts as an unknown
        // outcome.
        QCOMPARE(statusOf(std::move(first)), 0);
        QVERIFY(write.uncertain());
        QVERIFY(!write.busy());
        const QString id = *write.requestId();

        // Setting the route again replaces the held reply, so the retry gets a normal answer.
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        QVERIFY(wait(write.run(fixture.client, kPath, {.body = kDraft})) == Json({{"id", 5}}));
        QCOMPARE(fixture.keysSent(), QList<QByteArray>({id.toUtf8(), id.toUtf8()}));
        QVERIFY(!write.uncertain() && !write.requestId());
    }

    // Each row differs from the first request in one respect: a value, the key order, the method
    // or the path. One difference is enough for a refusal.
    void changedRequestIsRefusedWhileUncertain_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("changed value") << "POST" << kPath
                                       << QByteArray(R"({"leave_type_id":3,"start_date":"2024-05-01","end_date":"2024-05-03"})");
        // Equal as a JSON object, yet refused: the signature is text, and this body would begin
        // with start_date where the held one begins with leave_type_id.
        QTest::newRow("same keys in another order")
            << "POST" << kPath << QByteArray(R"({"start_date":"2024-05-01","leave_type_id":2,"end_date":"2024-05-03"})");
        QTest::newRow("other method") << "PUT" << kPath << json::dumpBytes(kDraft);
        QTest::newRow("other path") << "POST" << "/api/v1/me/leave-requests/9" << json::dumpBytes(kDraft);
    }
    void changedRequestIsRefusedWhileUncertain() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"message", "Try later."}}, 503));
        BusinessWrite write;
        // A 503 does not tell whether the write took effect, so the id and signature stay held for
        // the rest of the test.
        QCOMPARE(statusOf(write.run(fixture.client, kPath, {.body = kDraft})), 503);
        QVERIFY(write.uncertain());
        // Copies of the held state, compared after the refusal to show that a refused request
        // neither replaces nor clears it.
        const auto id = write.requestId();
        const auto signature = write.signature();
        const auto sentBefore = fixture.server.requests().size();

        // The body is decoded from its bytes so that the row's key order survives into the
        // signature. The result is dereferenced unchecked, so a new row needs valid JSON.
        QCOMPARE(refusal(write.run(fixture.client, path, {.method = method, .body = *json::decode(body)})),
                 QString::fromLatin1(kRetryFirst));
        QCOMPARE(fixture.server.requests().size(), sentBefore); // nothing sent
        QVERIFY(write.uncertain());
        QVERIFY(write.requestId() == id);
        QVERIFY(write.signature() == signature);

        // The very same request is still accepted, under the same key.
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        wait(write.run(fixture.client, kPath, {.body = kDraft}));
        QCOMPARE(fixture.keysSent().constLast(), id->toUtf8());
    }

    // An error answer below 500 settles the write, readable or not, so 422, 409 and an HTML 404
    // drop the key. A 200 with an unreadable body keeps it, because the server may have done the
    // work, and so do a 500 and a lost connection.
    void failureDecidesWhetherTheKeyIsKept_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("422 refused") << FakeReply::json({{"errors", {{"end_date", "Too early."}}}}, 422) << false;
        QTest::newRow("409 conflict") << FakeReply::json({{"code", "conflict"}}, 409) << false;
        QTest::newRow("200 unreadable") << FakeReply::text("<html>ok</html>", 200) << true;
        QTest::newRow("404 unreadable") << FakeReply::text("<html>not found</html>", 404) << false;
        QTest::newRow("500") << FakeReply::json({{"message", "Oops."}}, 500) << true;
        QTest::newRow("dropped connection") << FakeReply::drop() << true;
    }
    void failureDecidesWhetherTheKeyIsKept() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, uncertain);
        Fixture fixture;
        fixture.server.route("POST", kPath, reply);
        BusinessWrite write;
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(write.run(fixture.client, kPath, {.body = kDraft})));
        QCOMPARE(write.uncertain(), uncertain);
        // Id and signature are present exactly when the write is uncertain; none of the three may
        // change without the others.
        QCOMPARE(write.requestId().has_value(), uncertain);
        QCOMPARE(write.signature().has_value(), uncertain);
        QVERIFY(!write.busy());
        // Can be read in the dropped-connection row too, since the server records that request
        // before it cuts the line.
        const QByteArray firstKey = fixture.keysSent().constFirst();

        // Next time, even with the same body: the same key while uncertain, else a new one.
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        wait(write.run(fixture.client, kPath, {.body = kDraft}));
        // Compares two truths: for 422 the keys must differ and uncertain is false, for 500 they
        // must match and uncertain is true.
        QCOMPARE(fixture.keysSent().constLast() == firstKey, uncertain);
    }

    void errorThatIsNoApiExceptionStaysUncertain() {
        Fixture fixture;
        BusinessWrite write;
        // A path the client refuses fails with an argument error, not an ApiException.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, wait(write.run(fixture.client, "/not/api", {.body = kDraft})));
        // An error without a status gives no proof of the outcome, so the write takes the cautious
        // side and keeps its id.
        QVERIFY(write.uncertain());
        QVERIFY(write.requestId().has_value());
        QVERIFY(!write.busy());
    }

    // The rows sit on the edges of the rule. Status 0 and 500 upwards are uncertain whatever the
    // code, so 499 is settled and 500 is not. An invalid_response is also uncertain from 200 to
    // 299, so 299 is held and 300 is not.
    void uncertainFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("no reply") << 0 << "network" << true;
        QTest::newRow("session ended") << 0 << "cancelled" << true;
        QTest::newRow("500") << 500 << "request_failed" << true;
        QTest::newRow("599") << 599 << "request_failed" << true;
        QTest::newRow("499") << 499 << "request_failed" << false;
        QTest::newRow("401") << 401 << "unauthenticated" << false;
        QTest::newRow("302") << 302 << "request_failed" << false;
        QTest::newRow("unreadable 200") << 200 << "invalid_response" << true;
        QTest::newRow("unreadable 299") << 299 << "invalid_response" << true;
        QTest::newRow("unreadable 300") << 300 << "invalid_response" << false;
        QTest::newRow("unreadable 404") << 404 << "invalid_response" << false;
        QTest::newRow("unreadable 502") << 502 << "invalid_response" << true;
    }
    void uncertainFailures() {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, uncertain);
        const ApiException error(status, code, QStringLiteral("m"));
        QCOMPARE(business::isUncertainBusinessWrite(error), uncertain);
        // The overload for an exception pointer has to agree with the one for the exception
        // itself.
        QCOMPARE(business::isUncertainBusinessWrite(std::make_exception_ptr(error)), uncertain);
    }

    void otherErrorsAreUncertain() {
        QVERIFY(business::isUncertainBusinessWrite(std::runtime_error("socket")));
        QVERIFY(business::isUncertainBusinessWrite(FormatException(QStringLiteral("bad"))));
        // A thrown int does not derive from std::exception, so this passes only if the check also
        // handles types it cannot name.
        QVERIFY(business::isUncertainBusinessWrite(std::make_exception_ptr(42)));
    }

    void requestIdsAreVersion4InLowerCase() {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString id = net::newRequestId();
            QVERIFY2(kRequestIdForm.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // The set drops duplicates, so a size of 50 means that no id came twice.
        QCOMPARE(seen.size(), 50);
    }

    // A write the caller starts itself goes through the same states as run(): the first reply
    // decides whether its id is held, and the second attempt is the same request or a new one.
    void sendFollowsTheHeldStates_data() {
        QTest::addColumn<FakeReply>("first");
        QTest::addColumn<QString>("firstOutcome");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("sameRequest"); // the second attempt sends the same signature
        QTest::addColumn<QString>("secondOutcome");
        // Not looked at in the row whose second attempt is refused, since the test returns before
        // comparing keys.
        QTest::addColumn<bool>("sameKey");

        const FakeReply ok = FakeReply::json({{"id", 5}}, 201);
        const FakeReply refused = FakeReply::json({{"message", "No."}}, 422);
        const FakeReply unavailable = FakeReply::json({{"message", "Try later."}}, 503);
        // The same signature gets a new id here: after a success nothing is held, so an equal
        // request counts as a new action.
        QTest::newRow("sent: the next one is new") << ok << "ok" << false << true << "ok" << false;
        QTest::newRow("refused: the id is dropped") << refused << "status 422" << false << true << "ok" << false;
        QTest::newRow("refused: another request may follow") << refused << "status 422" << false << false << "ok" << false;
        QTest::newRow("lost: retried under the same id") << FakeReply::drop() << "status 0" << true << true << "ok" << true;
        QTest::newRow("5xx: retried under the same id") << unavailable << "status 503" << true << true << "ok" << true;
        QTest::newRow("unreadable 2xx: retried under the same id")
            << FakeReply::text("<html>ok</html>", 200) << "status 200" << true << true << "ok" << true;
        QTest::newRow("uncertain: another request is refused") << unavailable << "status 503" << true << false << kRetryFirstRefusal << false;
    }
    void sendFollowsTheHeldStates() {
        QFETCH(FakeReply, first);
        QFETCH(QString, firstOutcome);
        QFETCH(bool, held);
        QFETCH(bool, sameRequest);
        QFETCH(QString, secondOutcome);
        QFETCH(bool, sameKey);
        Fixture fixture;
        int posts = 0;
        // The first post gets the row's reply and later ones a 201. The counter is captured by
        // reference so that it carries over from one request to the next.
        fixture.server.route("POST", kPath, [&posts, first](const FakeRequest &) {
            return ++posts == 1 ? first : FakeReply::json({{"id", 6}}, 201);
        });
        BusinessWrite write;

        // send() takes the signature from its caller, so a plain "a" will do; run() builds its own
        // from method, path and body.
        QCOMPARE(writeOutcome(write.send(QStringLiteral("a"), posting(fixture.client, kPath))), firstOutcome);
        QCOMPARE(write.uncertain(), held);
        QCOMPARE(write.requestId().has_value(), held);
        QVERIFY(write.signature() == (held ? std::optional<QString>(QStringLiteral("a")) : std::nullopt));
        QVERIFY(!write.busy());

        const QString second = sameRequest ? QStringLiteral("a") : QStringLiteral("b");
        QCOMPARE(writeOutcome(write.send(second, posting(fixture.client, kPath))), secondOutcome);
        const QList<QByteArray> keys = fixture.keysSent();
        // A refused second attempt leaves a single recorded key, so this branch has to return
        // before keys[1] is read below.
        if (secondOutcome.startsWith(QLatin1String("refused"))) {
            QCOMPARE(keys.size(), 1); // nothing went out, and the first is still held
            QVERIFY(write.uncertain() && write.requestId()->toUtf8() == keys.constFirst());
            return;
        }
        QCOMPARE(keys.size(), 2);
        QVERIFY(kRequestIdForm.match(QString::fromLatin1(keys[1])).hasMatch());
        QCOMPARE(keys[0] == keys[1], sameKey);
        QVERIFY(!write.uncertain() && !write.requestId() && !write.signature());
    }

    void aStartThatThrowsSettlesTheWrite() {
        BusinessWrite write;
        // This lambda contains no co_await or co_return, so it is no coroutine and throws during
        // the call itself, before any task exists. send() must settle that like a failed task, or
        // the write would stay busy. A 409 is a known outcome, so nothing is held.
        BusinessWrite::Start refusing = [](const QString &) -> QCoro::Task<Json> {
            throw ApiException(409, QStringLiteral("conflict"), QStringLiteral("Taken."));
        };
        QCOMPARE(writeOutcome(write.send(QStringLiteral("a"), refusing)), QStringLiteral("status 409"));
        QVERIFY(!write.busy() && !write.uncertain() && !write.requestId());
    }

    // A caller that sends by itself marks the attempt with begin() and settles it with end().
    void beginAndEndSettleAsRunDoes_data() {
        QTest::addColumn<int>("status"); // -1: a success
        QTest::addColumn<bool>("held");
        QTest::newRow("success") << -1 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("422") << 422 << false;
        QTest::newRow("no reply") << 0 << true;
        QTest::newRow("500") << 500 << true;
    }
    void beginAndEndSettleAsRunDoes() {
        QFETCH(int, status);
        QFETCH(bool, held);
        BusinessWrite write;
        const QString id = write.begin(QStringLiteral("x"));
        QVERIFY(kRequestIdForm.match(id).hasMatch());
        QVERIFY(write.busy());
        // An empty start is enough, because the refusal comes before the start would be called.
        QCOMPARE(writeOutcome(write.send(QStringLiteral("x"), {})), kRunning);
        // A null exception pointer stands for success; otherwise the error decides, as it does
        // after run().
        write.end(status < 0 ? std::exception_ptr()
                             : std::make_exception_ptr(ApiException(status, QStringLiteral("e"), QStringLiteral("m"))));
        QVERIFY(!write.busy());
        QCOMPARE(write.uncertain(), held);
        // Beginning again with the same signature shows what was kept: after status 0 or 500 the
        // same id comes back, after a success, 401 or 422 a new one.
        QCOMPARE(write.begin(QStringLiteral("x")) == id, held);
    }

    void aHeldIdGoesOutWithTheSameRequestOnly() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}, 201));
        BusinessWrite write;
        const QString kept = QStringLiteral("0b0e7ad4-52d1-4f55-9d0c-5b6a1c3e9f10");
        // Puts the write into the uncertain state with an id from outside, though this object has
        // sent nothing yet. From here the rules are those of a write that lost its reply.
        write.hold(QStringLiteral("upload"), kept);
        QVERIFY(write.uncertain() && write.requestId() == kept);

        // The refused attempt comes first, so that the empty request list proves the kept id did
        // not go out with another signature.
        QCOMPARE(writeOutcome(write.send(QStringLiteral("other"), posting(fixture.client, kPath))), kRetryFirstRefusal);
        QCOMPARE(fixture.server.requests().size(), 0);
        QCOMPARE(writeOutcome(write.send(QStringLiteral("upload"), posting(fixture.client, kPath))), QStringLiteral("ok"));
        QCOMPARE(fixture.keysSent(), QList<QByteArray>({kept.toUtf8()}));
        QVERIFY(!write.uncertain() && !write.requestId());
    }

    void forgetLetsADifferentRequestGoOut() {
        FakeClock clock;
        Fixture fixture(&clock);
        fixture.server.route("POST", kPath, FakeReply::json({{"message", "Try later."}}, 503));
        BusinessWrite write;
        QCOMPARE(writeOutcome(write.run(fixture.client, kPath, {.body = kDraft})), QStringLiteral("status 503"));
        // Gives up the held id and signature. Without this call the run below, whose body differs,
        // would be refused.
        write.forget();
        QVERIFY(!write.uncertain() && !write.requestId() && !write.signature());

        // Forgotten while running: the running request settles only itself.
        fixture.server.route("POST", kPath, FakeReply::hold());
        auto running = write.run(fixture.client, kPath, {.body = Json{{"leave_type_id", 3}}});
        // The count is 2 because the 503 attempt was recorded as well. Waiting here makes sure the
        // held request is on the server before it is forgotten.
        QTRY_COMPARE(fixture.server.requests().size(), 2);
        write.forget();
        // Forgetting frees the write at once, though its request is still open, so the next run
        // can start beside it.
        QVERIFY(!write.busy());
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 7}}, 201));
        QCOMPARE(writeOutcome(write.run(fixture.client, kPath, {.body = kDraft})), QStringLiteral("ok"));
        clock.advance(30s);
        QCOMPARE(writeOutcome(std::move(running)), QStringLiteral("status 0"));
        // A timeout would normally leave the write uncertain. This one belongs to a forgotten
        // attempt, so it must not mark the write, which has since succeeded.
        QVERIFY(!write.uncertain() && !write.requestId());
        const QList<QByteArray> keys = fixture.keysSent();
        // Three separate ids: the 503 attempt, the one forgotten while running and the last one.
        // Forgetting never hands an old id to a new request.
        QCOMPARE(QSet<QByteArray>(keys.begin(), keys.end()).size(), 3);
    }

    // Keyed writes: each key is a held write of its own, forgotten once its outcome is known.
    void keysAreHeldApart_data() {
        QTest::addColumn<FakeReply>("firstA");
        QTest::addColumn<bool>("heldA");
        QTest::newRow("a sent") << FakeReply::json({{"id", 1}}, 201) << false;
        QTest::newRow("a refused") << FakeReply::json({{"message", "No."}}, 422) << false;
        QTest::newRow("a uncertain") << FakeReply::json({{"message", "Try later."}}, 502) << true;
    }
    void keysAreHeldApart() {
        QFETCH(FakeReply, firstA);
        QFETCH(bool, heldA);
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/a", firstA);
        fixture.server.route("POST", "/api/v1/b", FakeReply::json({{"id", 2}}, 201));
        BusinessWrites writes;
        const Json other = {{"leave_type_id", 3}};
        BusinessWriteOptions a{.body = kDraft};
        BusinessWriteOptions b{.body = other};
        // The outcome differs by row and is not compared; what counts is whether key "a" still
        // holds its write afterwards.
        writeOutcome(writes.run(fixture.client, QStringLiteral("a"), QStringLiteral("/api/v1/a"), std::move(a)));
        QCOMPARE(writes.holds(QStringLiteral("a")), heldA);
        QCOMPARE(writes.uncertain(QStringLiteral("a")), heldA);
        QCOMPARE(writes.requestId(QStringLiteral("a")).has_value(), heldA);

        // Another key goes ahead with an id of its own, whatever the first one holds.
        QCOMPARE(writeOutcome(writes.run(fixture.client, QStringLiteral("b"), QStringLiteral("/api/v1/b"), std::move(b))),
                 QStringLiteral("ok"));
        QVERIFY(!writes.holds(QStringLiteral("b")));
        const QList<QByteArray> keys = fixture.keysSent();
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] != keys[1]);
        QCOMPARE(writes.holds(QStringLiteral("a")), heldA);

        // The held key still refuses a changed request, and repeats the same one under its id.
        BusinessWriteOptions changed{.body = other};
        const QString refusedOrSent =
            writeOutcome(writes.run(fixture.client, QStringLiteral("a"), QStringLiteral("/api/v1/a"), std::move(changed)));
        // Only the 502 row gives a refusal. In the others nothing is held, so the changed request
        // is sent and ends as "ok" or "status 422".
        QCOMPARE(refusedOrSent.startsWith(QLatin1String("refused")), heldA);
    }

    void aBusyKeyRefusesASecondStart() {
        Fixture fixture;
        // The delay keeps the write of "a" running while the second start and the whole write of
        // "b" take place.
        fixture.server.route("POST", "/api/v1/a", FakeReply::json({{"id", 1}}, 201).delayed(100ms));
        fixture.server.route("POST", "/api/v1/b", FakeReply::json({{"id", 2}}, 201));
        BusinessWrites writes;
        auto first = writes.send(QStringLiteral("a"), QStringLiteral("s"), posting(fixture.client, QStringLiteral("/api/v1/a")));
        QVERIFY(writes.busy(QStringLiteral("a")));
        QCOMPARE(writeOutcome(writes.send(QStringLiteral("a"), QStringLiteral("s"), posting(fixture.client, QStringLiteral("/api/v1/a")))),
                 kRunning);
        QVERIFY(writes.busy(QStringLiteral("a"))); // the refusal left the running write alone
        // The signature is the same "s" as for "a", which shows that writes are kept apart by key
        // and not by signature.
        QCOMPARE(writeOutcome(writes.send(QStringLiteral("b"), QStringLiteral("s"), posting(fixture.client, QStringLiteral("/api/v1/b")))),
                 QStringLiteral("ok"));
        QCOMPARE(writeOutcome(std::move(first)), QStringLiteral("ok"));
        QVERIFY(!writes.holds(QStringLiteral("a")) && !writes.holds(QStringLiteral("b")));
        QCOMPARE(fixture.server.requests().size(), 2);
    }

    void aKeyForgottenWhileRunningKeepsItsNewWrite() {
        FakeClock clock;
        Fixture fixture(&clock);
        fixture.server.route("POST", kPath, FakeReply::hold());
        BusinessWrites writes;
        auto first = writes.send(QStringLiteral("k"), QStringLiteral("s1"), posting(fixture.client, kPath));
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // Drops the key's entry while its request is still open, so the next send under "k" starts
        // a fresh write with another signature instead of being refused as busy.
        writes.forget(QStringLiteral("k"));
        QVERIFY(!writes.holds(QStringLiteral("k")));

        fixture.server.route("POST", kPath, FakeReply::json({{"message", "Try later."}}, 503));
        QCOMPARE(writeOutcome(writes.send(QStringLiteral("k"), QStringLiteral("s2"), posting(fixture.client, kPath))),
                 QStringLiteral("status 503"));
        const auto heldId = writes.requestId(QStringLiteral("k"));
        QVERIFY(heldId.has_value());
        // The forgotten first write ends now; the key keeps the second one.
        clock.advance(30s);
        // The first caller still gets its own result. That late status 0 must settle just the
        // write it came from, not whatever the key holds by now, or the id held for "s2" would be
        // lost.
        QCOMPARE(writeOutcome(std::move(first)), QStringLiteral("status 0"));
        QVERIFY(writes.uncertain(QStringLiteral("k")));
        QVERIFY(writes.requestId(QStringLiteral("k")) == heldId);
    }

    void keyedOwnerMayGoAwayWhileTheRequestRuns() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}).delayed(50ms));
        auto writes = std::make_unique<BusinessWrites>();
        BusinessWriteOptions options{.body = kDraft};
        auto running = writes->run(fixture.client, QStringLiteral("k"), kPath, std::move(options));
        // Destroys the owner before the delayed reply arrives. The running task must therefore
        // keep what it needs alive by itself and not reach back into the owner.
        writes.reset();
        QVERIFY(wait(std::move(running)) == Json({{"id", 5}}));
    }

    void ownerMayGoAwayWhileTheRequestRuns() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}).delayed(50ms));
        auto write = std::make_unique<BusinessWrite>();
        auto running = write->run(fixture.client, kPath, {.body = kDraft});
        // The same rule for a single write: its state has to outlive the object for as long as the
        // task runs, and the caller still gets the reply.
        write.reset();
        QVERIFY(wait(std::move(running)) == Json({{"id", 5}}));
    }
};

// The moc output is included below the class because the class is defined in this source file, and
// the generated code needs its full definition.
ORVEL_TEST(BusinessWriteTest)
#include "business_write_test.moc"
