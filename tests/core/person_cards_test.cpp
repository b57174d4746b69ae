/*
 * Drives PersonCards through an ApiClient against a fake HTTP server, and tells a cached answer
 * from a fetched one by counting the requests the server received. Each test builds its own
 * Fixture, so cards, routes and clock time do not carry over between tests. A test may replace the
 * default route for one id, then waits on a load and checks peek, size and the request count.
 */
#include "core/net/api_client.h"
#include "core/people/person_cards.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

// Test data columns travel through QVariant, so Json must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(Json)

namespace {

QString cardPath(int64_t id) {
    return QStringLiteral("/api/v1/people/%1/card").arg(id);
}

// A directory of people: the card of everyone asked for, named after their id.
struct Fixture {
    Fixture() : client(server.baseUrl(), QStringLiteral("t"), {.clock = &clock}), cards(client, clock) {
        server.route("GET", QStringLiteral("/api/v1/people/*/card"), [](const FakeRequest &request) {
            // The path starts with a slash, so section 0 is empty: in /api/v1/people/5/card,
            // section 4 is "5".
            const auto id = request.path.section(QLatin1Char('/'), 4, 4).toLongLong();
            return FakeReply::json({{"person", {{"id", id}, {"name", "P" + std::to_string(id)}}}});
        });
    }

    int requestsFor(int64_t id) const { return static_cast<int>(server.requests("GET", cardPath(id)).size()); }

    // Declaration order matters: client is built from the server's URL and the clock's address,
    // and cards from client and clock. Destruction runs in reverse, so cards goes first.
    FakeWorkspaceServer server;
    FakeClock clock;
    ApiClient client;
    PersonCards cards;
};

} // namespace

class PersonCardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadAndPeek() {
        Fixture fixture;
        const auto card = wait(fixture.cards.load(5));
        QVERIFY(card);
        QVERIFY((*card)["name"] == Json("P5"));
        QVERIFY(fixture.cards.peek(5) == card);
        QVERIFY(wait(fixture.cards.load(5)) == card);
        QCOMPARE(fixture.requestsFor(5), 1);
    }

    void replies_data() {
        QTest::addColumn<int>("userId");
        QTest::addColumn<Json>("reply"); // null: the server fails
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("requests");
        // The reply matches the id asked for, so the zero requests show that the id itself is
        // refused before anything is sent.
        QTest::newRow("user 0") << 0 << Json{{"person", {{"id", 0}}}} << false << 0;
        QTest::newRow("negative user") << -3 << Json{{"person", {{"id", -3}}}} << false << 0;
        QTest::newRow("another person") << 5 << Json{{"person", {{"id", 6}, {"name", "Other"}}}} << false << 1;
        // An id sent as text still counts as a match: "5" is accepted for 5.
        QTest::newRow("id as text") << 5 << Json{{"person", {{"id", "5"}}}} << true << 1;
        QTest::newRow("no person") << 5 << Json{{"user", {{"id", 5}}}} << false << 1;
        QTest::newRow("empty person") << 5 << Json{{"person", Json::object()}} << false << 1;
        QTest::newRow("person not a map") << 5 << Json{{"person", {5}}} << false << 1;
        QTest::newRow("server error") << 5 << Json() << false << 1;
    }
    void replies() {
        QFETCH(int, userId);
        QFETCH(Json, reply);
        QFETCH(bool, found);
        QFETCH(int, requests);
        Fixture fixture;
        // Registered after the fixture's wildcard route, this exact path has to win for the row's
        // reply to be served.
        fixture.server.route("GET", cardPath(userId), reply.is_null() ? FakeReply::json({{"message", "Down"}}, 503) : FakeReply::json(reply));
        QCOMPARE(wait(fixture.cards.load(userId)).has_value(), found);
        QCOMPARE(fixture.cards.size(), found ? 1 : 0);
        QCOMPARE(static_cast<int>(fixture.server.requests().size()), requests);
        // Nothing kept: the next load asks again.
        wait(fixture.cards.load(userId));
        // A found card leaves the count at 1, a rejected reply raises it to 2, and a refused id
        // stays at 0.
        QCOMPARE(static_cast<int>(fixture.server.requests().size()), found ? requests : requests * 2);
    }

    void concurrentLoadsShareOneRequest() {
        Fixture fixture;
        // The delay keeps the first request in flight while the second load starts.
        fixture.server.route("GET", cardPath(9), FakeReply::json({{"person", {{"id", 9}}}}).delayed(50ms));
        auto first = fixture.cards.load(9);
        auto second = fixture.cards.load(9);
        QVERIFY(wait(first));
        QVERIFY(wait(second));
        QCOMPARE(fixture.requestsFor(9), 1);
    }

    void cardsStayFreshForSixtySeconds() {
        Fixture fixture;
        QVERIFY(wait(fixture.cards.load(5)));
        // The limit is inclusive: a card aged exactly 60 seconds is still returned, and at 61 it
        // is gone.
        fixture.clock.advance(60s);
        QVERIFY(fixture.cards.peek(5));
        fixture.clock.advance(1s);
        QVERIFY(!fixture.cards.peek(5));
        QCOMPARE(fixture.cards.size(), 0);
        QVERIFY(wait(fixture.cards.load(5)));
        QCOMPARE(fixture.requestsFor(5), 2);
    }

    void theFirstStoredIsEvicted() {
        Fixture fixture;
        // Loading one at a time in ascending order makes id 1 the oldest entry.
        for (int64_t id = 1; id <= PersonCards::kCapacity; ++id) QVERIFY(wait(fixture.cards.load(id)));
        QCOMPARE(fixture.cards.size(), PersonCards::kCapacity);
        // Reading a card does not refresh its place.
        QVERIFY(fixture.cards.peek(1));
        QVERIFY(wait(fixture.cards.load(PersonCards::kCapacity + 1)));
        QCOMPARE(fixture.cards.size(), PersonCards::kCapacity);
        QVERIFY(!fixture.cards.peek(1));
        QVERIFY(fixture.cards.peek(2));
        QVERIFY(fixture.cards.peek(PersonCards::kCapacity + 1));
    }

    void closeEndsEverything() {
        Fixture fixture;
        QVERIFY(wait(fixture.cards.load(1)));
        fixture.server.route("GET", cardPath(2), FakeReply::json({{"person", {{"id", 2}}}}).delayed(100ms));
        auto running = fixture.cards.load(2);
        // Closing must happen mid-request, so wait until the server has seen it.
        QTRY_COMPARE(fixture.requestsFor(2), 1);
        fixture.cards.close();
        QVERIFY(!wait(running));
        QVERIFY(!fixture.cards.peek(1));
        // Card 1 was cached and its route still answers, yet a load after close yields nothing and
        // sends no request.
        QVERIFY(!wait(fixture.cards.load(1)));
        // The late reply arrives and is dropped: the client's reply object goes once it is read.
        QTRY_VERIFY(fixture.client.httpClient()->findChildren<QNetworkReply *>().isEmpty());
        // Checked after the reply has finished, so a card stored late would show up here.
        QCOMPARE(fixture.cards.size(), 0);
        QCOMPARE(fixture.requestsFor(1), 1);
    }
};

ORVEL_TEST(PersonCardsTest)
#include "person_cards_test.moc"
