/*
 * Exercises the person picker against a fake server, from the typed search through the request to
 * the rows, error text or empty state that follow. Each test signs in a requester, routes the
 * options path to a reply that depends on the search, and waits for the first load before typing.
 * Counts of received requests mark when a search has gone out, and delayed replies create the
 * overlaps being tested. The last test drives the picker through choosePerson, where the outcome
 * comes back from a coroutine.
 */
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "features/requester/request_person_picker.h"
#include "json_compare.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QTest>

using requester_testing::SignedInRequester;

namespace {

const QString kOptions = QStringLiteral("/api/v1/me/requests/bonus/options");

// One person per search, named after it; the search "ab" answers late.
void routePeople(SignedInRequester &app) {
    app.workspace.server.route("GET", kOptions, [](const FakeRequest &request) {
        const QString search = request.queryItem(QStringLiteral("search"));
        // The row name shows which search produced it: the first load, with an empty search, gives
        // "-person", and "abc" gives "abc-person".
        const Json people = Json::array({{{"id", 9}, {"name", (search + QStringLiteral("-person")).toStdString()},
                                          {"email", "p@x.test"}, {"currency", "MYR"}}});
        const FakeReply reply = FakeReply::json({{"people", people}});
        return search == QLatin1String("ab") ? reply.delayed(std::chrono::milliseconds(300)) : reply;
    });
}

// Gives an empty string when there are no rows, so a comparison fails cleanly instead of indexing
// an empty list.
QString firstName(const RemotePicker *picker) {
    return picker->items().empty() ? QString() : JsonValues(picker->items()[0]).text("name");
}

// Looks only at visible sheets, so one that is closed but not yet destroyed is passed over.
// Returns null when none is open, so callers first wait for the picker to appear.
ModalSheet *openSheet(QWidget &window) {
    for (ModalSheet *sheet : window.findChildren<ModalSheet *>()) {
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

} // namespace

class RequestPersonPickerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every keystroke searches at once; when the reply to "ab" arrives after the reply to "abc",
    // the rows of "abc" stay.
    void theNewestSearchWinsWhenRepliesCross() {
        SignedInRequester app;
        routePeople(app);
        auto *picker = app.show(new RequestPersonPicker(*app.session, RequesterArea::Bonuses));
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(firstName(picker), QStringLiteral("-person"));
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("abc"));
        // Four requests: the first load, then "a", "ab" and "abc".
        QTRY_COMPARE(app.received("GET", QStringLiteral("/bonus/options")).size(), qsizetype(4));
        // Without this wait the checks below could pass before the delayed reply had its chance to
        // overwrite the rows.
        QVERIFY(testing_support::waitUntilAnswered(app.session->client().httpClient())); // the late "ab" too
        QVERIFY(!picker->loading());
        QCOMPARE(firstName(picker), QStringLiteral("abc-person"));
        QCOMPARE(picker->items().size(), size_t(1));
    }

