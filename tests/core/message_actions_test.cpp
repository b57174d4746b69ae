/*
 * Runs the pane's message actions, their selection, polls, translations and retried forwards
 * against a fake server, and checks both what the pane shows and which requests were sent.
 * ActionsFixture installs the routes when it is constructed, a test then seeds the store or puts
 * its own routes over them, and open() builds the session, the pane and the actions in that order.
 * Dialogs and the composer are played by FakeHost, which answers from plain fields and records
 * what it was asked. Many tests keep an unfinished task in a variable, so that they can look at
 * the state while its reply is still pending. Request counts are totals since the server started,
 * not since the last check.
 */
#include "action_routes.h"
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_tools.h"
#include "core/chat/message_actions.h"
#include "core/chat/message_model.h"
#include "core/chat/message_translation.h"
#include "json_compare.h"
#include "chat_pane_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

// Lets Json travel through QTest's data tables, where addColumn and QFETCH carry each value as a
// QVariant.
Q_DECLARE_METATYPE(Json)

using chat_pane_testing::kConversation;
using chat_pane_testing::kMe;
using testing_support::wait;

namespace {

// The dialogs and the composer of the pane's view, answered by the test.
struct FakeHost : MessageActionHost {
    // Answers both kinds of confirmation, the one for a single message and the one for a
    // selection; false plays a user who declines.
    bool confirmAnswer = true;
    // Empty stands for a picker that was dismissed without a choice, which is the default here.
    std::optional<QString> emoji;
    bool forwardAnswer = true;
    QList<QList<int64_t>> forwarded;
    // One log shared by the reactions, readers and link dialogs and by the titles of
    // confirmations, so comparing it also checks the order in which they were opened.
    QStringList asked;
    QString copied;
    QList<int64_t> threads;
    // Read through composerBusy(); while it is true the edit action must not reach edit().
    bool busy = false;
    QList<Json> edited;

    // The coroutines of this host finish without waiting for anything, so a dialog never delays
    // the action that opened it.
    QCoro::Task<std::optional<QString>> pickEmoji() override { co_return emoji; }
    QCoro::Task<> showReactions(int64_t messageId) override {
        asked << QStringLiteral("reactions %1").arg(messageId);
        co_return;
    }
    QCoro::Task<> showReadStatus(int64_t messageId, int64_t senderId) override {
        asked << QStringLiteral("readers %1 without %2").arg(messageId).arg(senderId);
        co_return;
    }
    QCoro::Task<> linkRecord(int64_t messageId) override {
        asked << QStringLiteral("link %1").arg(messageId);
        co_return;
    }
    QCoro::Task<bool> forward(QList<int64_t> messageIds) override {
        forwarded << messageIds;
        co_return forwardAnswer;
    }
    // Only the title is logged; the other two strings are not checked by these tests.
    QCoro::Task<bool> confirm(QString title, QString, QString) override {
        asked << title;
        co_return confirmAnswer;
    }
    void copyText(const QString &text) override { copied = text; }
    void openThread(int64_t messageId) override { threads << messageId; }
    bool composerBusy() const override { return busy; }
    void edit(const Json &message) override { edited << message; }
};

// The pane's message actions, with the workspace's action routes.
struct ActionsFixture : chat_pane_testing::ConversationFixture {
    std::unique_ptr<ChatPaneController> pane;
    // Declared after the pane it is built on, so it is destroyed before it; the fixture with the
    // server and the session belongs to the base and outlives both.
    std::unique_ptr<MessageActions> actions;
    FakeHost host;

    ActionsFixture() {
        // Installed before a test body runs, so a route the test adds later for the same method
        // and path takes the place of the workspace's one. The callback makes kMe the caller of
        // every request.
        action_routes::install(fixture.server, store, [](const FakeRequest &) { return kMe; });
    }

    // Call it once the store is seeded, because it returns only after the first messages and the
    // details have arrived. The reference it returns belongs to the fixture and is valid as long
    // as the fixture is.
    MessageActions &open(Json me = session_testing::defaultMe()) {
        fixture.open(std::move(me));
        readToTheNewest();
        // The pane reports itself visible all the time, so no test depends on a real window being
        // shown.
        pane = std::make_unique<ChatPaneController>(
            *fixture.session, ChatPaneOptions{.conversation = {{"id", kConversation}, {"title", "Team"}, {"can_post", true}},
                                              .visible = [] { return true; }});
        waitForMessages(*pane);
        // Messages and details are waited for separately: rows being there does not mean that the
        // details are, and the actions are created only when both have been loaded.
        testing_support::waitUntil([this] { return pane->detail()->data() != nullptr; },
                                   "the conversation's details", std::chrono::seconds(5));
        actions = std::make_unique<MessageActions>(*pane);
        // The actions get a pointer to the fixture's own host, so a test can change an answer
        // between two actions without setting the host again.
        actions->setHost(&host);
        return *actions;
    }

