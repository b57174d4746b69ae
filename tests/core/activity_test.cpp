#include "core/account/session.h"
#include "core/activity/activity_filter_model.h"
#include "core/activity/activity_inbox.h"
#include "core/activity/activity_list_model.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/errors.h"
#include "features/home/home_screen.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<int64_t>)

namespace {

constexpr auto kList = "/api/v1/notifications";
constexpr auto kCount = "/api/v1/notifications/unread-count";

// The demo user signed in to a local test workspace on fake time, with the account's inbox. Its
// list model, and an unread filter over it, are checked by Qt's model tester throughout.
// Routes set here win over the workspace's own seeded ones.
struct Inbox {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = &signedIn.signIn(workspace);
    ActivityInbox &inbox = ActivityInbox::of(*session);
    QAbstractItemModelTester modelTester{inbox.model(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    ActivityFilterModel unreadOnly;
    QAbstractItemModelTester filterTester{&unreadOnly, QAbstractItemModelTester::FailureReportingMode::QtTest};

    Inbox() {
        unreadOnly.setSourceModel(inbox.model());
        unreadOnly.setOnlyUnread(true);
    }

    void route(const QByteArray &method, const QString &path, FakeReply reply) {
        workspace.server.route(method, path, std::move(reply));
    }
    void route(const QByteArray &method, const QString &path, FakeWorkspaceServer::Handler handler) {
        workspace.server.route(method, path, std::move(handler));
    }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const {
        return workspace.server.requests(method, path);
    }
    // The list as the server holds it for these tests, with a first page that has more.
    void serveFirstPage(const Json &notifications, Json extra = Json::object()) {
        Json reply = {{"notifications", notifications}, {"unread", unreadIn(notifications)}};
        for (auto &[key, value] : extra.items()) reply[key] = value;
        route("GET", QLatin1String(kList), FakeReply::json(reply));
        wait(inbox.reload());
    }
    static int64_t unreadIn(const Json &notifications) {
        int64_t unread = 0;
        for (const Json &item : notifications) unread += activity::isRead(item) ? 0 : 1;
        return unread;
    }
};

QList<int64_t> idsOf(const Json &items) {
    QList<int64_t> ids;
    for (const Json &item : items) ids << item.value("id", int64_t(0));
    return ids;
}

QList<bool> readFlags(const Json &items) {
    QList<bool> flags;
    for (const Json &item : items) flags << activity::isRead(item);
    return flags;
}

Json item(int64_t id, Json read = false) { return {{"id", id}, {"title", "n" + std::to_string(id)}, {"read", read}}; }

// The ids of the model's rows, in order.
QList<int64_t> rowIds(const QAbstractItemModel &model) {
    QList<int64_t> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.index(row, 0).data(ActivityListModel::IdRole).toLongLong();
    }
    return ids;
}

// How many rows a list of rowsInserted or rowsRemoved signals spans.
int rowsSpanned(const QSignalSpy &spy) {
    int rows = 0;
    for (const auto &arguments : spy) rows += arguments.at(2).toInt() - arguments.at(1).toInt() + 1;
    return rows;
}

} // namespace

class ActivityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The seeded workspace, paged by the server's cursor: two pages of 25 and 7, the unread filter,
    // and read marks that the next load confirms.
    void pagesThroughTheSeededWorkspace() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        QVERIFY(!inbox.listLoaded());

