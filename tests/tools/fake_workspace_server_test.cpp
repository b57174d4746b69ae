/*
 * Checks the fake HTTP server end to end: requests travel through a real QNetworkAccessManager to
 * the loopback address, and the tests then look at the reply the client got or at the request the
 * server logged. Routes are registered before the request that needs them, and since a fetch is
 * asynchronous, a test waits on its task or spins the event loop before it reads a result. Table
 * tests build a new server for each row, so routes and logged requests do not carry over from one
 * row to the next.
 */
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "fetch.h"
#include "test_registry.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::fetch;
using testing_support::wait;

class FakeWorkspaceServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listensOnLoopbackAtAFreePort() {
        FakeWorkspaceServer server;
        QVERIFY(server.isListening());
        QVERIFY(server.port() != 0);
        QCOMPARE(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }

    void routesMatchByMethodAndPattern_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("exact path") << QByteArray("GET") << "/api/v1/me" << QByteArray("me");
        QTest::newRow("query is not part of the path") << QByteArray("GET") << "/api/v1/me?x=1" << QByteArray("me");
        QTest::newRow("segment wildcard") << QByteArray("GET") << "/api/v1/chat/conversations/7/messages"
                                          << QByteArray("messages");
        // Conversation 9 fits three of the GET routes: the rest wildcard, the one-segment wildcard
        // and its own literal path. The literal path is registered last of the three, so it
        // answers.
        QTest::newRow("later route wins") << QByteArray("GET") << "/api/v1/chat/conversations/9/messages"
                                          << QByteArray("nine");
        QTest::newRow("wildcard is one segment") << QByteArray("GET") << "/api/v1/chat/conversations/7/8/messages"
                                                 << QByteArray("files");
        QTest::newRow("rest wildcard") << QByteArray("GET") << "/api/v1/files/a/b/c" << QByteArray("files");
        QTest::newRow("other method") << QByteArray("POST") << "/api/v1/me" << QByteArray("not_found");
        QTest::newRow("no route") << QByteArray("GET") << "/other/path" << QByteArray("not_found");
    }
    void routesMatchByMethodAndPattern() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        FakeWorkspaceServer server;
        // The broadest pattern goes in first. As later routes win, registering it last would take
        // the GET requests below /api/v1/ away from the other routes.
        server.route("GET", "/api/v1/**", FakeReply::json({{"code", "files"}}));
        server.route("GET", "/api/v1/me", FakeReply::json({{"code", "me"}}));
        server.route("GET", "/api/v1/chat/conversations/*/messages", FakeReply::json({{"code", "messages"}}));
        server.route("GET", "/api/v1/chat/conversations/9/messages", FakeReply::json({{"code", "nine"}}));
        QNetworkAccessManager manager;
        const auto fetched = wait(fetch(manager, method, server.url(path)));
        const Json body = json::decode(fetched.body).value_or(Json());
        QCOMPARE(QByteArray::fromStdString(body.value("code", std::string())), expected);
        // An unmatched request is answered with a JSON body too, whose code is not_found, so the
        // expected code also settles the expected status.
        QCOMPARE(fetched.status, expected == "not_found" ? 404 : 200);
    }

    void logsEveryRequestInFull() {
        FakeWorkspaceServer server;
        // The spy has to exist before the request is sent, or it would miss the signal.
        QSignalSpy received(&server, &FakeWorkspaceServer::requestReceived);
        // Echoing the parsed body shows that request.json is filled in before the handler runs,
        // and that 2.0 does not become 2 on the way through.
        server.route("POST", "/api/v1/items", [](const FakeRequest &request) {
            return FakeReply::json({{"seen", request.json}}, 201);
        });
        QNetworkAccessManager manager;
        const auto fetched = wait(fetch(manager, "POST", server.url("/api/v1/items?q=a+b&n=%C3%A9"), R"({"a":[1,2.0]})",
                                        {{"Content-Type", "application/json"}, {"Idempotency-Key", "k-1"}}));
        QCOMPARE(fetched.status, 201);
        QCOMPARE(fetched.body, QByteArray(R"({"seen":{"a":[1,2.0]}})"));
        QCOMPARE(received.size(), 1);

        const auto logged = server.requests();
        QCOMPARE(logged.size(), 1);
        const FakeRequest &request = logged.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/v1/items"));
        // The query is logged as sent, still encoded and without the "?". Decoding happens in
        // queryItem, where "+" becomes a space and %C3%A9 becomes é.
        QCOMPARE(request.query, QStringLiteral("q=a+b&n=%C3%A9"));
        QCOMPARE(request.queryItem("q"), QStringLiteral("a b"));
        QCOMPARE(request.queryItem("n"), QStringLiteral("é"));
        // The header was sent as Idempotency-Key; the lower-case lookup checks that names match
        // regardless of case.
        QCOMPARE(request.header("idempotency-key"), QByteArray("k-1"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.body, QByteArray(R"({"a":[1,2.0]})"));
        QVERIFY(request.json == Json::parse(R"({"a":[1,2.0]})"));
        QCOMPARE(server.requests("POST", "/api/v1/items").size(), 1);
        QCOMPARE(server.requests("GET", "/api/v1/items").size(), 0);

        server.clearRequests();
        QVERIFY(server.requests().isEmpty());
    }

    // A status of 0 stands for no head received. Rows with failed set never have their body
    // compared.
    void repliesAndFaults_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("any status") << FakeReply::json({{"message", "no"}}, 422) << 422 << false
                                    << QByteArray(R"({"message":"no"})");
        QTest::newRow("not JSON") << FakeReply::text("<html>bad gateway</html>", 502) << 502 << false
                                  << QByteArray("<html>bad gateway</html>");
        QTest::newRow("empty") << FakeReply::empty() << 204 << false << QByteArray();
        QTest::newRow("redirect is a reply") << FakeReply::redirect("/elsewhere") << 302 << false << QByteArray();
        QTest::newRow("dropped") << FakeReply::drop() << 0 << true << QByteArray();
        QTest::newRow("dropped mid-body") << FakeReply::dropMidBody() << 200 << true << QByteArray();
    }
    void repliesAndFaults() {
        QFETCH(FakeReply, reply);
        QFETCH(int, status);
        QFETCH(bool, failed);
        QFETCH(QByteArray, body);
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/x", reply);
        QNetworkAccessManager manager;
        const auto fetched = wait(fetch(manager, "GET", server.url("/api/v1/x")));
        if (failed) {
            // Only failures of the connection count; an HTTP status is not one.
            QVERIFY2(fetched.error > QNetworkReply::NoError && fetched.error < QNetworkReply::ContentAccessDenied,
                     qPrintable(QString::number(fetched.error)));
            if (status != 0) QCOMPARE(fetched.status, status); // the head arrived before the cut
            return;
        }
        QCOMPARE(fetched.status, status);
        QCOMPARE(fetched.body, body);
        if (status == 302) QCOMPARE(fetched.location, QByteArray("/elsewhere"));
    }

    void delaysHeadAndBodyInRealTime() {
        FakeWorkspaceServer server;
        // The delays add up: 150 ms before the head and 150 ms for the body make the 300 ms
        // checked below.
        server.route("GET", "/api/v1/slow", FakeReply::json({{"ok", true}}).delayed(150ms).withBodyDelay(150ms));
        QNetworkAccessManager manager;
        QElapsedTimer elapsed;
        elapsed.start();
        const auto fetched = wait(fetch(manager, "GET", server.url("/api/v1/slow")));
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray(R"({"ok":true})"));
        // Only a lower bound is checked, since a busy machine may take longer.
        QVERIFY(elapsed.elapsed() >= 300);
    }

    void holdKeepsTheRequestOpenUntilConnectionsDrop() {
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/held", FakeReply::hold());
        QNetworkAccessManager manager;
        // A QCoro task starts running at once, so the request is under way before anything waits
        // on it. The task refers to manager, which must outlive it.
        auto pending = fetch(manager, "GET", server.url("/api/v1/held"));
        // A held request is logged although it gets no reply, so the log tells when it has
        // arrived.
        QTRY_COMPARE(server.requests().size(), 1);
        // Gives a reply sent by mistake the chance to arrive before the check that there is none.
        drainEvents();
        QVERIFY(!pending.isReady());
        // The client resends a request whose connection closed without a reply; let those fail too.
        server.route("GET", "/api/v1/held", FakeReply::drop());
        // The route must change before this call, or a resent request could be held again and the
        // wait below would have nothing to end it.
        server.dropConnections();
        const auto fetched = wait(pending);
        QVERIFY(fetched.error != QNetworkReply::NoError);
        QCOMPARE(fetched.status, 0);
    }

    void failingHandlerAnswers500() {
        FakeWorkspaceServer server;
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        server.route("GET", "/api/v1/boom", [](const FakeRequest &) -> FakeReply { throw std::runtime_error("boom"); });
        QNetworkAccessManager manager;
        const auto fetched = wait(fetch(manager, "GET", server.url("/api/v1/boom")));
        QCOMPARE(fetched.status, 500);
        QVERIFY(fetched.body.contains("boom"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after the class
// definition.
ORVEL_TEST(FakeWorkspaceServerTest)
#include "fake_workspace_server_test.moc"
