// The composer's work behind its input, for one conversation of a signed-in account against the
// local test workspace: sending the draft through the outbox (and what stays in the draft when the
// user types during the send), delivery once after the network comes back, the draft across a
// restart, editing the last message, typing notices, scheduling, stickers, polls and their retry
// after a lost reply, transcription, and where recordings live.

#include "composer_routes.h"
#include "core/account/session.h"
#include "core/chat/chat_tools.h"
#include "core/chat/composer_controller.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/chat/voice_recording.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "signed_in.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Several request paths below spell out 103, so they have to change together with this number.
constexpr int64_t kConversation = 103; // "Product team": demo, Sam, Alex, Lina

// Lina (4) is left out on purpose of this list, so a test that picks her gives the composer an id
// without a name.
Json members() {
    return Json::array({{{"user_id", 1}, {"name", "Demo User"}},
                        {{"user_id", 2}, {"name", "Sam Rivera"}},
                        {{"user_id", 3}, {"name", "Alex Chen"}}});
}

// The exact path, for looking up recorded requests; routes are registered with a * in place of the
// conversation.
const QString kMessagesPath = QStringLiteral("/api/v1/chat/conversations/103/messages");

// A signed-in demo user with the composer routes under the test's eye (installed over the
// workspace's own, so the test reads what they hold).
struct Fixture {
    // The order of these members matters. Each is built from those above it, and destruction runs
    // backwards, so the composer goes before the signed-in state and the server it works with.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    std::shared_ptr<ComposerRoutes> routes = std::make_shared<ComposerRoutes>(workspace.routes);
    // Borrowed from signIn, not owned here; it must not be used once a test has closed the
    // sessions.
    Session *session = nullptr;
    std::unique_ptr<ComposerController> composer;

    // The routes go in before signing in, so requests made from then on already meet them. Waiting
    // for the draft to be restored keeps a load still under way from mixing with what a test
    // writes next.
    Fixture() {
        ComposerRoutes::install(workspace.server, routes);
        session = &signedIn.signIn(workspace);
        composer = std::make_unique<ComposerController>(*session, kConversation);
        wait(composer->draft()->restored());
    }
    ChatDraft &draft() { return *composer->draft(); }
    FakeWorkspaceServer &server() { return workspace.server; }
    // Answers the route's first request as the routes do, but the connection breaks in the middle
    // of the reply: the write took effect, the client cannot know.
    void loseFirstReply(const QByteArray &method, const QString &pattern,
                        FakeReply (ComposerRoutes::*handler)(const FakeRequest &)) {
        // The flag lives behind a shared pointer because the handler outlives this call and its
        // captures are const; copies of the handler see the same flag.
        auto lost = std::make_shared<bool>(false);
        server().route(method, pattern, [routes = routes, handler, lost](const FakeRequest &request) {
            // The real handler runs before the reply is cut, so the write is on record when the
            // client sees a failure. From the second request on, its reply passes unchanged.
            FakeReply reply = ((*routes).*handler)(request);
            if (*lost) return reply;
            *lost = true;
            return FakeReply::dropMidBody(reply.body);
        });
    }
    void waitForOutbox() {
        // Polls until the outbox is empty, since delivery goes on after send has returned. A
        // timeout marks the test as failed but returns only from this helper, so the caller's next
        // lines still run.
        QTRY_VERIFY(wait(Outbox::of(*session).list()).empty());
    }
};

} // namespace

// Tests that need a workspace build a Fixture of their own, so their request counts and stored
// messages do not depend on the order the tests run in.
class ComposerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsTheDraftThroughTheOutboxAndEmptiesIt() {
        Fixture f;
        // The outer spaces must be gone from the posted body, while "@alex chen" must count as
        // Alex Chen and keep its spelling.
        f.draft().setText(QStringLiteral("  Hello @Sam Rivera and @alex chen  "));
        f.draft().setPicked({2, 3, 4});
        f.draft().setUrgent(true);
        // Read before sending: the post must carry the ref the draft had at this moment as its
        // key, which is what ties a repeat to the same message.
        const QString ref = f.draft().ref();
        QSignalSpy queued(f.composer.get(), &ComposerController::queued);

