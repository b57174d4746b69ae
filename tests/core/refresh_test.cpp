/*
 * Drives Resource, which loads one server path and holds its JSON, against a fake server, a
 * hand-moved clock and an in-memory store, next to table tests for the pure helpers in refresh and
 * ResourceUpdate. A typical test routes a reply, opens the session, builds a Resource, which
 * starts loading by itself, and waits until loading() falls. It then changes the route and
 * triggers a reload, a poll or a notice, and compares the data, the signals and the server's
 * request log. The log keeps growing until clearRequests(), so where a test clears it matters to
 * the counts that follow.
 */
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using namespace session_testing;
using testing_support::wait;

// Makes Json known to Qt's meta-type system, which the Json columns of the sameJson table go
// through in addColumn and QFETCH.
Q_DECLARE_METATYPE(Json)

namespace {

// Has no query: routes and loadsOf() match on the bare path, and tests append a query to it where
// they need one.
const QString kConversation = QStringLiteral("/api/v1/chat/conversations/5/messages");

// Both ends are included and ids ascend; `from` above `to` gives an empty list. The body follows
// from the id ("m7" for 7), so a message is identical however often it is built.
Json messages(int64_t from, int64_t to) {
    Json list = Json::array();
    for (int64_t id = from; id <= to; ++id) list.push_back({{"id", id}, {"body", "m" + std::to_string(id)}});
    return list;
}

// Keeps order and duplicates, so comparing the result with range() also proves that a merged list
// is sorted and holds no message twice.
QList<int64_t> idsOf(const Json &document) {
    QList<int64_t> ids;
    for (const auto &message : document["messages"]) ids << message["id"].get<int64_t>();
    return ids;
}

// Includes both ends, like messages().
QList<int64_t> range(int64_t from, int64_t to) {
    QList<int64_t> out;
    for (int64_t id = from; id <= to; ++id) out << id;
    return out;
}

// A conversation's message list on the server: the newest page (at most `page` messages) without
// "after", the messages after the given id (at most "limit") with it.
FakeWorkspaceServer::Handler messageServer(std::shared_ptr<Json> all, int page) {
    // The handler shares ownership of `all`, so a test can assign a new list to *all later and the
    // route already installed serves it. The page size is fixed when the handler is made.
    return [all, page](const FakeRequest &request) {
        const Json &list = *all;
        Json out = Json::array();
        const QString after = request.queryItem(QStringLiteral("after"));
        if (after.isEmpty()) {
            // With 260 messages and a page of 50, start is 210 and ids 211 to 260 go out. The size
            // check comes first because the unsigned subtraction would wrap on a list shorter than
            // a page.
            const size_t start = list.size() > size_t(page) ? list.size() - page : 0;
            for (size_t i = start; i < list.size(); ++i) out.push_back(list[i]);
            // On the newest page "has_more" speaks of older messages: it is true when some were
            // left out before `start`.
            return FakeReply::json({{"messages", out}, {"has_more", start > 0}});
        }
        const int64_t from = after.toLongLong();
        // A missing "limit" reads as 0 and yields an empty page, so a back-fill request has to
        // carry one.
        const int limit = request.queryItem(QStringLiteral("limit")).toInt();
        for (const auto &message : list) {
            // The list ascends, so the limit keeps the oldest matches: after=50 with limit=100
            // gives 51 to 150, and the next request can go on from 150.
            if (message["id"].get<int64_t>() > from && out.size() < size_t(limit)) out.push_back(message);
        }
        // Stays false even when the limit cut the list, so a client that pages forward has to go
        // by the ids it receives and not by this flag.
        return FakeReply::json({{"messages", out}, {"has_more", false}});
    };
}

// Counts the loads of one resource path on the server.
int loadsOf(const FakeWorkspaceServer &server, const QString &path) {
    // The query is not part of the match: a load of ".../messages?limit=50" counts under
    // ".../messages". The cast gives QCOMPARE the same type on both sides.
    return static_cast<int>(server.requests("GET", path).size());
}

} // namespace

