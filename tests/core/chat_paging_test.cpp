#include "core/base/api.h"
#include "core/chat/chat_paging.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/message_model.h"
#include "chat_pane_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using chat_pane_testing::FakeScroll;
using chat_pane_testing::kConversation;
using testing_support::wait;

namespace {

// The paging of a main pane alone, over a timeline and a scroll state the test sets.
struct PagingFixture : chat_pane_testing::ConversationFixture {
    FakeScroll scroll;
    ChatTimeline timeline{false, {}};
    std::unique_ptr<ChatPaging> paging;

    ChatPaging &open(std::optional<int64_t> anchor = std::nullopt) {
        if (!fixture.session) fixture.open();
        paging = std::make_unique<ChatPaging>(*fixture.session, timeline,
                                              ChatPagingOptions{.conversationId = kConversation, .anchor = anchor});
        paging->setScroll(&scroll);
        waitForMessages(*paging);
        if (anchor) feedLoaded();
        return *paging;
    }
    void feedLoaded() {
        testing_support::waitUntil([this] { return paging->latest() && paging->latest()->data(); }, "the latest feed");
    }

    QList<int64_t> shownIds() {
        QList<int64_t> ids;
        for (const Json &message : *timeline.shown()) ids << JsonValues(message).number("id");
        return ids;
    }
    // The queries of the page requests ("before=…", "after=…&limit=…"), in order.
    QStringList pageQueries() const {
        QStringList out;
        for (const FakeRequest &request : fixture.server.requests("GET", messagesPath())) {
            if (request.query.startsWith(QLatin1String("before=")) || request.query.contains(QLatin1String("&limit=40")))
                out << request.query;
        }
        return out;
    }
    static QString messagesPath() { return chat_pane::conversationPath(kConversation) + QStringLiteral("/messages"); }
    static QList<int64_t> range(int64_t from, int64_t to) {
        QList<int64_t> ids;
        for (int64_t id = from; id <= to; ++id) ids << id;
        return ids;
    }
};

} // namespace

