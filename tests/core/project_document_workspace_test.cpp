// Project documents on the local test workspace: the page's read and save routes (per-user
// "can_edit", "updated_at" moving with each save, a save replayed by its "Idempotency-Key"), the
// editor's file uploads, and two drafts of demo and sam meeting in the "Team handbook".

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/project_document_format.h"
#include "core/richtext/delta.h"
#include "fake_clock.h"
#include "memory_store.h"
#include "test_registry.h"
#include "tools/local_workspace.h"

#include <QTest>

using testing_support::wait;

#ifndef Q_MOC_RUN
namespace {

constexpr int64_t kProject = 3;

struct DocumentWorkspace : testing_support::LocalWorkspace {
    std::unique_ptr<ApiClient> clientOf(const char *username) {
        const FakeHeaders headers = signIn(username);
        const QByteArray bearer = headers.constFirst().second;
        return std::make_unique<ApiClient>(server.baseUrl(), QString::fromLatin1(bearer.mid(7)));
    }
    // The handbook's id: from the page list when the workspace has one, else the id it is seeded with.
    int64_t handbookId(ApiClient &client) {
        try {
            const Json list = wait(client.request(QStringLiteral("/api/v1/projects/3/documents")));
            for (const Json &row : JsonValues(list).list("documents")) {
                if (JsonValues(row).text("title") == QLatin1String("Team handbook")) return JsonValues(row).number("id");
            }
        } catch (const ApiException &) {
            // No list route: the page has the id it was seeded with.
        }
        return 7301;
    }
};

QString pathOf(int64_t document) { return ProjectDocumentDraft::documentPath(kProject, document); }

RequestOptions put(Json body, QString key) {
    return {.method = QStringLiteral("PUT"), .body = std::move(body), .requestId = std::move(key)};
}

std::unique_ptr<ProjectDocumentDraft> openDraft(ApiClient &client, int64_t document, DeviceDraftStore &drafts,
                                                FakeClock &clock) {
    auto draft = std::make_unique<ProjectDocumentDraft>(
        client, kProject, document, [] { return false; }, drafts, [](QCoro::Task<> write) { return write; }, nullptr,
        clock);
    const Json reply = wait(client.request(pathOf(document)));
    const Json copy = JsonValues(reply).obj("document");
    draft->initialize(copy, JsonValues(reply).flag("can_edit"),
                      delta::jsonText(project_document::projectDocumentFromHtml(JsonValues(copy).text("content"))),
                      wait(draft->recovery()));
    return draft;
}

} // namespace
#endif

class ProjectDocumentWorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageRoutes() {
        DocumentWorkspace local;
        auto demo = local.clientOf("demo");
        auto sam = local.clientOf("sam");
        const int64_t id = local.handbookId(*demo);
        const QString path = pathOf(id);

        const Json first = wait(demo->request(path));
        QCOMPARE(JsonValues(first).flag("can_edit"), true);
        QCOMPARE(JsonValues(wait(sam->request(path))).flag("can_edit"), true);
        const Json firstCopy = JsonValues(first).obj("document");
        const JsonValues page(firstCopy);
        QCOMPARE(page.number("id"), id);
        QCOMPARE(page.text("title"), QStringLiteral("Team handbook"));
        QVERIFY(page.text("content").contains(QLatin1String("<hr>")));
        // Opening the seeded page gives a document the editor can save back unchanged.
        const Json opened = project_document::projectDocumentFromHtml(page.text("content"));
        QCOMPARE(QString::fromStdString(delta::jsonText(
                     project_document::projectDocumentFromHtml(project_document::projectDocumentHtml(opened)))),
                 QString::fromStdString(delta::jsonText(opened)));

        // A save moves "updated_at" and says so; its replay gets the first reply and changes nothing.
        const Json saved = wait(demo->request(path, put({{"title", "Handbook"}, {"content", "<p>one</p>"}}, QStringLiteral("k-1"))));
        QVERIFY(JsonValues(saved).value("saved") == Json(true));
        const QString afterFirst = JsonValues(JsonValues(saved).obj("document")).text("updated_at");
        QVERIFY(afterFirst != page.text("updated_at"));
        const Json replayed = wait(demo->request(path, put({{"title", "Other"}}, QStringLiteral("k-1"))));
        QVERIFY(json::same(replayed, saved));
        QCOMPARE(JsonValues(JsonValues(wait(sam->request(path))).obj("document")).text("title"), QStringLiteral("Handbook"));
        // A title alone keeps the body; each save gets a new version, however fast they come.
        const Json titleOnly = wait(sam->request(path, put({{"title", "Handbook 2"}}, QStringLiteral("k-2"))));
        const Json secondCopy = JsonValues(titleOnly).obj("document");
        const JsonValues second(secondCopy);
        QCOMPARE(second.text("content"), QStringLiteral("<p>one</p>"));
        QVERIFY(second.text("updated_at") > afterFirst);