    // The message as the pane shows it now.
    Json shown(int64_t id) {
        // Searches the timeline and returns a copy, so a value taken earlier does not follow later
        // changes and a test has to call this again for the current state. An id that is not
        // loaded gives a null Json, which callers check with is_null().
        for (const Json &message : *pane->timeline().all()) {
            if (JsonValues(message).number("id") == id) return message;
        }
        return nullptr;
    }
    int requests(const QByteArray &method, const QString &path) const {
        return static_cast<int>(fixture.server.requests(method, path).size());
    }
};

// Without a second argument this is the bare message path, the one a delete uses; with "pin" it is
// the same path followed by "/pin".
QString messagePath(int64_t id, const char *what = nullptr) {
    return message_actions::messagePath(id) + (what ? QLatin1Char('/') + QLatin1String(what) : QString());
}

} // namespace

// Tests that need a server create their fixture as a local variable, so no store, route or request
// count carries over from one test or data row to the next.
class MessageActionsTest : public QObject {
    Q_OBJECT

private slots:
    // The copy shown at once, before any reply.
    void optimisticCopies_data() {
        QTest::addColumn<Json>("message");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Json>("expected");
        const Json plain{{"id", 3}, {"saved", false}, {"pinned", true}};
        // Save and pin are toggles: the new value is the opposite of what the given message holds,
        // and the fields beside it stay as they are.
        QTest::newRow("save") << plain << "save" << Json{{"id", 3}, {"saved", true}, {"pinned", true}};
        QTest::newRow("unpin") << plain << "pin" << Json{{"id", 3}, {"saved", false}, {"pinned", false}};
        // The message has no "acknowledged" field at all, so the copy has to add it and not merely
        // flip it.
        QTest::newRow("ack") << plain << "ack" << Json{{"id", 3}, {"saved", false}, {"pinned", true}, {"acknowledged", true}};
        const Json reacted{{"id", 3},
                           {"reactions", Json::array({{{"emoji", "👍"}, {"count", 1}, {"mine", true}},
                                                      {{"emoji", "🎉"}, {"count", 2}, {"mine", false}}})}};
        // Taking back one's own reaction lowers the count from 1 to 0, and an entry at 0 is
        // removed from the list, not kept with a zero.
        QTest::newRow("own only reaction goes")
            << reacted << "react:👍" << Json{{"id", 3}, {"reactions", Json::array({{{"emoji", "🎉"}, {"count", 2}, {"mine", false}}})}};
        // Joining raises the count from 2 to 3 and sets "mine"; the entry keeps its place and the
        // other emoji is untouched.
        QTest::newRow("join a reaction")
            << reacted << "react:🎉"
            << Json{{"id", 3},
                    {"reactions", Json::array({{{"emoji", "👍"}, {"count", 1}, {"mine", true}},
                                               {{"emoji", "🎉"}, {"count", 3}, {"mine", true}}})}};
        // The message starts without a "reactions" list, so this row also covers creating it.
        QTest::newRow("new emoji appended")
            << Json{{"id", 3}} << "react:🔥" << Json{{"id", 3}, {"reactions", Json::array({{{"emoji", "🔥"}, {"count", 1}, {"mine", true}}})}};
    }
    void optimisticCopies() {
        QFETCH(Json, message);
        QFETCH(QString, action);
        QFETCH(Json, expected);
        const auto copy = message_actions::optimisticCopy(message, action);
        QVERIFY(copy);
        QVERIFY2(json::same(*copy, expected), copy->dump().c_str());
        // An action that has nothing to show ahead of the server, such as "edit", yields no copy.
        QVERIFY(!message_actions::optimisticCopy(message, QStringLiteral("edit")));
    }

