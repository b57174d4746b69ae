/*
 * Drives a test workspace over HTTP on a fake server: one test follows a token from sign-in
 * through use to sign-out, the other runs a table of bad credentials and then tries requests
 * without a valid token. Both build a new server and workspace for every run, so no sign-in
 * carries over between rows.
 */
#include "fetch.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>

using testing_support::fetch;
using testing_support::wait;

namespace {

QByteArray loginBody(const char *username, const char *password) {
    return json::dumpBytes({{"username", username}, {"password", password}, {"device_name", "Orvel test"}});
}

} // namespace

class TestWorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInGivesATokenThatReadsMeUntilSignOut() {
        // Declared before the workspace that is built on it, so it is destroyed after it.
        FakeWorkspaceServer server;
        TestWorkspace workspace(server, {.password = QStringLiteral("s3cret")});
        QNetworkAccessManager manager;

        const auto login = wait(fetch(manager, "POST", server.url("/api/v1/auth/login"), loginBody("demo", "s3cret"),
                                      {{"Content-Type", "application/json"}}));
        QCOMPARE(login.status, 200);
        // A reply that does not decode becomes an empty object, so the token comes out empty and
        // the next check fails instead of the lookup throwing.
        const std::string token = json::decode(login.body).value_or(Json::object()).value("token", std::string());
        QVERIFY(!token.empty());
        const FakeHeaders bearer{{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token)}};

        const auto me = wait(fetch(manager, "GET", server.url("/api/v1/me"), {}, bearer));
        QCOMPARE(me.status, 200);
        const Json record = json::decode(me.body).value_or(Json());
        QCOMPARE(record["user"]["id"].get<int>(), 1);
        QCOMPARE(record["user"]["username"].get<std::string>(), std::string("demo"));

        QCOMPARE(wait(fetch(manager, "POST", server.url("/api/v1/auth/logout"), {}, bearer)).status, 204);
        // The same header got 200 above, so a 401 here can only come from the sign-out.
        QCOMPARE(wait(fetch(manager, "GET", server.url("/api/v1/me"), {}, bearer)).status, 401);
    }

    void refusesWrongCredentialsAndMissingTokens_data() {
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QByteArray>("password");
        // The username is the one that signs in above; only the password differs from the
        // configured "s3cret".
        QTest::newRow("wrong password") << QByteArray("demo") << QByteArray("demo");
        QTest::newRow("unknown user") << QByteArray("nobody") << QByteArray("s3cret");
        // constData() of a null QByteArray still points to an empty string, so the body carries ""
        // for both fields.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void refusesWrongCredentialsAndMissingTokens() {
        QFETCH(QByteArray, username);
        QFETCH(QByteArray, password);
        FakeWorkspaceServer server;
        TestWorkspace workspace(server, {.password = QStringLiteral("s3cret")});
        QNetworkAccessManager manager;
        const auto login = wait(fetch(manager, "POST", server.url("/api/v1/auth/login"),
                                      loginBody(username.constData(), password.constData())));
        QCOMPARE(login.status, 422);
        // Searches the whole body, so the word may not appear even in an error text.
        QVERIFY(!login.body.contains("token"));
        QCOMPARE(wait(fetch(manager, "GET", server.url("/api/v1/me"))).status, 401);
        // A well-formed header with a token no login issued must fare the same as no header.
        QCOMPARE(wait(fetch(manager, "GET", server.url("/api/v1/me"), {}, {{"Authorization", "Bearer forged"}})).status,
                 401);
    }
};

ORVEL_TEST(TestWorkspaceTest)
#include "test_workspace_test.moc"