class ChatPagingTest : public QObject {
    Q_OBJECT

private slots:
    // The latest messages page back as the user nears the oldest loaded message, one page at a
    // time, until the first message of the conversation: no earlier button and no request after.
    void pagesBackToTheFirstMessage_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("earlierOffered");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("no messages") << 0 << false << QStringList();
        QTest::newRow("one page exactly") << message_routes::kPageSize << false << QStringList();
        QTest::newRow("one more than a page") << message_routes::kPageSize + 1 << true << QStringList{"before=2"};
        QTest::newRow("three pages") << 120 << true << QStringList{"before=71", "before=21"};
    }
    void pagesBackToTheFirstMessage() {
        QFETCH(int, count);
        QFETCH(bool, earlierOffered);
        QFETCH(QStringList, pages);
        PagingFixture f;
        if (count > 0) f.store->addMany(kConversation, count, 2);
        auto &paging = f.open();
        QCOMPARE(f.shownIds(), PagingFixture::range(std::max(1, count - message_routes::kPageSize + 1), count));
        QCOMPARE(paging.showEarlier(), earlierOffered);
        QCOMPARE(f.timeline.model()->rowCount(), std::min(count, message_routes::kPageSize));

        // One more look at the oldest end than there are pages.
        for (int i = 0; i <= pages.size(); ++i) {
            f.scroll.oldest(100);
            paging.scrolled();
            QTRY_VERIFY(!paging.loadingHistory());
        }
        QCOMPARE(f.pageQueries(), pages);
        QCOMPARE(f.shownIds(), PagingFixture::range(1, count));
        QCOMPARE(f.timeline.model()->rowCount(), count);
        QVERIFY(!paging.showEarlier());
    }

    // Where a window's list stands: at the end of a window that holds the newest message the user
    // is at the latest messages; at the end of one that does not, the next page loads and the way
    // back to the latest messages shows.
    void aWindowKnowsWhetherItReachesTheNewest_data() {
        QTest::addColumn<int64_t>("anchor");
        QTest::addColumn<bool>("atLatest");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("holds the newest") << int64_t(990) << true << QStringList();
        QTest::newRow("far from it") << int64_t(475) << false << QStringList{"after=500&limit=40"};
    }
    void aWindowKnowsWhetherItReachesTheNewest() {
        QFETCH(int64_t, anchor);
        QFETCH(bool, atLatest);
        QFETCH(QStringList, pages);
        PagingFixture f;
        f.store->addMany(kConversation, 1000, 2);
        auto &paging = f.open(anchor);
        QSignalSpy position(&paging, &ChatPaging::positionChanged);
        f.scroll.newest(true);
        QVERIFY(paging.look());
        QCOMPARE(paging.atLatest(), atLatest);
        QCOMPARE(paging.showLatest(), !atLatest);
        QCOMPARE(position.count(), 1);
        QTRY_VERIFY(!paging.loadingNewer());
        QCOMPARE(f.pageQueries(), pages);
    }

    // A jump drops what the latest messages had loaded and opens a window around the target with
    // the latest feed beside it; back at the latest messages the feed shows at once, and the next
    // earlier page starts from the latest messages' oldest, not from the window's.
    void aJumpIntoAWindowAndBackToTheLatest() {
        PagingFixture f;
        f.store->addMany(kConversation, 120, 2);
        auto &paging = f.open();
        wait(paging.history());
        QCOMPARE(f.shownIds().first(), 21);
        QSignalSpy replaced(&paging, &ChatPaging::windowReplaced);

        QVERIFY(wait(paging.jumpTo(30)));
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(paging.windowAnchor(), std::optional<int64_t>(30));
        QVERIFY(!paging.historyHasMore());
        QTRY_VERIFY(paging.messages()->data());
        QCOMPARE(f.shownIds(), PagingFixture::range(5, 55));
        QVERIFY(paging.anchorRow() >= 0);
        QCOMPARE(paging.listKey(), QStringLiteral("message-context-30-0"));
        QVERIFY(!paging.missingTarget());
        f.feedLoaded();

        f.fixture.server.route("GET", PagingFixture::messagesPath(), [](const FakeRequest &request) {
            // The stream of the latest messages answers late: what shows first is the feed's.
            return request.query.isEmpty() ? FakeReply::pass().delayed(std::chrono::milliseconds(300)) : FakeReply::pass();
        });
        paging.toLatest();
        QCOMPARE(replaced.count(), 2);
        QVERIFY(!paging.windowAnchor());
        QVERIFY(!paging.latest());
        QCOMPARE(f.shownIds(), PagingFixture::range(71, 120));
        QCOMPARE(paging.listKey(), QStringLiteral("latest-messages"));
        QVERIFY(paging.showEarlier());

        wait(paging.history());
        QCOMPARE(f.pageQueries(), (QStringList{"before=71", "before=71"}));
        QCOMPARE(f.shownIds(), PagingFixture::range(21, 120));
    }

    // A page that fails says so once and leaves the paging ready for the next try, which loads
    // the same page; a failed earlier page does not end the earlier pages.
    void aFailedPageIsRetried_data() {
        QTest::addColumn<bool>("later");
        QTest::addColumn<QString>("query");
        QTest::newRow("earlier page") << false << QStringLiteral("before=71");
        QTest::newRow("later page") << true << QStringLiteral("after=500&limit=40");
    }
    void aFailedPageIsRetried() {
        QFETCH(bool, later);
        QFETCH(QString, query);
        PagingFixture f;
        f.store->addMany(kConversation, later ? 1000 : 120, 2);
        auto &paging = f.open(later ? std::optional<int64_t>(475) : std::nullopt);
        auto failures = std::make_shared<int>(1);
        f.fixture.server.route("GET", PagingFixture::messagesPath(), [failures, query](const FakeRequest &request) {
            if (request.query != query || *failures == 0) return FakeReply::pass();
            --*failures;
            return FakeReply::json({{"message", "The server is busy."}}, 500);
        });
        const auto load = [&] { return later ? paging.newer() : paging.history(); };
        const auto loading = [&] { return later ? paging.loadingNewer() : paging.loadingHistory(); };
        const QList<int64_t> before = f.shownIds();
        QSignalSpy failed(&paging, &ChatPaging::failed);
        QSignalSpy state(&paging, &ChatPaging::pagingChanged);

        wait(load());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("The server is busy."));
        QVERIFY(!loading());
        QCOMPARE(state.count(), 2);
        QCOMPARE(f.shownIds(), before);
        QVERIFY(!paging.historyHasMore());
        if (!later) QVERIFY(paging.showEarlier());

        wait(load());
        QCOMPARE(f.pageQueries(), (QStringList{query, query}));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!loading());
        QCOMPARE(f.shownIds().size(), before.size() + (later ? 40 : 50));
    }
};

ORVEL_TEST(ChatPagingTest)
#include "chat_paging_test.moc"