// QTest runs a slot once per row of the table built by the slot of the same name with "_data", so
// a Fixture made inside a test body is new for every row and no server, clock or store state
// carries over.
class RefreshTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots. Qt needs the type registered to carry it as a signal
    // argument through queued connections.
    void initTestCase() { qRegisterMetaType<ResourceUpdate>(); }

    // The rows fix the precedence of the rules. Being offline wins over the path; then the path's
    // own class decides, with live calls and read status ahead of the general chat rule; realtime
    // health matters for the remaining chat paths, 60 s against 6 s.
    void pollInterval_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("seconds");
        QTest::newRow("live") << "/api/v1/chat/calls/live" << true << false << 6;
        QTest::newRow("read status") << "/api/v1/chat/conversations/5/read-status" << true << false << 12;
        QTest::newRow("stickers") << "/api/v1/chat/stickers/packs" << false << false << 300;
        QTest::newRow("emoji outside chat") << "/api/v1/emoji" << false << false << 300;
        QTest::newRow("approvals") << "/api/v1/approvals" << true << false << 30;
        QTest::newRow("chat, realtime healthy") << "/api/v1/chat/conversations" << true << false << 60;
        QTest::newRow("chat, realtime unhealthy") << "/api/v1/chat/conversations" << false << false << 6;
        // Stickers alone would give 300 s and approvals 30 s; offline brings both down to 6 s.
        QTest::newRow("offline first") << "/api/v1/chat/stickers" << true << true << 6;
        QTest::newRow("offline approvals") << "/api/v1/approvals" << true << true << 6;
        QTest::newRow("query ignored: live") << "/api/v1/chat/calls/live?since=/read-status" << true << false << 6;
        // Matching "/stickers" inside the query would give 300 s here instead of the default 30 s.
        QTest::newRow("query ignored: stickers") << "/api/v1/approvals?tab=/stickers" << true << false << 30;
        // Realtime is unhealthy in this row, so a bare "/api/v1/chat" prefix match would wrongly
        // answer 6 s.
        QTest::newRow("chat prefix needs its slash") << "/api/v1/chatter" << false << false << 30;
    }
    void pollInterval() {
        QFETCH(QString, path);
        QFETCH(bool, healthy);
        QFETCH(bool, offline);
        QFETCH(int, seconds);
        QCOMPARE(refresh::resourcePollInterval(path, healthy, offline), std::chrono::seconds(seconds));
    }

    // The first column is a code word that affects() turns into a notice: "everything", "chat",
    // "exact", or a number for one conversation. A conversation notice spares chat paths that name
    // a different conversation and reaches the other chat paths, since those may show something of
    // it.
    void affects_data() {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("affects");
        const QString list = QStringLiteral("/api/v1/chat/conversations");
        QTest::newRow("everything: mail") << "everything" << "/api/v1/mail/rail" << true;
        QTest::newRow("all chat: a conversation") << "chat" << list + "/9/messages" << true;
        QTest::newRow("all chat: not chat") << "chat" << "/api/v1/approvals" << false;
        QTest::newRow("one: the list") << "5" << list << true;
        QTest::newRow("one: the list with a query") << "5" << list + "?page=2" << true;
        QTest::newRow("one: its messages") << "5" << list + "/5/messages" << true;
        QTest::newRow("one: itself") << "5" << list + "/5" << true;
        QTest::newRow("one: another") << "5" << list + "/6/messages" << false;
        // The whole segment is compared: 55 starts with 5 but is another conversation.
        QTest::newRow("one: another, same prefix") << "5" << list + "/55" << false;
        // The segment is compared as a number, so "05" is conversation 5.
        QTest::newRow("one: leading zero") << "5" << list + "/05/read-status" << true;
        // "5x" does not parse as an id, so the path counts as naming no conversation and is
        // reloaded to be on the safe side of staleness.
        QTest::newRow("one: not an id segment") << "5" << list + "/5x/messages" << true;
        QTest::newRow("one: no conversation") << "5" << "/api/v1/chat/stickers" << true;
        // The 6 stands in the query, which is not searched for an id; otherwise this path would be
        // spared.
        QTest::newRow("one: search") << "5" << "/api/v1/chat/search?conversations/6" << true;
        QTest::newRow("one: not chat") << "5" << "/api/v1/mail/rail" << false;
        QTest::newRow("exact: listed") << "exact" << list + "/5/read-status" << true;
        QTest::newRow("exact: listed, with a query") << "exact" << list + "/5/read-status?x=1" << true;
        // The notice lists this path with "?page=1" and the resource has no query: queries are
        // dropped on both sides of the comparison.
        QTest::newRow("exact: listed with a query in the notice") << "exact" << "/api/v1/approvals" << true;
        QTest::newRow("exact: a neighbour") << "exact" << list + "/5/mentions" << false;
        QTest::newRow("exact: a parent") << "exact" << list + "/5" << false;
    }
    void affects() {
        QFETCH(QString, notice);
        QFETCH(QString, path);
        QFETCH(bool, affects);
        // A default-constructed update concerns every path, which is why "everything" needs no
        // branch below.
        ResourceUpdate update;
        if (notice == QLatin1String("chat")) {
            update = ResourceUpdate::allChat();
        } else if (notice == QLatin1String("exact")) {
            update = ResourceUpdate::exactly({QStringLiteral("/api/v1/chat/conversations/5/read-status"),
                                              QStringLiteral("/api/v1/approvals?page=1")});
        } else if (notice != QLatin1String("everything")) {
            // Any other word is parsed as an id, and toLongLong() gives 0 for text, so a misspelt
            // code word in the table becomes conversation 0 without an error.
            update = ResourceUpdate::conversation(notice.toLongLong());
        }
        QCOMPARE(update.affects(path), affects);
    }

    void sameJson_data() {
        QTest::addColumn<Json>("a");
        QTest::addColumn<Json>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("key order") << Json{{"a", 1}, {"b", {{"c", 2}, {"d", 3}}}}
                                   << Json{{"b", {{"d", 3}, {"c", 2}}}, {"a", 1}} << true;
        // The comparison is by value, not by number type; unchangedReplyKeepsTheShownObject
        // depends on this when 2.0 comes back as 2.
        QTest::newRow("whole equals real") << Json{{"n", 2}} << Json{{"n", 2.0}} << true;
        QTest::newRow("list order counts") << Json{{"l", {1, 2}}} << Json{{"l", {2, 1}}} << false;
        // A key holding null differs from an absent key.
        QTest::newRow("extra key") << Json{{"a", 1}} << Json{{"a", 1}, {"b", nullptr}} << false;
        QTest::newRow("map is not a list") << Json::object() << Json::array() << false;
        QTest::newRow("text is not a number") << Json{{"n", "2"}} << Json{{"n", 2}} << false;
    }
    void sameJson() {
        QFETCH(Json, a);
        QFETCH(Json, b);
        QFETCH(bool, same);
        QCOMPARE(refresh::sameJson(a, b), same);
        // The rows give one direction, such as the extra key being in `b`; swapping the arguments
        // proves the comparison symmetric.
        QCOMPARE(refresh::sameJson(b, a), same);
    }

    // A parameter already in the path takes its new value where it stands, and a missing one is
    // appended in the order given. What the path had besides that is kept as written.
    void withQuery_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no query") << kConversation << kConversation + "?after=50&limit=100";
        QTest::newRow("a query of its own") << kConversation + "?thread=0" << kConversation + "?thread=0&after=50&limit=100";
        // "limit" changes from 30 to 100 in its place, "a+b" passes through without being
        // re-encoded, and "after" goes to the end.
        QTest::newRow("limit replaced in place") << kConversation + "?limit=30&q=a+b"
                                                 << kConversation + "?limit=100&q=a+b&after=50";
        // The first "after" is replaced and the second removed, so the server cannot pick up the
        // old value.
        QTest::newRow("duplicates dropped") << kConversation + "?after=1&after=2" << kConversation + "?after=50&limit=100";
        QTest::newRow("empty query") << kConversation + "?" << kConversation + "?after=50&limit=100";
    }
    void withQuery() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(refresh::withQuery(path, {{QStringLiteral("after"), QStringLiteral("50")},
                                           {QStringLiteral("limit"), QStringLiteral("100")}}),
                 expected);
    }

    void savedCopyFirstThenLiveData() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/chat/conversations");
        // The delay holds the live reply back long enough to check the state in which the saved
        // copy is already shown.
        fixture.server.route("GET", path, FakeReply::json({{"conversations", {1, 2}}}).delayed(100ms));
        auto &session = fixture.open();
        // Has to be in the store before the Resource is built, because its first load looks there.
        fixture.store->values[fixture.cacheKey(path)] = QStringLiteral(R"({"conversations":[1]})");

        Resource resource(session, path, {.cache = true});
        QSignalSpy changed(&resource, &Notifier::changed);
        QTRY_VERIFY(resource.data()); // the memory store answers at once
        QVERIFY(resource.loading());
        QVERIFY(resource.stale());
        QVERIFY(!resource.offline());
        // The stored text has no such key: the mark is added when a document comes from the
        // device.
        QVERIFY((*resource.data())["_cached"] == Json(true));

        QTRY_VERIFY(!resource.loading());
        QVERIFY(!resource.stale());
        // The live document replaces the saved one completely, nothing is merged.
        QVERIFY(json::same(*resource.data(), {{"conversations", {1, 2}}}));
        QVERIFY(resource.loadedAtMs());
        QCOMPARE(changed.count(), 1);
    }

    void unchangedReplyKeepsTheShownObject() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/approvals");
        fixture.server.route("GET", path, FakeReply::json({{"a", 1}, {"b", {{"c", 2.0}, {"d", 3}}}}));
        auto &session = fixture.open();
        Resource resource(session, path);
        QTRY_VERIFY(!resource.loading());
        // Holding on to the first document allows the identity check at the end. The spies are
        // created after the first load, so they count the reload alone.
        const SharedJson shown = resource.data();
        QSignalSpy changed(&resource, &Notifier::changed);
        QSignalSpy loaded(&resource, &Resource::loaded);

        // Same content as before with other key order and 2 for 2.0, which sameJson() treats as
        // equal.
        fixture.server.route("GET", path, FakeReply::json({{"b", {{"d", 3}, {"c", 2}}}, {"a", 1}}));
        wait(resource.reload());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(changed.count(), 0);
        // Checks for the very same object, not an equal one: loaded() reports the finished load,
        // while views holding the document have nothing to redraw.
        QVERIFY(resource.data() == shown);
    }

    void noticesDuringALoadCauseOneMoreLoad() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/chat/conversations");
        fixture.server.route("GET", path, FakeReply::json({{"n", 1}}).delayed(150ms));
        auto &session = fixture.open();
        Resource resource(session, path);
        // Waits for the request to reach the server, so both notices below fall inside the 150 ms
        // of the first load.
        QTRY_COMPARE(loadsOf(fixture.server, path), 1);
        QVERIFY(resource.busy());
        // Neither notice may be lost, as the running load could carry older data, and together
        // they need one follow-up load: 1 + 1 = 2 requests.
        session.refresh();
        chat::refreshReadState(session, 5);
        QTRY_COMPARE(loadsOf(fixture.server, path), 2);
        // A third load would start as the second ends, so the resource would still be busy.
        QTRY_VERIFY(!resource.busy());
        QCOMPARE(loadsOf(fixture.server, path), 2);
    }

    void noticesReachOnlyTheirPaths() {
        Fixture fixture;
        auto &session = fixture.open();
        Resource mine(session, QStringLiteral("/api/v1/chat/conversations/5/messages?limit=50"));
        Resource other(session, QStringLiteral("/api/v1/chat/conversations/6/messages"));
        Resource mail(session, QStringLiteral("/api/v1/mail/rail"));
        QTRY_VERIFY(!mine.loading() && !other.loading() && !mail.loading());
        // Drops the three initial loads from the log, so the total of 1 at the end proves that the
        // other two resources stayed quiet.
        fixture.server.clearRequests();

        Q_EMIT session.updates(ResourceUpdate::conversation(5));
        // A notice starts the loads it concerns at once.
        QVERIFY(mine.busy());
        // Has to be checked before control returns to the event loop, where a load that started in
        // error could already have ended.
        QVERIFY(!other.busy() && !mail.busy());
        QTRY_COMPARE(loadsOf(fixture.server, QStringLiteral("/api/v1/chat/conversations/5/messages")), 1);
        QTRY_VERIFY(!mine.busy());
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    void backfillJoinsTheNewestPage() {
        Fixture fixture;
        auto all = std::make_shared<Json>(messages(1, 50));
        // The resource's own query stays, and the back-fill merges its parameters into it.
        const QString path = kConversation + QStringLiteral("?limit=50");
        fixture.server.route("GET", kConversation, messageServer(all, 50));
        auto &session = fixture.open();
        Resource resource(session, path, {.messageStream = true});
        QTRY_VERIFY(!resource.loading());
        QCOMPARE(idsOf(*resource.data()), range(1, 50));
        QVERIFY((*resource.data())["has_more"] == Json(false));

        // 210 messages arrive while nobody looks: the newest page runs from 211 to 260.
        *all = messages(1, 260);
        fixture.server.clearRequests();
        wait(resource.reload());
        QCOMPARE(idsOf(*resource.data()), range(1, 260));
        // The shown list's "has_more" stands: its older end did not change.
        QVERIFY((*resource.data())["has_more"] == Json(false));

        // The reload fetches 211 to 260, which does not touch the shown 1 to 50. Back-fill then
        // asks after 50 (51 to 150), after 150 (151 to 250) and after 250 (251 to 260), where it
        // reaches the newest id. The overlap with the newest page must not leave duplicates. The
        // strings also show limit=50 replaced in place by limit=100.
        QStringList queries;
        for (const auto &request : fixture.server.requests()) queries << request.query;
        QCOMPARE(queries, (QStringList{"limit=50", "limit=100&after=50", "limit=100&after=150", "limit=100&after=250"}));
    }

    void backfillStopsWhenAPageDoesNotAdvance() {
        Fixture fixture;
        auto &session = fixture.open();
        const QString path = QStringLiteral("/api/v1/chat/conversations/5/live");
        fixture.server.route("GET", path, FakeReply::json({{"messages", messages(1, 3)}, {"has_more", true}}));
        Resource resource(session, path, {.messageStream = true});
        QTRY_VERIFY(!resource.loading());

        fixture.server.route("GET", path, [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("after")).isEmpty())
                return FakeReply::json({{"messages", messages(10, 12)}, {"has_more", false}});
            // The back-fill asks after 3 and gets 2 and 3 again. Going on from the last id
            // received would repeat the same request without end.
            return FakeReply::json({{"messages", messages(2, 3)}}); // nothing newer than asked
        });
        fixture.server.clearRequests();
        wait(resource.reload());
        // One request for the newest page and one back-fill attempt.
        QCOMPARE(fixture.server.requests().size(), 2);
        // The gap between 3 and 10 stays, but nothing is lost or doubled. "has_more" is still the
        // shown list's true, although the newest page said false.
        QCOMPARE(idsOf(*resource.data()), (QList<int64_t>{1, 2, 3, 10, 11, 12}));
        QVERIFY((*resource.data())["has_more"] == Json(true));
    }

    void failedBackfillFailsTheLoad() {
        Fixture fixture;
        auto all = std::make_shared<Json>(messages(1, 5));
        fixture.server.route("GET", kConversation, messageServer(all, 5));
        auto &session = fixture.open();
        Resource resource(session, kConversation, {.messageStream = true});
        QTRY_VERIFY(!resource.loading());
        *all = messages(1, 30);
        // The newest page still arrives as 26 to 30, which leaves a gap after 5; the requests
        // meant to fill it get a 503.
        fixture.server.route("GET", kConversation, [all](const FakeRequest &request) {
            if (!request.queryItem(QStringLiteral("after")).isEmpty()) return FakeReply::json({{"message", "Busy"}}, 503);
            return messageServer(all, 5)(request);
        });
        // The page that did arrive must not be shown by itself, as the user would see a list with
        // 6 to 25 silently missing.
        wait(resource.reload());
        QCOMPARE(resource.error(), QStringLiteral("Busy"));
        QVERIFY(!resource.data()); // a server refusal hides what was shown
    }

    void messageListIsCapped() {
        Fixture fixture;
        auto all = std::make_shared<Json>(messages(1, 300));
        fixture.server.route("GET", kConversation, messageServer(all, 300));
        auto &session = fixture.open();
        // The cap applies to the first load too: of 300 messages the newest 250 stay, 51 to 300.
        Resource resource(session, kConversation, {.messageStream = true, .maxMessages = 250});
        QTRY_VERIFY(!resource.loading());
        QCOMPARE(idsOf(*resource.data()), range(51, 300));
        // The server sent its whole list and said false. Cutting off 1 to 50 makes it true, since
        // older messages can be loaded again.
        QVERIFY((*resource.data())["has_more"] == Json(true));
    }

    void offlineMessageListKeepsWhatIsShown() {
        Fixture fixture;
        auto all = std::make_shared<Json>(messages(1, 5));
        fixture.server.route("GET", kConversation, messageServer(all, 5));
        auto &session = fixture.open();
        Resource resource(session, kConversation, {.cache = true, .messageStream = true});
        QTRY_VERIFY(!resource.loading());
        *all = messages(1, 3); // an older device copy than what is shown
        // Written after the first load has ended, so that the failing reload finds this shorter
        // list on the device.
        fixture.store->values[fixture.cacheKey(kConversation)] = QString::fromUtf8(json::dumpBytes({{"messages", *all}}));

        // A dropped connection, unlike an error status, counts as lack of network and leads to the
        // offline state.
        fixture.server.route("GET", kConversation, FakeReply::drop());
        wait(resource.reload());
        QVERIFY(resource.offline());
        QVERIFY(resource.stale());
        QCOMPARE(idsOf(*resource.data()), range(1, 5));
        // The list on screen is still usable, so being offline is told by offline() and stale(),
        // not as an error. Without a device cache the same drop does set an error, see the "no
        // network" row of failures().
        QVERIFY(resource.error().isEmpty());
    }

    // An answer from the server, 403 or 500, clears the data and shows the server's own message; a
    // missing network leaves the data in place beside a general message.
    void failures_data() {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<bool>("keepsData");
        QTest::addColumn<QString>("error");
        QTest::newRow("forbidden") << 403 << false << "Not yours.";
        QTest::newRow("server error") << 500 << false << "Not yours.";
        QTest::newRow("no network") << 0 << true << api::networkMessage();
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(bool, keepsData);
        QFETCH(QString, error);
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/approvals");
        fixture.server.route("GET", path, FakeReply::json({{"items", Json::array()}}));
        auto &session = fixture.open();
        Resource resource(session, path);
        QTRY_VERIFY(!resource.loading());
        QSignalSpy changed(&resource, &Notifier::changed);

        fixture.server.route("GET", path,
                             status ? FakeReply::json({{"message", "Not yours."}}, status) : FakeReply::drop());
        wait(resource.reload());
        QCOMPARE(bool(resource.data()), keepsData);
        QCOMPARE(resource.error(), error);
        // Data and error change together under one signal, so a view never sees the new error with
        // the old data in between.
        QCOMPARE(changed.count(), 1);

        // After a failure for lack of network the resource polls every 6 s, whatever its path.
        fixture.server.clearRequests();
        fixture.clock.advance(6s);
        // After a refusal approvals keep their 30 s interval, so 6 s bring no load.
        QTRY_COMPARE(loadsOf(fixture.server, path), status == 0 ? 1 : 0);
    }

    // Realtime is unhealthy in the fixture, so the counts are 60 s divided by the interval: 60/6 =
    // 10, 60/12 = 5, 60/30 = 2, and none for the 300 s of stickers.
    void polling_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("loadsIn60s");
        QTest::newRow("chat without realtime") << "/api/v1/chat/conversations" << 10;
        QTest::newRow("read status") << "/api/v1/chat/conversations/5/read-status" << 5;
        QTest::newRow("approvals") << "/api/v1/approvals" << 2;
        QTest::newRow("stickers") << "/api/v1/chat/stickers" << 0;
    }
    void polling() {
        QFETCH(QString, path);
        QFETCH(int, loadsIn60s);
        Fixture fixture;
        auto &session = fixture.open();
        Resource resource(session, path);
        QTRY_VERIFY(!resource.loading());
        fixture.server.clearRequests();
        // Ten steps of 6 s instead of one jump of 60 s: the shortest interval comes due once per
        // step, and waiting for the load to end keeps polls from merging into one.
        for (int i = 0; i < 10; ++i) {
            fixture.clock.advance(6s);
            QTRY_VERIFY(!resource.busy());
        }
        QCOMPARE(loadsOf(fixture.server, path), loadsIn60s);
    }

    // A resource follows the account when it is active, visible and its account is in the
    // foreground; three rows switch off one of these at a time. The last row switches off all
    // three and shows that `background` overrides them.
    void onlyShownResourcesFollowTheAccount_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("follows");
        QTest::newRow("shown in front") << false << true << true << true << true;
        QTest::newRow("account behind") << false << true << true << false << false;
        QTest::newRow("page hidden") << false << false << true << true << false;
        QTest::newRow("not visible") << false << true << false << true << false;
        QTest::newRow("background, account behind") << true << false << false << false << true;
    }
    void onlyShownResourcesFollowTheAccount() {
        QFETCH(bool, background);
        QFETCH(bool, active);
        QFETCH(bool, visible);
        QFETCH(bool, foreground);
        QFETCH(bool, follows);
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/chat/conversations");
        auto &session = fixture.open();
        // The callback holds a reference to the local `visible`, which is declared earlier and so
        // outlives the resource.
        Resource resource(session, path, {.background = background, .visibleWhen = [&visible] { return visible; }});
        QTRY_VERIFY(!resource.loading());
        resource.setActive(active);
        session.setForeground(foreground);
        QCOMPARE(resource.autoRefresh(), follows);
        fixture.server.clearRequests();

        fixture.clock.advance(6s); // poll due: realtime is unhealthy
        // The list path names no conversation, so a notice for any conversation concerns it.
        Q_EMIT session.updates(ResourceUpdate::conversation(1));
        // The poll and the notice start (or queue) their loads at once; the notice's follows the poll's.
        QTRY_VERIFY(!resource.busy());
        // One load from the poll and one from the notice, which is queued and not dropped because
        // it came after the poll's load had started.
        QCOMPARE(loadsOf(fixture.server, path), follows ? 2 : 0);
    }

    void disposeDuringALoadChangesNothing() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/approvals");
        fixture.server.route("GET", path, FakeReply::json({{"items", {1}}}).delayed(100ms));
        auto &session = fixture.open();
        Resource resource(session, path);
        QSignalSpy changed(&resource, &Notifier::changed);
        QSignalSpy loaded(&resource, &Resource::loaded);
        // The request has to be at the server before dispose(), otherwise the test would cover a
        // load that never started.
        QTRY_COMPARE(loadsOf(fixture.server, path), 1);
        resource.dispose();
        // busy() still ends, but the late reply is thrown away: no data and no signal.
        QTRY_VERIFY(!resource.busy());
        QVERIFY(!resource.data());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(loaded.count(), 0);
        session.refresh();
        // 60 s is two polling intervals for this path, so with the refresh() above both ways of
        // triggering a load are tried after dispose().
        fixture.clock.advance(60s);
        QCOMPARE(loadsOf(fixture.server, path), 1);
    }

    void resourceOutlivingItsSession() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/approvals");
        fixture.server.route("GET", path, FakeReply::json({{"items", {1}}}).delayed(100ms));
        fixture.open();
        // Built on the session directly, which the test destroys while this load is still waiting
        // for its reply.
        auto resource = std::make_unique<Resource>(*fixture.session, path);
        QTRY_COMPARE(loadsOf(fixture.server, path), 1);
        wait(fixture.session->close());
        fixture.session.reset();
        // The resource must leave the busy state even though the session that carried its load is
        // gone.
        QTRY_VERIFY(!resource->busy());
        QVERIFY(!resource->autoRefresh());
        // The returned task has to finish even without a session, or this wait would not succeed.
        wait(resource->reload()); // nothing to load with
        QCOMPARE(loadsOf(fixture.server, path), 1);
    }
};

// The .moc include has to come after the class: a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there, and QTest finds the test slots through it.
ORVEL_TEST(RefreshTest)
#include "refresh_test.moc"
