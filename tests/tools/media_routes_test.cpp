// The local test workspace's document page: the address "/editor" of a chat attachment answers a
// signed-in user, and the page at that address, which the viewer's web view opens without a token.

#include "core/base/api.h"
#include "fetch.h"
#include "media_routes.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>
#include <QUrl>

using testing_support::fetch;
using testing_support::wait;

class MediaRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorAnswersAPageTheViewerCanShow() {
        FakeWorkspaceServer server;
        TestWorkspace workspace(server);
        QNetworkAccessManager manager;
        const FakeHeaders demo = wait(testing_support::bearerOf(manager, server, "demo"));
        const auto asked = wait(fetch(manager, "GET", server.url("/api/v1/chat/attachments/9006/editor"), {}, demo));
        QCOMPARE(asked.status, 200);
        const QString address = QString::fromStdString(
            json::decode(asked.body).value_or(Json::object()).value("editor_url", std::string()));
        // Resolved as the viewer does: on the workspace's own origin, which the web view may load.
        const auto page = api::attachmentUri(address, server.baseUrl());
        QVERIFY2(page && page->host() == QLatin1String("127.0.0.1") && page->port() == server.port(), qPrintable(address));

        const auto shown = wait(fetch(manager, "GET", page->toString()));
        QCOMPARE(shown.status, 200);
        QVERIFY(shown.body.startsWith("<!doctype html>"));
        QVERIFY(shown.body.contains("budget-2025.xlsx"));

        // Only with the key it was handed out with, and only for that attachment.
        QUrl forged = *page;
        forged.setQuery(QStringLiteral("key=00"));
        QCOMPARE(wait(fetch(manager, "GET", forged.toString())).status, 404);
        QUrl other = *page;
        other.setPath(QLatin1String(media_routes::kEditorPagePath) + QStringLiteral("9003"));
        QCOMPARE(wait(fetch(manager, "GET", other.toString())).status, 404);
    }

    void editorRefusesStrangersAndUnknownFiles_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("not signed in") << false << "/api/v1/chat/attachments/9006/editor" << 401;
        QTest::newRow("unknown attachment") << true << "/api/v1/chat/attachments/1/editor" << 404;
    }
    void editorRefusesStrangersAndUnknownFiles() {
        QFETCH(bool, signedIn);
        QFETCH(QString, path);
        QFETCH(int, status);
        FakeWorkspaceServer server;
        TestWorkspace workspace(server);
        QNetworkAccessManager manager;
        const FakeHeaders user = signedIn ? wait(testing_support::bearerOf(manager, server, "demo")) : FakeHeaders();
        QCOMPARE(wait(fetch(manager, "GET", server.url(path), {}, user)).status, status);
    }
};

ORVEL_TEST(MediaRoutesTest)
#include "media_routes_test.moc"
