// The people search of the request forms against the fake workspace: the query it sends for what
// was typed, and the rows it reads from any reply.

#include "core/account/session.h"
#include "core/requester/request_people.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

// Each test registers a reply for an options path on the fake server, opens a session through the
// fixture, runs requester::searchPeople to its end with wait or failureOf, and then looks at one
// side of the exchange: the query that went out, the Json that came back, or the text of the
// failure. The two data-driven tests take their rows from the _data slot of the same name.
class RequestPeopleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The typed text is trimmed and sent as one query value: nothing in it splits or ends the query.
    void query_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // Typing nothing still sends the parameter, with an empty value; the query is not left
        // out.
        QTest::newRow("empty") << int(RequesterArea::Bonuses) << "" << "/api/v1/me/requests/bonus/options"
                               << "search=";
        QTest::newRow("spaces only") << int(RequesterArea::Increments) << "   "
                                     << "/api/v1/me/requests/increment/options" << "search=";
        QTest::newRow("trimmed, inner space kept") << int(RequesterArea::Manpower) << " ada lov "
                                                   << "/api/v1/me/requests/manpower/options" << "search=ada%20lov";
        // Sent raw, the ampersand would start another parameter and the hash would begin the
        // fragment, so "R&D #2" has to travel as R%26D%20%232.
        QTest::newRow("ampersand and hash") << int(RequesterArea::Bonuses) << "R&D #2"
                                            << "/api/v1/me/requests/bonus/options" << "search=R%26D%20%232";
        // Form decoding reads a raw plus as a space, so it needs its own escape, %2B.
        QTest::newRow("plus and equals") << int(RequesterArea::Bonuses) << "a+b=c"
                                         << "/api/v1/me/requests/bonus/options" << "search=a%2Bb%3Dc";
    }
    void query() {
        QFETCH(int, area);
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QFETCH(QString, query);
        session_testing::Fixture fixture;
        fixture.open();
        fixture.server.route("GET", path, FakeReply::json({{"people", Json::array()}}));
        wait(requester::searchPeople(*fixture.session, RequesterArea(area), typed));
        // Asking by path checks the path too: a search sent to another area's options would leave
        // this list empty.
        const QList<FakeRequest> sent = fixture.server.requests("GET", path);
        QCOMPARE(sent.size(), 1);
        // The raw query pins the encoding and the decoded item shows what a server reads back: "
        // ada lov " goes out as ada%20lov and is read as "ada lov".
        QCOMPARE(sent[0].query, query);
        QCOMPARE(sent[0].queryItem(QStringLiteral("search")), typed.trimmed());
    }

    void rows_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("rows");
        QTest::newRow("people kept whole") << QByteArray(R"({"people": [{"id": 5, "name": "Ada", "currency": "MYR"}]})")
                                           << QByteArray(R"([{"id": 5, "name": "Ada", "currency": "MYR"}])");
        // An element of the wrong type becomes an empty map in its place, so three elements in
        // give three rows out, in the same order.
        QTest::newRow("an element that is not a map") << QByteArray(R"({"people": [{"id": 5}, "junk", 3]})")
                                                      << QByteArray(R"([{"id": 5}, {}, {}])");
        QTest::newRow("people not a list") << QByteArray(R"({"people": {"id": 5}})") << QByteArray("[]");
        QTest::newRow("no people") << QByteArray(R"({"forms": []})") << QByteArray("[]");
    }
    void rows() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, rows);
        session_testing::Fixture fixture;
        fixture.open();
        fixture.server.route("GET", QStringLiteral("/api/v1/me/requests/bonus/options"),
                             FakeReply::json(*json::decode(reply)));
        const Json found = wait(requester::searchPeople(*fixture.session, RequesterArea::Bonuses, QStringLiteral("a")));
        QCOMPARE_JSON(found, *json::decode(rows));
    }

    void failureReachesTheCaller() {
        session_testing::Fixture fixture;
        fixture.open();
        // The error status carries a message, and that message, not a text about the 503, is what
        // the caller's failure holds.
        fixture.server.route("GET", QStringLiteral("/api/v1/me/requests/bonus/options"),
                             FakeReply::json({{"message", "Search is unavailable."}}, 503));
        QCOMPARE(failureOf(requester::searchPeople(*fixture.session, RequesterArea::Bonuses, QStringLiteral("a"))),
                 QStringLiteral("Search is unavailable."));
    }
};

ORVEL_TEST(RequestPeopleTest)
#include "request_people_test.moc"