    void theSearchTravelsAsOneQueryValue_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("value");
        // Spaces alone are trimmed to an empty search, yet a request still goes out with the
        // search key present.
        QTest::newRow("spaces only") << "   " << "search=" << "";
        // A raw ampersand would end the value early and start a second query item. In the next
        // row, a raw hash would start the URL fragment and cut the text off.
        QTest::newRow("ampersand") << "Ann & Bo" << "search=Ann%20%26%20Bo" << "Ann & Bo";
        QTest::newRow("hash") << "#12" << "search=%2312" << "#12";
    }

    void theSearchTravelsAsOneQueryValue() {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QFETCH(QString, value);
        SignedInRequester app;
        routePeople(app);
        auto *picker = app.show(new RequestPersonPicker(*app.session, RequesterArea::Bonuses));
        QTRY_VERIFY(!picker->loading());
        // setText changes the field in one step, so exactly one search follows the first load and
        // the total is two. Typing key by key would send one per character.
        picker->searchInput()->lineEdit()->setText(typed);
        QTRY_COMPARE(app.received("GET", QStringLiteral("/bonus/options")).size(), qsizetype(2));
        const FakeRequest sent = app.received("GET", QStringLiteral("/bonus/options")).last();
        QCOMPARE(sent.query, query);
        QCOMPARE(sent.queryItem(QStringLiteral("search")), value);
    }

    // A reply without a "people" list shows the empty state with the picker's texts; a failed
    // search keeps the earlier rows under its line.
    void noRowsAndFailures() {
        SignedInRequester app;
        app.workspace.server.route("GET", kOptions, [](const FakeRequest &request) {
            const QString search = request.queryItem(QStringLiteral("search"));
            if (search == QLatin1String("x")) return FakeReply::json({{"message", "Search is down."}}, 503);
            // Here "people" is a string instead of a list, which must count as no rows and not as
            // a failed search.
            if (search == QLatin1String("xy")) return FakeReply::json({{"people", "none"}});
            return FakeReply::json({{"people", Json::array({{{"id", 4}, {"name", "Ann"}}})}});
        });
        auto *picker = app.show(new RequestPersonPicker(*app.session, RequesterArea::Bonuses));
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(picker->list()->model()->index(0, 0).data().toString(), QStringLiteral("Ann"));
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("x"));
        QTRY_COMPARE(picker->errorText(), QStringLiteral("Search is down."));
        QCOMPARE(firstName(picker), QStringLiteral("Ann"));
        // Adds to the "x" already in the field, so the search becomes "xy". Its successful reply
        // must also clear the error left by the 503.
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("y"));
        QTRY_VERIFY(picker->emptyState()->isVisible());
        QCOMPARE(picker->errorText(), QString());
        // Gathers the text of every label, so the check does not depend on how the empty state
        // arranges them.
        QStringList texts;
        for (const QLabel *label : picker->emptyState()->findChildren<QLabel *>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("No eligible employees found")));
        QVERIFY(texts.contains(QStringLiteral("Try another search or check the request requirements.")));
    }

    // Opened as a request page, it returns the tapped row whole (a missing email included);
    // closed while a search is in flight, it returns none and the late reply changes nothing.
    void itReturnsTheTappedRowOrNone() {
        SignedInRequester app;
        app.workspace.server.route("GET", kOptions, [](const FakeRequest &request) {
            const Json people = Json::array({{{"id", 5}, {"name", "Mia"}, {"currency", "JPY"}}});
            const FakeReply reply = FakeReply::json({{"people", people}});
            // The first load answers at once, while any typed search takes 200 ms, which leaves
            // time to close the sheet before its reply.
            return request.queryItem(QStringLiteral("search")).isEmpty() ? reply : reply.delayed(std::chrono::milliseconds(200));
        });
        auto *host = app.show(new QWidget);

        // The outer optional tells whether choosePerson has finished, the inner one whether it
        // returned a row. One level could not tell "still open" from "closed without a choice".
        std::optional<std::optional<Json>> result;
        // The closure has to outlive the tasks it starts, since a coroutine lambda reads its
        // captures from the closure object after each suspension. Calling a temporary lambda here
        // would leave them dangling.
        auto run = [&]() -> QCoro::Task<> { result = co_await requester::choosePerson(host, *app.session, RequesterArea::Bonuses); };
        auto first = run();
        RequestPersonPicker *picker = nullptr;
        // The lookup is repeated inside the wait because the picker may appear only after the
        // event loop has run. The null check comes first, so loading() is never called on a
        // missing picker.
        QTRY_VERIFY((picker = app.window.findChild<RequestPersonPicker *>()) && !picker->loading());
        QCOMPARE(openSheet(app.window)->size(), navigation::modalSize(app.window.size(), 1.0, 520, 620));
        QCOMPARE(picker->list()->model()->index(0, 0).data().toString(), QStringLiteral("Mia"));
        picker->choose(0);
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->has_value());
        QCOMPARE_JSON(**result, Json::parse(R"({"id":5,"name":"Mia","currency":"JPY"})"));

        // Emptied so that the next wait on has_value() sees the second run and not the row from
        // the first.
        result.reset();
        auto second = run();
        QTRY_VERIFY((picker = app.window.findChild<RequestPersonPicker *>()) && !picker->loading());
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("m"));
        // Three requests: one load for each opening, plus the search for "m", which is now in
        // flight.
        QTRY_COMPARE(app.received("GET", QStringLiteral("/bonus/options")).size(), qsizetype(3));
        openSheet(app.window)->reject();
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->has_value());
        // Lets the reply to "m" arrive after the sheet was rejected, then checks that the picker
        // is destroyed and not kept alive by the pending search.
        QVERIFY(testing_support::waitUntilAnswered(app.session->client().httpClient()));
        QTRY_VERIFY(!app.window.findChild<RequestPersonPicker *>());
    }
};

ORVEL_TEST(RequestPersonPickerTest)
#include "request_person_picker_test.moc"