        QCOMPARE(testing_support::failureOf(demo->request(path, put({{"title", "  "}}, QStringLiteral("k-3")))),
                 QStringLiteral("Enter a document title."));
        ApiClient nobody(local.server.baseUrl(), QStringLiteral("wrong"));
        try {
            wait(nobody.request(path));
            QFAIL("read without a valid token");
        } catch (const ApiException &error) {
            QCOMPARE(error.status(), 401);
        }
        try {
            wait(demo->request(pathOf(999'999)));
            QFAIL("read of a missing page");
        } catch (const ApiException &error) {
            QCOMPARE(error.status(), 404);
        }
    }

    // An uploaded file is answered with a relative link and its type, and served there.
    void uploads_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mime");

        QTest::newRow("text") << "notes.txt" << QByteArray("first line\n") << "text/plain";
        QTest::newRow("picture") << "chart.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "image/png";
        QTest::newRow("name with blanks") << "Q3 plan.pdf" << QByteArray("%PDF-1.4\n") << "application/pdf";
    }
    void uploads() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mime);

        DocumentWorkspace local;
        auto demo = local.clientOf("demo");
        const Json reply = wait(demo->uploadFile(QStringLiteral("/api/v1/projects/3/documents/upload"), QStringLiteral("file"),
                                                 name, bytes));
        const QString url = JsonValues(reply).text("url");
        QVERIFY2(url.startsWith(QLatin1Char('/')), qPrintable(url));
        QCOMPARE(JsonValues(reply).text("mime"), mime);
        const testing_support::Fetched served = wait(testing_support::fetch(local.manager, "GET", local.server.url(url)));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, bytes);
    }

    // demo and sam edit the handbook at once: the second save finds the first and does not
    // overwrite it until sam keeps the device edits.
    void twoEditorsMeet() {
        DocumentWorkspace local;
        auto demoClient = local.clientOf("demo");
        auto samClient = local.clientOf("sam");
        const int64_t id = local.handbookId(*demoClient);
        FakeClock clock;
        DeviceDraftStore demoDevice(std::make_shared<MemoryStore>(), QStringLiteral("acct:"), clock);
        DeviceDraftStore samDevice(std::make_shared<MemoryStore>(), QStringLiteral("acct:"), clock);
        auto demo = openDraft(*demoClient, id, demoDevice, clock);
        auto sam = openDraft(*samClient, id, samDevice, clock);
        QCOMPARE(demo->dirty(), false);
        QCOMPARE(sam->dirty(), false);

        const Json body = project_document::projectDocumentFromHtml(QStringLiteral("<p>demo rules</p><hr>"));
        demo->update(QStringLiteral("Handbook (demo)"), delta::jsonText(body), project_document::projectDocumentHtml(body).toStdString());
        wait(demo->save());
        QCOMPARE(demo->status(), QString::fromUtf8(ProjectDocumentDraft::kStatusSaved));

        sam->update(QStringLiteral("Handbook (sam)"), sam->delta(), sam->content());
        wait(sam->save());
        QCOMPARE(sam->conflict(), true);
        const Json fresh = wait(samClient->request(pathOf(id)));
        QCOMPARE(JsonValues(JsonValues(fresh).obj("document")).text("title"), QStringLiteral("Handbook (demo)"));

        sam->keepLocal(fresh);
        wait(sam->save());
        QCOMPARE(sam->status(), QString::fromUtf8(ProjectDocumentDraft::kStatusSaved));
        const Json reread = wait(demoClient->request(pathOf(id)));
        const Json nowCopy = JsonValues(reread).obj("document");
        const JsonValues now(nowCopy);
        QCOMPARE(now.text("title"), QStringLiteral("Handbook (sam)"));
        // sam changed the title alone: demo's body stays, its divider stored as hr.
        QCOMPARE(now.text("content"), QStringLiteral("<p>demo rules</p><hr>"));
    }
};

ORVEL_TEST(ProjectDocumentWorkspaceTest)
#include "project_document_workspace_test.moc"