        wait(inbox.reload());
        QCOMPARE(inbox.items().size(), size_t(25));
        QCOMPARE(inbox.unread(), int64_t(8));
        QVERIFY(inbox.hasMore());
        QVERIFY(inbox.listLoaded());
        QVERIFY(inbox.cursor().has_value());
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).last().query, QStringLiteral("per_page=25&page=1"));

        wait(inbox.more());
        QCOMPARE(inbox.items().size(), size_t(32));
        QVERIFY(!inbox.hasMore());
        QCOMPARE(inbox.page(), 2);
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).last().queryItem(QStringLiteral("cursor")),
                 QString::number(idsOf(inbox.items())[24]));
        const QList<int64_t> ids = idsOf(inbox.items());
        QCOMPARE(QSet<int64_t>(ids.begin(), ids.end()).size(), 32);

        // Only the unread ones, then one marked read: the server agrees on the next load.
        wait(inbox.reload(true));
        QCOMPARE(inbox.items().size(), size_t(8));
        QVERIFY(!readFlags(inbox.items()).contains(true));
        const int64_t first = idsOf(inbox.items()).first();
        wait(inbox.markRead(first));
        QCOMPARE(inbox.unread(), int64_t(7));
        QVERIFY(activity::isRead(inbox.items()[0]));
        wait(inbox.reload());
        QVERIFY(inbox.onlyUnread());
        QCOMPARE(inbox.items().size(), size_t(7));
        QVERIFY(!idsOf(inbox.items()).contains(first));

        wait(inbox.markRead());
        QCOMPARE(inbox.unread(), int64_t(0));
        QVERIFY(!readFlags(inbox.items()).contains(false));
        wait(inbox.reload(false));
        QCOMPARE(inbox.items().size(), size_t(25));
        QVERIFY(!readFlags(inbox.items()).contains(false));
    }

    // Switching the filter empties the list at once; the request asks for the filter; a reload
    // without a filter keeps it.
    void switchingTheFilterEmptiesTheListAtOnce() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        wait(inbox.reload());
        QVERIFY(!inbox.items().empty());

        QSignalSpy changes(&inbox, &ActivityInbox::changed);
        auto switching = inbox.reload(true);
        QVERIFY(inbox.items().empty());
        QVERIFY(inbox.loading());
        QCOMPARE(changes.size(), 1);
        wait(std::move(switching));
        QVERIFY(!inbox.loading());
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).last().queryItem(QStringLiteral("unread_only")),
                 QStringLiteral("1"));

        // The same filter again keeps the list shown while the page loads.
        auto again = inbox.reload(true);
        QCOMPARE(inbox.items().size(), size_t(8));
        wait(std::move(again));
        wait(inbox.reload());
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).last().queryItem(QStringLiteral("unread_only")),
                 QStringLiteral("1"));
    }

    // What a count reply does to a loaded list of 8 unread, and that the next first page settles it.
    void countRefresh_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int64_t>("unread");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("error");

        QTest::newRow("same count") << FakeReply::json({{"unread", 8}}) << int64_t(8) << 25 << false << QString();
        QTest::newRow("changed count") << FakeReply::json({{"unread", 9}}) << int64_t(9) << 25 << true << QString();
        QTest::newRow("count as text") << FakeReply::json({{"unread", "3"}}) << int64_t(8) << 25 << false << QString();
        QTest::newRow("no count") << FakeReply::json(Json::object()) << int64_t(8) << 25 << false << QString();
        QTest::newRow("forbidden") << FakeReply::json({{"message", "Activity is not available to you."}}, 403)
                                   << int64_t(0) << 0 << false << QStringLiteral("Activity is not available to you.");
        QTest::newRow("signed out") << FakeReply::json({{"message", "Your session has ended."}}, 401) << int64_t(0)
                                    << 0 << false << QStringLiteral("Your session has ended.");
        QTest::newRow("server error") << FakeReply::json({{"message", "Something broke."}}, 500) << int64_t(8) << 25
                                      << false << QStringLiteral("Something broke.");
    }
    void countRefresh() {
        QFETCH(FakeReply, reply);
        QFETCH(int64_t, unread);
        QFETCH(int, items);
        QFETCH(bool, stale);
        QFETCH(QString, error);

        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        wait(inbox.reload());
        fixture.route("GET", QLatin1String(kCount), reply);

        wait(inbox.refresh());
        QCOMPARE(inbox.unread(), unread);
        QCOMPARE(int(inbox.items().size()), items);
        QCOMPARE(inbox.listStale(), stale);
        QCOMPARE(inbox.error(), error);
        QVERIFY(!inbox.loading());
        if (items == 0) QVERIFY(!inbox.hasMore());

        fixture.route("GET", QLatin1String(kCount), FakeReply::json({{"unread", 8}}));
        wait(inbox.reload());
        QVERIFY(!inbox.listStale());
        QVERIFY(inbox.error().isEmpty());
    }

    // start() reads the count at once; a refresh signal is followed only 15 whole seconds after
    // the last load or count refresh began.
    void refreshSignalsAreSpaced_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("10 s") << 10'000 << false;
        QTest::newRow("14.9 s") << 14'999 << false;
        QTest::newRow("15 s") << 15'000 << true;
    }
    void refreshSignalsAreSpaced() {
        QFETCH(int, afterMs);
        QFETCH(bool, refreshes);

        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        inbox.start();
        inbox.start();
        QVERIFY(inbox.loading());
        QTRY_VERIFY(!inbox.loading());
        QCOMPARE(fixture.requests("GET", QLatin1String(kCount)).size(), 1);
        QCOMPARE(inbox.unread(), int64_t(8));
        QVERIFY(inbox.loaded());

        FakeClock &clock = fixture.signedIn.clock;
        clock.setNow(clock.nowMs() + afterMs);
        fixture.session->refresh();
        QCOMPARE(inbox.loading(), refreshes);
        QTRY_VERIFY(!inbox.loading());
        QCOMPARE(fixture.requests("GET", QLatin1String(kCount)).size(), refreshes ? 2 : 1);
    }

    // The next page: by cursor or page number, repeated ids left out, a reply without a list.
    void nextPage_data() {
        QTest::addColumn<Json>("first");
        QTest::addColumn<Json>("next");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QList<int64_t>>("ids");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("error");

        QTest::newRow("cursor") << Json{{"has_more", true}, {"next_cursor", "a b&c"}}
                                << Json{{"notifications", {item(3)}}, {"has_more", false}}
                                << QStringLiteral("cursor=a%20b%26c") << QList<int64_t>{1, 2, 3} << false << QString();
        QTest::newRow("page number") << Json{{"has_more", true}, {"next_cursor", ""}}
                                     << Json{{"notifications", {item(3)}}, {"has_more", true}, {"next_cursor", "x"}}
                                     << QStringLiteral("page=2") << QList<int64_t>{1, 2, 3} << true << QString();
        QTest::newRow("repeated ids") << Json{{"has_more", true}}
                                      << Json{{"notifications", {item(2), item(3), item(3), "not a map", item(4)}},
                                              {"has_more", false}}
                                      << QStringLiteral("page=2") << QList<int64_t>{1, 2, 3, 4} << false << QString();
        QTest::newRow("no list") << Json{{"has_more", true}} << Json{{"items", {item(3)}}, {"has_more", false}}
                                 << QStringLiteral("page=2") << QList<int64_t>{1, 2} << true
                                 << activity::moreFailedMessage();
    }
    void nextPage() {
        QFETCH(Json, first);
        QFETCH(Json, next);
        QFETCH(QString, selector);
        QFETCH(QList<int64_t>, ids);
        QFETCH(bool, hasMore);
        QFETCH(QString, error);

        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.serveFirstPage({item(1), item(2)}, first);
        QCOMPARE(inbox.page(), 1);
        fixture.route("GET", QLatin1String(kList), FakeReply::json(next));
        QSignalSpy inserted(inbox.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(inbox.model(), &QAbstractItemModel::rowsRemoved);

        auto loading = inbox.more();
        QVERIFY(inbox.loadingMore());
        wait(inbox.more()); // a second call while one runs does nothing
        wait(std::move(loading));
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).size(), 2);
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).last().query,
                 QStringLiteral("per_page=25&") + selector);
        // The page only adds rows at the end.
        QCOMPARE(rowIds(*inbox.model()), ids);
        QCOMPARE(rowsSpanned(inserted), int(ids.size()) - 2);
        for (const auto &arguments : inserted) QCOMPARE(arguments.at(1).toInt(), 2);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(idsOf(inbox.items()), ids);
        QCOMPARE(inbox.hasMore(), hasMore);
        QCOMPARE(inbox.error(), error);
        QVERIFY(!inbox.loadingMore());
        QCOMPARE(inbox.page(), error.isEmpty() ? 2 : 1);
    }

    // A first page that lacks the list or the count fails with the activity sentence.
    void malformedFirstPage_data() {
        QTest::addColumn<Json>("reply");
        QTest::newRow("no list") << Json{{"unread", 1}};
        QTest::newRow("list is a map") << Json{{"notifications", Json::object()}, {"unread", 1}};
        QTest::newRow("no count") << Json{{"notifications", {item(1)}}};
        QTest::newRow("count as text") << Json{{"notifications", {item(1)}}, {"unread", "1"}};
    }
    void malformedFirstPage() {
        QFETCH(Json, reply);
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.route("GET", QLatin1String(kList), FakeReply::json(reply));
        wait(inbox.reload());
        QCOMPARE(inbox.error(), activity::loadFailedMessage());
        QVERIFY(inbox.items().empty());
        QVERIFY(!inbox.listLoaded());
        QVERIFY(!inbox.loading());
    }

    // Marking one, all, or refusing an id; a reply that does not confirm leaves the list alone.
    void markRead_data() {
        QTest::addColumn<std::optional<int64_t>>("id");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<bool>>("read");
        QTest::addColumn<int64_t>("unread");
        QTest::addColumn<QString>("failure");

        const auto one = FakeReply::json({{"unread", 1}});
        QTest::newRow("one") << std::optional<int64_t>(1) << one << QStringLiteral("/api/v1/notifications/1/read")
                             << QList<bool>{true, false, true} << int64_t(1) << QString();
        QTest::newRow("text id") << std::optional<int64_t>(2) << one
                                              << QStringLiteral("/api/v1/notifications/2/read")
                                              << QList<bool>{false, true, true} << int64_t(1) << QString();
        QTest::newRow("all") << std::optional<int64_t>() << FakeReply::json({{"unread", 0}})
                             << QStringLiteral("/api/v1/notifications/read-all") << QList<bool>{true, true, true}
                             << int64_t(0) << QString();
        QTest::newRow("id 0") << std::optional<int64_t>(0) << one << QString() << QList<bool>{false, false, true}
                              << int64_t(2) << QString();
        QTest::newRow("negative id") << std::optional<int64_t>(-4) << one << QString()
                                     << QList<bool>{false, false, true} << int64_t(2) << QString();
        QTest::newRow("unconfirmed") << std::optional<int64_t>(1) << FakeReply::json({{"ok", true}})
                                     << QStringLiteral("/api/v1/notifications/1/read")
                                     << QList<bool>{false, false, true} << int64_t(2)
                                     << activity::readUnconfirmedMessage();
        QTest::newRow("refused") << std::optional<int64_t>(1)
                                 << FakeReply::json({{"message", "This notification no longer exists."}}, 404)
                                 << QStringLiteral("/api/v1/notifications/1/read") << QList<bool>{false, false, true}
                                 << int64_t(2) << QStringLiteral("This notification no longer exists.");
    }
    void markRead() {
        QFETCH(std::optional<int64_t>, id);
        QFETCH(FakeReply, reply);
        QFETCH(QString, path);
        QFETCH(QList<bool>, read);
        QFETCH(int64_t, unread);
        QFETCH(QString, failure);

        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        // The second notification's id comes as text and its flag as 0, as some servers send them.
        fixture.serveFirstPage({item(1), {{"id", "2"}, {"read", 0}}, item(3, 1)});
        QCOMPARE(inbox.unread(), int64_t(2));
        fixture.route("POST", QStringLiteral("/api/v1/notifications/**"), reply);

        auto marking = inbox.markRead(id);
        QCOMPARE(inbox.marking(), !path.isEmpty());
        QCOMPARE(failureOf(std::move(marking)), failure);
        QVERIFY(!inbox.marking());
        const auto posts = fixture.requests("POST", path);
        QCOMPARE(posts.size(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) QVERIFY(posts.first().body.isEmpty());
        QCOMPARE(readFlags(inbox.items()), read);
        QCOMPARE(inbox.unread(), unread);
        QCOMPARE(inbox.error(), failure);
    }

    // A new first page becomes the changes it brings, against the rows shown: inserts, removes,
    // moves and dataChanged on the roles whose shown value differs, never a reset.
    void mergeOfAChangedPage_data() {
        QTest::addColumn<Json>("before");
        QTest::addColumn<Json>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<QList<int64_t>>("changed");
        QTest::addColumn<QList<int>>("roles");

        const Json three = {item(1), item(2), item(3)};
        const QList<int> none;
        QTest::newRow("unchanged") << three << three << 0 << 0 << 0 << QList<int64_t>{} << none;
        QTest::newRow("new on top") << three << Json{item(4), item(1), item(2), item(3)} << 1 << 0 << 0
                                    << QList<int64_t>{} << none;
        QTest::newRow("two new between") << three << Json{item(1), item(5), item(6), item(2), item(3)} << 2 << 0 << 0
                                         << QList<int64_t>{} << none;
        QTest::newRow("one gone") << three << Json{item(1), item(3)} << 0 << 1 << 0 << QList<int64_t>{} << none;
        QTest::newRow("moved up") << three << Json{item(3), item(1), item(2)} << 0 << 0 << 1 << QList<int64_t>{}
                                  << none;
        QTest::newRow("all replaced") << three << Json{item(7), item(8)} << 2 << 3 << 0 << QList<int64_t>{} << none;
        QTest::newRow("emptied") << three << Json::array() << 0 << 3 << 0 << QList<int64_t>{} << none;
        QTest::newRow("retitled") << three << Json{item(1), {{"id", 2}, {"title", "new"}, {"read", false}}, item(3)}
                                  << 0 << 0 << 0 << QList<int64_t>{2}
                                  << QList<int>{Qt::DisplayRole, Qt::AccessibleTextRole, ActivityListModel::TitleRole};
        QTest::newRow("read elsewhere") << three << Json{item(1), item(2, 1), item(3)} << 0 << 0 << 0
                                        << QList<int64_t>{2}
                                        << QList<int>{Qt::AccessibleTextRole, ActivityListModel::UnreadRole};
        QTest::newRow("a key no role shows") << three << Json{item(1), {{"id", 2}, {"title", "n2"}, {"read", false},
                                                                        {"extra", 1}}, item(3)}
                                             << 0 << 0 << 0 << QList<int64_t>{} << none;
        QTest::newRow("moved and changed") << three
                                           << Json{{{"id", 3}, {"title", "n3"}, {"read", false}, {"body", "b"}},
                                                   item(1), item(2)}
                                           << 0 << 0 << 1 << QList<int64_t>{3}
                                           << QList<int>{ActivityListModel::BodyRole};
        QTest::newRow("repeated and foreign") << Json{item(1), item(1), "x", item(2)} << Json{item(1), item(2), item(2), 5}
                                              << 0 << 0 << 0 << QList<int64_t>{} << none;
    }
    void mergeOfAChangedPage() {
        QFETCH(Json, before);
        QFETCH(Json, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(QList<int64_t>, changed);
        QFETCH(QList<int>, roles);

        ActivityListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.assign(before);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

        model.assign(after);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
        QCOMPARE(rowsSpanned(inserts), inserted);
        QCOMPARE(rowsSpanned(removes), removed);
        QCOMPARE(int(moves.size()), moved);
        QList<int64_t> changedIds;
        for (const auto &arguments : changes) {
            const auto first = arguments.at(0).value<QModelIndex>();
            const auto last = arguments.at(1).value<QModelIndex>();
            for (int row = first.row(); row <= last.row(); ++row) changedIds << rowIds(model)[row];
            auto given = arguments.at(2).value<QList<int>>();
            std::sort(given.begin(), given.end());
            QCOMPARE(given, roles);
        }
        QCOMPARE(changedIds, changed);

        // The rows are the page's maps, each id once, as the server sent them.
        Json expected = Json::array();
        QSet<int64_t> seen;
        for (const Json &element : after) {
            if (!element.is_object() || seen.contains(element.value("id", int64_t(0)))) continue;
            seen.insert(element.value("id", int64_t(0)));
            expected.push_back(element);
        }
        QVERIFY(model.items() == expected);
        for (int row = 0; row < model.rowCount(); ++row) {
            const Json &map = expected[size_t(row)];
            const QModelIndex index = model.index(row, 0);
            QCOMPARE(index.data(ActivityListModel::TitleRole).toString(), activity::itemTitle(map));
            QCOMPARE(index.data(ActivityListModel::UnreadRole).toBool(), !activity::isRead(map));
            QCOMPARE(model.rowOf(map.value("id", int64_t(0))), row);
        }
    }

    // Through the inbox: a refreshed first page with one new notification and one changed one is
    // one insert and one change, and the unread filter follows.
    void reloadMergesIntoTheShownRows() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.serveFirstPage({item(1), item(2, true), item(3)});
        QCOMPARE(fixture.unreadOnly.rowCount(), 2);
        QSignalSpy inserts(inbox.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(inbox.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(inbox.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(inbox.model(), &QAbstractItemModel::modelReset);

        fixture.serveFirstPage({item(4), item(1), item(2, false), item(3)});
        QCOMPARE(rowIds(*inbox.model()), (QList<int64_t>{4, 1, 2, 3}));
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.first().at(1).toInt(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(removes.size(), 0);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(rowIds(fixture.unreadOnly), (QList<int64_t>{4, 1, 2, 3}));

        // Switching the filter empties the rows at once, by removing them.
        auto switching = inbox.reload(true);
        QCOMPARE(inbox.model()->rowCount(), 0);
        QCOMPARE(rowsSpanned(removes), 4);
        wait(std::move(switching));
        QCOMPARE(resets.size(), 0);
    }

    // A read marking shows on its rows at once (the confirmed maps stay as they are until the
    // server answers), then stays or is rolled back.
    void markingShowsAtOnce_data() {
        QTest::addColumn<std::optional<int64_t>>("id");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("one, confirmed") << std::optional<int64_t>(1) << true;
        QTest::newRow("one, refused") << std::optional<int64_t>(1) << false;
        QTest::newRow("all, confirmed") << std::optional<int64_t>() << true;
        QTest::newRow("all, refused") << std::optional<int64_t>() << false;
    }
    void markingShowsAtOnce() {
        QFETCH(std::optional<int64_t>, id);
        QFETCH(bool, confirmed);
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.serveFirstPage({item(1), item(2), item(3, true)});
        const FakeReply reply = confirmed ? FakeReply::json({{"unread", id ? 1 : 0}})
                                          : FakeReply::json({{"message", "Try again later."}}, 503);
        fixture.route("POST", QStringLiteral("/api/v1/notifications/**"), reply.delayed(200ms));
        const auto shownUnread = [&] {
            QList<bool> flags;
            for (int row = 0; row < inbox.model()->rowCount(); ++row) {
                flags << inbox.model()->index(row, 0).data(ActivityListModel::UnreadRole).toBool();
            }
            return flags;
        };
        QSignalSpy changes(inbox.model(), &QAbstractItemModel::dataChanged);

        auto marking = inbox.markRead(id);
        const QList<bool> optimistic = id ? QList<bool>{false, true, false} : QList<bool>{false, false, false};
        QCOMPARE(shownUnread(), optimistic);
        QCOMPARE(readFlags(inbox.items()), (QList<bool>{false, false, true}));
        QCOMPARE(inbox.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("n1"));
        QCOMPARE(rowIds(fixture.unreadOnly), id ? QList<int64_t>{2} : QList<int64_t>{});
        QCOMPARE(changes.size(), 1);

        QCOMPARE(failureOf(std::move(marking)).isEmpty(), confirmed);
        if (confirmed) {
            QCOMPARE(shownUnread(), optimistic);
            QCOMPARE(readFlags(inbox.items()), (QList<bool>{true, !id, true}));
            QCOMPARE(changes.size(), 1); // nothing shown changed again
        } else {
            QCOMPARE(shownUnread(), (QList<bool>{true, true, false}));
            QCOMPARE(readFlags(inbox.items()), (QList<bool>{false, false, true}));
            QCOMPARE(inbox.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("n1, unread"));
            QCOMPARE(rowIds(fixture.unreadOnly), (QList<int64_t>{1, 2}));
            QCOMPARE(changes.size(), 2);
        }
    }

    // A next page whose reply arrives after a read marking started is dropped.
    void markingDropsANextPageInFlight() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.serveFirstPage({item(1), item(2)}, {{"has_more", true}});
        fixture.route("GET", QLatin1String(kList),
                      FakeReply::json({{"notifications", {item(9)}}, {"has_more", false}}).delayed(300ms));
        fixture.route("POST", QStringLiteral("/api/v1/notifications/read-all"), FakeReply::json({{"unread", 0}}));

        auto paging = inbox.more();
        QVERIFY(inbox.loadingMore());
        QTRY_COMPARE(fixture.requests("GET", QLatin1String(kList)).size(), 2);
        // Neither a count refresh nor a second page starts beside it.
        wait(inbox.refresh());
        QCOMPARE(fixture.requests("GET", QLatin1String(kCount)).size(), 0);

        auto marking = inbox.markRead();
        QVERIFY(!inbox.loadingMore());
        wait(std::move(marking));
        wait(std::move(paging));
        QCOMPARE(idsOf(inbox.items()), (QList<int64_t>{1, 2}));
        QCOMPARE(readFlags(inbox.items()), (QList<bool>{true, true}));
        QVERIFY(inbox.hasMore());
        QVERIFY(!inbox.loadingMore());
    }

    // A first page supersedes a running first page and a running count refresh; their replies are
    // dropped whatever order they arrive in.
    void newerLoadsWin() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.route("GET", QLatin1String(kCount), FakeReply::json({{"unread", 50}}).delayed(300ms));
        fixture.route("GET", QLatin1String(kList), [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("unread_only")).isEmpty()) {
                return FakeReply::json({{"notifications", {item(1, true), item(2)}}, {"unread", 40}}).delayed(300ms);
            }
            return FakeReply::json({{"notifications", {item(2)}}, {"unread", 1}});
        });

        auto counting = inbox.refresh();
        auto all = inbox.reload(false);
        auto unread = inbox.reload(true);
        wait(std::move(unread));
        QVERIFY(!inbox.loading());
        wait(std::move(all));
        wait(std::move(counting));
        QCOMPARE(idsOf(inbox.items()), QList<int64_t>{2});
        QCOMPARE(rowIds(*inbox.model()), QList<int64_t>{2});
        QCOMPARE(inbox.unread(), int64_t(1));
        QVERIFY(inbox.onlyUnread());
        QVERIFY(!inbox.listStale());
        QVERIFY(!inbox.loading());
    }

    // While a marking runs nothing else starts; its reply is taken even though loads were dropped.
    void nothingStartsWhileMarking() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        fixture.serveFirstPage({item(1), item(2)}, {{"has_more", true}});
        fixture.route("POST", QStringLiteral("/api/v1/notifications/1/read"), FakeReply::json({{"unread", 1}}).delayed(200ms));

        auto marking = inbox.markRead(1);
        wait(inbox.reload(true));
        wait(inbox.more());
        wait(inbox.refresh());
        wait(inbox.markRead(2));
        QVERIFY(!inbox.onlyUnread());
        QCOMPARE(fixture.requests("GET", QLatin1String(kList)).size(), 1);
        QCOMPARE(fixture.requests("GET", QLatin1String(kCount)).size(), 0);
        QCOMPARE(fixture.requests("POST", QStringLiteral("/api/v1/notifications/2/read")).size(), 0);
        wait(std::move(marking));
        QCOMPARE(readFlags(inbox.items()), (QList<bool>{true, false}));
    }

    // After close, and after the session closes, replies change nothing and nobody hears of them.
    void closingDropsEverything_data() {
        QTest::addColumn<bool>("sessionCloses");
        QTest::newRow("inbox closed") << false;
        QTest::newRow("session closed") << true;
    }
    void closingDropsEverything() {
        QFETCH(bool, sessionCloses);
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        inbox.setVisibility(&inbox, [] { return true; });
        QVERIFY(inbox.visible());
        fixture.route("GET", QLatin1String(kList),
                      FakeReply::json({{"notifications", {item(1)}}, {"unread", 1}}).delayed(200ms));
        auto loading = inbox.reload();
        QSignalSpy changes(&inbox, &ActivityInbox::changed);

        if (sessionCloses) {
            wait(fixture.session->close());
        } else {
            inbox.close();
        }
        QVERIFY(inbox.closed());
        QVERIFY(!inbox.visible());
        wait(std::move(loading));
        // A closing session may abort the load before it reaches the server.
        const int listed = int(fixture.requests("GET", QLatin1String(kList)).size());
        QVERIFY(listed <= 1);
        QVERIFY(inbox.items().empty());
        QVERIFY(!inbox.listLoaded());

        inbox.start();
        wait(inbox.reload());
        wait(inbox.markRead());
        QCOMPARE(int(fixture.requests("GET", QLatin1String(kList)).size()), listed);
        QCOMPARE(fixture.requests("GET", QLatin1String(kCount)).size(), 0);
        QCOMPARE(fixture.requests("POST", QStringLiteral("/api/v1/notifications/read-all")).size(), 0);
        QCOMPARE(changes.size(), 0);
    }

    // Views register whether they show the list; a view that goes away takes its test with it.
    void visibilityFollowsItsViews() {
        Inbox fixture;
        ActivityInbox &inbox = fixture.inbox;
        QVERIFY(!inbox.visible());
        bool shown = false;
        auto *first = new QObject;
        QObject second;
        inbox.setVisibility(first, [&shown] { return shown; });
        inbox.setVisibility(&second, [] { return false; });
        QVERIFY(!inbox.visible());
        shown = true;
        QVERIFY(inbox.visible());
        delete first;
        QVERIFY(!inbox.visible());
        inbox.setVisibility(&second, [] { return true; });
        QVERIFY(inbox.visible());
        inbox.setVisibility(&second, {});
        QVERIFY(!inbox.visible());
    }

    // The rail's count: pending approvals first, else the unread activity.
    void activityBadge_data() {
        QTest::addColumn<int>("approvals");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("badge");
        QTest::newRow("approvals win") << 3 << 10 << 3;
        QTest::newRow("no approvals") << 0 << 10 << 10;
        QTest::newRow("nothing") << 0 << 0 << 0;
    }
    void activityBadge() {
        QFETCH(int, approvals);
        QFETCH(int, unread);
        QFETCH(int, badge);
        Inbox fixture;
        Json items = Json::array();
        for (int i = 0; i < approvals; ++i) items.push_back({{"id", i + 1}});
        fixture.route("GET", QStringLiteral("/api/v1/approvals"), FakeReply::json({{"items", items}}));
        fixture.route("GET", QLatin1String(kCount), FakeReply::json({{"unread", unread}}));
        Resource &pending = approvals::pending(*fixture.session);
        QTRY_VERIFY(pending.data() && !pending.loading());
        QCOMPARE(home::activityBadge(approvals::pendingCount(*fixture.session), fixture.inbox.unread()), approvals);
        wait(fixture.inbox.refresh());
        QCOMPARE(home::activityBadge(approvals::pendingCount(*fixture.session), fixture.inbox.unread()), badge);
    }
};

ORVEL_TEST(ActivityTest)
#include "activity_test.moc"
