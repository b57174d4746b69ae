// The file library controller against the fake workspace: the listing requests of every scope,
// the last load winning, the parents learned from breadcrumbs and steps, creation rules, single
// writes and their guards, the selection; its list model under the model tester, updated row by
// row, and the sort proxy that keeps folders first.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/files/files_controller.h"
#include "core/files/files_model.h"
#include "core/files/library_item.h"
#include "files_routes.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;

namespace {

// Replaces just the gates of the default account, so the rest of the record stays valid for
// opening a session.
Json meWith(Json gates) {
    Json me = session_testing::defaultMe();
    me["gates"] = std::move(gates);
    return me;
}

Json folderRecord(int64_t id, const char *name, bool canManage = true) {
    return {{"id", id}, {"name", name}, {"can_manage", canManage}, {"updated_at", "2025-03-07T10:00:00Z"}};
}

// The day is 1 + id % 9, which stays between 1 and 9 and so fits behind the fixed "0": id 8 gives
// 2025-03-09, id 9 gives 2025-03-01.
Json documentRecord(int64_t id, const char *name, int64_t size, bool canManage = true) {
    return {{"id", id},       {"name", name},
            {"size", size},   {"can_manage", canManage},
            {"owner", "Ada"}, {"updated_at", "2025-03-0" + std::to_string(1 + id % 9) + "T10:00:00Z"}};
}

// Walks the request log from its end to the newest GET, passing over writes. The query is kept as
// it was sent, so its encoding and the order of its items can be compared; a null string means
// that no GET was made.
QString lastListing(const FakeWorkspaceServer &server) {
    const auto requests = server.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->method == "GET") return it->path + (it->query.isEmpty() ? QString() : QLatin1Char('?') + it->query);
    }
    return {};
}

} // namespace

