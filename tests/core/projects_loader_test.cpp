// The projects client and loader: the newest load wins and pages append, the checked cross-project
// move, task writes refused before sending, the device record of stars and recents (including a
// store that fails to read), the list model under QAbstractItemModelTester, and the test
// workspace's projects routes with a create whose first answer was lost.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_preferences.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"
#include "fake_workspace_server.h"
#include "memory_store.h"
#include "projects_routes.h"
#include "signed_in.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

// The result is taken without a check, so a fixture that is not valid JSON has undefined behaviour
// instead of a clear failure.
Json parsed(const char *text) { return *json::decode(std::string_view(text)); }

// A fetch that is done at once. The reply is taken by value because a coroutine keeps its own copy
// of such a parameter, while a reference could outlive its object.
QCoro::Task<Json> answered(Json reply) { co_return reply; }

// A fetch that answers when the test says so.
struct PendingReply {
    // Completing or failing this from the test settles the future that fetch() handed out.
    async::Completer<Json> reply;
    ProjectsController::Fetch fetch() const {
        // The function holds a copy of the completer, and copies share one result, so completing
        // the member also answers a fetch that already runs.
        const async::Completer<Json> answer = reply;
        return [answer] { return answer.future(); };
    }
};

// Keeps the order of the rows, so comparisons see a changed order as well as a missing row.
QList<int64_t> idsOf(const Json &rows) {
    QList<int64_t> ids;
    for (const Json &row : rows) ids << JsonValues(row).number("id");
    return ids;
}

// A store whose reads fail while asked to, over a memory store.
class FlakyStore final : public Store {
public:
    MemoryStore inner;
    // The number of reads still to fail. Each failing read takes one off, so a test can say
    // exactly which read is the first to succeed.
    int failReads = 0;
    // As a coroutine it does not throw at the call: the exception is kept in the task and surfaces
    // where the read is awaited, as with a store that fails later.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads > 0) {
            --failReads;
            throw StateException(QStringLiteral("Unable to read data on this device."));
        }
        co_return co_await inner.read(key);
    }
    // Writes and the other calls go straight to the memory store. Tests that need held or failing
    // writes set that on inner.
    QCoro::Task<> write(QString key, QString value) override { return inner.write(key, value); }
    QCoro::Task<> remove(QString key) override { return inner.remove(key); }
    QCoro::Task<QStringList> keys(QString prefix) override { return inner.keys(prefix); }
    QCoro::Task<> clearScope(QString prefix) override { return inner.clearScope(prefix); }
};

constexpr auto kKey = "orvel:x:1:project-preferences";

// What the preferences need from outside, with switches for the test. The functions passed in
// make() capture this object's address, so the fixture must not be copied or moved afterwards.
struct Preferences {
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
    // Read anew at each question, so a test may close the workspace after make().
    bool closed = false;
    // How many saves were handed to the owner to keep track of. The hook only counts them and
    // returns the task as it is.
    int tracked = 0;
    std::unique_ptr<ProjectPreferences> preferences;
    // Kept apart from construction so that a test can first put a record in the store or set it to
    // fail.
    void make() {
        preferences = std::make_unique<ProjectPreferences>(
            store, QString::fromLatin1(kKey), [this] { return closed; },
            [this](QCoro::Task<> write) {
                ++tracked;
                return write;
            });
    }
    // Looks into the memory store directly, past the failing reads, so it shows what is really
    // stored even when the preferences cannot read it.
    QString stored() const { return store->inner.value(QString::fromLatin1(kKey)).value_or(QString()); }
};

} // namespace

class ProjectsLoaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two loads, the first answering last: only the second reply is data; three notices.
    void newestLoadWins() {
        ProjectsController state;
        QSignalSpy changed(&state, &Notifier::changed);
        PendingReply first;
        PendingReply second;
        // The load begins with the call and not with the wait below, so the second load already
        // supersedes the first before either has an answer.
        QCoro::Task<> one = state.load(first.fetch());
        QCoro::Task<> two = state.load(second.fetch());
        QVERIFY(state.loading());
        second.reply.complete(parsed(R"({"projects":[{"id":2}]})"));
        wait(std::move(two));
        // Loading ends with the newest load although the older one is still unanswered.
        QVERIFY(!state.loading());
        // The old reply arrives last. Taken as data it would put an outdated list over the newer
        // one.
        first.reply.complete(parsed(R"({"projects":[{"id":1}]})"));
        wait(std::move(one));
        QCOMPARE_JSON(state.data(), parsed(R"({"projects":[{"id":2}]})"));
        // One notice for the start of each load and one for the second reply; the dropped reply
        // gives none.
        QCOMPARE(changed.count(), 3);
    }

    // A superseded load's failure is dropped; the newest one's is kept beside the earlier data.
    void failures() {
        ProjectsController state;
        wait(state.load([] { return answered(parsed(R"({"projects":[{"id":1}]})")); }));
        PendingReply stale;
        PendingReply newest;
        QCoro::Task<> one = state.load(stale.fetch());
        QCoro::Task<> two = state.load(newest.fetch());
        // The older load fails while the newer one is still running: no error may show, and
        // loading must stay on because an answer is yet to come.
        stale.reply.fail(std::make_exception_ptr(api::networkError()));
        wait(std::move(one));
        QVERIFY(!state.error());
        QVERIFY(state.loading());
        newest.reply.fail(std::make_exception_ptr(ApiException(500, QStringLiteral("request_failed"), QStringLiteral("Down."))));
        wait(std::move(two));
        QCOMPARE(api::errorText(state.error()), QStringLiteral("Down."));
        QVERIFY(!state.loading());
        // The list from the first load is still there, so a failed refresh shows its error without
        // emptying the screen.
        QCOMPARE(idsOf(state.data()["projects"]), QList<int64_t>{1});
    }

    void appendJoinsUnderKey() {
        ProjectsController state;
        wait(state.load([] { return answered(parsed(R"({"projects":[{"id":1},{"id":2}],"has_more":true})")); }));
        // The 7 is not an object. It is kept as an empty one, so each entry can be read as a
        // record and the number of entries stays that of the reply.
        wait(state.load([] { return answered(parsed(R"({"projects":[{"id":3},7],"has_more":false,"page":2})")); },
                        {.append = true}));
        // Only the list is joined; has_more and page come from the newer reply, so they describe
        // the last page fetched.
        QCOMPARE_JSON(state.data(), parsed(R"({"projects":[{"id":1},{"id":2},{"id":3},{}],"has_more":false,"page":2})"));
        // Another key appends its own list and leaves a list over "projects" as the reply has it.
        wait(state.load([] { return answered(parsed(R"({"activity":[{"id":9}]})")); },
                        {.append = true, .key = QStringLiteral("activity")}));
        // The earlier projects are gone: apart from the list under the key, the data is that of
        // the new reply, and this reply has no projects.
        QCOMPARE_JSON(state.data(), parsed(R"({"activity":[{"id":9}]})"));
    }

    void disposed() {
        ProjectsController state;
        QSignalSpy changed(&state, &Notifier::changed);
        PendingReply running;
        QCoro::Task<> load = state.load(running.fetch());
        // Disposed while the fetch is out. The reply below must neither become data nor give a
        // notice, since whoever listened may be gone.
        state.dispose();
        running.reply.complete(parsed(R"({"projects":[{"id":1}]})"));
        wait(std::move(load));
        bool fetched = false;
        // A load after dispose has to return before it calls its fetch, or a closed screen would
        // still send requests. The task itself still finishes, so waiting for it does not hang.
        wait(state.load([&fetched] {
            fetched = true;
            return answered(Json::object());
        }));
        QVERIFY(!fetched);
        QCOMPARE_JSON(state.data(), Json::object());
        QCOMPARE(changed.count(), 1); // the start of the load that was running, before dispose
    }

    void moveInitiativeTask_data() {
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QByteArray>("sent"); // the move's body, or empty for none
        // Task 5 stands in column 1 and column 2 holds 8 and 9. The board is what the server
        // answers at the moment of the move, not what the screen showed.
        const QByteArray board = R"({"can_move":true,"columns":[{"id":1,"tasks":[{"id":5},{"id":6}]},{"id":2,"tasks":[{"id":8},{"id":9}]}]})";
        // The order sent is the target column's tasks as just read, with the moved one at the end:
        // 8, 9 and then 5.
        QTest::newRow("moves behind the column's tasks") << QByteArray(R"({"id":5,"project_id":3})") << 2 << board << false << ""
                                                         << QByteArray(R"({"column_id":2,"ordered_ids":[8,9,5]})");
        // The board already has 5 in column 1, so the move ends without a request and without a
        // failure; the empty refusal stands for success.
        QTest::newRow("same column sends nothing") << QByteArray(R"({"id":5,"project_id":3})") << 1 << board << false << "" << QByteArray();
        // The task names project 4 while the move is for project 3.
        QTest::newRow("other project") << QByteArray(R"({"id":5,"project_id":4})") << 2 << board << false
                                       << "Tasks can only move within their project." << QByteArray();
        QTest::newRow("closed while reading") << QByteArray(R"({"id":5,"project_id":3})") << 2 << board << true
                                              << "This workspace is closed." << QByteArray();
        // Only a real true allows the move. The number 1 is refused, unlike the looser reading of
        // flags in some other places.
        QTest::newRow("no longer allowed") << QByteArray(R"({"id":5,"project_id":3})") << 2
                                           << QByteArray(R"({"can_move":1,"columns":[{"id":2,"tasks":[]}]})") << false
                                           << "You no longer have permission to move tasks in this project." << QByteArray();
        // The target column exists but no column holds task 77; in the next row the task exists
        // and column 9 does not. Both give the same message.
        QTest::newRow("task gone") << QByteArray(R"({"id":77,"project_id":3})") << 2 << board << false
                                   << "This task or column is no longer available. Refresh the board." << QByteArray();
        QTest::newRow("column gone") << QByteArray(R"({"id":5,"project_id":3})") << 9 << board << false
                                     << "This task or column is no longer available. Refresh the board." << QByteArray();
    }
    void moveInitiativeTask() {
        QFETCH(QByteArray, task);
        QFETCH(int, column);
        QFETCH(QByteArray, board);
        QFETCH(bool, closed);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sent);
        FakeWorkspaceServer server;
        server.route("GET", QStringLiteral("/api/v1/projects/3"), FakeReply::json(parsed(board.constData())));
        server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/move"), FakeReply::json({{"ok", true}}));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        BusinessWrite write;
        // Runs the whole move: it reads the board, checks it and then posts. The closed function
        // is passed in so that it can be asked after the board has arrived, when the workspace may
        // have closed.
        const QString failure = failureOf(projects::moveInitiativeProjectTask(ProjectsApi(client), parsed(task.constData()), 3, column,
                                                                              write, [closed] { return closed; }));
        QCOMPARE(failure, refusal);
        const QList<FakeRequest> moves = server.requests("POST", QStringLiteral("/api/v1/projects/tasks/5/move"));
        // An empty body in the row means that no move may reach the server, whether the move was
        // refused or not needed.
        QCOMPARE(moves.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE_JSON(moves[0].json, parsed(sent.constData()));
            // The key is what lets the server recognise a repeated move, so it has to be there on
            // the first try.
            QVERIFY(!moves[0].header("Idempotency-Key").isEmpty());
        }
    }

    // A task body that fails its check sends nothing and leaves the write untouched.
    void taskWritesCheckedFirst() {
        FakeWorkspaceServer server;
        server.route("POST", QStringLiteral("/api/v1/projects/4/tasks"), FakeReply::json({{"task", {{"id", 1}}}}, 201));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        ProjectsApi api(client);
        BusinessWrite write;
        // A title of spaces counts as empty. In the next check the title is fine and the empty
        // priority is what stops it.
        QCOMPARE(failureOf(api.createTask(4, parsed(R"({"title":" "})"), write)), QStringLiteral("Enter a task title."));
        QCOMPARE(failureOf(api.updateTask(4, parsed(R"({"title":"x","priority":""})"), write)), QStringLiteral("Select a task priority."));
        QVERIFY(server.requests().isEmpty());
        // No request id was taken by the refused tries, so the same write can carry the corrected
        // task below as a fresh request.
        QVERIFY(!write.requestId());
        wait(api.createTask(4, parsed(R"({"title":"Plan","priority":"low"})"), write));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE_JSON(server.requests()[0].json, parsed(R"({"title":"Plan","priority":"low"})"));
    }

    void searchQueries() {
        FakeWorkspaceServer server;
        // One pattern answers all calls with the same small reply, because only the addresses
        // asked for are of interest.
        server.route("GET", QStringLiteral("/api/v1/projects/**"), FakeReply::json({{"users", Json::array()}}));
        ApiClient client(server.baseUrl(), QStringLiteral("tok"));
        ProjectsApi api(client);
        // Without a project the search goes to all users and the empty text adds no q; with
        // project 12 it goes to those who can be assigned there, and the space is sent as a plus.
        wait(api.searchPeople(QString()));
        wait(api.searchPeople(QStringLiteral("ann lee"), 12));
        // The empty search text is left out, but the 0 is a value and goes along as except=0.
        wait(api.searchTasks(12, QString(), 0));
        // The ids keep the order given, and the comma between them is encoded as %2C.
        wait(api.byIds({3, 1}));
        wait(api.myTasks(QStringLiteral("done")));
        // Filters that are empty or null are left out, so only the priority remains of the three.
        wait(api.tab(12, QStringLiteral("gantt"), parsed(R"({"q":"","priority":"high","assignee_id":null})")));
        QStringList asked;
        for (const FakeRequest &request : server.requests()) asked << request.path + (request.query.isEmpty() ? QString() : QLatin1Char('?') + request.query);
        QCOMPARE(asked, (QStringList{"/api/v1/projects/users", "/api/v1/projects/12/assignable-users?q=ann+lee",
                                     "/api/v1/projects/12/task-search?except=0", "/api/v1/projects/by-ids?ids=3%2C1",
                                     "/api/v1/projects/my-tasks?tab=done", "/api/v1/projects/12/gantt?priority=high"}));
    }

    void preferencesRecord_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int64_t>>("starred");
        QTest::addColumn<QList<int64_t>>("recents");
        // The text "4", the second 3, -1 and 0 are dropped, and 2.7 is cut to 2, which leaves 3
        // and 2 in their stored order.
        QTest::newRow("numbers only, whole, positive, once") << R"({"starred":[3,"4",3,-1,2.7,0],"recents":[5]})"
                                                             << QList<int64_t>{3, 2} << QList<int64_t>{5};
        QTest::newRow("not JSON starts empty") << "{nope" << QList<int64_t>{} << QList<int64_t>{};
        // One list of the wrong type voids the whole record, so the valid recent 5 is lost too. A
        // list that is merely missing, as in the next row, costs only itself.
        QTest::newRow("a list that is not one") << R"({"starred":{"a":1},"recents":[5]})" << QList<int64_t>{} << QList<int64_t>{};
        QTest::newRow("missing lists are empty") << R"({"recents":[9,8]})" << QList<int64_t>{} << QList<int64_t>{9, 8};
        // The newest come first, so the limit cuts at the end: of 22 ids the last two, 21 and 22,
        // go.
        QTest::newRow("at most 20 recents")
            << R"({"recents":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]})" << QList<int64_t>{}
            << QList<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    }
    void preferencesRecord() {
        QFETCH(QString, stored);
        QFETCH(QList<int64_t>, starred);
        QFETCH(QList<int64_t>, recents);
        Preferences fixture;
        fixture.store->inner.values[QString::fromLatin1(kKey)] = stored;
        fixture.make();
        QSignalSpy changed(fixture.preferences.get(), &Notifier::changed);
        wait(fixture.preferences->load());
        QCOMPARE(fixture.preferences->starred(), starred);
        QCOMPARE(fixture.preferences->recents(), recents);
        // Both lists arrive under a single notice, also when the record could not be decoded.
        QCOMPARE(changed.count(), 1);
        // A record that read but did not decode is replaced at the next change.
        wait(fixture.preferences->toggle(40));
        // The same check serves all rows: an unreadable text such as "{nope" must not block later
        // saves.
        QVERIFY(fixture.stored().contains(QStringLiteral("40")));
    }

    void preferencesChanges() {
        Preferences fixture;
        fixture.make();
        ProjectPreferences &preferences = *fixture.preferences;
        // Each opened id goes to the front, so after 21 of them the list runs from 21 down to 2
        // and the oldest, 1, has fallen off.
        for (int64_t id = 1; id <= 21; ++id) wait(preferences.opened(id));
        QCOMPARE(preferences.recents().size(), 20);
        QCOMPARE(preferences.recents().first(), 21);
        QVERIFY(!preferences.recents().contains(1));
        wait(preferences.opened(19)); // third: to the front, without a duplicate
        QCOMPARE(preferences.recents().mid(0, 3), (QList<int64_t>{19, 21, 20}));
        QCOMPARE(preferences.recents().size(), 20);
        // The stars go from [4] to [4,5], then to [5] when 4 is taken off, and end as [5,4].
        wait(preferences.toggle(4));
        wait(preferences.toggle(5));
        wait(preferences.toggle(4));
        wait(preferences.toggle(4)); // re-starred: at the end
        QCOMPARE(preferences.starred(), (QList<int64_t>{5, 4}));
        // The exact text is compared, so both the order of the two keys and the form without
        // spaces count.
        QVERIFY(fixture.stored().startsWith(QStringLiteral("{\"starred\":[5,4],\"recents\":[19,21,20,")));
        // Each change is one tracked save: 21 opened, 1 opened again and 4 toggles make 26.
        QCOMPARE(fixture.tracked, 26);
    }

    // Saves run one after another and the record ends as the last change left it.
    void preferencesSavesChain() {
        Preferences fixture;
        fixture.make();
        // Writes stall from here on, so the first save is still unfinished when the next two
        // changes are made.
        fixture.store->inner.holdWrites = true;
        QCoro::Task<> one = fixture.preferences->toggle(1);
        QCoro::Task<> two = fixture.preferences->toggle(2);
        QCoro::Task<> three = fixture.preferences->opened(3);
        // The changes show in memory while no write has finished: a change does not wait for the
        // save of the one before it.
        QVERIFY(testing_support::waitUntil([&] { return fixture.preferences->recents() == QList<int64_t>{3}; }, "the changes in memory"));
        // Holding is switched off before the release, so that the saves queued behind the first
        // are not held in their turn.
        fixture.store->inner.holdWrites = false;
        fixture.store->inner.release();
        wait(std::move(one));
        wait(std::move(two));
        wait(std::move(three));
        // One write for each change, none merged or skipped. Were they to overlap, an older record
        // could land last and undo a newer change.
        QCOMPARE(fixture.store->inner.writes(), 3);
        QCOMPARE(fixture.stored(), QStringLiteral(R"({"starred":[1,2],"recents":[3]})"));
    }

    void preferencesSaveFailure() {
        Preferences fixture;
        fixture.make();
        fixture.store->inner.failWrites = QStringLiteral("Unable to save data on this device.");
        // The wait returns normally: a failed save does not throw at the caller but is kept in
        // error().
        wait(fixture.preferences->toggle(1));
        QCOMPARE(api::errorText(fixture.preferences->error()), QStringLiteral("Unable to save data on this device."));
        // The star stays although it was not saved, so the screen does not jump back.
        QVERIFY(fixture.preferences->isStarred(1));
        fixture.store->inner.failWrites.reset();
        wait(fixture.preferences->toggle(2));
        QVERIFY(!fixture.preferences->error());
        // Each save writes the whole record, so the second one also brings in star 1, whose own
        // save had failed, and clears the error.
        QCOMPARE(fixture.stored(), QStringLiteral(R"({"starred":[1,2],"recents":[]})"));
    }

    // A record the store failed to read is read again before the next save, never overwritten by
    // lists built from nothing.
    void preferencesReadFailure() {
        Preferences fixture;
        fixture.store->inner.values[QString::fromLatin1(kKey)] = QStringLiteral(R"({"starred":[7,8],"recents":[9]})");
        // Two failures: load() uses up the first and the read tried again by toggle(1) the second,
        // so the read before opened(3) succeeds.
        fixture.store->failReads = 2;
        fixture.make();
        wait(fixture.preferences->load());
        QVERIFY(fixture.preferences->starred().isEmpty());
        // Still unreadable: the change stays in memory, nothing is written, the failure shows.
        wait(fixture.preferences->toggle(1));
        // Writing now would replace the stars 7 and 8 with a list holding only 1.
        QCOMPARE(fixture.store->inner.writes(), 0);
        QVERIFY(fixture.preferences->error());
        QCOMPARE(fixture.stored(), QStringLiteral(R"({"starred":[7,8],"recents":[9]})"));
        // Readable again: the stored lists come back and the change applies over them.
        wait(fixture.preferences->opened(3));
        QVERIFY(!fixture.preferences->error());
        // The lists read back take the place of those in memory: 7 and 8 return, 3 goes in front
        // of 9, and the star 1 set while the record was unreadable is not among them.
        QCOMPARE(fixture.stored(), QStringLiteral(R"({"starred":[7,8],"recents":[3,9]})"));
    }

    void preferencesClosed() {
        Preferences fixture;
        fixture.make();
        // Closed after the preferences were built, so the change has to ask again and not rely on
        // the state at the start.
        fixture.closed = true;
        QSignalSpy changed(fixture.preferences.get(), &Notifier::changed);
        wait(fixture.preferences->toggle(1));
        QVERIFY(fixture.preferences->starred().isEmpty());
        // A refused change gives no notice either, so listeners do not redraw for nothing.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(fixture.store->inner.writes(), 0);
    }

    void recordsModel() {
        // The model gets its texts from these functions. The search text is lower case, so
        // whatever is searched for has to be lower case too.
        ProjectRecordsModel model({.title = [](const Json &record) { return JsonValues(record).text("name"); },
                                   .searchText = [](const Json &record) { return JsonValues(record).text("name").toLower(); }});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ProjectRecordsFilter filter(&model);
        // The filter is a model of its own with its own row numbers and signals, so it gets a
        // second tester.
        QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(parsed(R"([{"id":1,"name":"Alpha"},{"id":2,"name":"Beta"},{"id":3,"name":"Gamma"}])"));
        // The spies start after the first fill, so they count only what the second list causes.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Moved, changed, removed, added and a repeated id, in one new list.
        model.setRecords(parsed(R"([{"id":3,"name":"Gamma"},{"id":1,"name":"Alpha 2"},{"id":4,"name":"Delta"},{"id":1,"name":"dup"}])"));
        QCOMPARE(reset.count(), 0);
        // Only record 1 has new content. Record 3 moved with the same name, which is a move and
        // not a change of data, and 4 is new.
        QCOMPARE(changed.count(), 1);
        // The second entry with id 1 is dropped and the first one stays, so "dup" never shows. The
        // four entries make three rows.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("Alpha 2"));
        QCOMPARE(model.index(2).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Delta"));
        QString search = QStringLiteral("a 2");
        // The test holds a reference to search and so sees its later values. "a 2" is found only
        // in "alpha 2", the lower-case text of record 1.
        filter.setTest([&search](const Json &, const QString &text) { return text.contains(search); });
        QCOMPARE(filter.rowCount(), 1);
        // The index is one of the filter: its row 0 is row 1 in the model below, and record() has
        // to translate between them.
        QCOMPARE(JsonValues(filter.record(filter.index(0, 0))).number("id"), int64_t(1));
        search.clear();
        // The filter cannot know that the string changed, so it has to be told to ask its test
        // again. An empty search is contained in each text and brings all three rows back.
        filter.refilter();
        QCOMPARE(filter.rowCount(), 3);
    }

    // The workspace's directory pages, and a create whose first answer was lost: the retry under
    // the same key gets the stored project, and only one is made.
    void workspaceRoutes() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &session = signedIn.signIn(workspace);
        ProjectsApi api(session.client());
        const Json first = wait(api.directory(1));
        // A full page holds 25 projects. The third is the last and not empty, so the directory has
        // between 51 and 75.
        QCOMPARE(first["projects"].size(), size_t(25));
        QCOMPARE_JSON(first["has_more"], Json(true));
        const Json third = wait(api.directory(3));
        QCOMPARE_JSON(third["has_more"], Json(false));
        QVERIFY(!third["projects"].empty());

        BusinessWrite write;
        const Json body = parsed(R"({"code":"NEW-1","name":"Launch [timeout]","budget_amount":"12.50","client_id":null})");
        // The name makes the test workspace lose its first answer. From the client's side the
        // create failed, although the project may have been stored.
        const QString failure = failureOf(api.createProject(write, body));
        QCOMPARE(failure, QStringLiteral("The workspace took too long to answer."));
        // Uncertain means that the outcome is not known. The write then holds on to its request
        // id, which the retry needs.
        QVERIFY(write.uncertain());
        // Same write and same body. A fresh BusinessWrite would send another key, and the
        // workspace would make a second project.
        const Json created = wait(api.createProject(write, body));
        const int64_t id = JsonValues(JsonValues(created).obj("project")).number("id");
        QVERIFY(id > 0);
        const QList<FakeRequest> posts = workspace.server.requests("POST", QStringLiteral("/api/v1/projects"));
        QCOMPARE(posts.size(), 2);
        // Both requests did reach the workspace; the equal keys are what let it answer the second
        // with the project of the first.
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
        // The list is copied out of the reply in the same statement, because the reply itself is
        // gone at its end.
        const Json rows = wait(api.byIds({id}))["projects"];
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE_JSON(rows[0]["code"], Json("NEW-1"));
        // A budget sent as a number is refused by the workspace, which takes decimal text only.
        BusinessWrite other;
        // The same field as text, "12.50", was accepted above; a JSON number could lose digits of
        // an amount. The separate write keeps this request apart from the finished one.
        QCOMPARE(failureOf(api.createProject(other, parsed(R"({"code":"NEW-2","name":"x","budget_amount":12.5})"))),
                 QStringLiteral("The budget must be a decimal amount."));
    }

    // sam sees only what is shared with sam; "my-tasks" follows the tab.
    void workspaceSharing() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        // The same workspace and the same calls as above, but signed in as another user, so any
        // difference comes from what that user may see.
        Session &sam = signedIn.signIn(workspace, QStringLiteral("sam"));
        QVERIFY(sam.hasModule(QStringLiteral("projects")));
        ProjectsApi api(sam.client());
        QCOMPARE_JSON(wait(api.directory(1))["has_more"], Json(true));
        const Json second = wait(api.directory(2));
        QVERIFY(!second["projects"].empty());
        // Page 1 has more and page 2 is short and last, so sam sees fewer than 50 projects, while
        // the directory above goes on to a third page.
        QVERIFY(second["projects"].size() < 25);
        QCOMPARE_JSON(second["has_more"], Json(false));
        const Json open = wait(api.myTasks(QStringLiteral("open")))["tasks"];
        const Json all = wait(api.myTasks(QStringLiteral("all")))["tasks"];
        QVERIFY(!open.empty());
        // "all" also contains finished tasks, so it has to be longer. Were the tab ignored, both
        // lists would be the same length.
        QVERIFY(all.size() > open.size());
        // Each open task must carry is_done as a real false; a missing flag or a 0 would not do.
        for (const Json &task : open) QCOMPARE_JSON(task["is_done"], Json(false));
    }
};

ORVEL_TEST(ProjectsLoaderTest)
#include "projects_loader_test.moc"
