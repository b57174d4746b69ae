/*
 * Runs real uploads from the transport against a fake workspace server and checks both ends: what
 * the server received, and what the caller sees as progress, response or exception. Tests either
 * block on a send with wait(), or start it through observe() and poll its outcome, which leaves
 * them free to close the transport or move a fake clock while the send is in flight. The cases
 * cover slicing, replies, broken connections, cancellation and time limits. The last ones repeat
 * part of this through ApiClient, where raw replies and failures become its own error codes and
 * messages.
 */
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/upload_transport_io.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QTcpServer>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

using Reports = QList<std::pair<qint64, qint64>>;

// The i / 65536 term shifts the pattern at each slice, so slices differ from one another: byte 0
// is 'a', byte 65536 is 'j' and byte 131072 is 's'. A slice sent twice or out of order therefore
// fails a comparison of the whole body. The buffer may start uninitialized because the loop writes
// every byte.
QByteArray bodyOf(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 65536) % 26);
    return bytes;
}

// Sets no Content-Length, so the length the server sees has to come from the transport.
HttpRequest chunkRequest(const QString &url, QByteArray body) {
    return HttpRequest{.method = "POST",
                       .url = QUrl(url),
                       .headers = {{"Content-Type", "application/octet-stream"}, {"X-Upload-Id", "abc"}},
                       .body = std::move(body)};
}

// A server and a transport, with the progress reports of the last send.
struct Fixture {
    // A test that passes a FakeClock declares it before the fixture, so the clock outlives the
    // transport that runs on it.
    explicit Fixture(Clock &clock = Clock::system())
        : transport(upload_transport_io::createUploadTransport(clock)) {}

    // The progress callback captures this, so the fixture must stay alive and in place for as long
    // as the send may still report.
    QCoro::Task<StreamedResponse> send(QByteArray body, const QString &path = QStringLiteral("/api/v1/up")) {
        return transport->send(chunkRequest(server.url(path), std::move(body)), [this](qint64 sent, qint64 total) {
            reports.append({sent, total});
        });
    }

    FakeWorkspaceServer server;
    // Declared after the server and so destroyed before it. A test may also reset it early to end
    // its sends.
    std::unique_ptr<UploadTransport> transport;
    // Appended to and never cleared, so two sends on one fixture mix their entries. Tests that
    // compare exact reports make a single send.
    Reports reports;
};

