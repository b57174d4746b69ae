#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

constexpr auto kPath = "/api/v1/me/leave-requests";
constexpr auto kRetryFirst =
    "Retry the previous action before changing this request. Its result has not been confirmed.";

struct Fixture {
    explicit Fixture(Clock *clock = nullptr) : client(server.baseUrl(), QStringLiteral("tok"), {.clock = clock}) {}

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

template <typename T> int statusOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (const ApiException &error) {
        return error.status();
    }
    return -1;
}

const Json kDraft = {{"leave_type_id", 2}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-03"}};

} // namespace

class BusinessWriteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void confirmedWriteSendsOneKeyedRequest() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}, 201));
        BusinessWrite write;
        QVERIFY(!write.busy() && !write.uncertain() && !write.requestId() && !write.signature());

        auto running = write.run(fixture.client, kPath, {.body = kDraft});
        QVERIFY(write.busy());
        QCOMPARE(*write.signature(),
                 QStringLiteral(R"(["POST","/api/v1/me/leave-requests",{"leave_type_id":2,"start_date":"2024-05-01",)"
                                R"("end_date":"2024-05-03"}])"));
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
        QCOMPARE(sent.body, QByteArray("{}"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    }

    void secondRunWhileBusyIsRefused() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        BusinessWrite write;
        auto first = write.run(fixture.client, kPath, {.body = kDraft});
        auto second = write.run(fixture.client, kPath, {.body = kDraft});
        QCOMPARE(refusal(std::move(second)), QStringLiteral("This action is already in progress."));
        QVERIFY(write.busy()); // the refusal changed nothing
        wait(std::move(first));
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    void timeOutThenRetryReusesTheKey() {
        FakeClock clock;
        Fixture fixture(&clock);
        fixture.server.route("POST", kPath, FakeReply::hold());
        BusinessWrite write;
        auto first = write.run(fixture.client, kPath, {.body = kDraft});
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        clock.advance(30s);
        QCOMPARE(statusOf(std::move(first)), 0);
        QVERIFY(write.uncertain());
        QVERIFY(!write.busy());
        const QString id = *write.requestId();

        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        QVERIFY(wait(write.run(fixture.client, kPath, {.body = kDraft})) == Json({{"id", 5}}));
        QCOMPARE(fixture.keysSent(), QList<QByteArray>({id.toUtf8(), id.toUtf8()}));
        QVERIFY(!write.uncertain() && !write.requestId());
    }

    void changedRequestIsRefusedWhileUncertain_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("changed value") << "POST" << kPath
                                       << QByteArray(R"({"leave_type_id":3,"start_date":"2024-05-01","end_date":"2024-05-03"})");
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
        QCOMPARE(statusOf(write.run(fixture.client, kPath, {.body = kDraft})), 503);
        QVERIFY(write.uncertain());
        const auto id = write.requestId();
        const auto signature = write.signature();
        const auto sentBefore = fixture.server.requests().size();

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
        QCOMPARE(write.requestId().has_value(), uncertain);
        QCOMPARE(write.signature().has_value(), uncertain);
        QVERIFY(!write.busy());
        const QByteArray firstKey = fixture.keysSent().constFirst();

        // Next time, even with the same body: the same key while uncertain, else a new one.
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}));
        wait(write.run(fixture.client, kPath, {.body = kDraft}));
        QCOMPARE(fixture.keysSent().constLast() == firstKey, uncertain);
    }

    void errorThatIsNoApiExceptionStaysUncertain() {
        Fixture fixture;
        BusinessWrite write;
        // A path the client refuses fails with an argument error, not an ApiException.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, wait(write.run(fixture.client, "/not/api", {.body = kDraft})));
        QVERIFY(write.uncertain());
        QVERIFY(write.requestId().has_value());
        QVERIFY(!write.busy());
    }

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
        QCOMPARE(business::isUncertainBusinessWrite(std::make_exception_ptr(error)), uncertain);
    }

    void otherErrorsAreUncertain() {
        QVERIFY(business::isUncertainBusinessWrite(std::runtime_error("socket")));
        QVERIFY(business::isUncertainBusinessWrite(FormatException(QStringLiteral("bad"))));
        QVERIFY(business::isUncertainBusinessWrite(std::make_exception_ptr(42)));
    }

    void ownerMayGoAwayWhileTheRequestRuns() {
        Fixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}).delayed(50ms));
        auto write = std::make_unique<BusinessWrite>();
        auto running = write->run(fixture.client, kPath, {.body = kDraft});
        write.reset();
        QVERIFY(wait(std::move(running)) == Json({{"id", 5}}));
    }
};

ORVEL_TEST(BusinessWriteTest)
#include "business_write_test.moc"
