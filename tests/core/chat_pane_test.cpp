/*
 * Exercises the chat pane controller without a view, against a fake server whose messages come
 * from a store that the tests fill. A test prepares the store, special routes, scroll state and
 * visibility, then opens the pane, which waits for the first messages or their error and lets
 * posted events run. After that it moves the scroll state by hand, reports the move through
 * scrolled() or updateAttention(), and compares shown ids, recorded requests and signal counts.
 * Order matters: whatever should be there at opening has to be set before open(), and signal spies
 * are attached after it so that the opening itself is not counted.
 */
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/chat/outbox.h"
#include "chat_pane_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

// Qt Test keeps data columns in QVariant, so these two types have to be declared before addColumn
// and QFETCH can use them.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<int64_t>)

using namespace std::chrono_literals;
using chat_pane_testing::FakeScroll;
using chat_pane_testing::kConversation;
using chat_pane_testing::kMe;
using testing_support::wait;

namespace {

// The controller alone, over a scroll state the test sets.
struct PaneFixture : chat_pane_testing::ConversationFixture {
    // Untouched, it is a reversed list at position 0, which is its newest end, so a pane opened
    // without further setup counts as read to the bottom. It sends no signals: after changing it,
    // a test has to call scrolled() or updateAttention() itself.
    FakeScroll scroll;
    // Read through a callback whenever the pane asks, so a test can change it after opening and
    // the next question sees the new value.
    bool visible = true;
    // Declared last so that it is destroyed first: the pane holds a pointer to scroll and a
    // callback into this fixture, and runs on the session in the base class.
    std::unique_ptr<ChatPaneController> pane;

    // Opens the session on first use, which leaves a test free to change routes and the store
    // beforehand. Later calls return the same session, so Outbox::of(session()) reaches the outbox
    // the pane works with.
    Session &session() {
        if (!fixture.session) fixture.open();
        return *fixture.session;
    }

    // Fill the store before calling this: the read mark is taken from the newest message at this
    // moment, and a message added afterwards is unread. The caller's visible callback is replaced
    // by the fixture's flag. A failed first load also returns, since the result of the wait is
    // dropped, and the test's own checks have to notice it.
    ChatPaneController &open(ChatPaneOptions options = {}) {
        if (options.conversation.empty()) options.conversation = {{"id", kConversation}, {"title", "Team"}};
        options.visible = [this] { return visible; };
        // Read up to the newest message unless the test says otherwise.
        readToTheNewest(JsonValues(options.conversation).number("id"));
        pane = std::make_unique<ChatPaneController>(session(), std::move(options));
        pane->setScroll(&scroll);
        waitForMessages(*pane);
        settle();
        return *pane;
    }

