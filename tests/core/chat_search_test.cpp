/*
 * Covers chat search from the typed query to the opened conversation, and calls the group ranking,
 * the row description and the snippet cutting directly. The controller tests share the Search
 * helper: a query is set, the fake clock runs out the debounce, the fake server answers, and the
 * hits appear as model rows. Requests finish in the event loop, so tests wait for rows, errors or
 * the end of loading before they compare. Where nothing should happen, they first wait until the
 * client has no request pending, because an early check would pass for the wrong reason.
 */
#include "core/base/api.h"
#include "core/chat/chat_search.h"
#include "core/chat/chat_search_model.h"
#include "core/chat/search.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "time_zone.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using session_testing::Fixture;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

// Ids run from 1 to count, without gaps or repeats, so the row count equals count. The hits carry
// no conversation_title.
Json messageHits(int count) {
    Json hits = Json::array();
    for (int i = 1; i <= count; ++i) {
        hits.push_back({{"id", i}, {"conversation_id", 40}, {"body", "hit " + std::to_string(i)},
                        {"created_at", "2025-03-04T09:15:00Z"}, {"author", {{"name", "Sam"}}}});
    }
    return hits;
}

// A session whose searches answer from the given replies and whose time is the fixture's.
struct Search {
    // The order of these members matters: they are destroyed from last to first, so the tester
    // goes before the model it watches and the controller before the session it uses.
    Fixture f;
    std::unique_ptr<ChatSearchController> search;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Without a scope the search covers all conversations; with one it is tied to that
    // conversation id.
    explicit Search(std::optional<int64_t> scope = std::nullopt) {
        f.open();
        search = std::make_unique<ChatSearchController>(*f.session, scope);
        // In this mode a wrong model signal or index fails the running test, so tests built on
        // Search also check how the model announces its changes.
        tester = std::make_unique<QAbstractItemModelTester>(&search->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // Types the query and lets the debounce run out.
    void type(const QString &query) {
        search->setQuery(query);
        // Moves the clock by exactly the wait, which is enough to send the request but not to have
        // its reply. Callers still have to wait for the result.
        f.clock.advance(chat_search::kDebounce);
    }
    QList<FakeRequest> searches() const { return f.server.requests("GET", QStringLiteral("/api/v1/chat/search")); }
};

} // namespace

class ChatSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Typing "a", "ab", "abc" within the wait sends one request, for "abc".
    void typingIsDebounced() {
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", messageHits(2)}}));
        // The three inputs come at 0, 100 and 200 ms and each restarts the 300 ms wait. The
        // request is therefore due at 500 ms: nothing is sent at 499, and one more millisecond
        // sends it. Without the restart "a" would have gone out at 300.
        s.search->setQuery(QStringLiteral("a"));
        s.f.clock.advance(100ms);
        s.search->setQuery(QStringLiteral("ab"));
        s.f.clock.advance(100ms);
        // The spaces around the text are trimmed before it is sent, as the check of "q" shows.
        s.search->setQuery(QStringLiteral(" abc "));
        // Loading is already reported during the wait, before any request exists.
        QVERIFY(s.search->loading());
        s.f.clock.advance(299ms);
        QCOMPARE(s.searches().size(), 0);
        s.f.clock.advance(1ms);
        QTRY_COMPARE(s.search->model().rowCount(), 2);
        QCOMPARE(s.searches().size(), 1);
        QCOMPARE(s.searches().first().queryItem(QStringLiteral("q")), QStringLiteral("abc"));
        QVERIFY(!s.search->loading());
        // With no conversation_title in the hit, an unscoped row is titled "Conversation".
        QCOMPARE(s.search->model().data(s.search->model().index(0, 0)).toString(), QStringLiteral("Conversation"));
        // An empty query ends the search: rows and loading state go, and no request is sent even
        // after a full second.
        s.search->setQuery(QString());
        s.f.clock.advance(1s);
        QVERIFY(!s.search->loading());
        QVERIFY(!s.search->active());
        QCOMPARE(s.search->model().rowCount(), 0);
        QCOMPARE(s.searches().size(), 1);
    }

