/*
 * Runs the API client and the chat, mail, payslip, file and expense helpers built on it against a
 * fake workspace server, and checks both what reaches the server and what comes back to the
 * caller. A typical test sets up a route, starts a request, waits for its task, and compares the
 * result or the failure with an expected value in one common JSON shape. The server's record of
 * requests then shows what was sent, or that nothing was. Time-outs are mostly driven by a fake
 * clock, and the worker pool can be blocked on purpose, so those tests decide when things happen
 * instead of hoping for the right timing.
 */
#include "core/base/errors.h"
#include "core/base/json_limits.h"
#include "core/base/worker_task.h"
#include "core/upcoming/business_client.h"
#include "core/chat/chat_client.h"
#include "core/employee/payslips.h"
#include "core/files/files_client.h"
#include "core/mail/mail_client.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::wait;
using testing_support::waitUntilAnswered;

namespace {

// Several tests spell out the resulting header as "Bearer tok-1", so a change here has to be made
// there too.
constexpr auto kToken = "tok-1";

// A server and a signed-in client of it that counts its unauthorised reports.
struct Fixture {
    // The callback captures this fixture's address, so the fixture has to stay where it was built
    // for as long as the client may report.
    explicit Fixture(Clock *clock = nullptr)
        : client(server.baseUrl(), QString::fromLatin1(kToken),
                 {.onUnauthorized = [this] { ++unauthorized; }, .clock = clock}) {}

    // The order of these members matters. The client's initialiser reads the server's address, so
    // the server must be built first, and since members are destroyed in reverse, the client goes
    // while the counter its callback touches and the server still exist.
    FakeWorkspaceServer server;
    int unauthorized = 0;
    ApiClient client;
};

// The failure of a task as JSON {"status", "code", "message", "fields"}, or {"result": ...} when it
// succeeded, so that table rows can state either in one column.
Json outcome(QCoro::Task<Json> task) {
    // Only an ApiException becomes JSON. Anything else the task throws, such as
    // std::invalid_argument or HttpException, passes through and fails the test instead of looking
    // like an ordinary outcome.
    try {
        return {{"result", wait(std::move(task))}};
    } catch (const ApiException &error) {
        // These are the keys of errorOf in the same order, so the two can be compared directly.
        return {{"status", error.status()},
                {"code", error.code().toStdString()},
                {"message", error.message().toStdString()},
                {"fields", error.fields()}};
    }
}

// For tests that look at one part of the failure, such as its code, and not the whole of it. Other
// exception types pass through unchanged.
template <typename T> ApiException apiFailure(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (const ApiException &error) {
        return error;
    }
    // Reached only when the task succeeded, so an unexpected success cannot pass for a failure.
    throw std::logic_error("the task did not fail with an ApiException");
}

// The expected side of a comparison with outcome(). Leaving out the fields still asserts
// something: the failure must then carry an empty object, not just any fields.
Json errorOf(int status, const char *code, const char *message, Json fields = Json::object()) {
    return {{"status", status}, {"code", code}, {"message", message}, {"fields", std::move(fields)}};
}

// Goes with status 0 and the code "network": no complete reply arrived, so there is no HTTP status
// to give.
constexpr auto kNetwork = "Unable to reach your workspace. Check your connection and try again.";
// Goes with status 0 and the code "cancelled", after the client was closed or destroyed.
constexpr auto kCancelled = "This session has ended.";
// Goes with the code "invalid_response", for a body that cannot be read as JSON; the HTTP status
// is kept, even when it is 200.
constexpr auto kUnexpected = "The workspace returned an unexpected response.";
// Stands in when a refusal brings no message of its own. An empty message from the server is still
// a message and is not replaced.
constexpr auto kNotCompleted = "The request could not be completed.";

// The letters run through the alphabet and start over after 26, so bytesOf(30, 'a') is a to z
// followed by a to d. Bytes sent in the wrong order would therefore show in a comparison, which a
// run of one letter would hide.
QByteArray bytesOf(int count, char first) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) bytes += char(first + i % 26);
    return bytes;
}

struct ProgressLog {
    QList<std::pair<qint64, qint64>> reports;
    // The callback writes to this object through its address, so the log must live at least as
    // long as the upload that reports to it.
    ProgressCallback callback() {
        return [this](qint64 sent, qint64 total) { reports.append({sent, total}); };
    }
    // True when each report names the same total, the sent count never falls, and the last report
    // reaches the total. For a total of 30, (10, 30) then (30, 30) passes; (10, 30) then (5, 30)
    // fails for going back, and (10, 30) alone fails for stopping short. Repeated values are
    // allowed, and no reports at all is a failure.
    bool runsUpTo(qint64 total) const {
        qint64 last = 0;
        for (const auto &[sent, all] : reports) {
            if (all != total || sent < last || sent > total) return false;
            last = sent;
        }
        return !reports.isEmpty() && last == total;
    }
};

// Keeps every worker thread busy until released, so that work handed to the workers waits for it.
class WorkersHeld {
public:
    // Starts one blocking job for each thread the pool may have, so that none is left for other
    // work.
    WorkersHeld() : _count(worker::pool().maxThreadCount()) {
        for (int i = 0; i < _count; ++i) {
            worker::pool().start([this] {
                // Signals before blocking, so that the constructor can count the threads that are
                // really taken.
                _started.release();
                _gate.acquire();
            });
        }
        // Returns only once every job has a thread. Without this wait a decode started right
        // afterwards could still find a free worker.
        _started.acquire(_count);
    }
    // A failed check leaves the test function early, so the release cannot depend on the test
    // reaching its own call; the pool is shared and would stay blocked for later tests.
    ~WorkersHeld() { release(); }
    WorkersHeld(const WorkersHeld &) = delete;
    WorkersHeld &operator=(const WorkersHeld &) = delete;