        // The send finishes once the message is queued, not once it is delivered. That is why the
        // draft is checked right away, but the posts only after waiting for the outbox.
        QVERIFY(wait(f.composer->send(members())));
        QCOMPARE(queued.size(), 1);
        QVERIFY(f.draft().text().isEmpty() && !f.draft().urgent() && f.draft().picked().empty());
        f.waitForOutbox();

        const auto posts = f.server().requests("POST", kMessagesPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].header("Idempotency-Key"), ref.toUtf8());
        QCOMPARE_JSON(posts[0].json["body"], Json("Hello @Sam Rivera and @alex chen"));
        // Lina (4) was picked but is no longer written in the text.
        QCOMPARE_JSON(posts[0].json["picked"], Json::array({2, 3}));
        QCOMPARE_JSON(posts[0].json["urgent"], Json(true));
        QCOMPARE(f.routes->messages(kConversation).size(), size_t(1));
    }

    void nothingIsSentWithoutContentOrTheRightToPost() {
        Fixture f;
        // Spaces and line breaks alone count as no text.
        f.draft().setText(QStringLiteral("   \n "));
        QVERIFY(!wait(f.composer->send(members())));
        f.draft().setText(QStringLiteral("hi"));
        f.composer->setCanPost(false);
        QVERIFY(!wait(f.composer->send(members())));
        // The right to post comes back before the last part, so that only the missing text is left
        // to matter there.
        f.composer->setCanPost(true);
        f.draft().setText(QString());
        // An attachment is content enough, even with an empty text.
        f.draft().setAttachments(Json::array({{{"id", 5}, {"name", "plan.pdf"}, {"path", "chat/5/plan.pdf"}}}));
        QVERIFY(wait(f.composer->send(members())));
        f.waitForOutbox();
        // A single post in the end also shows that the two refused sends left nothing behind in
        // the outbox.
        QCOMPARE(f.server().requests("POST", kMessagesPath).size(), 1);
        QCOMPARE(f.server().requests("POST", kMessagesPath)[0].json["attachments"].size(), size_t(1));
    }

    // Whatever the user did while the message was being queued, the next send carries only that:
    // never the text, attachments, quote or must-read flag that already went.
    void whatWasSentLeavesTheDraftWhatWasTypedMeanwhileStays_data() {
        // A small script for what the user does: "type:" and the whole new text, "attach" for a
        // second file, or empty for nothing.
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("keepsNewAttachment");
        // The text sent is "Hello team". Taking it out of "Hello teamx" leaves "x".
        QTest::newRow("one keystroke after") << QStringLiteral("type:Hello teamx") << QStringLiteral("x") << false;
        // The remainder is kept to the letter, so the line break in front of "next" stays.
        QTest::newRow("a new line after") << QStringLiteral("type:Hello team\nnext") << QStringLiteral("\nnext") << false;
        QTest::newRow("typed before") << QStringLiteral("type:Oh Hello team") << QStringLiteral("Oh ") << false;
        // The sent text no longer occurs in the draft, so nothing is cut from it.
        QTest::newRow("everything replaced") << QStringLiteral("type:other") << QStringLiteral("other") << false;
        QTest::newRow("nothing") << QString() << QString() << false;
        QTest::newRow("a file finished") << QStringLiteral("attach") << QString() << true;
    }
    void whatWasSentLeavesTheDraftWhatWasTypedMeanwhileStays() {
        QFETCH(QString, during);
        QFETCH(QString, kept);
        QFETCH(bool, keepsNewAttachment);
        Fixture f;
        const Json sentFile{{"id", 1}, {"name", "a.txt"}, {"path", "chat/1/a.txt"}};
        const Json newFile{{"id", 2}, {"name", "b.txt"}, {"path", "chat/2/b.txt"}};
        f.draft().setText(QStringLiteral("Hello team"));
        f.draft().setUrgent(true);
        f.draft().setQuote(Json{{"id", 77}, {"body", "quoted"}});
        f.draft().setAttachments(Json::array({sentFile}));

        // The send runs up to the outbox's write; the user acts before it completes.
        auto sending = f.composer->send(members());
        // Checked without waiting: the call has already begun the work and marked the composer
        // busy, which makes the next lines an edit during the send.
        QVERIFY(f.composer->busy() && f.composer->sending());
        // The five characters skipped are "type:".
        if (during.startsWith(QLatin1String("type:"))) f.draft().setText(during.mid(5));
        // The list holds the sent file again along with the new one, as it would when an upload
        // finishes; only the new one may remain.
        if (during == QLatin1String("attach")) f.draft().setAttachments(Json::array({sentFile, newFile}));
        // Waiting uses up the pending send, so it is moved in and must not be touched afterwards.
        QVERIFY(wait(std::move(sending)));

        // The text is compared untrimmed, so "Oh " has to keep its trailing space.
        QCOMPARE(f.draft().text(), kept);
        QVERIFY(!f.draft().urgent());
        QVERIFY(!f.draft().quote());
        QCOMPARE_JSON(f.draft().attachments(), keepsNewAttachment ? Json::array({newFile}) : Json::array());
        f.waitForOutbox();
        const auto posts = f.server().requests("POST", kMessagesPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE_JSON(posts[0].json["quoted_id"], Json(77));

        // The next Enter sends only what was added.
        if (kept.trimmed().isEmpty() && !keepsNewAttachment) {
            // With neither text nor a new file left, a second send must refuse instead of
            // repeating the first message.
            QVERIFY(!wait(f.composer->send(members())));
            return;
        }
        QVERIFY(wait(f.composer->send(members())));
        f.waitForOutbox();
        const auto again = f.server().requests("POST", kMessagesPath);
        QCOMPARE(again.size(), 2);
        // Trimming happens on sending, not in the draft: "\nnext" goes out as "next".
        QCOMPARE_JSON(again[1].json["body"], Json(kept.trimmed().toStdString()));
        // The quote went with the first message, so the field must be missing altogether here.
        QVERIFY(!again[1].json.contains("quoted_id"));
        QCOMPARE_JSON(again[1].json["urgent"], Json(false));
        QCOMPARE_JSON(again[1].json["attachments"], keepsNewAttachment ? Json::array({newFile}) : Json::array());
    }

    // Sent while the workspace cannot be reached, the message waits in the outbox; once the
    // network is back it is posted again under the same key and the workspace holds it once, also
    // when its first post did arrive and only the reply was lost.
    void aMessageSentOfflineIsDeliveredOnceWhenTheNetworkReturns_data() {
        QTest::addColumn<bool>("firstPostArrived");
        QTest::newRow("no connection") << false;
        QTest::newRow("reply lost") << true;
    }
    void aMessageSentOfflineIsDeliveredOnceWhenTheNetworkReturns() {
        QFETCH(bool, firstPostArrived);
        Fixture f;
        if (firstPostArrived) {
            // The workspace stores the message and then breaks off the reply, so later posts are
            // repeats it has to recognise.
            f.loseFirstReply("POST", QStringLiteral("/api/v1/chat/conversations/*/messages"), &ComposerRoutes::postMessage);
        } else {
            // The connection drops before any handler runs, so the workspace has nothing to
            // remember.
            f.server().route("POST", QStringLiteral("/api/v1/chat/conversations/*/messages"), FakeReply::drop());
        }
        f.draft().setText(QStringLiteral("Sent on the train"));
        QVERIFY(wait(f.composer->send(members())));
        // Waits for the first attempt to reach the server, so that the flush after it is a further
        // try and not the first.
        QTRY_VERIFY(!f.server().requests("POST", kMessagesPath).isEmpty());
        wait(Outbox::of(*f.session).flush());
        if (!firstPostArrived) {
            // Still unreachable: the failed flush must leave the message queued, not discard it.
            QCOMPARE(wait(Outbox::of(*f.session).list()).size(), size_t(1));
            QVERIFY(f.routes->messages(kConversation).empty());
            // Installing the routes again replaces the dropping one, which stands for the network
            // coming back.
            ComposerRoutes::install(f.server(), f.routes);
        }
        // For the user the message has been sent: no notice appears and the draft is empty, though
        // delivery may still be pending.
        QCOMPARE(f.composer->notice(), QString());
        QVERIFY(f.draft().text().isEmpty());

        wait(Outbox::of(*f.session).flush());
        f.waitForOutbox();
        const auto posts = f.server().requests("POST", kMessagesPath);
        // The number of attempts depends on timing, so only a minimum is fixed.
        QVERIFY(posts.size() >= 2);
        // The shared key is what lets the workspace see these posts as one message; a new key per
        // try would store it again.
        for (const FakeRequest &post : posts) QCOMPARE(post.header("Idempotency-Key"), posts.first().header("Idempotency-Key"));
        QCOMPARE(f.routes->messages(kConversation).size(), size_t(1));
        QCOMPARE_JSON(f.routes->messages(kConversation)[0]["body"], Json("Sent on the train"));
    }

    void theDraftSurvivesARestart() {
        Fixture f;
        f.draft().setText(QStringLiteral("Half a thought"));
        f.draft().setPicked({2});
        // The composer works on the old session, so it has to go before that session is closed.
        f.composer.reset();
        // As quitting and starting again: the drafts are flushed, the sessions closed and restored.
        Session *again = f.signedIn.restored().activeSession();
        QVERIFY(again);
        // A new composer on the restored session can only know the text from storage, so this
        // checks what was really saved.
        ComposerController restored(*again, kConversation);
        wait(restored.draft()->restored());
        QCOMPARE(restored.draft()->text(), QStringLiteral("Half a thought"));
        QCOMPARE(restored.draft()->picked(), std::set<int64_t>({2}));
    }

    void editsTheLastMessageItSent() {
        Fixture f;
        // Before anything has been sent there is no message to offer for editing.
        QVERIFY(!f.composer->lastOwnMessage());
        f.draft().setText(QStringLiteral("Frist draft"));
        QVERIFY(wait(f.composer->send(members())));
        // The message has to be delivered first: the edit is addressed by the id the workspace
        // gave it.
        f.waitForOutbox();
        const auto last = f.composer->lastOwnMessage();
        QVERIFY(last);
        QCOMPARE_JSON((*last)["body"], Json("Frist draft"));

        // The text is trimmed as for a send, and the picked ids are matched against the names in
        // it in the same way.
        const auto edited =
            wait(f.composer->saveEdit(*last, QStringLiteral(" First draft, @Sam Rivera "), {2}, members()));
        QVERIFY(edited);
        QCOMPARE_JSON((*edited)["body"], Json("First draft, @Sam Rivera"));
        QVERIFY((*edited)["edited_at"].is_string());
        const auto patches = f.server().requests("PATCH", QStringLiteral("/api/v1/chat/messages/%1").arg((*last)["id"].get<int64_t>()));
        QCOMPARE(patches.size(), 1);
        QCOMPARE_JSON(patches[0].json, Json({{"body", "First draft, @Sam Rivera"}, {"picked", {2}}}));
        // A post carries a key because repeating it would add a message. An edit replaces the text
        // of one known message and goes without.
        QVERIFY(!patches[0].hasHeader("Idempotency-Key"));
        QCOMPARE_JSON(f.routes->messages(kConversation)[0]["body"], Json("First draft, @Sam Rivera"));
        // An edit never touches the draft.
        QVERIFY(f.draft().text().isEmpty());
    }

    void anEditIsLimitedToTenThousandCharacters_data() {
        // Counts characters as a reader sees them, not code units.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("saved");
        QTest::newRow("exactly the limit") << 10000 << true;
        QTest::newRow("one over") << 10001 << false;
    }
    void anEditIsLimitedToTenThousandCharacters() {
        QFETCH(int, length);
        QFETCH(bool, saved);
        Fixture f;
        f.draft().setText(QStringLiteral("short"));
        QVERIFY(wait(f.composer->send(members())));
        f.waitForOutbox();
        // Each "é" written as e and a combining accent: two code units, one character.
        QString text;
        // At the limit this makes 20,000 code units for 10,000 characters. A check on the string's
        // size would refuse it.
        for (int i = 0; i < length; ++i) text += QStringLiteral("e\u0301");
        const auto edited = wait(f.composer->saveEdit(*f.composer->lastOwnMessage(), text, {}, members()));
        QCOMPARE(edited.has_value(), saved);
        QCOMPARE(f.composer->notice(), saved ? QString() : QStringLiteral("Messages can contain up to 10,000 characters."));
        // A text over the limit is turned down before any request is made, so the count stays at
        // 0.
        QCOMPARE(f.server().requests("PATCH", QStringLiteral("/api/v1/chat/messages/%1")
                                                   .arg((*f.composer->lastOwnMessage())["id"].get<int64_t>()))
                     .size(),
                 saved ? 1 : 0);
    }

    void aRefusedEditKeepsTheTextAndSaysWhy() {
        Fixture f;
        // No message with this id exists in the fixture.
        const Json someoneElses{{"id", 424242}, {"body", "Not mine"}};
        QVERIFY(!wait(f.composer->saveEdit(someoneElses, QStringLiteral("Mine now"), {}, members())));
        QCOMPARE(f.composer->notice(), QStringLiteral("This message is no longer available."));
        // A failed edit must release the composer, or the user could not try again.
        QVERIFY(!f.composer->busy());
    }

    void typingNoticesAreSentAtMostEveryFourSeconds() {
        Fixture f;
        const QString path = QStringLiteral("/api/v1/chat/conversations/103/typing");
        // On the test clock the user types at 0, 3.5 and 4 seconds. The first and last send a
        // notice; the one between falls within the four seconds and is dropped.
        f.composer->typed();
        f.signedIn.clock.advance(3500ms);
        f.composer->typed();
        // Notices go out in the background, hence the polling. This passes as soon as one has
        // arrived, so the total of two at the end is what shows that the middle one was not sent.
        QTRY_COMPARE(f.routes->typingNotices(kConversation), 1);
        f.signedIn.clock.advance(500ms);
        f.composer->typed();
        QTRY_COMPARE(f.routes->typingNotices(kConversation), 2);
        QCOMPARE(f.server().requests("POST", path).size(), 2);
        QVERIFY(f.server().requests("POST", path)[0].body.isEmpty());
    }

    void schedulingRefusesWhatCannotBeScheduled_data() {
        QTest::addColumn<bool>("urgent");
        QTest::addColumn<bool>("quote");
        QTest::addColumn<int>("minutesAhead");
        QTest::addColumn<QString>("notice");
        const QString refused = QStringLiteral(
            "Scheduled messages do not support must-read or quoted replies. Turn those off before scheduling.");
        QTest::newRow("must read") << true << false << 30 << refused;
        QTest::newRow("quote") << false << true << 30 << refused;
        // The time has to be later than now; the present moment itself is refused.
        QTest::newRow("now") << false << false << 0 << QStringLiteral("Choose a time in the future.");
        QTest::newRow("earlier today") << false << false << -90 << QStringLiteral("Choose a time in the future.");
    }
    void schedulingRefusesWhatCannotBeScheduled() {
        QFETCH(bool, urgent);
        QFETCH(bool, quote);
        QFETCH(int, minutesAhead);
        QFETCH(QString, notice);
        Fixture f;
        f.draft().setText(QStringLiteral("Later"));
        f.draft().setUrgent(urgent);
        if (quote) f.draft().setQuote(Json{{"id", 9}});
        // Taken from the test clock, so that 0 minutes is exactly the present for the session too.
        const QDateTime at = f.signedIn.clock.now().addSecs(minutesAhead * 60);
        QVERIFY(!wait(f.composer->schedule(at, members())));
        QCOMPARE(f.composer->notice(), notice);
        // A refusal leaves the text in place and sends no request, so the user can change the
        // options and try again.
        QCOMPARE(f.draft().text(), QStringLiteral("Later"));
        QCOMPARE(f.server().requests("POST", QStringLiteral("/api/v1/chat/conversations/103/scheduled")).size(), 0);
    }

    // The scheduled message carries the people it mentions; a retry after a lost reply schedules it
    // once.
    void schedulesWithMentionsAndOnceAfterALostReply() {
        Fixture f;
        f.loseFirstReply("POST", QStringLiteral("/api/v1/chat/conversations/*/scheduled"), &ComposerRoutes::schedule);
        f.draft().setText(QStringLiteral("Standup notes for @Sam Rivera"));
        // Alex (3) is picked but not named in the text, so the request may list only Sam (2).
        f.draft().setPicked({2, 3});
        // The workspace's clock is the real one: schedule well ahead of it.
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(2);
        // Fires on success only: one signal is expected for the two attempts.
        QSignalSpy sent(f.composer.get(), &ComposerController::sent);

        // The workspace has stored the message by now, but the composer sees a failure, says so
        // and keeps the draft. The retry depends on that draft.
        QVERIFY(!wait(f.composer->schedule(at, members())));
        QVERIFY(!f.composer->notice().isEmpty());
        QCOMPARE(f.draft().text(), QStringLiteral("Standup notes for @Sam Rivera"));
        // The same text and time again must go out under the key of the first try.
        QVERIFY(wait(f.composer->schedule(at, members())));
        QCOMPARE(sent.size(), 1);
        QVERIFY(f.draft().text().isEmpty());

        const auto posts = f.server().requests("POST", QStringLiteral("/api/v1/chat/conversations/103/scheduled"));
        QCOMPARE(posts.size(), 2);
        QVERIFY(!posts[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
        QCOMPARE_JSON(posts[1].json["picked"], Json::array({2}));
        // The time is sent in UTC with milliseconds, so nothing is rounded away.
        QCOMPARE_JSON(posts[1].json["scheduled_at"], Json(at.toString(Qt::ISODateWithMs).toStdString()));
        const Json scheduled = f.routes->scheduled(kConversation);
        // Two posts, one entry: the workspace recognised the key.
        QCOMPARE(scheduled.size(), size_t(1));
        QCOMPARE_JSON(scheduled[0]["mention_people"][0]["name"], Json("Sam Rivera"));
    }

    void aStickerIsPostedOnceAfterALostReply() {
        Fixture f;
        f.loseFirstReply("POST", QStringLiteral("/api/v1/chat/conversations/*/stickers"), &ComposerRoutes::postSticker);
        QSignalSpy sent(f.composer.get(), &ComposerController::sent);
        // Sticker 3 by its id, as the posted body below shows.
        const Json sticker = ComposerRoutes::stickers()[2];
        QVERIFY(!wait(f.composer->sendSticker(sticker)));
        // No draft holds a sticker, so the composer itself has to remember the key of the
        // uncertain attempt for the same sticker.
        QVERIFY(wait(f.composer->sendSticker(sticker)));
        QCOMPARE(sent.size(), 1);
        // Another sticker is another message, under a key of its own.
        QVERIFY(wait(f.composer->sendSticker(ComposerRoutes::stickers()[0])));
        const auto posts = f.server().requests("POST", QStringLiteral("/api/v1/chat/conversations/103/stickers"));
        QCOMPARE(posts.size(), 3);
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
        QVERIFY(posts[2].header("Idempotency-Key") != posts[1].header("Idempotency-Key"));
        QCOMPARE_JSON(posts[1].json, Json({{"sticker_id", 3}}));
        // Three posts make two messages, as the first two share a key.
        QCOMPARE(f.routes->messages(kConversation).size(), size_t(2));
        // Nothing of it touched the draft.
        QVERIFY(f.draft().text().isEmpty());
    }

    void pollInputIsReadAsTyped_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("valid");
        // Options are typed one to a line, and empty lines are skipped.
        QTest::newRow("blank line dropped") << QStringLiteral("Lunch?") << QStringLiteral("Yes\n\nNo") << QStringList{"Yes", "No"} << true;
        QTest::newRow("spaces trimmed") << QStringLiteral("  Lunch?  ") << QStringLiteral("  Yes \n No  ") << QStringList{"Yes", "No"} << true;
        // Equal options are not merged, so two lines of "A" are enough for a valid poll.
        QTest::newRow("repeats kept") << QStringLiteral("Pick") << QStringLiteral("A\nA") << QStringList{"A", "A"} << true;
        // The line holding a space is trimmed to nothing and dropped. That leaves one option,
        // below the minimum of two.
        QTest::newRow("one option") << QStringLiteral("Pick") << QStringLiteral("A\n \n") << QStringList{"A"} << false;
        QTest::newRow("question of spaces") << QStringLiteral("   ") << QStringLiteral("A\nB") << QStringList{"A", "B"} << false;
        QStringList ten;
        for (int i = 1; i <= 10; ++i) ten << QString::number(i);
        // Ten options are the most allowed; the next row goes one over.
        QTest::newRow("ten") << QStringLiteral("Pick") << ten.join(QLatin1Char('\n')) << ten << true;
        QTest::newRow("eleven") << QStringLiteral("Pick") << (ten + QStringList{"11"}).join(QLatin1Char('\n'))
                                << (ten + QStringList{"11"}) << false;
    }
    void pollInputIsReadAsTyped() {
        QFETCH(QString, question);
        QFETCH(QString, options);
        QFETCH(QStringList, sent);
        QFETCH(bool, valid);
        const auto draft = chat_tools::pollDraft(question, options, false);
        // Reading and judging are separate steps: the options are split the same way even when the
        // poll is then refused.
        QCOMPARE(draft.options, sent);
        QCOMPARE(draft.question, question.trimmed());
        // pollProblem returns a value only when something is wrong, so its presence is the
        // opposite of valid.
        QCOMPARE(chat_tools::pollProblem(draft).has_value(), !valid);
        if (!valid) QCOMPARE(*chat_tools::pollProblem(draft), QStringLiteral("Enter a question and between 2 and 10 options."));
    }

    void aRetriedPollAfterALostReplyIsCreatedOnce() {
        Fixture f;
        f.loseFirstReply("POST", QStringLiteral("/api/v1/chat/conversations/*/polls"), &ComposerRoutes::createPoll);
        // Holds the key from one attempt to the next. Both calls must get this same object, or the
        // retry would count as a new poll.
        BusinessWrite write;
        const auto poll = chat_tools::pollDraft(QStringLiteral("Offsite?"), QStringLiteral("May\nJune"), true);
        // The first attempt has to end in an error, although the workspace has created the poll.
        QVERIFY(!testing_support::failureOf(chat_tools::createPoll(write, f.session->client(), kConversation, poll)).isEmpty());
        // Uncertain means that the write may have taken effect, which is the reason to repeat it
        // under the old key.
        QVERIFY(write.uncertain());
        wait(chat_tools::createPoll(write, f.session->client(), kConversation, poll));
        const auto posts = f.server().requests("POST", QStringLiteral("/api/v1/chat/conversations/103/polls"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
        QCOMPARE_JSON(posts[1].json, Json({{"question", "Offsite?"}, {"options", {"May", "June"}}, {"multiple", true}}));
        QCOMPARE(f.routes->polls(kConversation).size(), size_t(1));
    }

    void transcribesAClipWithItsProgress() {
        Fixture f;
        QList<int> percents;
        // Progress exists only while a clip is being transcribed, so each change is recorded only
        // if there is one at that moment.
        connect(f.composer.get(), &ComposerController::changed, f.composer.get(), [&] {
            if (f.composer->transcription()) percents << f.composer->transcription()->percent();
        });
        const QString text = wait(f.composer->transcribe(QByteArray(50000, 'a')));
        QCOMPARE(text, QStringLiteral("This is a transcribed voice note."));
        // Once the text is back the progress must be gone, or the display would stay at its last
        // value.
        QVERIFY(!f.composer->transcription());
        // How many steps are reported depends on how the upload is split, so one is enough.
        QVERIFY(!percents.isEmpty());
        const auto posts = f.server().requests("POST", QStringLiteral("/api/v1/chat/transcribe"));
        QCOMPARE(posts.size(), 1);
        // The clip travels as a file in a form, and this name is part of the request body.
        QVERIFY(posts[0].body.contains("filename=\"Voice note.m4a\""));
    }

    // Recordings stay private to the user and are removed only where they were made.
    void recordingsArePrivateFilesOfTheirOwnFolder() {
        const QString path = wait(voice_recording::newRecordingPath());
        const QFileInfo file(path);
        QVERIFY(file.exists());
        QVERIFY(file.fileName().startsWith(QLatin1String("orvel-voice-")) && file.fileName().endsWith(QLatin1String(".m4a")));
        // The file must not lie directly in the temporary folder but in a folder below it or
        // elsewhere.
        QVERIFY(!path.startsWith(QDir::tempPath() + QLatin1Char('/') + file.fileName()));
        // Masks out the rights of group and others, which must come to none; the owner's rights
        // are not looked at.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // For a folder the execute right is what lets someone enter it, so it is checked along
        // with reading.
        const QFileInfo folder(file.absolutePath());
        QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                                         QFileDevice::ExeOther),
                 QFileDevice::Permissions());

        // Something else of the same name elsewhere is never touched.
        const QString outside = QDir::temp().filePath(file.fileName());
        QFile stray(outside);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // The name fits a recording, but the place does not: removal has to go by the folder, not
        // by the name alone.
        wait(voice_recording::removeRecording(outside));
        QVERIFY(QFile::exists(outside));
        // The stray file was left alone as intended, so the test clears it away itself.
        QFile::remove(outside);

        // The real recording goes, which shows that the refusal above was due to the place.
        wait(voice_recording::removeRecording(path));
        QVERIFY(!QFile::exists(path));
    }
};

ORVEL_TEST(ComposerTest)
#include "composer_test.moc"
