// The mail outbox against the fake workspace: what a pass sends and in which order, what it
// blocks, single flight, moving a draft back to Drafts (also while a pass runs), a draft queued
// offline sent once when the workspace is back, and a send whose reply is lost.

#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_outbox.h"
#include "session_fixture.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using namespace session_testing;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Runs the outbox inside an opened session whose workspace is a fake server with replaceable
// routes. Tests save drafts through MailDraftStore, ask MailOutbox for a pass with flush(), and
// then compare the requests the server received with what is left of each draft on the device. The
// draft's own fields carry the state between passes: queue_state decides whether it waits,
// send_key identifies the message to the server, and send_uncertain keeps it out of later passes.
// Where timing matters, the tests hold a result or the store's writes so that two operations
// overlap.
const QString kRail = QStringLiteral("/api/v1/mail/rail");
const QString kSend = QStringLiteral("/api/v1/mail/send");

// Takes Json instead of bool so that a test can also give can_send as the number 0 or 1.
Json rail(Json canSend = true) {
    return {{"mailboxes", Json::array({Json{{"id", 3}, {"can_send", canSend}}})}};
}

// The local id doubles as the subject, so sentSubjects() tells which drafts went out, and the key
// follows from it: "a" gets "key-a". Fields in extra are applied last, so they can replace the
// waiting state.
Json queued(const char *localId, const char *updatedAt, Json extra = Json::object()) {
    Json value{{"local_id", localId}, {"mailbox_id", 3}, {"to", "ann@x.io"}, {"subject", localId},
               {"queue_state", "waiting"}, {"send_key", std::string("key-") + localId}, {"updated_at", updatedAt}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

// The routes are set before the session opens, since opening starts a pass of its own. A test may
// replace a route later.
struct OutboxFixture : Fixture {
    int nextId = 100;
    OutboxFixture() {
        server.route("GET", kRail, FakeReply::json(rail()));
        // Every accepted message gets a new id, the first being 101.
        server.route("POST", kSend, [this](const FakeRequest &) { return FakeReply::json({{"outbox", {{"id", ++nextId}}}}); });
        open(defaultMe(), mail::stores());
        // The session's own first pass, over an empty outbox.
        wait(MailOutbox::of(*session).flush());
        // Whatever the opening asked for is forgotten here, so the tests count only their own
        // requests.
        server.clearRequests();
    }
    MailOutbox &outbox() { return MailOutbox::of(*session); }
    MailDraftStore &drafts() { return MailDraftStore::of(*session); }
    // Saves under the draft's own local_id, so every draft passed in must have one.
    void put(const Json &draft) { wait(drafts().save(json::toQString(draft["local_id"].get<std::string>()), draft)); }
    // Reads the raw stored draft past the draft store, and gives a null value when it is no longer
    // there.
    Json stored(const QString &localId) {
        const auto text = store->value(drafts().key(localId));
        return text ? *json::decode(text->toUtf8()) : Json();
    }
    // Keeps the order in which the server received the sends, which is what the ordering test
    // compares.
    QStringList sentSubjects() const {
        QStringList subjects;
        for (const auto &request : server.requests("POST", kSend)) subjects << json::toQString(request.json.value("subject", ""));
        return subjects;
    }
};

} // namespace

class MailOutboxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingWaitingMakesNoRequest() {
        OutboxFixture f;
        // This draft is still marked as waiting; the uncertain flag alone must hold it back.
        f.put(queued("u", "2024-01-01T00:00:00", {{"send_uncertain", true}}));
        f.put(queued("d", "2024-01-01T00:00:00", {{"queue_state", nullptr}}));
        wait(f.outbox().flush());
        // No request at all, so the rail is not fetched either when there is nothing to send.
        QVERIFY(f.server.requests().isEmpty());
    }

    // Oldest first, each under its own key, and gone from the device once accepted.
    void sendsOldestFirst() {
        OutboxFixture f;
        // The newer draft is saved first, so the order of saving cannot pass for the order by
        // updated_at.
        f.put(queued("b", "2024-01-02T00:00:00"));
        f.put(queued("a", "2024-01-01T00:00:00"));
        wait(f.outbox().flush());
        QCOMPARE(f.sentSubjects(), (QStringList{"a", "b"}));
        const auto sends = f.server.requests("POST", kSend);
        QCOMPARE(sends[0].header("Idempotency-Key"), QByteArray("key-a"));
        QVERIFY(wait(f.drafts().list()).empty());
    }

    void blocked_data() {
        QTest::addColumn<Json>("canSend");
        QTest::addColumn<Json>("scheduled");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sent");
        const QString noSender = mail_outbox::noSenderMessage();
        // The number 0 has to count as a refusal, just as 1 in the next row counts as permission.
        QTest::newRow("the mailbox can no longer send") << Json(0) << Json(nullptr) << noSender << false;
        QTest::newRow("can_send given as 1") << Json(1) << Json(nullptr) << QString() << true;
        // The session's clock lies between this time and the one in the last row, so one has
        // passed and the other is still to come.
        QTest::newRow("the time passed offline") << Json(true) << Json("2023-11-14T22:00:00.000Z")
                                                 << mail_outbox::timePassedMessage() << false;
        QTest::newRow("a later time is kept") << Json(true) << Json("2023-11-15T09:00:00.000Z") << QString() << true;
    }
    void blocked() {
        QFETCH(Json, canSend);
        QFETCH(Json, scheduled);
        QFETCH(QString, error);
        QFETCH(bool, sent);
        OutboxFixture f;
        f.put(queued("a", "2024-01-01T00:00:00", {{"scheduled_at", scheduled}}));
        // A second draft shows that blocking the first one does not end the pass.
        f.put(queued("b", "2024-01-02T00:00:00", {{"scheduled_at", scheduled}}));
        wait(f.outbox().flush(rail(canSend)));
        // The caller handed the rail over, so the pass must not fetch it again.
        QVERIFY(f.server.requests("GET", kRail).isEmpty());
        QCOMPARE(f.server.requests("POST", kSend).size(), sent ? 2 : 0);
        if (sent) {
            // The time travels with the message, so the delay is left to the workspace.
            QCOMPARE_JSON(f.server.requests("POST", kSend).at(0).json["send_at"], scheduled);
            return;
        }
        QCOMPARE_JSON(f.stored(QStringLiteral("a"))["queue_state"], Json("blocked"));
        QCOMPARE_JSON(f.stored(QStringLiteral("b"))["queue_error"], Json(json::fromQString(error)));
    }

    // A refused queued draft is blocked with the reason, and its key goes with the refusal.
    void refusalBlocksTheDraft() {
        OutboxFixture f;
        f.server.route("POST", kSend, FakeReply::json({{"message", "Unknown recipient."}}, 422));
        f.put(queued("a", "2024-01-01T00:00:00"));
        wait(f.outbox().flush());
        const Json draft = f.stored(QStringLiteral("a"));
        QCOMPARE_JSON(draft["queue_state"], Json("blocked"));
        QCOMPARE_JSON(draft["queue_error"], Json("Unknown recipient."));
        // Under the old key a corrected message could be taken for a repeat of the refused one.
        QVERIFY(!draft.contains("send_key"));
    }

    void secondFlushSharesThePass() {
        OutboxFixture f;
        f.put(queued("a", "2024-01-01T00:00:00"));
        auto first = f.outbox().flush();
        // This rail forbids sending. The single send below shows that the second call joined the
        // running pass and its rail was not used.
        auto second = f.outbox().flush(rail(false));
        wait(std::move(first));
        wait(std::move(second));
        QCOMPARE(f.server.requests("POST", kSend).size(), 1);
    }

    // A draft queued without a connection is sent once the workspace is back, exactly once.
    void queuedOfflineIsSentOnceOnReturn() {
        OutboxFixture f;
        f.server.route("GET", kRail, FakeReply::drop());
        MailComposition composition(*f.session, Json{{"mailbox_id", 3}, {"to", "ann@x.io"}, {"subject", "Offline"}});
        // The send still returns a result without a connection, but one without an id, as the
        // draft was only queued.
        QVERIFY(!(*wait(composition.send(std::nullopt))).contains("id"));
        // Without a rail the pass cannot tell which mailboxes may send, so it fails as a whole
        // before any draft is sent.
        QVERIFY(!testing_support::failureOf(f.outbox().flush()).isEmpty());
        QVERIFY(f.server.requests("POST", kSend).isEmpty());
        f.server.route("GET", kRail, FakeReply::json(rail()));
        wait(f.outbox().flush());
        // The second pass must find nothing left; a draft still queued would show as a second
        // subject.
        wait(f.outbox().flush());
        QCOMPARE(f.sentSubjects(), QStringList{"Offline"});
        QVERIFY(wait(f.drafts().list()).empty());
    }

    // The workspace took the message but its reply was lost: one message on the server, and a
    // draft left uncertain that no later pass sends again.
    void lostReplyLeavesOneMessageAndAnUncertainDraft() {
        OutboxFixture f;
        int accepted = 0;
        f.server.route("POST", kSend, [&accepted](const FakeRequest &) {
            // Counted before the reply breaks off, so the count stands for messages the server
            // took and not for replies that arrived.
            ++accepted;
            return FakeReply::dropMidBody(QByteArray(R"({"outbox":{"id":5}})"));
        });
        f.put(queued("a", "2024-01-01T00:00:00"));
        wait(f.outbox().flush());
        // This pass would send the message twice if the uncertain draft still counted as waiting.
        wait(f.outbox().flush());
        QCOMPARE(accepted, 1);
        const Json draft = f.stored(QStringLiteral("a"));
        QCOMPARE_JSON(draft["send_uncertain"], Json(true));
        // The key stays, so that a later attempt can be recognised as the same message.
        QCOMPARE_JSON(draft["send_key"], Json("key-a"));
    }

    void moveToDrafts_data() {
        QTest::addColumn<Json>("extra");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("blocked: back to a plain draft, with a new key to come")
            << Json{{"queue_state", "blocked"}, {"queue_error", "x"}} << false;
        // The server may already have this message, so a new key could turn another send into a
        // second copy.
        QTest::newRow("uncertain: the key stays") << Json{{"send_uncertain", true}} << true;
    }
    void moveToDrafts() {
        QFETCH(Json, extra);
        QFETCH(bool, keyKept);
        OutboxFixture f;
        f.put(queued("a", "2024-01-01T00:00:00", extra));
        // An unknown id gives false and leaves the draft in the store alone.
        QVERIFY(!wait(f.outbox().moveToDrafts(QStringLiteral("nope"))));
        QVERIFY(wait(f.outbox().moveToDrafts(QStringLiteral("a"))));
        const Json draft = f.stored(QStringLiteral("a"));
        QVERIFY(!draft.contains("queue_state"));
        QVERIFY(!draft.contains("queue_error"));
        QCOMPARE(draft.contains("send_key"), keyKept);
        // Moving is not an edit, so the draft keeps its time.
        QCOMPARE_JSON(draft["updated_at"], Json("2024-01-01T00:00:00"));
    }

    // A pass asked for while a move runs waits for it: the draft taken back is not sent.
    void passWaitsForAMove() {
        OutboxFixture f;
        f.put(queued("a", "2024-01-01T00:00:00"));
        // Holding the writes stops the move halfway, which gives the pass below a chance to
        // overtake it.
        f.store->holdWrites = true;
        auto move = f.outbox().moveToDrafts(QStringLiteral("a"));
        // The move must have reached its write before the pass is asked for; otherwise the test
        // would not prove that the pass waits for a move already running.
        QVERIFY(waitUntil([&] { return f.store->log.contains(QStringLiteral("write ") + f.drafts().key(QStringLiteral("a"))); },
                          "the move's write"));
        auto pass = f.outbox().flush();
        // Cleared before the release, so that writes still to come are not held in turn.
        f.store->holdWrites = false;
        f.store->release();
        QVERIFY(wait(std::move(move)));
        wait(std::move(pass));
        // A pass that had read the draft before the move finished would have found it waiting and
        // sent it.
        QVERIFY(f.server.requests("POST", kSend).isEmpty());
    }
};

ORVEL_TEST(MailOutboxTest)
#include "mail_outbox_test.moc"