    void release() {
        // The destructor calls this again after a test has released by hand. The flag makes the
        // second call do nothing, so the gate is opened once for each job.
        if (std::exchange(_released, true)) return;
        _gate.release(_count);
    }

private:
    int _count;
    QSemaphore _started;
    QSemaphore _gate;
    bool _released = false;
};

// nested(3) gives "[[[]]]". The text is well-formed JSON at any depth above zero, so a refusal can
// only be about its depth.
QByteArray nested(int depth) { return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth); }

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row. The check macros return
// from the function they stand in when they fail, so helpers that return a value report by result
// or exception instead.
class ApiClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QByteArray>("expected");
        // The expected outcome travels through the table as JSON bytes, and replies() decodes it
        // again before comparing.
        auto row = [](const char *name, const FakeReply &reply, const Json &expected) {
            QTest::newRow(name) << reply << json::dumpBytes(expected);
        };
        row("200 object", FakeReply::json({{"a", 1}, {"b", 2.0}}), {{"result", {{"a", 1}, {"b", 2.0}}}});
        // A success without a JSON object in it still gives the caller an object, an empty one.
        // That holds for no body at all and, in the next row, for a list, whose content is
        // dropped.
        row("204 empty", FakeReply::empty(204), {{"result", Json::object()}});
        row("200 JSON list", FakeReply::json({1, 2}), {{"result", Json::object()}});
        row("200 not JSON", FakeReply::text("<html>ok</html>"), errorOf(200, "invalid_response", kUnexpected));
        row("502 HTML", FakeReply::text("<html>Bad gateway</html>", 502), errorOf(502, "invalid_response", kUnexpected));
        // The redirect is handed back as a failure with its own status. replies() gives the target
        // a route of its own, so following it would succeed and be noticed.
        row("302 not followed", FakeReply::redirect("/api/v1/target"), errorOf(302, "request_failed", kNotCompleted));
        row("500 empty", FakeReply::empty(500), errorOf(500, "request_failed", kNotCompleted));
        row("422 errors by field",
            FakeReply::json({{"message", "The title is required."}, {"errors", {{"title", {"Required."}}}}}, 422),
            errorOf(422, "request_failed", "The title is required.", {{"title", {"Required."}}}));
        // The two maps are not merged: once "fields" is there, the "b" entry of "errors" is gone
        // from the result.
        row("fields win over errors",
            FakeReply::json({{"message", "m"}, {"fields", {{"a", "x"}}}, {"errors", {{"b", "y"}}}}, 422),
            errorOf(422, "request_failed", "m", {{"a", "x"}}));
        // A null counts as absent, so "errors" is used just as if "fields" had not been sent.
        row("null fields fall back to errors", FakeReply::json({{"fields", nullptr}, {"errors", {{"b", "y"}}}}, 422),
            errorOf(422, "request_failed", kNotCompleted, {{"b", "y"}}));
        row("errors not a map", FakeReply::json({{"errors", {"x"}}}, 422),
            errorOf(422, "request_failed", kNotCompleted));
        row("suggested name",
            FakeReply::json({{"code", "name_taken"}, {"message", "Taken."}, {"suggested_name", "Report (2)"}}, 409),
            errorOf(409, "name_taken", "Taken.", {{"suggested_name", "Report (2)"}}));
        // The suggestion is added to the field errors under its own key, so the caller finds both
        // in one object.
        row("suggested name beside fields",
            FakeReply::json({{"fields", {{"name", "taken"}}}, {"suggested_name", "Report (2)"}}, 422),
            errorOf(422, "request_failed", kNotCompleted, {{"name", "taken"}, {"suggested_name", "Report (2)"}}));
        // "error" serves as a code only when "code" is missing, and it is never taken as the
        // message, which is why the general text appears here.
        row("code before error", FakeReply::json({{"code", "c"}, {"error", "e"}}, 400),
            errorOf(400, "c", kNotCompleted));
        row("error as code", FakeReply::json({{"error", "forbidden"}}, 403), errorOf(403, "forbidden", kNotCompleted));
        row("numeric code as text", FakeReply::json({{"code", 42}}, 400), errorOf(400, "42", kNotCompleted));
        row("empty message stays empty", FakeReply::json({{"message", ""}}, 400), errorOf(400, "request_failed", ""));
        // This and the next row check that an unusual status still counts as an answer: its status
        // and code reach the caller instead of a status 0 network failure.
        row("407 is a reply", FakeReply::json({{"code", "proxy"}}, 407), errorOf(407, "proxy", kNotCompleted));
        row("418 is a reply", FakeReply::json({{"code", "teapot"}}, 418), errorOf(418, "teapot", kNotCompleted));
        row("error list body", FakeReply::json({"x"}, 400), errorOf(400, "request_failed", kNotCompleted));
        // One level past the limit, the smallest depth that must be refused. The body is sound
        // JSON with status 200, yet it ends as an unreadable reply.
        row("too deeply nested", FakeReply::text(nested(json::kMaxDepth + 1), 200, "application/json"),
            errorOf(200, "invalid_response", kUnexpected));
        // 400,000 levels make 800,000 bytes of brackets. A reader that recurses for each level
        // without a bound could run out of stack on this, so the depth has to be caught while
        // reading and not afterwards.
        row("too deeply nested, large", FakeReply::text(nested(400'000), 200, "application/json"),
            errorOf(200, "invalid_response", kUnexpected));
        row("too deeply nested refusal", FakeReply::text(nested(json::kMaxDepth + 1), 400, "application/json"),
            errorOf(400, "invalid_response", kUnexpected));
        row("dropped connection", FakeReply::drop(), errorOf(0, "network", kNetwork));
        // A reply that breaks off within its body is treated like no reply: the status is 0 and
        // not the one the head announced.
        row("dropped mid-body", FakeReply::dropMidBody(), errorOf(0, "network", kNetwork));
    }
    void replies() {
        QFETCH(FakeReply, reply);
        QFETCH(QByteArray, expected);
        Fixture fixture;
        fixture.server.route("GET", "/api/v1/thing", reply);
        fixture.server.route("GET", "/api/v1/target", FakeReply::json({{"followed", true}}));
        const Json got = outcome(fixture.client.request(QStringLiteral("/api/v1/thing")));
        QVERIFY2(got == *json::decode(expected), json::dump(got).c_str());
        // Holds for every row, and it is the redirect row that gives it meaning.
        QVERIFY(fixture.server.requests("GET", "/api/v1/target").isEmpty());
        // No row answers 401, so the sign-out report must stay silent, for 403 and 407 as well.
        QCOMPARE(fixture.unauthorized, 0);
    }

    // While a large reply is decoded the window's thread stays free; a small one is decoded at once,
    // without a worker's round trip. The workers are held, so "at once" and "on a worker" show in
    // whether the request can finish before they are let go.
    void largeRepliesAreDecodedOnAWorker_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("small reply, decoded at once") << 20 << false;
        QTest::newRow("large reply, decoded on a worker") << 100'000 << true;
    }
    void largeRepliesAreDecodedOnAWorker() {
        QFETCH(int, items);
        QFETCH(bool, onWorker);
        Fixture fixture;
        Json tasks = Json::array();
        for (int i = 0; i < items; ++i) {
            tasks.push_back({{"id", i}, {"title", "Task " + std::to_string(i)}, {"done", i % 3 == 0}, {"hours", 1.5}});
        }
        const Json body = {{"tasks", tasks}, {"total", items}};
        fixture.server.route("GET", "/api/v1/tasks", FakeReply::json(body));

        // The workers are taken before the request goes out, so a decode handed to the pool cannot
        // start until the release below.
        WorkersHeld held;
        auto task = fixture.client.request(QStringLiteral("/api/v1/tasks"));
        QVERIFY(waitUntilAnswered(fixture.client.httpClient()));
        // The answer has arrived and no worker can run. A task that is ready now was decoded on
        // this thread; one that is not is waiting for the pool.
        QCOMPARE(task.isReady(), !onWorker);
        if (onWorker) {
            bool ran = false;
            // A queued call runs only when the event loop of the receiver's thread gets to it, and
            // the server was created on this thread. That it runs while the task is still open
            // shows that decoding is not blocking the loop.
            QMetaObject::invokeMethod(&fixture.server, [&ran] { ran = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(ran);
            QVERIFY(!task.isReady());
            // Without this the wait below would never end, since the decode is still queued behind
            // the held workers.
            held.release();
        }
        const Json reply = wait(std::move(task));
        QVERIFY(json::same(reply, body));
    }

    // The HTTP client sends a request again on its own when its connection closes before any answer.
    // A write reaches the server once, and its caller hears that the outcome is unknown: a held write
    // decides whether to send it again under its request id.
    void writeIsSentOnceWhenTheServerHangsUp_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("POST") << "POST" << true;
        QTest::newRow("PUT") << "PUT" << true;
        QTest::newRow("PATCH") << "PATCH" << true;
        QTest::newRow("DELETE without body") << "DELETE" << false;
        QTest::newRow("POST without body") << "POST" << false;
    }
    void writeIsSentOnceWhenTheServerHangsUp() {
        QFETCH(QString, method);
        QFETCH(bool, withBody);
        Fixture fixture;
        fixture.server.route(method.toUtf8(), "/api/v1/things/1", FakeReply::drop());
        RequestOptions options{.method = method, .requestId = QStringLiteral("write-1")};
        if (withBody) options.body = Json{{"title", "Once"}};
        QVERIFY(outcome(fixture.client.request(QStringLiteral("/api/v1/things/1"), options)) ==
                errorOf(0, "network", kNetwork));
        // The requests are counted after this wait and not straight after the failure, which
        // leaves room for a late second send to show up.
        QVERIFY(waitUntilAnswered(fixture.client.httpClient()));
        const auto sent = fixture.server.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Idempotency-Key"), QByteArray("write-1"));

        // The caller's own resend under the same id goes out as an ordinary request.
        fixture.server.route(method.toUtf8(), "/api/v1/things/1", FakeReply::json({{"ok", true}}));
        // The same options object is used again, so the first call must have left its body and
        // request id as they were. The server's list keeps growing, hence two requests in total
        // below.
        QVERIFY(outcome(fixture.client.request(QStringLiteral("/api/v1/things/1"), options)) ==
                Json({{"result", {{"ok", true}}}}));
        QCOMPARE(fixture.server.requests().size(), 2);
        QCOMPARE(fixture.server.requests().last().body, withBody ? QByteArray(R"({"title":"Once"})") : QByteArray());
    }

    void headersSent_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("body"); // JSON text, empty for none
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<bool>("withToken");
        QTest::newRow("GET") << "GET" << QByteArray() << QString() << true;
        // The body is chosen to show any rewriting: "b" comes before "a", 2.0 could shrink to 2,
        // and é could turn into an escape.
        QTest::newRow("POST with body and id") << "POST" << QByteArray(R"({"b":2.0,"a":[1,"é"]})") << "3f1c-id" << true;
        QTest::newRow("POST without body") << "POST" << QByteArray() << QString() << true;
        QTest::newRow("DELETE with body") << "DELETE" << QByteArray(R"({"reason":"x"})") << QString() << true;
        QTest::newRow("without token") << "PUT" << QByteArray("{}") << "id" << false;
    }
    void headersSent() {
        QFETCH(QString, method);
        QFETCH(QByteArray, body);
        QFETCH(QString, requestId);
        QFETCH(bool, withToken);
        FakeWorkspaceServer server;
        server.route(method.toUtf8(), "/api/v1/things", FakeReply::json({{"ok", true}}));
        // Without a token the client must leave the Authorization header out altogether, not send
        // an empty one.
        ApiClient client(server.baseUrl(), withToken ? std::optional<QString>(kToken) : std::nullopt);
        RequestOptions options{.method = method, .requestId = requestId};
        if (!body.isEmpty()) options.body = *json::decode(body);
        // The query is part of the path given to the client, while the route is set up without it;
        // the server records the two apart.
        wait(client.request(QStringLiteral("/api/v1/things?page=2"), options));

        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const FakeRequest &sent = requests.first();
        QCOMPARE(sent.method, method.toUtf8());
        QCOMPARE(sent.query, QStringLiteral("page=2"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), withToken ? QByteArray("Bearer tok-1") : QByteArray());
        // An absent header and an empty one both compare equal to an empty array in the line
        // above, so presence is checked separately. The request id gets the same pair of checks.
        QCOMPARE(sent.hasHeader("Authorization"), withToken);
        QCOMPARE(sent.header("Content-Type"), body.isEmpty() ? QByteArray() : QByteArray("application/json"));
        QCOMPARE(sent.body, body); // the caller's JSON text exactly: key order kept, 2.0 stays 2.0
        QCOMPARE(sent.header("Idempotency-Key"), requestId.toUtf8());
        QCOMPARE(sent.hasHeader("Idempotency-Key"), !requestId.isEmpty());
    }

    void onlyApiPathsAreSent_data() {
        QTest::addColumn<QString>("path");
        // Each row misses the prefix "/api/v1/" in its own way. "/api/v1" lacks the closing slash,
        // and "/x/api/v1/me" contains the prefix but does not begin with it.
        QTest::newRow("other version") << "/api/v2/me";
        QTest::newRow("no leading slash") << "api/v1/me";
        QTest::newRow("prefix without slash") << "/api/v1";
        QTest::newRow("empty") << "";
        QTest::newRow("nested prefix") << "/x/api/v1/me";
        QTest::newRow("absolute address") << "http://127.0.0.1:1/api/v1/me";
    }
    void onlyApiPathsAreSent() {
        QFETCH(QString, path);
        Fixture fixture;
        // The argument is evaluated before the lambda's try block is entered. The refusal must
        // therefore surface when the task is waited for; thrown by the call itself, it would
        // escape and fail the test.
        const auto refused = [](auto task) {
            try {
                wait(std::move(task));
            } catch (const std::invalid_argument &error) {
                return QString::fromUtf8(error.what()) == QStringLiteral("Only workspace API paths are allowed.");
            }
            return false;
        };
        QVERIFY(refused(fixture.client.request(path)));
        QVERIFY(refused(fixture.client.request(path, {.method = QStringLiteral("POST"), .body = Json::object()})));
        QVERIFY(refused(fixture.client.uploadFile(path, QStringLiteral("file"), QStringLiteral("a.txt"), "abc")));
        // uri() returns no task, so here the exception comes straight from the call.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, fixture.client.uri(path));
        QVERIFY(fixture.server.requests("GET", path).isEmpty());
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    void firstUnauthorizedIsReportedOnce() {
        Fixture fixture;
        fixture.server.route("GET", "/api/v1/**",
                             FakeReply::json({{"code", "unauthenticated"}, {"message", "Sign in again."}}, 401));
        fixture.server.route("GET", "/api/v1/chat/attachments/*", FakeReply::empty(401));

        // A byte download's 401 reports nothing.
        QCOMPARE(apiFailure(chat::attachmentBytes(fixture.client, 4)).code(), QStringLiteral("attachment"));
        QCOMPARE(fixture.unauthorized, 0);

        // The download's 401 must not have used up the single report: this is the first JSON
        // request to be refused, and it still triggers it.
        const ApiException first = apiFailure(fixture.client.request(QStringLiteral("/api/v1/me")));
        QCOMPARE(first.status(), 401);
        QCOMPARE(first.code(), QStringLiteral("unauthenticated"));
        QCOMPARE(first.message(), QStringLiteral("Sign in again."));
        QCOMPARE(fixture.unauthorized, 1);
        // The report is given once, but each caller still gets its own failure.
        QCOMPARE(apiFailure(fixture.client.request(QStringLiteral("/api/v1/me"))).status(), 401);
        QCOMPARE(fixture.unauthorized, 1);
    }

    void concurrentUnauthorizedRepliesReportOnce() {
        Fixture fixture;
        fixture.server.route("GET", "/api/v1/**", FakeReply::empty(401));
        auto first = fixture.client.request(QStringLiteral("/api/v1/a"));
        // Both requests are started before either is waited for, so the second is already under
        // way when the first refusal is handled.
        auto second = fixture.client.request(QStringLiteral("/api/v1/b"));
        QCOMPARE(apiFailure(std::move(first)).status(), 401);
        QCOMPARE(apiFailure(std::move(second)).status(), 401);
        QCOMPARE(fixture.unauthorized, 1);
    }

    void requestInFlightAtCloseIsCancelled_data() {
        QTest::addColumn<int>("call");
        QTest::newRow("request") << 0;
        QTest::newRow("upload with progress") << 1;
        QTest::newRow("upload without progress") << 2;
        QTest::newRow("byte download") << 3;
    }
    void requestInFlightAtCloseIsCancelled() {
        QFETCH(int, call);
        Fixture fixture;
        fixture.server.route("GET", "/api/v1/**", FakeReply::hold());
        fixture.server.route("POST", "/api/v1/**", FakeReply::hold());
        ProgressLog progress;
        const QString path = QStringLiteral("/api/v1/slow");
        // Gives the four kinds of call one result type. This lambda is not a coroutine itself: it
        // returns the task it made and is finished, so capturing by reference does no harm.
        auto task = [&]() -> QCoro::Task<Json> {
            switch (call) {
            case 0: return fixture.client.request(path);
            case 1: return fixture.client.uploadFile(path, "file", "a.bin", bytesOf(100, 'a'), progress.callback());
            case 2: return fixture.client.uploadFile(path, "file", "a.bin", bytesOf(100, 'a'));
            default:
                // The download comes in as a parameter because a coroutine keeps its parameters in
                // its own frame. A capture would live in this temporary lambda object, which is
                // gone before the coroutine resumes.
                return [](QCoro::Task<QByteArray> download) -> QCoro::Task<Json> {
                    co_await std::move(download);
                    co_return Json::object();
                }(chat::attachmentBytes(fixture.client, 1));
            }
        }();
        // Closing waits until the server has the request; otherwise the test could cancel a call
        // that was never sent.
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // All the bytes have been reported before the close, so the upload is now waiting only for
        // its reply.
        if (call == 1) QTRY_VERIFY(progress.runsUpTo(100));
        const auto reportsAtClose = progress.reports.size();
        fixture.client.close();
        QVERIFY(fixture.client.isClosed());
        QVERIFY(outcome(std::move(task)) == errorOf(0, "cancelled", kCancelled));
        // The count taken just before closing must stand: no progress is reported to a caller
        // whose session has ended.
        QCOMPARE(progress.reports.size(), reportsAtClose);
    }

    void callsAfterCloseAreCancelledWithoutSending() {
        Fixture fixture;
        // The server would answer any of the GET requests with success, so "cancelled" for them
        // can only come from the client.
        fixture.server.route("GET", "/api/v1/**", FakeReply::json({{"ok", true}}));
        fixture.client.close();
        fixture.client.close(); // closing again changes nothing
        QCOMPARE(apiFailure(fixture.client.request(QStringLiteral("/api/v1/me"))).code(), QStringLiteral("cancelled"));
        QCOMPARE(apiFailure(fixture.client.uploadFile("/api/v1/up", "file", "a", "abc")).code(),
                 QStringLiteral("cancelled"));
        QCOMPARE(apiFailure(chat::attachmentBytes(fixture.client, 1)).code(), QStringLiteral("cancelled"));
        QCOMPARE(apiFailure(mail::mailBytes(fixture.client, 1)).code(), QStringLiteral("cancelled"));
        QCOMPARE(apiFailure(employee::payslipPdf(fixture.client, 1)).code(), QStringLiteral("cancelled"));
        QCOMPARE(apiFailure(files::documentBytes(fixture.client, 1)).code(), QStringLiteral("cancelled"));
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    void clientDestroyedWithRequestInFlight() {
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/slow", FakeReply::hold());
        // Kept on the heap so that the client can be destroyed while its task lives on.
        auto client = std::make_unique<ApiClient>(server.baseUrl(), kToken);
        auto task = client->request(QStringLiteral("/api/v1/slow"));
        QTRY_COMPARE(server.requests().size(), 1);
        // The task outlives its client and must still finish, with the same failure as after
        // close(), and not stay suspended for good.
        client.reset();
        QCOMPARE(apiFailure(std::move(task)).code(), QStringLiteral("cancelled"));
    }

    void headTimeOuts_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<qint64>("limitMs");
        QTest::newRow("request, default 30 s") << 0 << qint64(30'000);
        QTest::newRow("request, caller's 8 s") << 1 << qint64(8'000);
        QTest::newRow("upload without progress, 3600 s") << 2 << qint64(3'600'000);
        QTest::newRow("byte download, 30 s") << 3 << qint64(30'000);
    }
    void headTimeOuts() {
        QFETCH(int, call);
        QFETCH(qint64, limitMs);
        FakeClock clock;
        Fixture fixture(&clock);
        fixture.server.route("GET", "/api/v1/**", FakeReply::hold());
        fixture.server.route("POST", "/api/v1/**", FakeReply::hold());
        std::exception_ptr failure;
        bool done = false;
        // Stores the outcome instead of throwing it, so that the test can look at it between steps
        // of the clock. It reaches its variables through the lambda object, which is declared
        // before the running task and so outlives it. QCoro tasks start at once, so the request
        // goes out without anyone waiting for it.
        auto observe = [&](auto task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        };
        const QString path = QStringLiteral("/api/v1/slow");
        auto running = [&] {
            switch (call) {
            case 0: return observe(fixture.client.request(path));
            case 1: return observe(fixture.client.request(path, {.timeout = 8s}));
            case 2: return observe(fixture.client.uploadFile(path, "file", "a.bin", "abc"));
            default: return observe(chat::attachmentBytes(fixture.client, 1));
            }
        }();
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // Stops one millisecond short of the limit. For the default request that is 29,999 ms, and
        // the step to 30,000 must end it. A shorter limit fails the first check, a longer one the
        // second.
        clock.advance(std::chrono::milliseconds(limitMs - 1));
        QVERIFY(!done);
        clock.advance(1ms);
        // The clock has moved, but the coroutine resumes through the event loop, so this polls
        // instead of checking once.
        QTRY_VERIFY(done);
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &error) {
            QVERIFY(call != 3);
            QCOMPARE(error.status(), 0);
            QCOMPARE(error.code(), QStringLiteral("network"));
        } catch (const HttpException &) {
            QCOMPARE(call, 3); // byte downloads pass the time-out on as it came
        }
        // Ends normally even though the request failed, because the observer has caught the
        // exception.
        wait(std::move(running));
    }

    void uploadWithProgressWaitsForTheHeadOnItsOwnLimit() {
        FakeClock clock;
        Fixture fixture(&clock);
        fixture.server.route("POST", "/api/v1/up", FakeReply::hold());
        ProgressLog progress;
        auto task = fixture.client.uploadFile("/api/v1/up", "file", "a.bin", bytesOf(10, 'a'), progress.callback());
        // The clock moves only after all ten bytes have been reported, so what runs out below is
        // the wait for the reply and not the sending.
        QTRY_VERIFY(progress.runsUpTo(10));
        clock.advance(59'999ms); // far beyond 30 s, within the upload path's wait for the head
        QVERIFY(!task.isReady());
        // This completes 60,000 ms, the limit of an upload with progress. An upload without
        // progress waits 3,600 s, as the table of headTimeOuts shows.
        clock.advance(1ms);
        QVERIFY(outcome(std::move(task)) == errorOf(0, "network", kNetwork));
    }

    // Real time, short: the head and the body each get the whole limit.
    void headAndBodyEachGetTheWholeLimit() {
        Fixture fixture;
        // Together the delays take 800 ms, more than the 700 ms limit, while each alone stays
        // under it. A single limit for the whole exchange would fail here.
        fixture.server.route("GET", "/api/v1/slow", FakeReply::json({{"ok", true}}).delayed(400ms).withBodyDelay(400ms));
        QVERIFY(outcome(fixture.client.request(QStringLiteral("/api/v1/slow"), {.timeout = 700ms})) ==
                Json({{"result", {{"ok", true}}}}));
    }

    void bodyThatStallsPastTheLimitIsANetworkFailure() {
        Fixture fixture;
        // The head with its success status comes without delay and only the body stalls, yet the
        // caller sees status 0, as if nothing had been answered.
        fixture.server.route("GET", "/api/v1/slow", FakeReply::json({{"ok", true}}).withBodyDelay(10s));
        QVERIFY(outcome(fixture.client.request(QStringLiteral("/api/v1/slow"), {.timeout = 300ms})) ==
                errorOf(0, "network", kNetwork));
    }

    void unreachableWorkspaceIsANetworkFailure() {
        quint16 port;
        {
            FakeWorkspaceServer closed; // a port that was free a moment ago
            port = closed.port();
        }
        ApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(port), kToken);
        QVERIFY(outcome(client.request(QStringLiteral("/api/v1/me"))) == errorOf(0, "network", kNetwork));
    }

    void multipartBodyAsSent() {
        Fixture fixture;
        // The status is 201, so success is not tied to 200 alone.
        fixture.server.route("POST", "/api/v1/up", FakeReply::json({{"id", 9}}, 201));
        ProgressLog progress;
        // Ten and twenty bytes: different lengths and different letters make the two files easy to
        // tell apart in the body, and their sum is the total that progress must reach.
        const QByteArray first = bytesOf(10, 'a');
        const QByteArray second = bytesOf(20, 'A');
        const Json reply = wait(fixture.client.uploadFiles(
            "/api/v1/up", "files", {{"a.txt", first}, {"b\"c\r\nd\re\nf.bin", second}},
            {{"caption", "Hello"}, {"note", "naïve"}, {"line\nbreak", ""}},
            {.onProgress = progress.callback(), .requestId = "req-7"}));
        QVERIFY(reply == Json({{"id", 9}}));

        const FakeRequest sent = fixture.server.requests().constFirst();
        // The boundary is not known beforehand, so it is read from the header and then used to
        // build the expected body. The pattern also fixes its form: a set prefix and 51 more
        // characters.
        const QRegularExpression form(QStringLiteral("^multipart/form-data; boundary=(orvel-boundary-[A-Za-z0-9+_.-]{51})$"));
        const auto match = form.match(QString::fromLatin1(sent.header("Content-Type")));
        QVERIFY2(match.hasMatch(), sent.header("Content-Type").constData());
        const QByteArray boundary = match.captured(1).toLatin1();
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(sent.header("Idempotency-Key"), QByteArray("req-7"));
        // Fields come first and files after them, each in the order given. Only the value with a
        // non-ASCII letter gets a content type and transfer encoding. In names a quote becomes
        // %22, and a line break becomes %0D%0A whether it was written as CR LF, a lone CR or a
        // lone LF, so no raw line break can end the header early.
        const QByteArray expected = "--" + boundary + "\r\n"
                                    "content-disposition: form-data; name=\"caption\"\r\n\r\n"
                                    "Hello\r\n"
                                    "--" + boundary + "\r\n"
                                    "content-disposition: form-data; name=\"note\"\r\n"
                                    "content-type: text/plain; charset=utf-8\r\n"
                                    "content-transfer-encoding: binary\r\n\r\n"
                                    "na\xc3\xafve\r\n"
                                    "--" + boundary + "\r\n"
                                    "content-disposition: form-data; name=\"line%0D%0Abreak\"\r\n\r\n"
                                    "\r\n"
                                    "--" + boundary + "\r\n"
                                    "content-type: application/octet-stream\r\n"
                                    "content-disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n\r\n" +
                                    first + "\r\n"
                                    "--" + boundary + "\r\n"
                                    "content-type: application/octet-stream\r\n"
                                    "content-disposition: form-data; name=\"files\"; "
                                    "filename=\"b%22c%0D%0Ad%0D%0Ae%0D%0Af.bin\"\r\n\r\n" +
                                    second + "\r\n"
                                    "--" + boundary + "--\r\n";
        // Compares the whole body byte for byte, including the closing boundary and its line end.
        QCOMPARE(sent.body, expected);
        // File bytes only: the reports run to exactly 10 + 20.
        QVERIFY(progress.runsUpTo(30));
    }

    void largeUploadReportsProgressOfTheFileAlone() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::json({{"ok", true}}));
        ProgressLog progress;
        // 8 MiB, or 8,388,608 bytes. Progress must stop at exactly this figure although the
        // request is longer.
        const qint64 size = 8 * 1024 * 1024;
        wait(fixture.client.uploadFile("/api/v1/up", "file", "big.bin", QByteArray(size, 'z'), progress.callback(),
                                        {.fields = {{"kind", "video"}}}));
        QVERIFY(progress.runsUpTo(size));
        // The extra bytes are the boundaries, the part headers and the "kind" field. This shows
        // that there was something for the progress reports to leave out.
        QVERIFY(fixture.server.requests().constFirst().body.size() > size);
    }

    void uploadHelpersPostToTheirPaths_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("disposition");
        QTest::newRow("group image") << 0 << "/api/v1/chat/conversations/12/image"
                                     << QByteArray(R"(name="image"; filename="g.png")");
        QTest::newRow("expense receipt") << 1 << "/api/v1/me/expense-claims/3/lines/44/receipt"
                                         << QByteArray(R"(name="receipt"; filename="g.png")");
    }
    void uploadHelpersPostToTheirPaths() {
        QFETCH(int, call);
        QFETCH(QString, path);
        QFETCH(QByteArray, disposition);
        Fixture fixture;
        fixture.server.route("POST", path, FakeReply::json({{"ok", true}}));
        // The ids given here are those in the table's paths: 12 for the conversation, 3 and 44 for
        // the claim and its line. The fake server has only that one route.
        if (call == 0) {
            wait(chat::groupImage(fixture.client, 12, "g.png", "png-bytes"));
        } else {
            wait(business::expenseReceipt(fixture.client, 3, 44, "g.png", "png-bytes"));
        }
        const auto sent = fixture.server.requests("POST", path);
        QCOMPARE(sent.size(), 1);
        // The boundary changes the rest of the body, so only the part's name and file name are
        // looked for.
        QVERIFY(sent.first().body.contains(disposition));
    }

    void byteDownloadPaths_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("path");
        QTest::newRow("attachment") << 0 << "/api/v1/chat/attachments/5";
        QTest::newRow("mail source") << 1 << "/api/v1/mail/messages/7/raw";
        // The part id is "1/2 x". Its slash has to be encoded as %2F, or it would split the path
        // into one more segment and name something else.
        QTest::newRow("mail part, encoded") << 2 << "/api/v1/mail/messages/7/attachments/1%2F2%20x";
        QTest::newRow("payslip") << 3 << "/api/v1/me/payslips/3/pdf";
    }
    void byteDownloadPaths() {
        QFETCH(int, call);
        QFETCH(QString, path);
        Fixture fixture;
        // The length is given because the content starts with a zero byte, at which a plain C
        // string would end. Three odd bytes and the seven of " binary" make ten.
        const QByteArray content("\x00\x01\xff binary", 10);
        fixture.server.route("GET", path, FakeReply::text(content, 200, "application/octet-stream"));
        QCoro::Task<QByteArray> task = call == 0   ? chat::attachmentBytes(fixture.client, 5)
                                       : call == 1 ? mail::mailBytes(fixture.client, 7)
                                       : call == 2 ? mail::mailBytes(fixture.client, 7, QStringLiteral("1/2 x"))
                                                   : employee::payslipPdf(fixture.client, 3);
        QCOMPARE(wait(std::move(task)), content);
        const FakeRequest sent = fixture.server.requests().constFirst();
        // The recorded path is compared in its encoded form, so for the mail part the escapes must
        // have arrived untouched.
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-1"));
        // Unlike the JSON requests, a byte download does not ask for a content type.
        QVERIFY(!sent.hasHeader("Accept"));
    }

    void byteDownloadFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("404") << FakeReply::json({{"message", "gone"}}, 404) << 404;
        QTest::newRow("302 not followed") << FakeReply::redirect("/api/v1/chat/attachments/6") << 302;
        // The same reply is a success for a JSON request, which turns it into an empty object, but
        // a download without content is a failure.
        QTest::newRow("204") << FakeReply::empty(204) << 204;
        // Status 0 serves as a mark here: the test takes it as the sign to expect another
        // exception type.
        QTest::newRow("dropped connection") << FakeReply::drop() << 0;
    }
    void byteDownloadFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(int, status);
        Fixture fixture;
        fixture.server.route("GET", "/api/v1/chat/attachments/5", reply);
        fixture.server.route("GET", "/api/v1/chat/attachments/6", FakeReply::text("other"));
        if (status == 0) {
            // A failed connection passes as it came, not as the "network" error.
            QVERIFY_THROWS_EXCEPTION(HttpException, wait(chat::attachmentBytes(fixture.client, 5)));
            return;
        }
        // The wrapper only turns the download into a task that outcome() accepts. The server's own
        // "gone" from the 404 row does not appear: each of these failures gets the same fixed text
        // and differs in status alone.
        QVERIFY(outcome([](QCoro::Task<QByteArray> task) -> QCoro::Task<Json> {
                    co_await std::move(task);
                    co_return Json::object();
                }(chat::attachmentBytes(fixture.client, 5))) ==
                errorOf(status, "attachment", "The attachment could not be opened."));
        // For the redirect row this shows that the other attachment was never fetched in place of
        // the one asked for.
        QVERIFY(fixture.server.requests("GET", "/api/v1/chat/attachments/6").isEmpty());
    }

    void documentDownloads_data() {
        QTest::addColumn<QString>("url"); // "{base}" stands for the workspace's address
        QTest::addColumn<QByteArray>("expected");
        // A bare path is resolved against the workspace's address. The signature holds an encoded
        // plus sign, which must reach the server as %2B.
        QTest::newRow("path on the workspace host") << "/files/blob/9?sig=a%2Bb" << QByteArray("blob-9");
        QTest::newRow("absolute address") << "{base}/files/blob/9?sig=a%2Bb" << QByteArray("blob-9");
        // The opposite of an API request, which stops at a redirect: a document's address may lead
        // on to another one.
        QTest::newRow("redirect followed") << "/files/moved" << QByteArray("blob-9");
        QTest::newRow("refused") << "/files/forbidden" << QByteArray("download_failed 403");
        // This and the rows below are refused as addresses before any download, each for its own
        // reason: a user name in it, a scheme that is not for the web, nothing but spaces, and
        // text that does not parse.
        QTest::newRow("user information") << "http://user:pw@127.0.0.1:1/files/blob/9" << QByteArray("invalid");
        QTest::newRow("mail link") << "mailto:someone@example.test" << QByteArray("invalid");
        QTest::newRow("blank") << "  " << QByteArray("invalid");
        QTest::newRow("not an address") << "http://[::1" << QByteArray("invalid");
    }
    void documentDownloads() {
        QFETCH(QString, url);
        QFETCH(QByteArray, expected);
        Fixture fixture;
        // The server's address is known only now that it runs, so the table uses a placeholder;
        // the fetched value is a local copy and can be changed.
        url.replace(QStringLiteral("{base}"), fixture.server.baseUrl());
        fixture.server.route("GET", "/api/v1/files/9/download", FakeReply::json({{"url", url.toStdString()}}));
        fixture.server.route("GET", "/files/blob/9", FakeReply::text("blob-9", 200, "application/octet-stream"));
        fixture.server.route("GET", "/files/moved", FakeReply::redirect("/files/blob/9?sig=a%2Bb"));
        fixture.server.route("GET", "/files/forbidden", FakeReply::json({{"message", "expired"}}, 403));
        QByteArray got;
        // Folds the three possible endings into one value for the table: the bytes themselves, the
        // code and status of a refusal such as "download_failed 403", or "invalid" for a bad
        // address. The message is checked on the way.
        try {
            got = wait(files::documentBytes(fixture.client, 9));
        } catch (const ApiException &error) {
            QCOMPARE(error.message(), QStringLiteral("The file could not be downloaded. Please retry."));
            got = error.code().toUtf8() + ' ' + QByteArray::number(error.status());
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), QStringLiteral("The file download address is invalid."));
            got = "invalid";
        }
        QCOMPARE(got, expected);
        const auto blobs = fixture.server.requests("GET", "/files/blob/9");
        // Empty for the refused and invalid rows, where the comparison above already decides the
        // result.
        for (const FakeRequest &fetched : blobs) {
            QCOMPARE(fetched.query, QStringLiteral("sig=a%2Bb"));
            QVERIFY(!fetched.hasHeader("Authorization")); // the token never leaves for a handed-out address
            QVERIFY(!fetched.hasHeader("Accept"));
        }
        // The address request itself is an ordinary JSON request with the token.
        QCOMPARE(fixture.server.requests("GET", "/api/v1/files/9/download").constFirst().header("Authorization"),
                 QByteArray("Bearer tok-1"));
    }
};

ORVEL_TEST(ApiClientTest)
#include "api_client_test.moc"
