// The rules and loads behind a project workspace's documents, files, time and activity tabs: the
// parents a page may move under (never itself or a page below it, also when the reply holds a
// cycle), the strict hours reader of a time entry, the upload limit named by file, the texts of the
// rows, the rows as a keyed model under QAbstractItemModelTester, activity paging under a doubled
// press and a failed page, and the test workspace's tab routes.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/projects/project_workspace_tab_loader.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "core/projects/projects_controller.h"
#include "fake_workspace_server.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

namespace rules = project_workspace_tab;

// The decoded value is taken without a check, so the text must be valid JSON; a typo in a fixture
// is undefined behaviour here and not a readable test failure.
Json tabJson(const char *text) { return *json::decode(std::string_view(text)); }

// A three-level tree: 1 > 2 > 3, 1 > 4, and 5 on its own with 6 below it.
const char *const kTree = R"([
    {"id": 1, "title": "Plan", "parent_id": null},
    {"id": 2, "title": "Checklist", "parent_id": 1},
    {"id": 3, "title": "Rollback", "parent_id": 2},
    {"id": 4, "title": "Press kit", "parent_id": 1},
    {"id": 5, "title": "Notes", "parent_id": 0},
    {"id": 6, "title": "Kick-off", "parent_id": "5"}
])";

// Keeps the values in the order offered and leaves out the labels, so the comparisons below also
// pin the order of the choices.
QStringList offered(const rules::Choices &choices) {
    QStringList values;
    for (const auto &[value, label] : choices) values << value;
    return values;
}

// Ids run from first to first + count - 1, so pages built with matching starts never share an id:
// (1, 40) ends at 40 and (41, 40) begins at 41.
Json activityPage(int first, int count, bool more) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"id", first + i}, {"text", "item " + std::to_string(first + i)}});
    return {{"activity", items}, {"has_more", more}};
}

} // namespace

class ProjectWorkspaceTabTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other tests. The times expected in rowTexts, such as 15:05Z shown as 3:05
    // PM, hold only when local time is UTC.
    void initTestCase() { qputenv("TZ", "UTC"); }

    void moveParents_data() {
        QTest::addColumn<QByteArray>("documents");
        QTest::addColumn<int>("moved");
        QTest::addColumn<QStringList>("parents");
        const QByteArray tree(kTree);
        // The empty value is the top level, which is offered in each row. Moving 1 rules out 1
        // itself, its children 2 and 4, and 3 below 2, which leaves only 5 and 6.
        QTest::newRow("a top page offers neither its child nor its grandchild") << tree << 1 << QStringList{"", "5", "6"};
        QTest::newRow("a middle page leaves out only its own branch") << tree << 2 << QStringList{"", "1", "4", "5", "6"};
        QTest::newRow("a leaf offers every other page") << tree << 3 << QStringList{"", "1", "2", "4", "5", "6"};
        // Page 6 names its parent as the text "5". Were that not read as a number, 6 would look
        // like a top page and be offered as a parent for 5.
        QTest::newRow("a parent given as text still counts") << tree << 5 << QStringList{"", "1", "2", "3", "4"};
        // Pages 1 and 2 are each other's parent. Following the branch from 1 reaches 2 and then 1
        // again, so the walk has to notice pages it has already seen or it would not end.
        QTest::newRow("a cycle in the reply ends the walk")
            << QByteArray(R"([{"id":1,"parent_id":2},{"id":2,"parent_id":1},{"id":3}])") << 1 << QStringList{"", "3"};
        // Parent 99 is not in the reply, so nothing ties page 2 to the moved page 1 and it stays
        // on offer.
        QTest::newRow("a page whose parent is unknown is offered") << QByteArray(R"([{"id":1},{"id":2,"parent_id":99}])") << 1
                                                                 << QStringList{"", "2"};
    }
    void moveParents() {
        QFETCH(QByteArray, documents);
        QFETCH(int, moved);
        QFETCH(QStringList, parents);
        const rules::Choices choices = rules::moveParents(tabJson(documents.constData()), moved);
        QCOMPARE(offered(choices), parents);
        // The top level comes first, and its label is set by the rules and not by any document.
        QCOMPARE(choices.front().second, QStringLiteral("Top level"));
    }

    void pageParentsAndTemplates() {
        const Json tree = tabJson(kTree);
        // A page that does not exist yet has no branch to leave out, so all six pages are offered
        // after the top level.
        QCOMPARE(offered(rules::newPageParents(tree)), (QStringList{"", "1", "2", "3", "4", "5", "6"}));
        // Nested at any depth counts as nested; 0, missing and non-numbers are the top level.
        QList<bool> nested;
        // In tree order the parents are null, 1, 2, 1, 0 and "5". Null and 0 mean top level, while
        // the text "5" counts as a parent.
        for (const Json &document : tree) nested << rules::parentOf(document).has_value();
        QCOMPARE(nested, (QList<bool>{false, true, true, true, false, true}));
        QVERIFY(!rules::parentOf(tabJson(R"({"parent_id":"abc"})")));
        // With no templates in the reply there is still one choice, "blank". As soon as the reply
        // has a template, only the reply's own are offered.
        QCOMPARE(offered(rules::templateChoices(Json::array())), QStringList{"blank"});
        QCOMPARE(rules::templateChoices(Json::array()).front().second, QStringLiteral("Blank"));
        QCOMPARE(offered(rules::templateChoices(tabJson(R"([{"key":"notes","name":"Notes"}])"))), QStringList{"notes"});
        // The choice is held as text but sent as JSON: the empty value becomes null, and "12"
        // becomes the number 12 and not a string.
        QCOMPARE_JSON(rules::parentValue(QString()), Json(nullptr));
        QCOMPARE_JSON(rules::parentValue(QStringLiteral("12")), Json(12));
    }

    void hoursAreStrictDecimals_data() {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QByteArray>("sent"); // the hours sent, empty for a refusal
        // The sent hours are compared as dumped JSON text, which also fixes the type: "2" has to
        // go out as the integer 2, since a floating value would dump as 2.0.
        QTest::newRow("a fraction") << "1.5" << "2025-03-07" << QByteArray("1.5");
        QTest::newRow("a whole number") << "2" << "2025-03-07" << QByteArray("2");
        QTest::newRow("zero") << "0" << "2025-03-07" << QByteArray();
        QTest::newRow("negative") << "-1" << "2025-03-07" << QByteArray();
        QTest::newRow("text") << "abc" << "2025-03-07" << QByteArray();
        QTest::newRow("nan") << "nan" << "2025-03-07" << QByteArray();
        QTest::newRow("infinity") << "inf" << "2025-03-07" << QByteArray();
        // Ordinary number parsers accept "nan", "inf" and "1e3", so the reader has to check the
        // form of the text and not only whether it converts.
        QTest::newRow("an exponent") << "1e3" << "2025-03-07" << QByteArray();
        // The form of this date is right but the day does not exist; the next row is a real day in
        // the wrong form. Both checks are needed.
        QTest::newRow("30 February") << "1" << "2025-02-30" << QByteArray();
        QTest::newRow("a date without leading zeros") << "1" << "2025-3-7" << QByteArray();
    }
    void hoursAreStrictDecimals() {
        QFETCH(QString, hours);
        QFETCH(QString, date);
        QFETCH(QByteArray, sent);
        // The values arrive as a form holds them, all as text, including the flag "true". The body
        // below turns the hours into a number and the flag into a boolean.
        Json values = {{"work_date", date.toStdString()}, {"hours", hours.toStdString()}, {"notes", "Copy"}, {"is_billable", "true"}};
        if (sent.isEmpty()) {
            try {
                // A wrong date and wrong hours are refused with the same message, so a row does
                // not show which of the two was at fault.
                rules::timeBody(values, 14);
                QFAIL("the entry was accepted");
            } catch (const FormatException &refusal) {
                QCOMPARE(refusal.message(), QStringLiteral("Enter a valid date and positive hours."));
            }
            return;
        }
        const Json body = rules::timeBody(values, 14);
        // The task id comes from the second argument, not from the form values.
        QCOMPARE(QByteArray::fromStdString(body["hours"].dump()), sent);
        QCOMPARE_JSON(body["task_id"], Json(14));
        QCOMPARE_JSON(body["is_billable"], Json(true));
        QCOMPARE_JSON(body["notes"], Json("Copy"));
        QCOMPARE_JSON(body["work_date"], Json(date.toStdString()));
    }

    void uploadLimitByName_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("no limit") << QByteArray("{}") << 900 * mib << QString();
        // A limit of 0 means no limit. Read as a real limit it would refuse every file that is not
        // empty.
        QTest::newRow("a limit of 0") << QByteArray(R"({"max_upload_mb":0})") << 900 * mib << QString();
        // A limit that cannot be read is treated like a missing one: the upload goes ahead and the
        // server has the last word.
        QTest::newRow("unreadable limit") << QByteArray(R"({"max_upload_mb":"lots"})") << 900 * mib << QString();
        // The limit may come as text or as a number and counts in units of 1024 * 1024 bytes. For
        // "5" that is 5242880 bytes, which still passes; 5242881 is refused.
        QTest::newRow("exactly the limit") << QByteArray(R"({"max_upload_mb":"5"})") << 5 * mib << QString();
        QTest::newRow("one byte more") << QByteArray(R"({"max_upload_mb":"5"})") << 5 * mib + 1
                                       << QStringLiteral("plan.pdf exceeds the 5 MB upload limit.");
        QTest::newRow("a number limit") << QByteArray(R"({"max_upload_mb":2})") << 3 * mib << QStringLiteral("plan.pdf exceeds the 2 MB upload limit.");
    }
    void uploadLimitByName() {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        const auto limit = rules::uploadLimit(tabJson(reply.constData()));
        // No refusal is an empty optional, folded here into the empty string the rows use for
        // "accepted".
        QCOMPARE(rules::oversized(QStringLiteral("plan.pdf"), size, limit).value_or(QString()), refusal);
    }

    void rowTexts() {
        QCOMPARE(rules::headerTitle(QStringLiteral("files"), tabJson(R"({"files":[{"id":1}],"total_size":1500})")), QStringLiteral("1 files · 1.5 KB"));
        QCOMPARE(rules::headerTitle(QStringLiteral("time"), tabJson(R"({"total_logged":12.5})")), QStringLiteral("12.5 hours logged"));
        QCOMPARE(rules::headerTitle(QStringLiteral("time"), tabJson("{}")), QStringLiteral("0 hours logged"));
        QCOMPARE(rules::headerTitle(QStringLiteral("activity"), tabJson("{}")), QStringLiteral("Activity"));
        QCOMPARE(rules::activityTime(QStringLiteral("2025-03-07T15:05:00Z")), QStringLiteral("7 Mar 2025 · 3:05 PM"));
        // A time that cannot be read is shown as it came, so the row still tells something.
        QCOMPARE(rules::activityTime(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
        QCOMPARE(rules::documentSubtitle(tabJson(R"({"updated_by":"Sam","updated_at":"2025-03-07T15:05:00Z"})")),
                 QStringLiteral("Sam · 7 Mar 2025 · 3:05 PM"));
        // A missing author becomes a dash, and the date falls back to its raw text as in
        // activityTime.
        QCOMPARE(rules::documentSubtitle(tabJson(R"({"updated_at":"last week"})")), QStringLiteral("— · last week"));
        QCOMPARE(rules::documentSubtitle(tabJson("{}")), QStringLiteral("— · "));
        QCOMPARE(rules::activityAuthor(tabJson(R"({"text":"x"})")), QStringLiteral("Orvel"));
        // A size that is not a number counts as 0 bytes, and a missing date shows as a dash.
        QCOMPARE(rules::fileSubtitle(tabJson(R"({"size":"oops"})")), QStringLiteral("0 B · —\nProject"));
        QCOMPARE(rules::entryTitle(tabJson(R"({"task":{"title":"Copy"},"hours":1.5})")), QStringLiteral("Copy · 1.5 h"));
        QCOMPARE(rules::entrySubtitle(tabJson(R"({"user":{"name":"Sam"},"work_date":"2025-03-07","notes":"Draft","is_billable":1})")),
                 QStringLiteral("Sam · 2025-03-07\nDraft · Billable"));
        // The text "1" does not count as billable, while the number 1 above does. The separator
        // and the line break stay even when both sides are empty, so the row keeps its two lines.
        QCOMPARE(rules::entrySubtitle(tabJson(R"({"is_billable":"1"})")), QStringLiteral(" · \n"));
    }

    // Pages of activity arrive as inserts below the rows on screen; a reload starting at page 1
    // removes the rest. Items without an id, or with one seen before, are kept in their place.
    void rowsModelKeepsItsRows() {
        // The model knows nothing about activity: this function turns a record into its texts,
        // here a title and two empty ones.
        ProjectTabRowsModel model([](const Json &item) { return ProjectTabRowsModel::Texts{JsonValues(item).text("text"), {}, {}}; });
        // The tester follows the model's signals from here on and checks that they agree with its
        // rows. In QtTest mode a broken contract fails this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        const Json first = activityPage(1, 40, true)["activity"];
        model.setRecords(first);
        // The model takes the full list and works out the difference itself, so the next page is
        // handed over joined to the first, not as a piece to append.
        Json both = first;
        const Json second = activityPage(41, 40, true);
        for (const Json &item : second["activity"]) both.push_back(item);
        model.setRecords(both);
        QCOMPARE(model.rowCount(), 80);
        // Argument 1 of rowsInserted is the first new row. Row 40 means that the forty rows above
        // were left alone, which keeps selection and scroll position in a view.
        QCOMPARE(inserts.last().at(1).toInt(), 40);
        model.setRecords(first);
        QCOMPARE(model.rowCount(), 40);
        // The forty rows leave as one range, 40 to 79, and not in forty separate removals.
        QCOMPARE(removes.size(), 1);
        // The spies were made before the first fill, so this covers all three lists so far: even
        // filling the empty model goes by inserts.
        QCOMPARE(resets.size(), 0);
        // Neither the rows without an id nor the second 7 can be told apart by key, yet all four
        // are shown, and index 2 is the second 7 with its own text.
        model.setRecords(tabJson(R"([{"text":"a"},{"id":7,"text":"b"},{"id":7,"text":"c"},{"text":"d"}])"));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(2).data().toString(), QStringLiteral("c"));
        QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("b"));
    }

    // Two presses while a page is on its way ask for it once; the page number moves on only when
    // its page arrived, so after a failure the next press asks for the same page again.
    void activityPaging() {
        FakeWorkspaceServer server;
        // The page that is to fail next; 0 is no page. The route clears it after one failure, so
        // asking again for the same page succeeds.
        int failPage = 0;
        server.route("GET", QStringLiteral("/api/v1/projects/3/activity"), [&failPage](const FakeRequest &request) {
            const int page = request.queryItem(QStringLiteral("page")).toInt();
            if (page == failPage) {
                failPage = 0;
                return FakeReply::json({{"code", "boom"}, {"message", "Activity is resting."}}, 500);
            }
            // Page 4 is the short last one: 3 * 40 + 10 makes 130 items. The first id follows from
            // the page number, 41 for page 2.
            return FakeReply::json(activityPage((page - 1) * 40 + 1, page == 4 ? 10 : 40, page < 4));
        });
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        ProjectWorkspaceTabLoader loader(client, 3, QStringLiteral("activity"));
        const auto pagesAsked = [&server] {
            QStringList queries;
            for (const FakeRequest &request : server.requests("GET", QStringLiteral("/api/v1/projects/3/activity"))) queries << request.query;
            return queries;
        };
        // Counts the rows through the loader's data, where the pages are joined, and not in any
        // single reply.
        const auto rows = [&loader] { return int(JsonValues(loader.data()).list("activity").size()); };

        wait(loader.load());
        QCOMPARE(pagesAsked(), QStringList{"page=1"});
        QCOMPARE(rows(), 40);

        // Spawned and not waited for, so the page is still on its way when the second press comes.
        // The flag has to be up as soon as the call returns, since it is what turns the second
        // press away.
        async::spawn(loader.loadEarlier());
        QVERIFY(loader.loadingEarlier());
        async::spawn(loader.loadEarlier());
        // Runs the event loop until the page is in; without that no reply would be delivered.
        QTRY_VERIFY(!loader.loadingEarlier());
        QCOMPARE(pagesAsked(), (QStringList{"page=1", "page=2&limit=40"}));
        QCOMPARE(loader.page(), 2);
        QCOMPARE(rows(), 80);

        // The failure keeps both the page number and the rows: had the number moved to 3, the next
        // press would ask for page 4 and leave a gap of forty items.
        failPage = 3;
        wait(loader.loadEarlier());
        QCOMPARE(loader.page(), 2);
        QCOMPARE(rows(), 80);
        QCOMPARE(api::errorText(loader.state().error()), QStringLiteral("Activity is resting."));
        wait(loader.loadEarlier());
        QCOMPARE(pagesAsked().last(), QStringLiteral("page=3&limit=40"));
        // The four requests are pages 1, 2, 3 and 3 again. The page that arrives also clears the
        // error of the failed try.
        QCOMPARE(pagesAsked().size(), 4);
        QCOMPARE(rows(), 120);
        QVERIFY(!loader.state().error());

        // A full load goes back to the beginning: the three pages on screen are replaced by the
        // first one, not joined to it.
        wait(loader.load());
        QCOMPARE(pagesAsked().last(), QStringLiteral("page=1"));
        QCOMPARE(loader.page(), 1);
        QCOMPARE(rows(), 40);
    }

    // A full load while an earlier page is on its way wins: the page is not counted.
    void reloadOutrunsAnEarlierPage() {
        FakeWorkspaceServer server;
        server.route("GET", QStringLiteral("/api/v1/projects/3/activity"), [](const FakeRequest &request) {
            const int page = request.queryItem(QStringLiteral("page")).toInt();
            return FakeReply::json(activityPage((page - 1) * 40 + 1, 40, true));
        });
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        ProjectWorkspaceTabLoader loader(client, 3, QStringLiteral("activity"));
        wait(loader.load());
        // Page 2 is asked for but not awaited, so the reload below starts while it is out and
        // supersedes it.
        async::spawn(loader.loadEarlier());
        wait(loader.load());
        QTRY_VERIFY(!loader.state().loading());
        // Whichever reply comes in first, the result is that of the reload: page 1, forty rows,
        // and the flag for an earlier page lowered. A flag left up would block every later press.
        QCOMPARE(loader.page(), 1);
        QVERIFY(!loader.loadingEarlier());
        QCOMPARE(JsonValues(loader.data()).list("activity").size(), size_t(40));
    }

    // The other tabs ask without a query.
    void otherTabsAskWithoutQuery() {
        FakeWorkspaceServer server;
        server.route("GET", QStringLiteral("/api/v1/projects/3/files"), FakeReply::json({{"files", Json::array()}}));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        ProjectWorkspaceTabLoader loader(client, 3, QStringLiteral("files"));
        wait(loader.load());
        // A single request also shows that opening this tab loads nothing else on the side.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().front().query, QString());
    }

    // The test workspace: 130 activity items in pages of 40; a page never goes under its own
    // descendant; deleting a page takes its branch along.
    void workspaceRoutes() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &session = signedIn.signIn(workspace);
        ApiClient &client = session.client();
        int total = 0;
        bool more = true;
        // The server's has_more ends the loop. The check on the page number stops it when the flag
        // never turns false: 40 + 40 + 40 + 10 items need exactly four pages.
        for (int page = 1; more; ++page) {
            const Json reply = wait(client.request(QStringLiteral("/api/v1/projects/3/activity?page=%1&limit=40").arg(page)));
            total += int(JsonValues(reply).list("activity").size());
            more = JsonValues(reply).flag("has_more");
            QVERIFY(page <= 4);
        }
        QCOMPARE(total, 130);

        const Json pages = wait(client.request(rules::documentsPath(3)));
        QCOMPARE(JsonValues(pages).list("documents").size(), size_t(10)); // the tree of nine and the handbook
        // 301 > 302 > 303: the plan cannot go under its grandchild.
        RequestOptions under{.method = QStringLiteral("POST"), .body = Json{{"parent_id", 303}, {"sort_order", nullptr}}};
        // failureOf hands back the message of the failed request, so the refusal of the test
        // workspace itself is compared, not a check in the client.
        QCOMPARE(failureOf(client.request(rules::documentPath(3, 301, QStringLiteral("/move")), std::move(under))),
                 QStringLiteral("A page cannot move under itself or a page below it."));
        // 303 lies below 302 and goes with it, so the ten documents become eight. The refused move
        // above must not have changed the tree, or the count would not follow from it.
        RequestOptions remove{.method = QStringLiteral("DELETE"), .body = Json::object()};
        wait(client.request(rules::documentPath(3, 302), std::move(remove)));
        QCOMPARE(JsonValues(wait(client.request(rules::documentsPath(3)))).list("documents").size(), size_t(8));
    }
};

ORVEL_TEST(ProjectWorkspaceTabTest)
#include "project_workspace_tab_test.moc"