    // Shown at once, then the server's state; the override is gone either way.
    void optimisticWriteShowsAtOnceAndEndsWithTheServersState_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::newRow("save") << "save" << messagePath(2, "save") << "saved";
        QTest::newRow("pin") << "pin" << messagePath(2, "pin") << "pinned";
        QTest::newRow("reaction") << "react:👍" << messagePath(2, "reactions") << "reactions";
    }
    void optimisticWriteShowsAtOnceAndEndsWithTheServersState() {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QString, field);
        ActionsFixture f;
        // Three messages, ids 1 to 3, from sender 2, so the one acted on is someone else's and
        // lies between two others.
        f.store->addMany(kConversation, 3, 2);
        auto &actions = f.open();
        // Watches the model's signals and indexes while the override is put in and taken out
        // again, and reports any inconsistency as a failure of this test.
        QAbstractItemModelTester tester(f.pane->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Json before = f.shown(2);
        // The task is kept and not awaited. It runs up to its first real wait before action()
        // returns, so the override can be checked on the very next line.
        auto running = actions.action(action, before);
        // Before the reply: the copy shows, and a second press of the same message is ignored.
        QVERIFY(f.pane->hasOverride(2));
        const Json optimistic = f.shown(2);
        // value() falls back to null when the message had no such field, as may be the case with
        // reactions, so a field that newly appears counts as a change.
        QVERIFY(!json::same(optimistic[field.toStdString()], before.value(field.toStdString(), Json())));
        // Uses the same starting copy as the first press. If it were not ignored, it would send a
        // second POST and the count of 1 below would fail.
        wait(actions.action(action, before));
        wait(std::move(running));
        QCOMPARE(f.requests("POST", path), 1);
        QVERIFY(!f.pane->hasOverride(2));
        QVERIFY(f.pane->error().isEmpty());
        // By now the override is gone, so what is compared here is the state the pane holds by
        // itself, not the optimistic copy.
        QVERIFY2(json::same(f.shown(2)[field.toStdString()], optimistic[field.toStdString()]), f.shown(2).dump().c_str());
        // And it stays after the next reload.
        wait(f.pane->paging().messages()->reload());
        QVERIFY(json::same(f.shown(2)[field.toStdString()], optimistic[field.toStdString()]));
    }

    void aRefusedWriteRollsBackWithOneLine() {
        ActionsFixture f;
        f.store->addMany(kConversation, 3, 2);
        // Takes the place of the installed pin route, so the optimistic copy is shown first and
        // then has to be withdrawn when the 403 arrives.
        f.fixture.server.route("POST", messagePath(2, "pin"),
                               FakeReply::json({{"code", "forbidden"}, {"message", "Only admins can pin here."}}, 403));
        auto &actions = f.open();
        wait(actions.action(QStringLiteral("pin"), f.shown(2)));
        QCOMPARE(f.pane->error(), QStringLiteral("Only admins can pin here."));
        QVERIFY(!JsonValues(f.shown(2)).flag("pinned"));
        QVERIFY(!f.pane->hasOverride(2));
        // The next write clears the line.
        wait(actions.action(QStringLiteral("save"), f.shown(2)));
        QVERIFY(f.pane->error().isEmpty());
    }

    // The reload fetches the latest page only: a message of an earlier page must keep what the
    // server confirmed instead of returning to the state it was loaded with.
    void confirmedChangesHoldInEarlierPages() {
        ActionsFixture f;
        f.store->addMany(kConversation, 120, kMe);
        auto &actions = f.open();
        wait(f.pane->paging().history());
        // The latest page holds 71 to 120; 30 and 31 came with the page before it.
        const Json early = f.shown(30);
        // Makes sure the earlier page really was loaded; otherwise the actions below would start
        // from a null message.
        QVERIFY(!early.is_null());
        wait(actions.action(QStringLiteral("save"), early));
        // Reads the message again instead of reusing the copy from before the save, so the
        // reaction builds on the state that is already saved.
        wait(actions.action(QStringLiteral("react:🎉"), f.shown(30)));
        wait(actions.action(QStringLiteral("delete"), f.shown(31)));
        // One entry only: of the three actions, just the delete asks first.
        QCOMPARE(f.host.asked, QStringList{QStringLiteral("Delete message?")});
        // With 121 messages the latest page of 50 holds 72 to 121, so the reload brings something
        // new and still does not contain 30 or 31.
        f.store->add(kConversation, 2, QStringLiteral("newer"));
        wait(f.pane->paging().messages()->reload());
        QVERIFY(JsonValues(f.shown(30)).flag("saved"));
        QCOMPARE(JsonValues(f.shown(30)).list("reactions").size(), size_t(1));
        QVERIFY(JsonValues(f.shown(31)).flag("deleted"));
        QVERIFY(f.pane->error().isEmpty());
    }

    void mutateIsOneAtATimeAndNeverThrows() {
        ActionsFixture f;
        f.store->addMany(kConversation, 2, 2);
        // The delay keeps the first write in flight long enough for the second one to meet it.
        f.fixture.server.route("POST", messagePath(1, "remind"),
                               FakeReply::json({{"message", "Reminders are off."}}, 422).delayed(std::chrono::milliseconds(50)));
        auto &actions = f.open();
        auto first = actions.mutate(messagePath(1, "remind"));
        // Despite its name the flag is up for any write sent through mutate(), here a reminder.
        QVERIFY(actions.deleting());
        // Dropped while the first runs: sends nothing.
        QVERIFY(!wait(actions.mutate(messagePath(2, "remind"))));
        // A refused write gives false and puts the server's sentence in the pane's error line; it
        // does not throw.
        QVERIFY(!wait(std::move(first)));
        QVERIFY(!actions.deleting());
        QCOMPARE(f.pane->error(), QStringLiteral("Reminders are off."));
        QCOMPARE(f.requests("POST", messagePath(2, "remind")), 0);
        // An unknown id is a generic write on the message path.
        wait(actions.action(QStringLiteral("remind"), f.shown(1)));
        // The count is 2 because it includes the request that mutate() sent to the same path at
        // the start.
        QCOMPARE(f.requests("POST", messagePath(1, "remind")), 2);
    }

    // One write flag for the pane: a write of the header menu holds back the deletes, votes and
    // poll closing of the message actions, and theirs hold the pane's flag (its progress line).
    void thePaneAndItsActionsShareOneWriteFlag() {
        ActionsFixture f;
        f.store->addMany(kConversation, 2, kMe);
        // The poll sits on a message of its own, so the delete, the vote and the closing below
        // each have a valid target and can only be held back by the flag.
        const Json poll = f.store->add(kConversation, kMe, QString());
        const int64_t pollMessage = poll["id"].get<int64_t>();
        f.store->update(pollMessage, {{"poll", {{"id", 9}, {"multiple", false}, {"closed", false},
                                                {"options", Json::array({{{"id", 1}, {"vote_count", 0}, {"voted", false}}})}}}});
        const QString headerPath = QStringLiteral("/api/v1/chat/conversations/12/unread");
        f.fixture.server.route("POST", headerPath, FakeReply::json(Json::object()).delayed(std::chrono::milliseconds(100)));
        auto &actions = f.open();
        // Created after open(), so notices from loading are not counted and the one found below
        // comes from the header's write.
        QSignalSpy notices(&actions, &Notifier::changed);

        auto header = f.pane->mutate(headerPath);
        QVERIFY(f.pane->deleting());
        QVERIFY(actions.deleting());
        QVERIFY(!notices.isEmpty()); // the selection bar looks again
        // These calls end at once without a request while the header's write runs. That nothing
        // was sent is checked after the header has finished, when a write that was merely
        // postponed would have had its chance to start.
        wait(actions.action(QStringLiteral("delete"), f.shown(2)));
        wait(actions.vote(f.shown(pollMessage), 1));
        wait(actions.action(QStringLiteral("close-poll"), f.shown(pollMessage)));
        QVERIFY(!wait(actions.mutate(messagePath(1, "remind"))));
        actions.toggleSelected(1);
        // A selected message is not enough: forwarding is also held back while the flag is up.
        QVERIFY(!actions.canForwardSelected());
        wait(std::move(header));
        QVERIFY(!f.pane->deleting());
        QCOMPARE(f.requests("DELETE", messagePath(2)), 0);
        QCOMPARE(f.requests("POST", message_actions::pollPath(9, QStringLiteral("vote"))), 0);
        QCOMPARE(f.requests("POST", message_actions::pollPath(9, QStringLiteral("close"))), 0);
        QCOMPARE(f.requests("POST", messagePath(1, "remind")), 0);

        // The other way round: a delete of the actions holds the pane's flag until it ends.
        f.fixture.server.route("DELETE", messagePath(2), FakeReply::empty(204).delayed(std::chrono::milliseconds(100)));
        auto deleting = actions.action(QStringLiteral("delete"), f.shown(2));
        // The delete asks for confirmation before it writes, so the flag is polled for and not
        // expected right after the call.
        QTRY_VERIFY(f.pane->deleting());
        // Dropped because the delete holds the flag, which is why the header's path still counts
        // only its first request at the end.
        wait(f.pane->mutate(headerPath));
        wait(std::move(deleting));
        QVERIFY(!f.pane->deleting());
        QCOMPARE(f.requests("DELETE", messagePath(2)), 1);
        QCOMPARE(f.requests("POST", headerPath), 1);
    }

    // A write whose reply does not carry the message: what the reload brought stands, not the copy
    // the action started from.
    void aReplyWithoutTheMessageLeavesTheReloadedCopy_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::newRow("pin") << "pin" << messagePath(2, "pin");
        QTest::newRow("reaction") << "react:👍" << messagePath(2, "reactions");
    }
    void aReplyWithoutTheMessageLeavesTheReloadedCopy() {
        QFETCH(QString, action);
        QFETCH(QString, path);
        ActionsFixture f;
        f.store->addMany(kConversation, 3, 2);
        auto &actions = f.open();
        // The server takes the write, someone edits the message meanwhile, and the reply is bare.
        f.fixture.server.route("POST", path, [&f](const FakeRequest &) {
            // The edit is stored before the reply goes out, so a reload that follows the reply is
            // bound to bring the new body.
            f.store->update(2, {{"body", "Edited meanwhile"}});
            return FakeReply::json(Json::object());
        });
        wait(actions.action(action, f.shown(2)));
        QVERIFY(f.pane->error().isEmpty());
        QVERIFY(!f.pane->hasOverride(2));
        // Had the copy the action started from been kept, the body would still read "Message 2".
        QCOMPARE(JsonValues(f.shown(2)).text("body"), QStringLiteral("Edited meanwhile"));
    }

    void dispatchReachesTheViewAndTheDraft() {
        ActionsFixture f;
        f.store->addMany(kConversation, 2, 2);
        auto &actions = f.open();
        const Json message = f.shown(2);
        for (const char *id : {"reactors", "readers", "link-record", "forward", "copy", "thread", "edit"}) {
            // The actions run one after the other, so the host's log below has the order of this
            // list.
            wait(actions.action(QString::fromLatin1(id), message));
        }
        // The second number for the readers is the sender: message 2 was written by user 2.
        QCOMPARE(f.host.asked, (QStringList{QStringLiteral("reactions 2"), QStringLiteral("readers 2 without 2"),
                                            QStringLiteral("link 2")}));
        QCOMPARE(f.host.forwarded, (QList<QList<int64_t>>{{2}}));
        QCOMPARE(f.host.copied, QStringLiteral("Message 2"));
        QCOMPARE(f.host.threads, QList<int64_t>{2});
        QCOMPARE(f.host.edited.size(), 1);
        // No edit while the composer sends.
        f.host.busy = true;
        wait(actions.action(QStringLiteral("edit"), message));
        QCOMPARE(f.host.edited.size(), 1);
        // A chosen emoji becomes a reaction; a dismissed picker changes nothing.
        wait(actions.action(QStringLiteral("react-picker"), message));
        // No emoji has been set on the host so far, so the picker counts as dismissed.
        QCOMPARE(f.requests("POST", messagePath(2, "reactions")), 0);
        f.host.emoji = QStringLiteral("🙏");
        wait(actions.action(QStringLiteral("react-picker"), message));
        // value(0) gives an empty request when none was sent, so a missing reaction fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE_JSON(f.fixture.server.requests("POST", messagePath(2, "reactions")).value(0).json, (Json{{"emoji", "🙏"}}));
        // A declined delete sends nothing.
        f.host.confirmAnswer = false;
        wait(actions.action(QStringLiteral("delete"), message));
        QCOMPARE(f.requests("DELETE", messagePath(2)), 0);
    }

    void pollVoteChoices_data() {
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<int>("option");
        QTest::addColumn<QList<int64_t>>("sent");
        // Option 1 is chosen already.
        QTest::newRow("single, the chosen option again") << false << 1 << QList<int64_t>{1};
        QTest::newRow("single, another") << false << 2 << QList<int64_t>{2};
        // The list is the whole new choice, not the difference, so option 1, chosen before, has to
        // be sent along with 2.
        QTest::newRow("multiple, add") << true << 2 << QList<int64_t>{1, 2};
        // Removing the last choice gives an empty list, which is how a multiple choice vote is
        // withdrawn.
        QTest::newRow("multiple, remove the only one") << true << 1 << QList<int64_t>{};
    }
    void pollVoteChoices() {
        QFETCH(bool, multiple);
        QFETCH(int, option);
        QFETCH(QList<int64_t>, sent);
        const Json poll{{"id", 5}, {"multiple", multiple},
                        {"options", Json::array({{{"id", 1}, {"voted", true}}, {{"id", 2}, {"voted", false}}})}};
        QCOMPARE(message_actions::voteChoice(poll, option), sent);
    }

    void pollVoteAndCloseReachTheServer() {
        ActionsFixture f;
        const Json message = f.store->add(kConversation, kMe, QString());
        const int64_t id = message["id"].get<int64_t>();
        f.store->update(id, {{"poll", {{"id", 9}, {"multiple", false}, {"closed", false},
                                       {"options", Json::array({{{"id", 1}, {"vote_count", 0}, {"voted", false}},
                                                                {{"id", 2}, {"vote_count", 0}, {"voted", false}}})}}}});
        auto &actions = f.open();
        // The message is read through shown(), so the vote works on the poll as the pane has
        // loaded it.
        wait(actions.vote(f.shown(id), 2));
        QCOMPARE_JSON(f.fixture.server.requests("POST", message_actions::pollPath(9, QStringLiteral("vote"))).value(0).json,
                      (Json{{"option_ids", Json::array({2})}}));
        // Index 1 is the option with id 2, the one just voted for.
        QVERIFY(JsonValues(JsonValues(JsonValues(f.shown(id)).obj("poll")).list("options")[1]).flag("voted"));
        wait(actions.action(QStringLiteral("close-poll"), f.shown(id)));
        QVERIFY(JsonValues(JsonValues(f.shown(id)).obj("poll")).flag("closed"));
        // Closed: the refusal is the pane's line, nothing is thrown.
        wait(actions.vote(f.shown(id), 1));
        QCOMPARE(f.pane->error(), QStringLiteral("This poll is closed."));
    }

    void selectionDeletesInIdOrderAndStopsAtTheFirstFailure() {
        ActionsFixture f;
        f.store->addMany(kConversation, 6, kMe);
        // Makes the third of the deletes fail: with 2, 3, 4, 5 and 6 selected, two succeed before
        // it and two are never tried.
        f.fixture.server.route("DELETE", messagePath(4),
                               FakeReply::json({{"code", "busy"}, {"message", "Try again in a moment."}}, 409));
        auto &actions = f.open();
        // The action turns on selection mode and selects its own message, so 6 is the first of the
        // five.
        wait(actions.action(QStringLiteral("select"), f.shown(6)));
        QVERIFY(actions.selecting());
        // Picked out of order on purpose: the selection is then 6, 2, 5, 3, 4, which differs from
        // the id order the deletes must follow.
        for (const int64_t id : {2, 5, 3, 4}) actions.toggleSelected(id);
        QVERIFY(actions.canDeleteSelected());
        wait(actions.deleteSelected());
        // The whole selection is confirmed once, not message by message.
        QCOMPARE(f.host.asked, QStringList{QStringLiteral("Delete 5 messages?")});
        QStringList deleted;
        for (const FakeRequest &request : f.fixture.server.requests()) {
            // The last part of the path is the message id, so the list shows the ids in the order
            // the server got them.
            if (request.method == "DELETE") deleted << request.path.section(QLatin1Char('/'), -1);
        }
        QCOMPARE(deleted, (QStringList{"2", "3", "4"}));
        // Only the messages that were deleted leave the selection. The one that failed and those
        // not reached stay, in the order they were picked, so the user can try again.
        QCOMPARE(actions.selected(), (QList<int64_t>{6, 5, 4}));
        QVERIFY(actions.selecting());
        QCOMPARE(f.pane->error(), QStringLiteral("Some messages could not be deleted. Try again in a moment."));
        QVERIFY(JsonValues(f.shown(2)).flag("deleted"));
        QVERIFY(!actions.deleting());

        // Someone else's message without "manage-chat" cannot be deleted.
        const Json theirs = f.store->add(kConversation, 2, QStringLiteral("theirs"));
        // The test calls no reload for the new message, so it waits until the pane has picked it
        // up by itself.
        QTRY_VERIFY(!f.shown(theirs["id"].get<int64_t>()).is_null());
        actions.toggleSelected(theirs["id"].get<int64_t>());
        // One message that may not be deleted blocks deleting for the whole selection, while
        // forwarding stays possible.
        QVERIFY(!actions.canDeleteSelected());
        QVERIFY(actions.canForwardSelected());
        // Forwarding in selection order ends selection mode.
        wait(actions.forwardSelected());
        QCOMPARE(f.host.forwarded.last(), (QList<int64_t>{6, 5, 4, theirs["id"].get<int64_t>()}));
        QVERIFY(!actions.selecting());
        QVERIFY(actions.selected().isEmpty());
    }

    void translationsAreFetchedOnceAndKeptToSixtyFour() {
        ActionsFixture f;
        f.store->addMany(kConversation, 66, 2);
        auto &actions = f.open();
        const QString path = message_translation::path(1);
        // Messages as the rows hold them (the store has 1 to 66).
        const auto message = [](int64_t id) { return Json{{"id", id}, {"body", "Message " + std::to_string(id)}}; };
        auto first = actions.action(QStringLiteral("translate"), message(1));
        // Pressed again while the first fetch is still running: it must not start a fetch of its
        // own, hence the single request below.
        wait(actions.action(QStringLiteral("translate"), message(1)));
        wait(std::move(first));
        QCOMPARE(f.requests("GET", path), 1);
        MessageTranslation *translation = actions.translation(1);
        QVERIFY(translation && translation->visible());
        QCOMPARE(translation->translatedText(), action_routes::translationOf(QStringLiteral("Message 1")));
        // Hidden and shown again: no new request.
        translation->hide();
        wait(actions.action(QStringLiteral("translate"), message(1)));
        QCOMPARE(f.requests("GET", path), 1);
        // An edited body is translated afresh.
        Json edited = message(1);
        // The translation belongs to the body it was made from, so with a different body the kept
        // one no longer serves, although the id is the same.
        edited["body"] = "Message one";
        wait(actions.action(QStringLiteral("translate"), edited));
        QCOMPARE(f.requests("GET", path), 2);
        QVERIFY(actions.translation(1) != translation);
        // The 65th disposes of the one opened first.
        for (int64_t id = 2; id <= 65; ++id) wait(actions.action(QStringLiteral("translate"), message(id)));
        QCOMPARE(actions.translationCount(), message_actions::kMaxTranslations);
        QVERIFY(!actions.translation(1));
        QVERIFY(actions.translation(2) && actions.translation(65));
    }

    void translationFailuresAndDisposal() {
        ActionsFixture f;
        f.fixture.open();
        // A text of blanks only counts as no translation, although the request itself succeeded.
        f.fixture.server.route("GET", message_translation::path(4), FakeReply::json({{"text", "   "}}));
        MessageTranslation blank(*f.fixture.session, 4, QStringLiteral("Hallo"));
        wait(blank.show());
        QCOMPARE(blank.errorText(), QStringLiteral("No translation was returned."));
        QVERIFY(!blank.loading());
        f.fixture.server.route("GET", message_translation::path(4), FakeReply::json({{"text", "Hello"}}));
        // A failed translation can be shown again: that fetches once more, and a success clears
        // the earlier error.
        wait(blank.show());
        QCOMPARE(blank.translatedText(), QStringLiteral("Hello"));
        QVERIFY(blank.errorText().isEmpty());

        f.fixture.server.route("GET", message_translation::path(5),
                               FakeReply::json({{"text", "Late"}}).delayed(std::chrono::milliseconds(50)));
        MessageTranslation late(*f.fixture.session, 5, QStringLiteral("Spät"));
        int notices = 0;
        connect(&late, &Notifier::changed, [&] { ++notices; });
        auto running = late.show();
        // The single notice comes from the start of loading, before the reply.
        QCOMPARE(notices, 1);
        // Disposed while the reply is under way: the task still runs to its end, but it may
        // neither store the late text nor send a notice.
        late.dispose();
        wait(std::move(running));
        QCOMPARE(notices, 1);
        QVERIFY(late.translatedText().isEmpty());
    }

    // The pair whose outcome is unknown goes again under the same key; pairs done never go again.
    void forwardRetriedAfterATimeOutReachesEachDestinationOnce() {
        session_testing::Fixture fixture;
        // A pair is written as message and destination, so "21:3" is message 21 going to
        // conversation 3.
        std::map<QString, QStringList> keys; // pair → the key of each request
        std::map<QString, int> forwards;      // pair → messages the server made
        // Makes the server treat a repeated key as done already: it answers with success but does
        // not forward a second time.
        QSet<QString> seenKeys;
        // Counted down only by requests for "21:3", because the pair is compared first; its first
        // request times out and its second goes through.
        int dropsLeft = 1;
        bool refuse = false;
        fixture.server.route("POST", QStringLiteral("/api/v1/chat/messages/*/forward"), [&](const FakeRequest &request) {
            // The path begins with a slash, so part 0 is empty and part 5 is the message id.
            const QString pair = request.path.section(QLatin1Char('/'), 5, 5) + QLatin1Char(':') +
                                 QString::number(request.json["conversation_ids"][0].get<int64_t>());
            const QString key = QString::fromLatin1(request.header("Idempotency-Key"));
            keys[pair] << key;
            // A refusal arrives as a success status with a count of 0, so the client has to look
            // at the count. Returning here leaves the key unremembered and nothing forwarded.
            if (refuse && pair == QStringLiteral("21:4")) return FakeReply::json({{"forwarded", 0}});
            if (!seenKeys.contains(key)) {
                seenKeys.insert(key);
                ++forwards[pair];
            }
            // The second message's first destination: forwarded, but the gateway gave up waiting.
            if (pair == QStringLiteral("21:3") && dropsLeft-- > 0) {
                return FakeReply::json({{"message", "The server took too long to answer."}}, 504);
            }
            return FakeReply::json({{"forwarded", 1}});
        });
        Session &session = fixture.open();
        chat_tools::ForwardPairs pairs;
        const QList<int64_t> messages{20, 21, 22};
        const QList<int64_t> destinations{3, 4};
        // Sends 20:3 and 20:4, then 21:3 times out and ends the run, so 21:4 and message 22 are
        // not tried yet.
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(pairs.send(session, messages, destinations)));
        // 21:3 is not among the pairs done although the server did forward it, since the client
        // cannot tell.
        QCOMPARE(pairs.done(), (QSet<QString>{"20:3", "20:4"}));
        QVERIFY(pairs.started());
        // A certain refusal on the retry: its own next attempt gets a new key.
        refuse = true;
        // The text of the error matters here, so it is caught by hand: 21:3 passes under its old
        // key and 21:4 is then refused.
        try {
            wait(pairs.send(session, messages, destinations));
            QFAIL("a refusal must fail the send");
        } catch (const std::exception &error) {
            QCOMPARE(api::errorText(error), QString::fromLatin1(chat_tools::kForwardRefused));
        }
        refuse = false;
        // Picks up at 21:4 with a new key and goes on to 22:3 and 22:4, which completes the six
        // pairs.
        wait(pairs.send(session, messages, destinations));
        QCOMPARE(pairs.done().size(), 6);
        for (const auto &[pair, count] : forwards) QVERIFY2(count == 1, qPrintable(pair));
        QCOMPARE(forwards.size(), size_t(6));
        QCOMPARE(keys["21:3"].size(), 2);
        // The same key twice is what lets the server recognise the repeat; with a new one message
        // 21 would reach conversation 3 twice.
        QCOMPARE(keys["21:3"][0], keys["21:3"][1]);
        QCOMPARE(keys["21:4"].size(), 2);
        QVERIFY(keys["21:4"][0] != keys["21:4"][1]);
        // Six pairs, one destination each, in message order.
        QStringList order;
        for (const FakeRequest &request : fixture.server.requests()) {
            if (request.path.endsWith(QLatin1String("/forward"))) {
                order << request.path.section(QLatin1Char('/'), 5, 5) + QLatin1Char(':') +
                             QString::number(request.json["conversation_ids"][0].get<int64_t>());
            }
        }
        // Eight requests for six pairs: one repeat for the time out and one for the refusal.
        QCOMPARE(order, (QStringList{"20:3", "20:4", "21:3", "21:3", "21:4", "21:4", "22:3", "22:4"}));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
ORVEL_TEST(MessageActionsTest)
#include "message_actions_test.moc"