    // Ids in display order, oldest first. Messages still waiting in the outbox have no server id
    // and appear as -1, so {1, 2, -1} means two loaded messages and one queued.
    QList<int64_t> shownIds() {
        QList<int64_t> ids;
        for (const Json &message : *pane->timeline().shown()) ids << JsonValues(message).number("id");
        return ids;
    }
    // Raw query strings of the GET requests for a path, in the order the server recorded them. The
    // request for the latest messages has no query and shows up as an empty string.
    QStringList queries(const QString &path) const {
        QStringList out;
        for (const FakeRequest &request : fixture.server.requests("GET", path)) out << request.query;
        return out;
    }
    // Counts POST requests below conversation 12 whatever the reply was, so a refused read mark
    // counts as well.
    int posts(const QString &suffix) const {
        return static_cast<int>(
            fixture.server.requests("POST", chat_pane::conversationPath(kConversation) + suffix).size());
    }
    QString messagesPath() const { return chat_pane::conversationPath(kConversation) + QStringLiteral("/messages"); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a pane build their own fixture, so no store, session or
// request log carries over between them.
class ChatPaneTest : public QObject {
    Q_OBJECT

private slots:
    void opensOnTheLatestMessagesAndPagesBack() {
        PaneFixture f;
        f.store->addMany(kConversation, 120, 2);
        auto &pane = f.open();
        QCOMPARE(f.shownIds().size(), message_routes::kPageSize);
        QCOMPARE(f.shownIds().last(), 120);
        QVERIFY(pane.paging().showEarlier());
        QCOMPARE(pane.paging().listKey(), QStringLiteral("latest-messages"));
        QCOMPARE(pane.model()->rowCount(), message_routes::kPageSize);

        // Near the oldest end of the reversed list, the page before the oldest message loads.
        f.scroll.pos = f.scroll.max - 100;
        // Position 1900 of 2000 is 100 px from the oldest end, near enough to ask for a page. The
        // first page held 71 to 120, so the request is before=71 and brings 21 to 70. That leaves
        // 1 to 20 for the explicit history() call, after which nothing earlier remains.
        pane.scrolled();
        QTRY_COMPARE(f.shownIds().size(), 100);
        QCOMPARE(f.queries(f.messagesPath()).last(), QStringLiteral("before=71"));
        QCOMPARE(pane.paging().historyHasMore(), std::optional<bool>(true));
        wait(pane.paging().history());
        QCOMPARE(f.shownIds().size(), 120);
        QCOMPARE(pane.paging().historyHasMore(), std::optional<bool>(false));
        QVERIFY(!pane.paging().showEarlier());
        QCOMPARE(f.shownIds().first(), 1);
        QCOMPARE(pane.model()->rowCount(), 120);
    }

    void anEmptyConversationAsksForNoEarlierPage() {
        PaneFixture f;
        auto &pane = f.open();
        wait(pane.paging().history());
        // The single empty string is the opening request for the latest messages. A history() call
        // that had reached the server would add a second entry with a before query.
        QCOMPARE(f.queries(f.messagesPath()), QStringList{QString()});
    }

    void allMessagesIsMemoisedAndOverridesWin() {
        PaneFixture f;
        f.store->addMany(kConversation, 3, 2);
        auto &pane = f.open();
        const SharedJson first = pane.timeline().all();
        // Compares the shared handles, not the messages: with nothing changed in between, the
        // second call has to give back the same list instead of building a new one.
        QCOMPARE(pane.timeline().all(), first);
        pane.setOverride(2, {{"id", 2}, {"body", "Saved"}});
        // Goes by position in the full list, so message 2 is index 1. It fetches the list anew on
        // every call, because an override or a reload replaces the one fetched earlier.
        const auto bodyOf = [&](int index) { return JsonValues((*pane.timeline().all())[static_cast<size_t>(index)]).text("body"); };
        QCOMPARE(bodyOf(1), QStringLiteral("Saved"));
        // The override holds while the messages reload.
        f.store->add(kConversation, 2, QStringLiteral("newer"));
        wait(pane.paging().messages()->reload());
        QCOMPARE(f.shownIds(), (QList<int64_t>{1, 2, 3, 4}));
        QCOMPARE(bodyOf(1), QStringLiteral("Saved"));
        pane.clearOverride(2);
        QCOMPARE(bodyOf(1), QStringLiteral("Message 2"));
    }

    void queuedMessagesShowPendingUntilTheServersCopy() {
        PaneFixture f;
        f.store->addMany(kConversation, 2, 2);
        auto &pane = f.open();
        auto &outbox = Outbox::of(f.session());
        // Refused by the server: stays pending with its refusal.
        wait(outbox.enqueue({{"ref", "r-empty"}, {"conversation_id", kConversation}, {"body", " "}, {"created_at", "x"}}));
        wait(outbox.enqueue({{"ref", "r-1"}, {"conversation_id", kConversation}, {"body", "Hello"}, {"created_at", "x"}}));
        QTRY_COMPARE(pane.timeline().queued().size(), size_t(2));
        // Queued messages follow the loaded ones in the order they were queued: r-empty is row 2
        // and r-1 is row 3.
        QCOMPARE(f.shownIds(), (QList<int64_t>{1, 2, -1, -1}));
        QCOMPARE(pane.model()->key(3), QStringLiteral("client:r-1"));

        wait(outbox.flush());
        // Delivered: the message joins at once under the same key, then the server's copy replaces it.
        QTRY_COMPARE(pane.timeline().queued().size(), size_t(1));
        QTRY_COMPARE(f.shownIds(), (QList<int64_t>{1, 2, 3, -1}));
        // The delivered message moves from row 3 to row 2, ahead of the refused one, and now has
        // server id 3, yet keeps its client key. A view that tracks rows by key therefore sees the
        // same row and not a removal and an insertion.
        QCOMPARE(pane.model()->key(2), QStringLiteral("client:r-1"));
        QCOMPARE(pane.model()->index(3).data(MessageModel::FailedRole).toString(), QStringLiteral("Write a message first."));
        wait(pane.paging().messages()->reload());
        QCOMPARE(f.shownIds(), (QList<int64_t>{1, 2, 3, -1})); // shown once
        // The outbox keeps a delivered message until the loaded list contains it, so that it does
        // not vanish in between. The attention pass is what releases that copy.
        pane.updateAttention();
        QVERIFY(outbox.deliveredFor(kConversation).empty()); // the server's list holds it now

        wait(pane.remove(QStringLiteral("r-empty")));
        QTRY_COMPARE(f.shownIds(), (QList<int64_t>{1, 2, 3}));
    }

    // Arrow Up edits the user's newest message: not an older one while the newest is on its way,
    // the new one as soon as it is delivered (before the server's list holds it), and past a
    // message the server refused.
    void theLastOwnMessageWaitsForTheOneBeingSent() {
        PaneFixture f;
        f.store->addMany(kConversation, 2, 2);
        f.store->add(kConversation, kMe, QStringLiteral("Older")); // 3
        f.store->add(kConversation, 2, QStringLiteral("Reply")); // 4
        auto &pane = f.open();
        // An empty string stands for no message to edit, which differs from falling back to an
        // older one.
        const auto lastOwn = [&] {
            const std::optional<Json> last = pane.lastOwnMessage();
            return last ? JsonValues(*last).text("body") : QString();
        };
        QCOMPARE(lastOwn(), QStringLiteral("Older"));

        auto &outbox = Outbox::of(f.session());
        wait(outbox.enqueue({{"ref", "r-new"}, {"conversation_id", kConversation}, {"body", "Newest"}, {"created_at", "x"}}));
        QTRY_COMPARE(pane.timeline().queued().size(), size_t(1));
        // Message 3 is the user's too, but a newer one is on its way, so the answer is none rather
        // than "Older".
        QCOMPARE(lastOwn(), QString());

        // From here the message list answers late and empty, so it cannot be the source of the new
        // message. What lastOwnMessage() finds next has to come from the outbox's delivered copy.
        f.fixture.server.route("GET", f.messagesPath(), FakeReply::json({{"messages", Json::array()}}).delayed(5s));
        wait(outbox.flush());
        QTRY_VERIFY(pane.timeline().queued().empty());
        QCOMPARE(lastOwn(), QStringLiteral("Newest"));

        wait(outbox.enqueue({{"ref", "r-empty"}, {"conversation_id", kConversation}, {"body", " "}, {"created_at", "x"}}));
        wait(outbox.flush());
        QTRY_COMPARE(pane.model()->index(pane.model()->rowCount() - 1).data(MessageModel::FailedRole).toString(),
                     QStringLiteral("Write a message first."));
        // A refused message is the newest row but has no server copy to edit, so the search passes
        // over it, unlike one that is still being sent.
        QCOMPARE(lastOwn(), QStringLiteral("Newest"));
    }

    void entriesBelongToTheirView_data() {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<bool>("main");
        QTest::addColumn<bool>("thread");
        QTest::newRow("main timeline") << Json{{"conversation_id", 12}} << true << false;
        QTest::newRow("main timeline, parent 0") << Json{{"conversation_id", 12}, {"parent_id", 0}} << true << false;
        QTest::newRow("thread reply") << Json{{"conversation_id", 12}, {"parent_id", 5}} << false << true;
        // A broadcast reply is the one case that belongs to two views: its own thread and the main
        // timeline.
        QTest::newRow("broadcast thread reply")
            << Json{{"conversation_id", 12}, {"parent_id", 5}, {"broadcast", true}} << true << true;
        QTest::newRow("another thread") << Json{{"conversation_id", 12}, {"parent_id", 6}} << false << false;
        QTest::newRow("another conversation") << Json{{"conversation_id", 13}} << false << false;
    }
    void entriesBelongToTheirView() {
        QFETCH(Json, entry);
        QFETCH(bool, main);
        QFETCH(bool, thread);
        // No parent asks about the main timeline, 5 about that thread. An entry whose parent_id is
        // 0 is treated like one without a parent.
        QCOMPARE(chat_pane::entryBelongs(entry, 12, std::nullopt), main);
        QCOMPARE(chat_pane::entryBelongs(entry, 12, 5), thread);
    }

    // The rows fix the distance that still counts as the newest end only loosely: 79 px is near
    // enough and 200 px is not. A hidden pane and a thread pane post nothing even at distance 0.
    void marksReadOnlyWhatTheUserSees_data() {
        QTest::addColumn<bool>("thread");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("away");
        QTest::addColumn<int>("reads");
        QTest::newRow("at the newest end") << false << true << 0.0 << 1;
        QTest::newRow("79 px away") << false << true << 79.0 << 1;
        QTest::newRow("200 px up") << false << true << 200.0 << 0;
        QTest::newRow("hidden") << false << false << 0.0 << 0;
        QTest::newRow("a thread pane") << true << true << 0.0 << 0;
    }
    void marksReadOnlyWhatTheUserSees() {
        QFETCH(bool, thread);
        QFETCH(bool, visible);
        QFETCH(double, away);
        QFETCH(int, reads);
        PaneFixture f;
        f.store->addMany(kConversation, 5, 2);
        f.visible = visible;
        f.scroll.newest(false, away);
        auto &pane = f.open({.parentId = thread ? std::optional<int64_t>(1) : std::nullopt});
        // The hidden row is let through at once, because it is not expected to reach the opened
        // state.
        QTRY_VERIFY(pane.reads().attention().opened() || !visible);
        pane.updateAttention();
        pane.updateAttention(); // the same last id is posted once
        // Needed for the rows that expect 0: the comparison below passes on its first try, so a
        // wrong post must get the chance to go out before it.
        PaneFixture::settle();
        QTRY_COMPARE(f.posts(QStringLiteral("/read")), reads);
        QCOMPARE(pane.reads().readThrough(), reads ? 5 : 0);
    }

    void aFailedReadIsSentAgain() {
        PaneFixture f;
        f.store->addMany(kConversation, 3, 2);
        f.fixture.server.route("POST", chat_pane::conversationPath(kConversation) + QStringLiteral("/read"),
                               FakeReply::json({{"message", "Busy"}}, 503));
        f.scroll.newest(false);
        auto &pane = f.open();
        QTRY_COMPARE(f.posts(QStringLiteral("/read")), 1);
        // The refused post leaves the mark at 0 instead of 3. Had it stayed at 3, the next
        // attention pass would take the conversation as read and send nothing.
        QTRY_COMPARE(pane.reads().readThrough(), 0);
        pane.updateAttention();
        QTRY_COMPARE(f.posts(QStringLiteral("/read")), 2);
        // Marking unread must outlast the attention passes that follow. The pane is still at the
        // newest end, where message 3 would otherwise be marked read again at once.
        pane.reads().markedUnread();
        pane.updateAttention();
        PaneFixture::settle();
        QCOMPARE(pane.reads().readThrough(), chat_pane::kNeverRead);
    }

    void countsNewMessagesWhileTheUserReadsAbove() {
        PaneFixture f;
        f.store->addMany(kConversation, 10, 2);
        f.scroll.newest(false, 200);
        auto &pane = f.open();
        QTRY_VERIFY(pane.paging().showLatest());
        QCOMPARE(pane.backToLatestLabel(), QStringLiteral("Back to latest"));
        f.store->add(kConversation, 3, QStringLiteral("one"));
        f.store->add(kConversation, kMe, QStringLiteral("mine"));
        f.store->add(kConversation, 4, QStringLiteral("two"));
        wait(pane.paging().messages()->reload());
        // Three messages arrived, 11 to 13, but number 12 is the user's own and is not counted.
        QTRY_COMPARE(pane.backToLatestLabel(), QStringLiteral("2 new messages"));
        QCOMPARE(f.posts(QStringLiteral("/read")), 0);
        // Back at the newest end: the count empties and the conversation is marked read.
        f.scroll.newest(false);
        pane.scrolled();
        QTRY_COMPARE(pane.backToLatestLabel(), QStringLiteral("Back to latest"));
        QTRY_COMPARE(f.posts(QStringLiteral("/read")), 1);
        QVERIFY(!pane.paging().showLatest());
    }

    void opensAtTheFirstUnreadMessage() {
        PaneFixture f;
        f.store->addMany(kConversation, 200, 2);
        // Has to be set before open(), which adds a read mark only where none exists. Without it
        // the conversation would count as read up to 200 and there would be no unread message to
        // open at.
        f.store->lastRead[{kConversation, kMe}] = 120;
        auto &pane = f.open({.conversation = {{"id", kConversation}, {"unread", 3}}});
        QTRY_COMPARE(pane.paging().windowAnchor(), std::optional<int64_t>(121));
        QTRY_VERIFY(pane.paging().anchorRow() >= 0);
        QCOMPARE(pane.paging().listKey(), QStringLiteral("message-context-121-0"));
        QCOMPARE(pane.reads().firstUnread(), std::optional<int64_t>(121));
        // Opening takes two steps: ask for the one message after the read mark, which gives 121,
        // then load the window around that id.
        QVERIFY(f.queries(f.messagesPath()).contains(QStringLiteral("after=120&limit=1")));
        QVERIFY(f.queries(f.messagesPath()).contains(QStringLiteral("around=121")));
        QVERIFY(pane.paging().latest());
    }

    // A message opened (from a notification) while the first unread one is still being looked up
    // keeps its window when that answer comes.
    void aMessageOpenedWhileTheFirstUnreadLoadsKeepsItsWindow() {
        PaneFixture f;
        f.store->addMany(kConversation, 200, 2);
        f.store->lastRead[{kConversation, kMe}] = 120;
        // Holds back the lookup of the first unread message for 300 ms and passes other requests
        // on to the store's routes, so the test can open another message while the lookup is still
        // running.
        f.fixture.server.route("GET", f.messagesPath(), [](const FakeRequest &request) {
            if (!request.query.startsWith(QStringLiteral("after=120"))) return FakeReply::pass();
            return FakeReply::json({{"messages", Json::array({{{"id", 121}}})}}).delayed(std::chrono::milliseconds(300));
        });
        auto &pane = f.open({.conversation = {{"id", kConversation}, {"unread", 3}}});
        QTRY_VERIFY(pane.paging().openingUnread());
        pane.retarget(40, std::nullopt, 1);
        QCOMPARE(pane.paging().windowAnchor(), std::optional<int64_t>(40));
        QTRY_VERIFY(!pane.paging().openingUnread());
        // The lookup has ended, but work that follows from its answer may still be posted. It has
        // to run before the anchor is compared again, or a late move to 121 would go unseen.
        PaneFixture::settle();
        QCOMPARE(pane.paging().windowAnchor(), std::optional<int64_t>(40));
        // The key is made of the anchor and the number given as the last argument of retarget(),
        // here 1.
        QCOMPARE(pane.paging().listKey(), QStringLiteral("message-context-40-1"));
    }

    // A window pages forward until it reaches the latest feed, which then flows into it.
    void aWindowPagesForwardUntilItReachesTheFeed() {
        PaneFixture f;
        f.store->addMany(kConversation, 1000, 2);
        // A window's list is not reversed, so its newest end is the maximum extent. The position
        // stays there throughout, which keeps the pages coming without further scrolling.
        f.scroll.newest(true);
        auto &pane = f.open({.message = 475});
        QTRY_VERIFY(pane.paging().latest() && pane.paging().latest()->data());
        QCOMPARE(chat_pane::lastId(JsonValues(*pane.paging().latest()->data()).list("messages")), 1000);
        // Each page asks for the next one through the attention pass, while the list stays at its end.
        QTRY_COMPARE_WITH_TIMEOUT(f.shownIds().last(), 1000, 15000);
        const QStringList pages = f.queries(f.messagesPath()).filter(QStringLiteral("limit=40"));
        QCOMPARE(pages.first(), QStringLiteral("after=500&limit=40"));
        QCOMPARE(pages.at(1), QStringLiteral("after=540&limit=40"));
        // The window around 475 ends at 500 and the feed begins at 951. Eleven pages of 40 reach
        // 940, still short of the feed, so fewer could not have joined them.
        QVERIFY(pages.size() >= 11);
        QVERIFY(!pages.contains(QStringLiteral("after=1000&limit=40")));
        // Joined: a new message reaches the window through the feed.
        f.store->add(kConversation, 3, QStringLiteral("late"));
        // Reloads the feed and not the window, so message 1001 can only arrive through the join.
        wait(pane.paging().latest()->reload());
        QTRY_COMPARE(f.shownIds().last(), 1001);
    }

    // A message delivered from this device while a window is open lies beyond the window: it must
    // neither count as the window's end (skipping the pages between) nor make the pane mark read.
    void aDeliveredMessageStaysOutOfAWindowsRange() {
        PaneFixture f;
        f.store->addMany(kConversation, 1000, 2);
        f.scroll.newest(true, 500); // reading inside the window, far from its end
        auto &pane = f.open({.message = 475});
        QTRY_VERIFY(pane.paging().latest() && pane.paging().latest()->data());
        auto &outbox = Outbox::of(f.session());
        wait(outbox.enqueue({{"ref", "r-w"}, {"conversation_id", kConversation}, {"body", "Sent"}, {"created_at", "x"}}));
        wait(outbox.flush());
        QTRY_VERIFY(pane.timeline().queued().empty());
        PaneFixture::settle();
        pane.updateAttention();
        // The sent message has id 1001. Counted as part of the window, it would make the next page
        // start after 1001 and leave out 501 to 1000.
        QCOMPARE(chat_pane::lastId(*pane.timeline().all()), 500);
        QVERIFY(!f.shownIds().contains(1001));
        QCOMPARE(f.posts(QStringLiteral("/read")), 0);
        // Nearing the end, the next page starts after the window's own last message.
        f.scroll.newest(true);
        pane.scrolled();
        // Moves away again before the reply comes. If the position stayed at the end, the arriving
        // page would ask for the next one, as in the test above.
        f.scroll.newest(true, 500);
        QTRY_VERIFY(f.queries(f.messagesPath()).contains(QStringLiteral("after=500&limit=40")));
        QCOMPARE(f.posts(QStringLiteral("/read")), 0);
    }

    // Beside a window the latest feed tells where new messages begin. A window's list ends below
    // the feed, so when it is read first it must not become that point: the feed's messages
    // would all count as arrivals.
    void aWindowReadBeforeTheFeedCountsNoMessageAsNew() {
        PaneFixture f;
        f.store->addMany(kConversation, 400, 2);
        f.scroll.newest(true, 500);
        bool feedDown = true;
        f.fixture.server.route("GET", f.messagesPath(), [&feedDown](const FakeRequest &request) {
            // The feed asks for the latest messages, without a query.
            return feedDown && request.query.isEmpty() ? FakeReply::json({{"message", "Busy"}}, 503) : FakeReply::pass();
        });
        auto &pane = f.open({.message = 100});
        QTRY_VERIFY(pane.paging().latest() && pane.paging().latest()->error().size() > 0);
        // An attention pass while the window is loaded and the feed has failed: this is the moment
        // at which the window's end could wrongly be taken as the starting point for new messages.
        pane.updateAttention();
        feedDown = false;
        wait(pane.paging().latest()->reload());
        QTRY_VERIFY(pane.paging().latest()->data());
        PaneFixture::settle();
        pane.updateAttention();
        // The feed holds 351 to 400, all beyond the window around 100. Counted from the window's
        // end, those 50 would be announced as new.
        QCOMPARE(pane.backToLatestLabel(), QStringLiteral("Back to latest"));
        // A message that arrives now is new.
        f.store->add(kConversation, 3, QStringLiteral("late"));
        wait(pane.paging().latest()->reload());
        QTRY_COMPARE(pane.backToLatestLabel(), QStringLiteral("1 new messages"));
    }

    void backToTheLatestShowsTheFeedAtOnce() {
        PaneFixture f;
        f.store->addMany(kConversation, 300, 2);
        auto &pane = f.open({.message = 40});
        QTRY_VERIFY(pane.paging().latest() && pane.paging().latest()->data());
        QSignalSpy replaced(&pane.paging(), &ChatPaging::windowReplaced);
        // With the next reply two seconds away, what the pane shows straight after the switch has
        // to come from the feed it had already loaded.
        f.fixture.server.route("GET", f.messagesPath(), FakeReply::json({{"messages", Json::array()}}).delayed(2s));
        pane.latestMessages();
        QCOMPARE(replaced.count(), 1);
        QVERIFY(!pane.paging().windowAnchor());
        // A separate feed exists only beside a window. Once the window is gone, the feed's
        // messages are the pane's own list.
        QVERIFY(!pane.paging().latest());
        QCOMPARE(f.shownIds().last(), 300); // before the stream's own reply
        QCOMPARE(pane.paging().listKey(), QStringLiteral("latest-messages"));
    }

    // The target column describes the message to store: its conversation, an optional parent, and
    // whether it is deleted before the pane opens. A reply leads to its parent with the thread
    // open beside it on the desktop; in a narrow pane it asks for a thread page once and leaves
    // the timeline where it was.
    void jumps_data() {
        QTest::addColumn<Json>("target");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<int64_t>>("anchor");
        QTest::addColumn<std::optional<int64_t>>("thread");
        QTest::addColumn<int>("pages");
        QTest::newRow("a message here") << Json{{"conversation_id", kConversation}} << true << true << QString()
                                        << std::optional<int64_t>(4) << std::optional<int64_t>() << 0;
        QTest::newRow("another conversation")
            << Json{{"conversation_id", 99}} << true << false << QString::fromLatin1(chat_pane::kMessagesUnavailable)
            << std::optional<int64_t>() << std::optional<int64_t>() << 0;
        QTest::newRow("a deleted message")
            << Json{{"conversation_id", kConversation}, {"deleted", true}} << true << false
            << QString::fromLatin1(chat_pane::kMessagesUnavailable) << std::optional<int64_t>() << std::optional<int64_t>()
            << 0;
        QTest::newRow("a reply, on the desktop")
            << Json{{"conversation_id", kConversation}, {"parent", 2}} << true << true << QString()
            << std::optional<int64_t>(2) << std::optional<int64_t>(2) << 0;
        QTest::newRow("a reply, narrow") << Json{{"conversation_id", kConversation}, {"parent", 2}} << false << true
                                         << QString() << std::optional<int64_t>() << std::optional<int64_t>() << 1;
    }
    void jumps() {
        QFETCH(Json, target);
        QFETCH(bool, desktop);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(std::optional<int64_t>, anchor);
        QFETCH(std::optional<int64_t>, thread);
        QFETCH(int, pages);
        PaneFixture f;
        f.store->addMany(kConversation, 3, 2);
        const int64_t parent = target.value("parent", int64_t(0));
        const Json message = f.store->add(target["conversation_id"].get<int64_t>(), 3, QStringLiteral("target"), parent);
        if (target.value("deleted", false)) f.store->remove(JsonValues(message).number("id"));
        auto &pane = f.open({.desktop = desktop});
        QSignalSpy pushed(&pane, &ChatPaneController::threadPageRequested);
        QCOMPARE(wait(pane.paging().jumpTo(JsonValues(message).number("id"))), ok);
        QCOMPARE(pane.error(), error);
        QCOMPARE(pane.paging().windowAnchor(), anchor);
        QCOMPARE(pane.openThread(), thread);
        QCOMPARE(pushed.count(), pages);
        // The window is anchored at the parent, message 2, while the thread is told to show the
        // reply itself. Three messages were stored first, so the reply is number 4.
        if (thread) QCOMPARE(pane.openThreadMessage(), std::optional<int64_t>(4));
    }

    void aMissingMessageFailsTheJump() {
        PaneFixture f;
        auto &pane = f.open();
        QVERIFY(!wait(pane.paging().jumpTo(404)));
        QCOMPARE(pane.error(), QString::fromLatin1(chat_pane::kMessagesUnavailable));
    }

    void mentionsAreAcknowledgedUpToTheNewestLoadedMessage() {
        PaneFixture f;
        f.store->addMany(kConversation, 60, 2);
        f.store->add(kConversation, 2, QStringLiteral("@Ada Lovelace old"), 0, {kMe}); // 61
        f.store->addMany(kConversation, 10, 2);
        f.store->add(kConversation, 2, QStringLiteral("@Ada Lovelace new"), 0, {kMe}); // 72
        f.scroll.newest(false, 300); // away from the newest end: nothing is acknowledged by itself
        auto &pane = f.open();
        QTRY_COMPARE(pane.reads().mentionCount(), 2);
        // A mention in a message the pane has not loaded yet.
        f.store->add(kConversation, 2, QStringLiteral("@Ada Lovelace newest"), 0, {kMe}); // 73
        // Reloads the mentions but not the messages: the pane now knows of the mention in 73 while
        // its newest loaded message is still 72.
        wait(pane.mentions()->reload());
        QCOMPARE(pane.reads().mentionCount(), 3);
        // Without an argument the call stops at the newest loaded message and so leaves 73 open.
        // Passing true below takes in the mentions beyond it too, and sends just the one not yet
        // acknowledged.
        wait(pane.reads().acknowledgeMentions());
        QCOMPARE(pane.reads().seenMentions(), (QSet<int64_t>{61, 72}));
        QCOMPARE(pane.reads().mentionCount(), 1);
        wait(pane.reads().acknowledgeMentions(true));
        QCOMPARE(pane.reads().mentionCount(), 0);
        const auto seen = f.fixture.server.requests("POST", chat_pane::conversationPath(kConversation) +
                                                                QStringLiteral("/mentions/seen"));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(json::toQString(json::dump(seen.at(0).json)), QStringLiteral(R"({"message_ids":[61,72]})"));
        QCOMPARE(json::toQString(json::dump(seen.at(1).json)), QStringLiteral(R"({"message_ids":[73]})"));
    }

    // A page load tells the paging's state and the rows, not the whole pane: the earlier page goes
    // in above the rows it had, and the pane's own state does not say it changed.
    void aPageLoadTellsOnlyThePagingAndTheRows() {
        PaneFixture f;
        f.store->addMany(kConversation, 120, 2);
        auto &pane = f.open();
        QSignalSpy paneState(&pane, &Notifier::changed);
        QSignalSpy paging(&pane.paging(), &ChatPaging::pagingChanged);
        QSignalSpy messages(&pane.timeline(), &ChatTimeline::messagesChanged);
        QSignalSpy reset(pane.model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(pane.model(), &QAbstractItemModel::rowsInserted);

        auto page = pane.paging().history();
        // The request starts with the call and not with the wait, so the loading state is
        // announced here already. The second signal comes when the page is in.
        QCOMPARE(paging.count(), 1);
        wait(std::move(page));
        QCOMPARE(paging.count(), 2);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries the parent, the first row and the last row. One block from row 0 to
        // 49 means the page of 50 went in above the rows that were there, without a reset.
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), message_routes::kPageSize - 1);
        PaneFixture::settle();
        QCOMPARE(paneState.count(), 0);
    }

    // Read state changes no rows: an acknowledged mention and another member's read mark say
    // readStateChanged and leave the model and the pane's own state alone; the pane's own read
    // mark does not touch the model either.
    void readStateChangesNoRows() {
        PaneFixture f;
        f.store->addMany(kConversation, 10, 2);
        f.store->add(kConversation, 2, QStringLiteral("@Ada Lovelace hello"), 0, {kMe}); // 11
        f.store->lastRead[{kConversation, 2}] = 5;
        f.scroll.newest(false, 300); // away from the newest end: nothing is read by itself
        auto &pane = f.open();
        // Mentions and receipts load separately from the messages. Both have to be in before the
        // spies are attached, or their first arrival would be counted as a change.
        QTRY_COMPARE(pane.reads().mentionCount(), 1);
        QTRY_VERIFY(pane.receipts()->data());
        QCOMPARE(pane.model()->rowCount(), 11);
        QSignalSpy paneState(&pane, &Notifier::changed);
        QSignalSpy messages(&pane.timeline(), &ChatTimeline::messagesChanged);
        QSignalSpy rowsChanged(pane.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reads(&pane.reads(), &ChatReadTracking::readStateChanged);

        f.store->lastRead[{kConversation, 2}] = 11; // another member reads on meanwhile
        wait(pane.reads().acknowledgeMentions(true));
        QCOMPARE(pane.reads().mentionCount(), 0);
        wait(pane.receipts()->reload());
        QTRY_VERIFY(json::dump(*pane.receipts()->data()).find("\"last_read_message_id\":11") != std::string::npos);
        QTRY_VERIFY(reads.count() >= 2); // the acknowledgement and the member's read mark
        PaneFixture::settle();
        // Checked before the pane marks its own messages read, because the promise that the pane's
        // state stays quiet covers the mention and the other member's mark. For the pane's own
        // mark, the checks below look at messages and rows.
        QCOMPARE(paneState.count(), 0);

        f.scroll.newest(false);
        pane.updateAttention();
        QTRY_COMPARE(f.posts(QStringLiteral("/read")), 1);
        QCOMPARE(pane.reads().readThrough(), 11);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(rowsChanged.count(), 0);
    }

    void aLatePageForAReplacedWindowIsDropped() {
        PaneFixture f;
        f.store->addMany(kConversation, 100, 2);
        auto &pane = f.open();
        // Earlier pages come late; every other read of the messages holds message 30 only.
        const Json thirty = *f.store->find(30);
        f.fixture.server.route("GET", f.messagesPath(), [thirty](const FakeRequest &request) {
            if (!request.queryItem(QStringLiteral("before")).isEmpty()) {
                // Id 5000 is not in the store, so seeing it could only mean that the late page was
                // applied. The 300 ms leave time to replace the window, or close the pane, while
                // the page is under way.
                return FakeReply::json({{"messages", Json::array({{{"id", 5000}}})}, {"has_more", true}}).delayed(300ms);
            }
            return FakeReply::json({{"messages", Json::array({thirty})}, {"has_more", false}});
        });
        auto page = pane.paging().history();
        QVERIFY(pane.paging().loadingHistory());
        pane.paging().replaceWindow(30);
        // Replacing the window ends the loading state immediately, although the old request is
        // still running. Otherwise the new window would appear busy with a page that is not its
        // own.
        QVERIFY(!pane.paging().loadingHistory());
        wait(std::move(page));
        // The dropped reply said there was more. An unset value shows that neither its messages
        // nor that answer reached the new window.
        QVERIFY(!pane.paging().historyHasMore());
        QVERIFY(!f.shownIds().contains(5000));
        // A closed pane changes nothing when a reply arrives.
        QTRY_VERIFY(pane.paging().messages()->data());
        auto late = pane.paging().history();
        QVERIFY(pane.paging().loadingHistory());
        // Closes the pane with a page still under way. The wait that follows lets the reply arrive
        // at a closed pane, which has to stay closed.
        pane.close();
        wait(std::move(late));
        QVERIFY(!pane.isOpen());
    }

    void theChatViewTestNamesTheShownConversation() {
        PaneFixture f;
        auto &pane = f.open({.parentId = 5});
        // The answer is yes only if conversation and thread both match and the pane is open and
        // visible. The checks below change one of these at a time; the main timeline of
        // conversation 12 is not shown just because a thread of it is.
        QVERIFY(chat::shown(f.session(), kConversation, 5));
        QVERIFY(!chat::shown(f.session(), kConversation, std::nullopt));
        QVERIFY(!chat::shown(f.session(), 13, 5));
        f.visible = false;
        QVERIFY(!chat::shown(f.session(), kConversation, 5));
        f.visible = true;
        pane.close();
        QVERIFY(!chat::shown(f.session(), kConversation, 5));
    }
};

ORVEL_TEST(ChatPaneTest)
#include "chat_pane_test.moc"