    // A reply for an older query changes nothing, whether it succeeded or failed.
    void staleRepliesAreDropped_data() {
        QTest::addColumn<FakeReply>("late");
        // Three hits against the one of the newer query, so a late reply that got through would
        // show in the row count.
        QTest::newRow("success") << FakeReply::json({{"results", messageHits(3)}}).delayed(300ms);
        QTest::newRow("failure") << FakeReply::json({{"message", "Search is down"}}, 500).delayed(300ms);
    }
    void staleRepliesAreDropped() {
        QFETCH(FakeReply, late);
        Search s;
        // The reply depends on the query: "old" gets the delayed one, anything else an immediate
        // single hit, so the newer search overtakes the older.
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), [late](const FakeRequest &request) {
            return request.queryItem(QStringLiteral("q")) == QLatin1String("old") ? late
                                                                               : FakeReply::json({{"results", messageHits(1)}});
        });
        s.type(QStringLiteral("old"));
        // The old request must have reached the server before the next query is typed, or there
        // would be no late reply to drop.
        QTRY_COMPARE(s.searches().size(), 1);
        s.type(QStringLiteral("new"));
        QTRY_COMPARE(s.search->model().rowCount(), 1);
        QVERIFY(testing_support::waitUntilAnswered(s.f.session->client().httpClient())); // the old reply arrives
        QCOMPARE(s.search->model().rowCount(), 1);
        // Matters for the failure row: the older query's error must not appear over the newer
        // query's hits.
        QCOMPARE(s.search->error(), QString());
        QCOMPARE(s.search->results().size(), size_t(1));
    }

    // 255 code points are searched (an emoji is one); 256 are refused without a request.
    void queryLength_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("sent");
        QTest::newRow("255 letters") << QString(255, QLatin1Char('a')) << true;
        // This emoji takes two UTF-16 units, so the string has a size() of 510 and still passes.
        // The limit cannot be checked with size().
        QTest::newRow("255 emoji") << QStringLiteral("\U0001F600").repeated(255) << true;
        QTest::newRow("256 letters") << QString(256, QLatin1Char('a')) << false;
        QTest::newRow("256 emoji") << QStringLiteral("\U0001F600").repeated(256) << false;
    }
    void queryLength() {
        QFETCH(QString, query);
        QFETCH(bool, sent);
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", Json::array()}}));
        s.type(query);
        if (sent) {
            QTRY_COMPARE(s.searches().size(), 1);
            QCOMPARE(s.searches().first().queryItem(QStringLiteral("q")), query);
        } else {
            // A refused query sends nothing that could be waited for, so this makes sure no
            // request is under way before counting.
            QVERIFY(testing_support::waitUntilAnswered(s.f.session->client().httpClient()));
            QCOMPARE(s.searches().size(), 0);
            QCOMPARE(s.search->error(), QStringLiteral("Use 255 characters or fewer."));
            // A refused query must also end the loading state, since no reply will come to do it.
            QVERIFY(!s.search->loading());
        }
    }

    // Whatever the server sends, only maps with a usable id become rows.
    void badRepliesShowNoHits_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("rows");
        // The map looks like a single hit, but only a list is read as results.
        QTest::newRow("results not a list") << Json{{"results", {{"id", 1}}}} << 0;
        QTest::newRow("reply not a map") << Json::array({1, 2}) << 0;
        // Of the seven entries, one has no id, one has text for an id, one has the id 0 and two
        // are not maps. The last two share id 3 and make one row, hence 1.
        QTest::newRow("hits without ids") << Json{{"results", Json::array({{{"body", "x"}}, {{"id", "abc"}}, {{"id", 0}}, "x", 5,
                                                                           {{"id", 3}, {"body", "ok"}}, {{"id", 3}}})}}
                                          << 1;
    }
    void badRepliesShowNoHits() {
        QFETCH(Json, reply);
        QFETCH(int, rows);
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json(reply));
        s.type(QStringLiteral("x"));
        // Waits for the end of loading and not for the rows, because the expected 0 rows are there
        // from the start.
        QTRY_VERIFY(!s.search->loading());
        QCOMPARE(s.search->model().rowCount(), rows);
        // A malformed reply counts as no hits, not as a failed search.
        QCOMPARE(s.search->error(), QString());
    }

    // A scoped search adds the conversation id to the request, stays on messages whatever category
    // is chosen, and titles its rows by author.
    void scopedSearchesOneConversationsMessages() {
        Search s(40);
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", messageHits(1)}}));
        s.type(QStringLiteral("plan B"));
        QTRY_COMPARE(s.search->model().rowCount(), 1);
        // Compares the raw query string, so it also fixes the order of the parameters and the
        // encoding of the space as "+".
        QCOMPARE(s.searches().first().query, QStringLiteral("q=plan+B&conversation_id=40"));
        s.search->selectCategory(ChatSearchCategory::people);
        QCOMPARE(s.search->category(), ChatSearchCategory::messages);
        QCOMPARE(s.search->model().data(s.search->model().index(0, 0)).toString(), QStringLiteral("Sam"));
    }

    // The limit tells the view that the list may be cut.
    void limited_data() {
        // The category travels as an int and is cast back in the test, so the enum needs no
        // metatype of its own.
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("hits");
        QTest::addColumn<bool>("limited");
        // A full page is the only sign that more may exist, so exactly 30 messages or 25 people
        // already count as limited, and one fewer does not. Groups have no such limit: even 60 are
        // reported as complete.
        QTest::newRow("29 messages") << int(ChatSearchCategory::messages) << 29 << false;
        QTest::newRow("30 messages") << int(ChatSearchCategory::messages) << 30 << true;
        QTest::newRow("24 people") << int(ChatSearchCategory::people) << 24 << false;
        QTest::newRow("25 people") << int(ChatSearchCategory::people) << 25 << true;
        QTest::newRow("60 groups") << int(ChatSearchCategory::groups) << 60 << false;
    }
    void limited() {
        QFETCH(int, category);
        QFETCH(int, hits);
        QFETCH(bool, limited);
        Search s;
        Json channels = Json::array();
        // The names contain the query "x", so the group filter keeps every channel and the row
        // count equals hits.
        for (int i = 1; i <= hits; ++i) channels.push_back({{"id", i}, {"name", "x" + std::to_string(i)}});
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", messageHits(hits)}}));
        // Message hits can stand in for people here, because only the number of rows is compared.
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/people"), FakeReply::json({{"people", messageHits(hits)}}));
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"), FakeReply::json({{"conversations", Json::array()}}));
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/channels/open"), FakeReply::json({{"channels", channels}}));
        // Chosen before anything is typed, so the query is first searched in the category under
        // test.
        s.search->selectCategory(static_cast<ChatSearchCategory>(category));
        s.type(QStringLiteral("x"));
        QTRY_COMPARE(s.search->model().rowCount(), hits);
        QCOMPARE(s.search->limited(), limited);
    }

    // Switching back to a category of the same query shows its hits without asking again.
    void categoriesLoadOnDemandAndRetry() {
        Search s;
        // Counts the calls of the people route, to tell a list shown from memory from one that was
        // loaded again.
        int peopleAsked = 0;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"message", "Search is down"}}, 503));
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/people"), [&](const FakeRequest &) {
            ++peopleAsked;
            return FakeReply::json({{"people", Json::array({{{"id", 7}, {"name", "Ada"}}, {{"id", 8}, {"name", "Bo"}}})}});
        });
        s.type(QStringLiteral("a"));
        QTRY_VERIFY(!s.search->error().isEmpty());
        // The clock is not moved here: choosing a category for a query already typed asks at once,
        // without the debounce.
        s.search->selectCategory(ChatSearchCategory::people);
        QTRY_COMPARE(s.search->model().rowCount(), 2);
        // Person 7 gets the wording for a chat with oneself, person 8 the ordinary one.
        QCOMPARE(s.search->model().data(s.search->model().index(0, 0), ChatSearchResultModel::DetailRole).toString(),
                 QStringLiteral("Notes to self"));
        QCOMPARE(s.search->model().data(s.search->model().index(1, 0), ChatSearchResultModel::DetailRole).toString(),
                 QStringLiteral("Message this person"));
        // A category that failed is asked again when chosen again.
        s.search->selectCategory(ChatSearchCategory::messages);
        QTRY_VERIFY(!s.search->error().isEmpty());
        // One request from typing and one from coming back: a failure is not remembered as a
        // result.
        QCOMPARE(s.searches().size(), 2);
        s.search->selectCategory(ChatSearchCategory::people);
        // Compared without waiting, because the remembered people have to be there as soon as the
        // category is chosen.
        QCOMPARE(s.search->model().rowCount(), 2);
        QCOMPARE(peopleAsked, 1);
        s.search->selectCategory(ChatSearchCategory::messages);
        QTRY_VERIFY(!s.search->error().isEmpty());
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", messageHits(1)}}));
        // Retry repeats the search for the chosen category only, so the people count below stays
        // at 1.
        wait(s.search->retry());
        QCOMPARE(s.search->error(), QString());
        QCOMPARE(s.search->model().rowCount(), 1);
        QCOMPARE(peopleAsked, 1);
    }

    // Opening a person asks the server for the direct conversation with them, and the row shows
    // first that it is opening, then that it was opened.
    void openingAHit() {
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/people"),
                         FakeReply::json({{"people", Json::array({{{"id", 12}, {"name", "Sam"}}})}}));
        // The delay keeps the first open running while the second one is tried.
        s.f.server.route("POST", QStringLiteral("/api/v1/chat/conversations/direct"),
                         FakeReply::json({{"conversation", {{"id", 40}, {"type", "direct"}}}}).delayed(100ms));
        s.search->selectCategory(ChatSearchCategory::people);
        s.type(QStringLiteral("sam"));
        QTRY_COMPARE(s.search->model().rowCount(), 1);
        const Json person = s.search->results()[0];
        // The key joins category and id, so a person and a message with the same number stay
        // apart.
        QCOMPARE(s.search->resultKey(person), QStringLiteral("people:12"));
        // Starts the open without waiting for it. The opening state checked next must already be
        // set when the call returns.
        auto first = s.search->open(person);
        QCOMPARE(s.search->opening(), std::optional<QString>(QStringLiteral("people:12")));
        QVERIFY(s.search->model().data(s.search->model().index(0, 0), ChatSearchResultModel::OpeningRole).toBool());
        // A second open while one runs does nothing.
        QVERIFY(!wait(s.search->open(person)));
        const auto destination = wait(std::move(first));
        QVERIFY(destination);
        QCOMPARE(JsonValues(destination->conversation).number("id"), 40);
        // A person leads to a conversation, not to a place in it, so there is no message to jump
        // to.
        QVERIFY(!destination->messageId);
        const auto posts = s.f.server.requests("POST", QStringLiteral("/api/v1/chat/conversations/direct"));
        // One POST for two calls: the second open was turned away before it reached the server.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(json::dump(posts.first().json), std::string(R"({"user_id":12})"));
        QCOMPARE(s.search->opened(), std::optional<QString>(QStringLiteral("people:12")));
        QVERIFY(s.search->model().data(s.search->model().index(0, 0), ChatSearchResultModel::OpenedRole).toBool());
    }

    // A message hit loads its conversation by conversation_id, here 41. The destination then
    // carries the hit's own id, 90, and the id of the message it replies to, 80, so that the reply
    // can be found inside its thread.
    void openingAMessageHitInAThread() {
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"),
                         FakeReply::json({{"results", Json::array({{{"id", 90}, {"conversation_id", 41}, {"parent_message_id", 80}}})}}));
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/conversations/41"), FakeReply::json({{"conversation", {{"id", 41}}}}));
        s.type(QStringLiteral("x"));
        QTRY_COMPARE(s.search->model().rowCount(), 1);
        const auto destination = wait(s.search->open(s.search->results()[0]));
        QVERIFY(destination);
        QCOMPARE(destination->messageId, std::optional<int64_t>(90));
        QCOMPARE(destination->parentMessageId, std::optional<int64_t>(80));
    }

    // When the conversation cannot be had any more, the open gives no destination, sets an error
    // text and leaves the opening state, so the row does not stay busy.
    void openingAGoneGroupTells() {
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/conversations"),
                         FakeReply::json({{"conversations", Json::array({{{"id", 5}, {"type", "channel"}, {"title", "Ops"}}})}}));
        // The groups category combines the user's own conversations with the open channels, so
        // both paths need a reply.
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/channels/open"), FakeReply::json({{"channels", Json::array()}}));
        // The request succeeds, but the conversation in it has no id; that alone makes it count as
        // gone.
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/conversations/5"), FakeReply::json({{"conversation", {{"title", "Ops"}}}}));
        s.search->selectCategory(ChatSearchCategory::groups);
        s.type(QStringLiteral("ops"));
        QTRY_COMPARE(s.search->model().rowCount(), 1);
        QSignalSpy changed(s.search.get(), &Notifier::changed);
        QVERIFY(!wait(s.search->open(s.search->results()[0])));
        QCOMPARE(s.search->openError(), QStringLiteral("This conversation is no longer available."));
        QVERIFY(!s.search->opening());
        QVERIFY(!changed.isEmpty());
    }

    // After dispose() a reply still under way changes no row and sends no signal.
    void disposeDropsReplies() {
        Search s;
        s.f.server.route("GET", QStringLiteral("/api/v1/chat/search"), FakeReply::json({{"results", messageHits(2)}}).delayed(100ms));
        s.type(QStringLiteral("x"));
        // The request must be out before dispose(), or the test would only show that a waiting
        // search is dropped.
        QTRY_COMPARE(s.searches().size(), 1);
        // Set up before dispose(), so the expected zero also means that disposing itself sends no
        // signal.
        QSignalSpy changed(s.search.get(), &Notifier::changed);
        s.search->dispose();
        QVERIFY(testing_support::waitUntilAnswered(s.f.session->client().httpClient()));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(s.search->model().rowCount(), 0);
    }

    // Ranks groups without regard to case: titles that start with the query, then titles that
    // contain it, then groups where only the topic matches. Direct chats, entries without a usable
    // id and channels without a name are left out.
    void searchGroupsRanks() {
        const Json conversations = Json::array({{{"id", 1}, {"type", "channel"}, {"title", "Release"}, {"topic", "x"}},
                                                {{"id", 2}, {"type", "direct"}, {"title", "release Rita"}},
                                                {{"id", 3}, {"type", "channel"}, {"title", "pre-release"}},
                                                {{"id", "junk"}, {"type", "channel"}, {"title", "release junk"}}});
        // Channel 3 is also among the conversations. It must appear once, with the conversation's
        // title "pre-release" and not "Old name", and with the channel's member count.
        const Json open = Json::array({{{"id", 4}, {"name", "Releases"}},
                                       {{"id", 5}, {"name", "Book club"}, {"topic", "no releases"}},
                                       {{"id", 3}, {"name", "Old name"}, {"member_count", 8}},
                                       {{"id", 6}, {"name", "releaseNotes"}},
                                       {{"id", 7}}});
        const Json groups = chat_search::searchGroups(conversations, open, QStringLiteral("RELEASE"));
        QStringList shown;
        for (const Json &group : groups) {
            const JsonValues values(group);
            // The star marks groups the user is in, so a single list checks order and membership
            // together.
            shown << values.text("title") + (values.flag("is_member") ? QStringLiteral("*") : QString());
        }
        // "releaseNotes" comes before "Releases" because n sorts before s once case is ignored; by
        // character code the capital R would win. "Book club" is last despite its B, since only
        // its topic matches.
        QCOMPARE(shown, (QStringList{QStringLiteral("Release*"), QStringLiteral("releaseNotes"), QStringLiteral("Releases"),
                                     QStringLiteral("pre-release*"), QStringLiteral("Book club")}));
        QCOMPARE(JsonValues(groups[3]).number("member_count"), 8); // the joined conversation merged over the channel
        // The channel data holds no visibility, so the merge has to add it.
        QCOMPARE(JsonValues(groups[2]).text("visibility"), QStringLiteral("open"));
    }

    // A message hit's detail line: its author and its time in the local zone ("d MMM · HH:mm").
    void messageHitTimes_data() {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("detail");
        QTest::newRow("winter, one hour ahead") << QStringLiteral("2026-03-02T09:15:00.000000Z")
                                                << QStringLiteral("Sam Taylor \u00b7 2 Mar \u00b7 10:15");
        QTest::newRow("summer, two hours ahead") << QStringLiteral("2026-07-09T08:05:00Z")
                                                 << QStringLiteral("Sam Taylor \u00b7 9 Jul \u00b7 10:05");
        // 23:30 UTC is 00:30 in Berlin, so the day, the month and the year change with the hour.
        QTest::newRow("next day after midnight") << QStringLiteral("2026-12-31T23:30:00Z")
                                                 << QStringLiteral("Sam Taylor \u00b7 1 Jan \u00b7 00:30");
        // 21:59 at two hours behind UTC is 23:59 UTC, and Berlin's summer time adds two hours:
        // 01:59 on the next day.
        QTest::newRow("offset given") << QStringLiteral("2026-09-30T21:59:00-02:00")
                                      << QStringLiteral("Sam Taylor \u00b7 1 Oct \u00b7 01:59");
        // A time that cannot be read is left out together with its separator, so the line ends
        // after the name.
        QTest::newRow("no time") << QStringLiteral("soon") << QStringLiteral("Sam Taylor");
    }
    void messageHitTimes() {
        QFETCH(QString, createdAt);
        QFETCH(QString, detail);
        // Berlin has to be the local zone while describe() runs, or the expected hours would
        // depend on the machine's own setting.
        const testing_support::ScopedTimeZone berlin("Europe/Berlin");
        const Json hit{{"id", 1}, {"conversation_title", "Release"}, {"body", "the release"},
                       {"created_at", createdAt.toStdString()}, {"author", {{"name", "Sam Taylor"}}}};
        const QString made =
            ChatSearchResultModel::describe(ChatSearchCategory::messages, QStringLiteral("release"), false, 7, hit).detail;
        QCOMPARE(made, detail);
    }

    // A snippet is at most 180 characters as a reader counts them, after runs of white space are
    // folded to one space. It starts 40 characters before the match, or at the start of the text
    // if the match is nearer or missing, and has an ellipsis at an end only where text was cut.
    void snippets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("snippet");
        const QString body = QString(300, QLatin1Char('a')) + QStringLiteral("needle") + QString(194, QLatin1Char('b'));
        // 300 + 6 + 194 characters make 500. The match at 300 puts the start at 260, and 180
        // characters reach to 440, so both ends are cut. The upper-case query shows that case is
        // ignored.
        QTest::newRow("match at 300 of 500") << body << QStringLiteral("NEEDLE")
                                             << QChar(0x2026) + body.mid(260, 180) + QChar(0x2026);
        const QString early = QString(40, QLatin1Char('a')) + QStringLiteral("needle") + QString(10, QLatin1Char('b'));
        // 40 - 40 gives 0, the last match position that needs no cut in front; the 56 characters
        // fit whole.
        QTest::newRow("match at 40 starts at the start") << early << QStringLiteral("needle") << early;
        QTest::newRow("white space folded") << QStringLiteral("  one\n\n two\tthree ") << QStringLiteral("two")
                                            << QStringLiteral("one two three");
        QTest::newRow("no match: from the start") << QString(200, QLatin1Char('c')) << QStringLiteral("zz")
                                                  << QString(180, QLatin1Char('c')) + QChar(0x2026);
        // Three emoji held together by two joiners: eight UTF-16 units that are shown as one
        // character.
        const QString emoji = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // 180 of these are 1440 units, so cutting at 180 units would keep only 22 and a half of
        // them.
        QTest::newRow("never splits an emoji") << emoji.repeated(200) << QString()
                                               << emoji.repeated(180) + QChar(0x2026);
        // The match is character 60, so the snippet starts at 20 and keeps 40 emoji before the
        // word. Nothing is cut after it, so only the front has an ellipsis.
        QTest::newRow("match after emoji counts characters") << emoji.repeated(60) + QStringLiteral("needle") << QStringLiteral("needle")
                                                             << QChar(0x2026) + emoji.repeated(40) + QStringLiteral("needle");
        QTest::newRow("exactly 180 characters: no ellipsis") << QString(180, QLatin1Char('d')) << QString()
                                                             << QString(180, QLatin1Char('d'));
        // U+180E no longer counts as white space in Unicode, so QChar::isSpace() alone would leave
        // it between "two" and "three".
        QTest::newRow("other white space folded")
            << QStringLiteral("\u00A0one\u2028\u3000two\u180Ethree\u0085four\u2003") << QStringLiteral("two")
            << QStringLiteral("one two three four");
        QTest::newRow("only white space") << QStringLiteral(" \t\n\u00A0") << QStringLiteral("x") << QString();
        // The snippet is not escaped, so a view has to show it as plain text.
        QTest::newRow("markup stays text") << QStringLiteral("<b>hi</b>") << QStringLiteral("hi") << QStringLiteral("<b>hi</b>");
    }
    void snippets() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, snippet);
        QCOMPARE(search::searchSnippet(text, query), snippet);
    }
};

ORVEL_TEST(ChatSearchTest)
#include "chat_search_test.moc"