// Each test that talks to a server opens its own Fixture, so the routes it sets and the requests
// it counts are its own.
class FilesControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listingRequests_data() {
        QTest::addColumn<QString>("scope");
        // 0 stands for the root, since the column holds a plain number; the test turns it into an
        // empty optional.
        QTest::addColumn<qint64>("folder");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        QTest::newRow("my files at the root") << "mine" << qint64(0) << ""
                                              << "/api/v1/files";
        // The search is trimmed, and the folder from the navigation is still in the request after
        // it.
        QTest::newRow("everyone's files in a folder, searched") << "all" << qint64(7) << "  report "
                                                                << "/api/v1/files?folder_id=7&q=report&global=1";
        QTest::newRow("shared with me") << "shared" << qint64(0) << ""
                                        << "/api/v1/files/scope/shared";
        QTest::newRow("recent") << "recent" << qint64(0) << ""
                                << "/api/v1/files/scope/recent";
        QTest::newRow("the recycle bin, searched with a space") << "recycle" << qint64(0) << "a b"
                                                                << "/api/v1/files/recycle?q=a+b";
    }
    void listingRequests() {
        QFETCH(QString, scope);
        QFETCH(qint64, folder);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        session_testing::Fixture f;
        // The gate is there for the "all" row, which would otherwise send nothing.
        Session &session = f.open(meWith({"view-all-documents"}));
        FilesController files(session);
        wait(files.navigate(scope, folder ? std::optional<int64_t>(folder) : std::nullopt));
        // Searching loads again within the scope and folder just opened, so the newest GET is the
        // searched one. Rows without a search check the request of the navigation itself.
        if (!search.isEmpty()) wait(files.search(search));
        QCOMPARE(lastListing(f.server), expected);
    }

    // "Everyone's files" needs one of two gates; without them nothing is sent.
    void everyonesFilesNeedAGate_data() {
        QTest::addColumn<Json>("gates");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no gate") << Json::array() << false;
        QTest::newRow("view all") << Json{"view-all-documents"} << true;
        QTest::newRow("manage") << Json{"manage-documents"} << true;
    }
    void everyonesFilesNeedAGate() {
        QFETCH(Json, gates);
        QFETCH(bool, allowed);
        session_testing::Fixture f;
        FilesController files(f.open(meWith(gates)));
        wait(files.navigate(QStringLiteral("all")));
        // A refusal is quiet: no exception, and the controller stays in the scope it had.
        QCOMPARE(files.scope(), allowed ? QStringLiteral("all") : QStringLiteral("mine"));
        // The log is asked by path without the query, so the request with global=1 is counted
        // under /api/v1/files too.
        QCOMPARE(f.server.requests("GET", QStringLiteral("/api/v1/files")).size(), allowed ? 1 : 0);
        QCOMPARE(files.canSeeAll(), allowed);
    }

    // Two loads in quick succession where the first answers last: only the second counts.
    void theLastLoadWins() {
        session_testing::Fixture f;
        FilesController files(f.open());
        int served = 0;
        f.server.route("GET", QStringLiteral("/api/v1/files"), [&served](const FakeRequest &) {
            // The count goes up before the reply is chosen, so the first request gets "old" after
            // 400 ms and the second gets "new" at once.
            ++served;
            const Json reply{{"documents", Json::array({documentRecord(served, served == 1 ? "old" : "new", 1)})}};
            return served == 1 ? FakeReply::json(reply).delayed(400ms) : FakeReply::json(reply);
        });
        async::spawn(files.reload());
        // The second load may start only after the server has seen the first; otherwise the two
        // could arrive in the other order and swap their replies.
        QTRY_COMPARE(served, 1);
        wait(files.reload());
        // The first request is still open at this point, so the flag must follow the newest load
        // and not the number of open requests.
        QVERIFY(!files.loading());
        QCOMPARE(files.items().first().name(), QStringLiteral("new"));
        // Without waiting for the late reply, the checks below would pass simply because it had
        // not come yet.
        QVERIFY(testing_support::waitUntilAnswered(f.session->client().httpClient())); // the old reply arrives
        QCOMPARE(files.items().first().name(), QStringLiteral("new"));
        QVERIFY(!files.loading());
    }

    // Parents come from breadcrumbs (entries without a usable id skipped) and from steps into a
    // listed subfolder; a folder reached otherwise goes up to the root of its scope.
    void parentsAreLearned() {
        session_testing::Fixture f;
        FilesController files(f.open());
        f.server.route("GET", QStringLiteral("/api/v1/files"), [](const FakeRequest &request) {
            // The trail is A (3), B with the text "x" as its id, C (9). B is skipped, so the
            // parent of 9 is 3, and 3, being first, lies at the root.
            if (request.queryItem(QStringLiteral("folder_id")) == QLatin1String("9")) {
                return FakeReply::json({{"breadcrumb", Json::array({{{"id", 3}, {"name", "A"}},
                                                                    {{"id", "x"}, {"name", "B"}},
                                                                    {{"id", 9}, {"name", "C"}}})}});
            }
            return FakeReply::json({{"folders", Json::array({folderRecord(5, "Five")})}});
        });
        wait(files.reload());
        wait(files.navigate(QStringLiteral("mine"), 9));
        // The outer optional says whether the parent is known, the inner one which folder it is,
        // with none meaning the root. std::in_place builds "known, and it is the root"; a bare
        // nullopt would mean "not known".
        QCOMPARE(files.parentOf(QStringLiteral("mine"), 3),
                 std::optional<std::optional<int64_t>>(std::in_place, std::nullopt));
        QCOMPARE(files.parentOf(QStringLiteral("mine"), 9), std::optional<std::optional<int64_t>>(3));
        // Climbs by the parents learned above: from 9 to 3, then from 3 to the root.
        wait(files.goUp());
        QCOMPARE(files.folderId(), std::optional<int64_t>(3));
        wait(files.goUp());
        QCOMPARE(files.folderId(), std::nullopt);

        // The climb ended at the root, whose listing has folder 5, so this step teaches that 5
        // lies at the root although the reply carries no breadcrumb.
        wait(files.navigate(QStringLiteral("mine"), 5)); // listed at the root
        QCOMPARE(files.parentOf(QStringLiteral("mine"), 5),
                 std::optional<std::optional<int64_t>>(std::in_place, std::nullopt));
        // The step starts in folder 5, but 42 is not in its listing, so 5 must not be taken for
        // its parent and going up leads to the root.
        wait(files.navigate(QStringLiteral("mine"), 42)); // from nowhere: never learned
        wait(files.goUp());
        QCOMPARE(files.folderId(), std::nullopt);
        QCOMPARE(lastListing(f.server), QStringLiteral("/api/v1/files"));
    }

    void canCreate_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<qint64>("folder");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("expected");
        const FakeReply plain = FakeReply::json(Json::object());
        QTest::newRow("my files, root") << "mine" << qint64(0) << plain << true;
        // Inside a folder the right to create comes from can_edit in the reply's folder record,
        // which the next row turns off.
        QTest::newRow("my files, an editable folder")
            << "mine" << qint64(4) << FakeReply::json({{"folder", {{"can_edit", true}}}}) << true;
        QTest::newRow("my files, a read-only folder")
            << "mine" << qint64(4) << FakeReply::json({{"folder", {{"can_edit", false}}}}) << false;
        // The same place as the first row, where creating is allowed, so the failed load alone
        // makes the difference.
        QTest::newRow("a failed load") << "mine" << qint64(0) << FakeReply::json({{"message", "Down"}}, 500) << false;
        QTest::newRow("shared") << "shared" << qint64(0) << plain << false;
        QTest::newRow("recycle bin") << "recycle" << qint64(0) << plain << false;
    }
    void canCreate() {
        QFETCH(QString, scope);
        QFETCH(qint64, folder);
        QFETCH(FakeReply, reply);
        QFETCH(bool, expected);
        session_testing::Fixture f;
        f.server.route("GET", QStringLiteral("/api/v1/files"), reply);
        // The shared and recycle scopes ask for paths below /api/v1/files, which the route above
        // does not name.
        f.server.route("GET", QStringLiteral("/api/v1/files/**"), reply);
        FilesController files(f.open());
        wait(files.navigate(scope, folder ? std::optional<int64_t>(folder) : std::nullopt));
        QCOMPARE(files.canCreate(), expected);
        // Of the rows that expect false, this picks out the failed load alone: the others are in
        // another scope or in a folder.
        if (!expected && scope == QLatin1String("mine") && !folder) {
            QCOMPARE(files.error(), QStringLiteral("Down"));
            QVERIFY(files.items().isEmpty());
        }
    }

    // One write at a time; guards refuse without sending; a failed write leaves the listing.
    void writesRunOneAtATime() {
        session_testing::Fixture f;
        FilesController files(f.open());
        // The folder may not be managed and the document may, which gives one item for the guards
        // and one for the writes that are sent.
        const Json listing{{"folders", Json::array({folderRecord(5, "Five", false)})},
                           {"documents", Json::array({documentRecord(8, "a.txt", 10)})}};
        f.server.route("GET", QStringLiteral("/api/v1/files"), FakeReply::json(listing));
        // The delay keeps the star request open long enough for a second write to meet it.
        f.server.route("POST", QStringLiteral("/api/v1/files/stars/**"),
                       FakeReply::json({{"ok", true}}).delayed(200ms));
        f.server.route("PATCH", QStringLiteral("/api/v1/files/8"), FakeReply::json({{"message", "Taken."}}, 422));
        wait(files.reload());
        // Folders come before documents in items(). Both are kept as copies, so they stay usable
        // when the listing is loaded again.
        const LibraryItem folder = files.items()[0];
        const LibraryItem document = files.items()[1];

        // The task starts running when it is called, not when it is awaited, so the controller is
        // busy by the next line.
        auto starring = files.star(document);
        QVERIFY(files.busy());
        // The second write is refused, not queued, and the first still runs to its end.
        QCOMPARE(failureOf(files.trash(document)), QStringLiteral("Please wait for the current file action."));
        wait(std::move(starring));
        QVERIFY(!files.busy());
        QCOMPARE(f.server.requests("POST", QStringLiteral("/api/v1/files/stars/files/8")).size(), 1);

        // Each of these is turned down because of can_manage in the listed record, before a
        // request is made; the check after them finds no PATCH for the folder.
        QCOMPARE(failureOf(files.rename(folder, QStringLiteral("x"))), QStringLiteral("You cannot rename this item."));
        QCOMPARE(failureOf(files.move(folder, 3)), QStringLiteral("You cannot move this item."));
        QCOMPARE(failureOf(files.trash(folder)), QStringLiteral("You cannot delete this item."));
        QVERIFY(f.server.requests("PATCH", QStringLiteral("/api/v1/files/folders/5")).isEmpty());

        // Counted beforehand, so that the check below can show that the failed rename did not load
        // the listing again.
        const int listings = f.server.requests("GET", QStringLiteral("/api/v1/files")).size();
        // The server's message becomes the text of the failure, and the name goes out trimmed, as
        // the next check shows.
        QCOMPARE(failureOf(files.rename(document, QStringLiteral("  b.txt "))), QStringLiteral("Taken."));
        QVERIFY(json::same(f.server.requests("PATCH", QStringLiteral("/api/v1/files/8")).first().json,
                           {{"name", "b.txt"}}));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/api/v1/files")).size(), listings);
        QVERIFY(!files.busy());
        QCOMPARE(files.items().size(), 2);
    }

    // The requests of the controller's writes, against the test workspace's library.
    void writesReachTheLibrary() {
        session_testing::Fixture f;
        FileLibrary library;
        library.addPerson({7, QStringLiteral("Ada"), {}});
        const int64_t reports = library.addFolder(QStringLiteral("Reports"), std::nullopt, 7);
        const int64_t plan = library.addDocument(QStringLiteral("plan.pdf"), std::nullopt, 7);
        // The function tells the library who is asking; it names Ada for whatever request comes,
        // the same person who owns both items.
        library.install(f.server, [](const FakeRequest &) {
            return std::optional<FileLibrary::Person>(FileLibrary::Person{7, QStringLiteral("Ada"), {}});
        });
        FilesController files(f.open());
        wait(files.reload());
        QCOMPARE(files.items().size(), 2);
        // Item 0 is the folder and item 1 the document, as folders are listed first.
        wait(files.move(files.items()[1], reports));
        QCOMPARE(library.document(plan)->parent, std::optional<int64_t>(reports));
        // No reload is called here: the write has refreshed the listing itself, and the root now
        // holds only the folder.
        QCOMPARE(files.items().size(), 1);
        wait(files.navigate(QStringLiteral("mine"), reports));
        wait(files.star(files.items()[0]));
        // The item is fetched again from items(), since the flag is in the refreshed record.
        QVERIFY(JsonValues(files.items()[0].data).flag("starred"));
        wait(files.move(files.items()[0], std::nullopt));
        QCOMPARE(library.document(plan)->parent, std::nullopt);
        // The move to the root sends an explicit null instead of leaving folder_id out. It is the
        // last of two moves, the first having gone into the folder.
        QVERIFY(json::same(f.server.requests("POST", QStringLiteral("/api/v1/files/%1/move").arg(plan)).last().json,
                           {{"folder_id", nullptr}}));
        wait(files.navigate(QStringLiteral("mine")));
        // The document is back at the root, so it is item 1 behind the folder again.
        wait(files.trash(files.items()[1]));
        wait(files.navigate(QStringLiteral("recycle")));
        QCOMPARE(files.items().size(), 1);
        // restore() hands back the server's reply and refreshes the recycle bin, which is then
        // empty.
        const Json restored = wait(files.restore(files.items()[0]));
        QVERIFY(JsonValues(restored).flag("ok"));
        QVERIFY(files.items().isEmpty());
    }

    // Keys of items that left the listing leave the selection.
    void theSelectionFollowsTheListing() {
        session_testing::Fixture f;
        FilesController files(f.open());
        // A folder and a document share the id 5 on purpose: the keys folders:5 and files:5 must
        // not be mixed up.
        Json listing{{"folders", Json::array({folderRecord(5, "Five")})},
                     {"documents", Json::array({documentRecord(5, "five.txt", 1), documentRecord(6, "six.txt", 1)})}};
        // The handler holds a reference to the listing, so a change to it shows in the next reply
        // without a new route.
        f.server.route("GET", QStringLiteral("/api/v1/files"),
                       [&listing](const FakeRequest &) { return FakeReply::json(listing); });
        wait(files.reload());
        for (const LibraryItem &item : files.items())
            files.select(item, true);
        QCOMPARE(files.selection().size(), 3);
        // Takes out five.txt, so files:5 has to leave the selection while folders:5 stays.
        listing["documents"].erase(0);
        wait(files.reload());
        QCOMPARE(files.selection(), (QSet<QString>{QStringLiteral("folders:5"), QStringLiteral("files:6")}));
        const FilesModel *model = files.model();
        // The model keeps its own view of the selection for its rows, which must agree with the
        // controller after the reload.
        QVERIFY(model->data(model->index(model->rowOf(QStringLiteral("files:6"))), FilesModel::SelectedRole).toBool());
        // The server sends the same items as before, so it is the search itself that empties the
        // selection, not a missing item.
        wait(files.search(QStringLiteral("s")));
        QVERIFY(files.selection().isEmpty());
        QVERIFY(!model->data(model->index(0), FilesModel::SelectedRole).toBool());
    }

    // A reload changes only what changed: a renamed document is one dataChanged, a new one an
    // insert, a gone one a remove; the model never resets.
    void theModelChangesRowByRow() {
        session_testing::Fixture f;
        FilesController files(f.open());
        Json listing{{"folders", Json::array({folderRecord(1, "Docs")})},
                     {"documents", Json::array({documentRecord(2, "b.txt", 30), documentRecord(3, "a.txt", 20)})}};
        f.server.route("GET", QStringLiteral("/api/v1/files"),
                       [&listing](const FakeRequest &) { return FakeReply::json(listing); });
        FilesModel *model = files.model();
        // The testers check the model's consistency at each change it announces, and a breach
        // fails this test.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FilesSortModel sorted;
        sorted.setSourceModel(model);
        QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
        wait(files.reload());
        QCOMPARE(model->rowCount(), 3);

        // The spies start after the first load, so its inserts are not counted and the numbers
        // below belong to one reload.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(model, &QAbstractItemModel::rowsRemoved);
        // From Docs, b.txt (2), a.txt (3) to Docs, c.txt (2), d.txt (4): id 2 keeps its row and
        // changes, id 3 is removed, id 4 is inserted, one signal for each.
        listing["documents"][0]["name"] = "c.txt";
        listing["documents"].erase(1);
        listing["documents"].push_back(documentRecord(4, "d.txt", 5));
        wait(files.reload());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(removes.count(), 1);
        QCOMPARE(model->data(model->index(1)).toString(), QStringLiteral("c.txt"));

        // Folders stay first whichever way the sizes run.
        listing["folders"].push_back(folderRecord(9, "Zeta"));
        wait(files.reload());
        // Descending size puts c.txt with 30 before d.txt with 5. The folder records carry no size
        // and still come first, though the order is reversed.
        sorted.setSortKey(FilesSortModel::Key::Size, Qt::DescendingOrder);
        QStringList names;
        for (int row = 0; row < sorted.rowCount(); ++row)
            names << sorted.index(row, 0).data().toString();
        QCOMPARE(names, (QStringList{"Docs", "Zeta", "c.txt", "d.txt"}));
        sorted.setSortKey(FilesSortModel::Key::Name, Qt::AscendingOrder);
        // The filter ignores case and applies to folders too: "T" finds Zeta, c.txt and d.txt, but
        // not Docs.
        sorted.setNameFilter(QStringLiteral("T"));
        names.clear();
        for (int row = 0; row < sorted.rowCount(); ++row)
            names << sorted.index(row, 0).data().toString();
        QCOMPARE(names, (QStringList{"Zeta", "c.txt", "d.txt"}));
        // The source model is checked here, not the sorted one: item() and KeyRole must describe
        // the same row.
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->item(row).key(), model->data(model->index(row), FilesModel::KeyRole).toString());

        // The model holds the items it shows: a list handed over and dropped stays readable.
        FilesModel own;
        // The list is a temporary that ends with this statement, so the reads below would fail if
        // the model only pointed into it.
        own.assign(QList<LibraryItem>{LibraryItem{QStringLiteral("files"), documentRecord(5, "e.txt", 1)}}, false);
        QCOMPARE(own.item(0).name(), QStringLiteral("e.txt"));
        QCOMPARE(own.data(own.index(0)).toString(), QStringLiteral("e.txt"));
        own.clear();
        QCOMPARE(own.rowCount(), 0);
    }

    // Dates name the month, in the locale's order, so 7 March is never read as 3 July; the details'
    // times carry the time of day too. What does not parse is a dash (listing) or stays as sent.
    void fileDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // Without a zone the text is read as local time, so the row gives the same result in
        // whichever zone the test runs. The en_US time has a narrow no-break space, U+202F, before
        // PM, and an ordinary space would not compare equal.
        QTest::newRow("local noon, en_US") << "2025-03-07T12:00:00" << "en_US" << "Mar 7, 2025"
                                           << QStringLiteral("Mar 7, 2025, 12:00\u202FPM");
        QTest::newRow("local noon, en_GB") << "2025-03-07T12:00:00" << "en_GB" << "7 Mar 2025"
                                           << "7 Mar 2025, 12:00";
        // The fraction must not stop the text from being read, and it does not show in the result.
        QTest::newRow("with milliseconds") << "2025-11-21T12:00:00.250" << "en_US" << "Nov 21, 2025"
                                           << QStringLiteral("Nov 21, 2025, 12:00\u202FPM");
        QTest::newRow("not a time") << "yesterday" << "en_US" << "—" << "yesterday";
        QTest::newRow("empty") << "" << "en_US" << "—" << "";
    }
    void fileDates() {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, time);
        // The locale is passed in, so the machine's own settings have no say in the result.
        QCOMPARE(files::fileDate(text, QLocale(locale)), date);
        QCOMPARE(files::fileTime(text, QLocale(locale)), time);
    }
};

ORVEL_TEST(FilesControllerTest)

#include "files_controller_test.moc"