// The text of the HttpException a task fails with, or "<no failure>".
template <typename T> QString httpFailureOf(QCoro::Task<T> task) {
    try {
        // The task's value is discarded. An exception of any other type than HttpException is not
        // caught here and leaves the helper.
        wait(std::move(task));
    } catch (const HttpException &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

// A task's end, observed without blocking, so a test can move a fake clock meanwhile.
struct Outcome {
    bool done = false;
    QString failure; // empty when it succeeded
};
// Starts the task at once, since QCoro tasks run eagerly up to their first suspension, and returns
// without waiting for its end. The event loop must then run for the outcome to change, which is
// what the QTRY macros provide.
template <typename T> std::shared_ptr<Outcome> observe(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome>();
    // The task and the outcome are parameters, not captures: parameters are moved into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    // The coroutine's own shared_ptr also keeps the outcome valid if a failed check makes the test
    // return early.
    [](QCoro::Task<T> task, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            outcome->failure = QString::fromUtf8(error.what());
        }
        // Set last, after any failure text, so a test that sees done can rely on failure being
        // final.
        outcome->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// The two texts tell apart where a close took effect. The first comes from a send refused up front
// or stopped between slices, the second from a request cut off while its head or body was awaited.
constexpr auto kCancelled = "Upload cancelled.";
constexpr auto kAborted = "Request has been aborted";

} // namespace

// Qt Test calls each private slot, and one named like another plus _data supplies the rows for it.
// Each test builds its own server and transport, so rows and tests share no state. A failed
// QVERIFY or QCOMPARE returns from the function it stands in.
class UploadTransportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsTheBodyInSlicesWithProgress_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<Reports>("expected");
        // Each pair is the running total and the full size. 196609 is 3 * 65536 + 1, so the last
        // report advances by a single byte.
        QTest::newRow("three slices and a byte")
            << qint64(196609) << Reports{{65536, 196609}, {131072, 196609}, {196608, 196609}, {196609, 196609}};
        // A body that ends on a slice boundary gives one report, with no empty slice after it.
        QTest::newRow("exactly one slice") << qint64(65536) << Reports{{65536, 65536}};
        QTest::newRow("one byte") << qint64(1) << Reports{{1, 1}};
        QTest::newRow("empty: no progress") << qint64(0) << Reports{};
    }
    void sendsTheBodyInSlicesWithProgress() {
        QFETCH(qint64, size);
        QFETCH(Reports, expected);
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::json({{"ok", true}}, 201).withHeader("X-Part", "7"));
        const QByteArray body = bodyOf(size);

        StreamedResponse response = wait(fixture.send(body));

        // The reports are already complete when the send's task ends, before any of the response
        // body has been read.
        QCOMPARE(fixture.reports, expected);
        QCOMPARE(response.statusCode(), 201);
        // Looked up in lower case although the server set X-Part, so header lookup must ignore
        // case.
        QCOMPARE(response.header("x-part"), QByteArray("7"));
        // {"ok":true} is 11 bytes long.
        QCOMPARE(response.contentLength(), std::optional<qint64>(11));
        QCOMPARE(wait(response.readAll(30s)), QByteArray(R"({"ok":true})"));
        const auto received = fixture.server.requests("POST", "/api/v1/up");
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].body, body);
        // This holds for the empty body too: the server must see an explicit length of 0.
        QCOMPARE(received[0].header("Content-Length"), QByteArray::number(size));
        QCOMPARE(received[0].header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(received[0].header("X-Upload-Id"), QByteArray("abc"));
    }

    void aStrayContentLengthHeaderNeverReplacesTheBodyLength() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::empty(204));
        HttpRequest request = chunkRequest(fixture.server.url("/api/v1/up"), "12345");
        // Forwarding this would promise 999 bytes for a body of 5, leaving the server to wait for
        // 994 that never come.
        request.headers.emplaceBack("Content-Length", "999");
        // The progress callback is optional and is left out here.
        StreamedResponse response = wait(fixture.transport->send(request));
        QCOMPARE(response.statusCode(), 204);
        QCOMPARE(fixture.server.requests()[0].body, QByteArray("12345"));
        QCOMPARE(fixture.server.requests()[0].header("Content-Length"), QByteArray("5"));
    }

    // The transport hands back whatever the server answered; ApiClient decides what it means.
    void repliesComeBackAsTheyAre_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("redirect not followed") << FakeReply::redirect("/api/v1/elsewhere") << 302 << QByteArray();
        QTest::newRow("502 HTML") << FakeReply::text("<html>Bad gateway</html>", 502) << 502
                                  << QByteArray("<html>Bad gateway</html>");
        QTest::newRow("413 JSON") << FakeReply::json({{"message", "Too large."}}, 413) << 413
                                  << QByteArray(R"({"message":"Too large."})");
        QTest::newRow("500 empty") << FakeReply::empty(500) << 500 << QByteArray();
    }
    void repliesComeBackAsTheyAre() {
        QFETCH(FakeReply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", reply);
        // The redirect's target exists, so following it would work and would show as a second
        // request in the count below.
        fixture.server.route("GET", "/api/v1/elsewhere", FakeReply::json({{"followed", true}}));
        // 70000 bytes take two slices, 65536 and 4464. An error status must not make the send
        // throw, or wait() would end the test here.
        StreamedResponse response = wait(fixture.send(bodyOf(70000)));
        QCOMPARE(response.statusCode(), status);
        QCOMPARE(wait(response.readAll(30s)), body);
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    void brokenConnectionsFail_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("inBody"); // the head arrives, the body breaks
        QTest::newRow("dropped before the head") << FakeReply::drop() << false;
        QTest::newRow("dropped in the body") << FakeReply::dropMidBody() << true;
    }
    void brokenConnectionsFail() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, inBody);
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", reply);
        // Without a head there is no response to return, so the send itself must fail.
        if (!inBody) {
            QVERIFY(httpFailureOf(fixture.send(bodyOf(1000))) != QStringLiteral("<no failure>"));
            return;
        }
        // Once the head has arrived the send succeeds, and the break surfaces only when the body
        // is read.
        StreamedResponse response = wait(fixture.send(bodyOf(1000)));
        QVERIFY(httpFailureOf(response.readAll(30s)) != QStringLiteral("<no failure>"));
    }

    void aRefusedConnectionFails() {
        quint16 port = 0;
        {
            // The system picks a free port, and the probe stops listening at the end of this
            // block, which leaves a port number that nobody answers on.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        auto transport = upload_transport_io::createUploadTransport();
        const QString failure = httpFailureOf(
            transport->send(chunkRequest(QStringLiteral("http://127.0.0.1:%1/api/v1/up").arg(port), bodyOf(10))));
        QVERIFY(failure != QStringLiteral("<no failure>"));
        // A refused connection must not look like a cancellation by the user of the transport.
        QVERIFY(failure != QLatin1String(kCancelled));
    }

    void closeRefusesLaterSendsWithoutConnecting() {
        Fixture fixture;
        fixture.transport->close();
        QVERIFY(fixture.transport->isClosed());
        QCOMPARE(httpFailureOf(fixture.send(bodyOf(10))), QLatin1String(kCancelled));
        // The check above compares the text, this one the exception type, with an empty body so
        // that this path is refused as well.
        QVERIFY_THROWS_EXCEPTION(UploadCancelledException, wait(fixture.send({})));
        QCOMPARE(fixture.server.requests().size(), 0);
        QVERIFY(fixture.reports.isEmpty());
    }

    void closeWhileTheBodyGoesOutCancelsAtTheNextSlice() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::empty(204));
        UploadTransport *transport = fixture.transport.get();
        auto sending = transport->send(chunkRequest(fixture.server.url("/api/v1/up"), bodyOf(5 * 65536)),
                                       [&fixture, transport](qint64 sent, qint64 total) {
                                           fixture.reports.append({sent, total});
                                           // Closes from inside the send's own progress callback,
                                           // so the transport must cope with being closed while it
                                           // is reporting. Only 65536 of the 327680 bytes are
                                           // reported, because the send stops before its second
                                           // slice.
                                           transport->close();
                                       });
        QCOMPARE(httpFailureOf(std::move(sending)), QLatin1String(kCancelled));
        QCOMPARE(fixture.reports, (Reports{{65536, 5 * 65536}}));
    }

    void closeWhileAwaitingTheHeadAbortsTheRequest() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::hold());
        auto outcome = observe(fixture.send(bodyOf(100)));
        // The single report shows that all 100 bytes are out, and the request count that the
        // server has them. Only then does close() hit a send that is waiting for nothing but the
        // head.
        QTRY_COMPARE(fixture.reports.size(), 1);
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        fixture.transport->close();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, QLatin1String(kAborted));
    }

    void closeEndsAResponseBeingRead() {
        Fixture fixture;
        // The 10 s delay is longer than the 5 s that QTRY_VERIFY waits by default, so the body's
        // own arrival cannot end the read and pass for the effect of close().
        fixture.server.route("POST", "/api/v1/up", FakeReply::json({{"a", 1}}).withBodyDelay(10s));
        StreamedResponse response = wait(fixture.send(bodyOf(100)));
        // Read without a time limit, so a timeout cannot be what ends it.
        auto outcome = observe(response.readAll(std::nullopt));
        fixture.transport->close();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, QLatin1String(kAborted));
    }

    void destroyingTheTransportEndsItsSends() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", FakeReply::hold());
        auto outcome = observe(fixture.send(bodyOf(100)));
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // Destruction must finish a pending send with an error, as close() does. A send left
        // suspended would never set done.
        fixture.transport.reset();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, QLatin1String(kAborted));
    }

    // Limits: 60 s for the head once the body is out; 30 s to connect plus 60 s with an empty body.
    void theHeadHasItsOwnLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limitMs");
        QTest::newRow("after the body") << qint64(100) << qint64(60'000);
        QTest::newRow("empty body, connection included") << qint64(0) << qint64(90'000);
    }
    void theHeadHasItsOwnLimit() {
        QFETCH(qint64, size);
        QFETCH(qint64, limitMs);
        FakeClock clock;
        Fixture fixture(clock);
        fixture.server.route("POST", "/api/v1/up", FakeReply::hold());
        auto outcome = observe(fixture.send(bodyOf(size)));
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // An empty body never reports, so there the request count alone shows how far the send has
        // come. The clock must not move before this point, or the time would count against an
        // earlier phase.
        QTRY_COMPARE(fixture.reports.size(), size > 0 ? 1 : 0);
        drainEvents();
        // Stops 1 ms short, at 59,999 or 89,999 ms, and lets pending events run so that a limit
        // set too low would show. The last millisecond then has to end the send.
        clock.advance(std::chrono::milliseconds(limitMs - 1));
        drainEvents();
        QVERIFY(!outcome->done);
        clock.advance(1ms);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, QStringLiteral("The workspace did not answer the upload in time."));
    }

    // A slow upload never fails as a whole: each slice has its own 30 s.
    void eachSliceHasItsOwnLimit() {
        FakeClock clock;
        Fixture fixture(clock);
        fixture.server.route("POST", "/api/v1/up", FakeReply::empty(204));
        auto sending = fixture.transport->send(chunkRequest(fixture.server.url("/api/v1/up"), bodyOf(8 * 65536)),
                                               [&clock, &fixture](qint64 sent, qint64 total) {
                                                   fixture.reports.append({sent, total});
                                                   // Eight slices at 29 s each add up to 232 s, which
                                                   // passes only if the 30 s limit starts afresh for
                                                   // every slice. The last 29 s fall after the body is
                                                   // out and stay within the 60 s for the head.
                                                   clock.advance(29s);
                                               });
        StreamedResponse response = wait(std::move(sending));
        QCOMPARE(response.statusCode(), 204);
        QCOMPARE(fixture.reports.size(), 8);
    }

    // A peer that accepts the connection but never reads: once its buffers are full, the slice in
    // flight gets nowhere and the send fails after 30 s.
    void aSliceThatGetsNowhereFails() {
        FakeClock clock;
        QTcpServer deaf;
        QVERIFY(deaf.listen(QHostAddress::LocalHost));
        auto transport = upload_transport_io::createUploadTransport(clock);
        qint64 lastSent = 0;
        // 64 << 20 is 67,108,864 bytes, or 1024 slices, meant to be far more than the connection's
        // buffers take in.
        auto outcome = observe(transport->send(
            chunkRequest(QStringLiteral("http://127.0.0.1:%1/up").arg(deaf.serverPort()), QByteArray(64 << 20, 'd')),
            [&lastSent](qint64 sent, qint64) { lastSent = sent; }));
        // Progress proves that the connection is up before the clock moves, so the limit that runs
        // out belongs to a slice and not to connecting.
        QTRY_VERIFY(lastSent > 0);
        // Each step gives the slice in flight its full 30 s; the send ends once one gets nowhere.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(30s), outcome->done), 20000);
        QCOMPARE(outcome->failure, QStringLiteral("The upload stalled: the connection took no data in time."));
        // The send must have failed partway through the body, not while waiting for the head.
        QVERIFY(lastSent < (64 << 20));
    }

    void severalSendsRunAtOnce() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/up", [](const FakeRequest &request) {
            return FakeReply::json({{"size", request.body.size()}});
        });
        // Both sends are started before either is awaited, so they overlap on one transport. Their
        // 5 and 4 slices report into the same list, which is why it is not compared here.
        auto first = observe(fixture.send(bodyOf(300000)));
        auto second = observe(fixture.send(bodyOf(200000)));
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(first->failure, QString());
        QCOMPARE(second->failure, QString());
        QCOMPARE(fixture.server.requests().size(), 2);
    }

    // ApiClient sends every request with a progress callback through its transport and maps the
    // reply as it maps any other.
    void apiClientMapsTransportReplies_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // An empty code marks the row that must succeed. Its status is not compared, as it is
        // checked only against a thrown ApiException.
        QTest::newRow("204 empty") << FakeReply::empty(204) << 0 << QString();
        QTest::newRow("422 with errors") << FakeReply::json(
                                                {{"message", "Bad part."}, {"errors", {{"index", {"Out of range."}}}}},
                                                422)
                                         << 422 << "request_failed";
        QTest::newRow("502 HTML") << FakeReply::text("<html>Bad gateway</html>", 502) << 502 << "invalid_response";
        QTest::newRow("302 not followed") << FakeReply::redirect("/api/v1/elsewhere") << 302 << "request_failed";
        QTest::newRow("dropped") << FakeReply::drop() << 0 << "network";
        // The status is 0 even though a head had arrived: a reply that breaks off counts as a
        // network failure, not as an answer.
        QTest::newRow("dropped in the body") << FakeReply::dropMidBody() << 0 << "network";
    }
    void apiClientMapsTransportReplies() {
        QFETCH(FakeReply, reply);
        QFETCH(int, status);
        QFETCH(QString, code);
        FakeWorkspaceServer server;
        server.route("POST", "/api/v1/chat/upload/chunk", reply);
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        Reports reports;
        HttpRequest request = chunkRequest(server.url("/api/v1/chat/upload/chunk"), bodyOf(65536 + 10));
        auto sending = client.send(request, {.onProgress = [&reports](qint64 sent, qint64 total) {
                                        reports.append({sent, total});
                                    }});
        try {
            wait(std::move(sending));
            // Reached only when nothing was thrown, so a row that expects an error code fails
            // here. An unexpected error in the success row fails on the code comparison below
            // instead.
            QVERIFY(code.isEmpty());
        } catch (const ApiException &error) {
            QCOMPARE(error.code(), code);
            QCOMPARE(error.status(), status);
            if (status == 422) QVERIFY(error.fields() == Json({{"index", {"Out of range."}}}));
        }
        // Both slices, 65536 bytes and then 10, are reported in every row, including those where
        // the reply is an error or the connection drops.
        QCOMPARE(reports, (Reports{{65536, 65546}, {65546, 65546}}));
        // The token given to the client's constructor is added on the way out, as the request
        // built above carries no such header.
        QCOMPARE(server.requests()[0].header("Authorization"), QByteArray("Bearer tok"));
    }

    void closingApiClientCancelsItsUploads() {
        FakeWorkspaceServer server;
        server.route("POST", "/api/v1/chat/upload/chunk", FakeReply::hold());
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        Reports reports;
        auto sending = client.send(chunkRequest(server.url("/api/v1/chat/upload/chunk"), bodyOf(100)),
                                    {.onProgress = [&reports](qint64 sent, qint64 total) {
                                        reports.append({sent, total});
                                    }});
        auto outcome = observe(std::move(sending));
        QTRY_COMPARE(server.requests().size(), 1);
        client.close();
        QTRY_VERIFY(outcome->done);
        // The transport alone ends a held request with its abort text. Through the client the same
        // situation must carry the client's own cancellation message.
        QCOMPARE(outcome->failure, api::cancelledMessage());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// its definition for the test to link.
ORVEL_TEST(UploadTransportTest)
#include "upload_transport_test.moc"
