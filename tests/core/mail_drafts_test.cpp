// Device mail drafts and the composition of one message, against the fake workspace: the draft
// list, coalesced writes, texts made apart from the user-interface thread (their form, their order,
// a quit while one is made), local ids, the outcome of a send by the server's answer, queueing without
// a connection, a refused draft corrected and sent again, an accepted send whose draft could not be
// removed, uploads, server draft saves, and the quoted images of a reply.

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_quote.h"
#include "session_fixture.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QSemaphore>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <map>
#include <memory>

using namespace session_testing;
using testing_support::wait;
using testing_support::waitUntil;

Q_DECLARE_METATYPE(Json)

namespace {

const QString kRail = QStringLiteral("/api/v1/mail/rail");
const QString kSend = QStringLiteral("/api/v1/mail/send");
const QString kUpload = QStringLiteral("/api/v1/mail/attachments");
const QString kServerDrafts = QStringLiteral("/api/v1/mail/drafts");

Json rail(bool canSend = true) {
    return {{"mailboxes", Json::array({Json{{"id", 3}, {"address", "me@x.io"}, {"can_send", canSend}}})},
            {"unified", {{"roles", Json::array({"inbox"})}}}};
}

Json draft(Json extra = Json::object()) {
    Json value{{"mailbox_id", 3}, {"to", "ann@x.io"}, {"subject", "Plans"}, {"body", "Hello"}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

// The server's send: each Idempotency-Key gets its first reply again, as the workspace does.
struct SendServer {
    std::map<QByteArray, FakeReply> firstReplies;
    std::function<FakeReply(const FakeRequest &)> answer;
    int accepted = 0;

    FakeWorkspaceServer::Handler handler() {
        return [this](const FakeRequest &request) {
            const QByteArray key = request.header("Idempotency-Key");
            if (const auto found = firstReplies.find(key); found != firstReplies.end()) return found->second;
            FakeReply reply = answer(request);
            if (reply.status == 200 && reply.fault == FakeReply::Fault::None) ++accepted;
            if (reply.fault == FakeReply::Fault::None) firstReplies.emplace(key, reply);
            return reply;
        };
    }
};

// Holds back the text of a draft write on its worker thread until the test opens it (or the gate
// goes, so a failed test never leaves a worker waiting).
struct EncodeGate {
    struct Shared {
        QSemaphore open;
        std::atomic<bool> entered = false;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    ~EncodeGate() { shared->open.release(1000); }

    MailDraftStore::Encoder held(Json draft) const {
        return [shared = shared, draft = std::move(draft)] {
            shared->entered = true;
            shared->open.acquire();
            return json::toQString(json::dump(draft));
        };
    }
};

struct MailFixture : Fixture {
    MailFixture() {
        server.route("GET", kRail, FakeReply::json(rail()));
        open(defaultMe(), mail::stores());
    }
    MailDraftStore &drafts() { return MailDraftStore::of(*session); }
    std::optional<Json> stored(const QString &localId) {
        const auto text = store->value(drafts().key(localId));
        if (!text) return std::nullopt;
        return json::decode(text->toUtf8());
    }
    QStringList sentKeys() const {
        QStringList keys;
        for (const auto &request : server.requests("POST", kSend)) keys << QString::fromUtf8(request.header("Idempotency-Key"));
        return keys;
    }
};

} // namespace

class MailDraftsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Newest first; a damaged value hides no other draft; the local id comes from the key.
    void listOrdersAndSkipsDamagedValues() {
        MailFixture f;
        wait(f.drafts().save(QStringLiteral("a"), {{"updated_at", "2024-01-01T10:00:00"}}));
        wait(f.drafts().save(QStringLiteral("b"), {{"updated_at", "2024-01-02T10:00:00"}, {"local_id", "stale"}}));
        f.store->values[f.drafts().key(QStringLiteral("c"))] = QStringLiteral("{damaged");
        const Json list = wait(f.drafts().list());
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE_JSON(list[0]["local_id"], Json("b"));
        QCOMPARE_JSON(list[1]["local_id"], Json("a"));
    }

    // Keystrokes while a write runs: the queued writes of one draft become one write of the latest
    // text, and every caller hears that write's outcome.
    void queuedWritesOfADraftCoalesce() {
        MailFixture f;
        f.store->holdWrites = true;
        auto first = f.drafts().save(QStringLiteral("a"), {{"body", "H"}});
        QVERIFY(waitUntil([&] { return f.store->log.contains(QStringLiteral("write ") + f.drafts().key(QStringLiteral("a"))); },
                          "the first write"));
        auto second = f.drafts().save(QStringLiteral("a"), {{"body", "He"}});
        auto third = f.drafts().save(QStringLiteral("a"), {{"body", "Hel"}});
        f.store->holdWrites = false;
        f.store->release();
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(third));
        QCOMPARE(f.store->log.count(QStringLiteral("write ") + f.drafts().key(QStringLiteral("a"))), 2);
        QCOMPARE_JSON((*f.stored(QStringLiteral("a")))["body"], Json("Hel"));
    }

    // A write replaced before it starts never makes its text: typing into a large draft encodes it
    // once per write that runs, not once per keystroke.
    void replacedWriteIsNeverEncoded() {
        MailFixture f;
        f.store->holdWrites = true;
        auto counted = [](std::shared_ptr<std::atomic<int>> runs, QString body) -> MailDraftStore::Encoder {
            return [runs, body] {
                ++*runs;
                return json::toQString(json::dump(Json{{"body", json::fromQString(body)}}));
            };
        };
        std::vector<std::shared_ptr<std::atomic<int>>> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(std::make_shared<std::atomic<int>>(0));
        auto first = f.drafts().saveEncoded(QStringLiteral("a"), counted(runs[0], QStringLiteral("H")));
        QVERIFY(waitUntil([&] { return f.store->writes() == 1; }, "the first write"));
        auto second = f.drafts().saveEncoded(QStringLiteral("a"), counted(runs[1], QStringLiteral("He")));
        auto third = f.drafts().saveEncoded(QStringLiteral("a"), counted(runs[2], QStringLiteral("Hel")));
        f.store->release();
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(third));
        QCOMPARE(runs[0]->load(), 1);
        QCOMPARE(runs[1]->load(), 0);
        QCOMPARE(runs[2]->load(), 1);
        QCOMPARE_JSON((*f.stored(QStringLiteral("a")))["body"], Json("Hel"));
    }

    // While the first write's text is still being made, later writes wait their turn: the newer
    // text of the draft lands last, another draft after it, and a quit waits for all of them.
    void slowTextKeepsTheOrderAndTheQuitWaits() {
        MailFixture f;
        EncodeGate gate;
        auto first = f.drafts().saveEncoded(QStringLiteral("a"), gate.held({{"body", "H"}}));
        QVERIFY(waitUntil([&] { return gate.shared->entered.load(); }, "the first text being made"));
        auto newer = f.drafts().save(QStringLiteral("a"), {{"body", "He"}});
        auto other = f.drafts().save(QStringLiteral("b"), {{"body", "x"}});
        const QString a = f.drafts().key(QStringLiteral("a"));
        const QString b = f.drafts().key(QStringLiteral("b"));
        const QString drafts = QStringLiteral("write ") + f.drafts().key(QString());
        auto quit = f.session->close();
        QCOMPARE(f.store->log.filter(drafts).size(), 0);
        gate.shared->open.release();
        wait(std::move(quit));
        const auto decoded = [&f](const QString &key) { return json::decode(f.store->value(key).value_or(QString()).toUtf8()); };
        QCOMPARE_JSON((*decoded(a))["body"], Json("He"));
        QCOMPARE_JSON((*decoded(b))["body"], Json("x"));
        const QStringList order{QStringLiteral("write ") + a, QStringLiteral("write ") + a, QStringLiteral("write ") + b};
        QCOMPARE(f.store->log.filter(drafts), order);
        wait(std::move(first));
        wait(std::move(newer));
        wait(std::move(other));
    }

    // The stored text keeps its form (attachments last, whatever the characters), and a write
    // after the attachments changed carries the new ones.
    void storedText_data() {
        QTest::addColumn<Json>("given");
        QTest::addColumn<Json>("changes");
        const Json attachment = {{"filename", "Grüße ✓ 𝄞.txt"}, {"size", 3}, {"local_bytes", "YWJj"}, {"mailbox_id", 3}};
        QTest::newRow("no attachments") << draft({{"body", "Grüße ✓ 𝄞"}}) << Json{{"subject", "Été"}};
        QTest::newRow("attachments") << draft({{"attachments", Json::array({attachment})}, {"body", "Grüße ✓ 𝄞"}})
                                     << Json{{"subject", "Été"}};
        QTest::newRow("attachments changed")
            << draft({{"attachments", Json::array({attachment})}})
            << Json{{"attachments", Json::array({attachment, attachment})}, {"body", "😀"}};
        QTest::newRow("given its local id and time")
            << draft({{"local_id", "mine"}, {"updated_at", "old"}, {"attachments", Json::array()}}) << Json{{"to", "b@x.io"}};
        // The large parts written by an earlier save are shared with the next writes while unchanged.
        const Json quoted = draft({{"quote_html", "<hr><p>Été</p>"}, {"quote_text", "Été"}, {"body_html", "<p>Hi</p><hr><p>Été</p>"},
                                   {"editor_delta", Json::array({{{"insert", "Hi\n"}}})}});
        QTest::newRow("body typed, quote kept")
            << quoted << Json{{"body", "Hi there\n\nÉté"}, {"editor_delta", Json::array({{{"insert", "Hi there\n"}}})}};
        QTest::newRow("quote edited") << quoted << Json{{"quote_html", "<hr><p>Grüße</p>"}, {"quote_text", "Grüße"}};
        QTest::newRow("part removed") << quoted << Json{{"quote_editor_delta", nullptr}, {"body_html", ""}};
    }
    void storedText() {
        QFETCH(Json, given);
        QFETCH(Json, changes);
        MailFixture f;
        MailComposition composition(*f.session, given);
        wait(composition.update({{"subject", "First"}}));
        wait(composition.update(changes));
        const auto text = f.store->value(f.drafts().key(composition.localId()));
        QVERIFY(text);
        Json expected = composition.draft();
        expected["local_id"] = json::fromQString(composition.localId());
        expected["updated_at"] = json::fromQString(f.clock.now().toLocalTime().toString(Qt::ISODateWithMs));
        expected["draft_version"] = 1;
        // Every key once, with the draft's value (the keys' order is the store's own).
        const Json stored = json::decode(text->toUtf8()).value_or(Json());
        QVERIFY2(stored.is_object(), qPrintable(*text));
        QCOMPARE(stored.size(), expected.size());
        for (const auto &item : expected.items()) QCOMPARE_JSON(stored.value(item.key(), Json("missing")), item.value());
    }

    // The composer closes right after a keystroke: its write still stores what was typed.
    void writeOutlivesItsComposition() {
        MailFixture f;
        const Json local = {{"filename", "a.txt"}, {"size", 3}, {"local_bytes", "YWJj"}, {"mailbox_id", 3}};
        auto composition = std::make_unique<MailComposition>(*f.session, draft({{"attachments", Json::array({local})}}));
        const QString localId = composition->localId();
        f.store->holdWrites = true;
        auto typed = composition->update({{"body", "H"}});
        QVERIFY(waitUntil([&] { return f.store->writes() == 1; }, "the first write"));
        auto more = composition->update({{"body", "Hi"}});
        composition.reset();
        f.store->release();
        wait(std::move(typed));
        wait(std::move(more));
        const auto stored = f.stored(localId);
        QCOMPARE_JSON((*stored)["body"], Json("Hi"));
        QCOMPARE_JSON((*stored)["attachments"], Json::array({local}));
    }

    void localIds_data() {
        QTest::addColumn<Json>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("its own") << Json{{"local_id", "abc"}, {"id", 42}} << QStringLiteral("abc");
        QTest::newRow("from a server draft") << Json{{"id", 42}} << QStringLiteral("server-42");
        QTest::newRow("new") << Json::object() << QString();
    }
    void localIds() {
        QFETCH(Json, given);
        QFETCH(QString, expected);
        MailFixture f;
        MailComposition composition(*f.session, given);
        if (expected.isEmpty()) {
            QCOMPARE(QUuid::fromString(composition.localId()).version(), QUuid::Random);
        } else {
            QCOMPARE(composition.localId(), expected);
        }
    }

    // What the user typed is on the device when update() completes.
    void updateIsOnTheDeviceWhenItCompletes() {
        MailFixture f;
        MailComposition composition(*f.session, draft());
        wait(composition.update({{"subject", "New"}}));
        QCOMPARE_JSON((*f.stored(composition.localId()))["subject"], Json("New"));
        QCOMPARE(composition.status(), QStringLiteral("Saved on this device"));
        f.store->failWrites = QStringLiteral("disk full");
        wait(composition.update({{"subject", "Newer"}}));
        QCOMPARE(composition.error(), QStringLiteral("Your draft is open, but could not be saved on this device."));
        QCOMPARE_JSON(composition.draft()["subject"], Json("Newer"));
    }

    void sendOutcome_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("uncertain");
        QTest::addColumn<QString>("error");
        const QString unconfirmed = mail_composition::unconfirmedMessage();
        QTest::newRow("accepted") << FakeReply::json({{"outbox", {{"id", 5}}}}) << true << false << QString();
        QTest::newRow("refused 422")
            << FakeReply::json({{"message", "Unknown recipient."}}, 422) << false << false << QStringLiteral("Unknown recipient.");
        QTest::newRow("408 is not a refusal") << FakeReply::json(Json::object(), 408) << false << true << unconfirmed;
        QTest::newRow("503") << FakeReply::json(Json::object(), 503) << false << true << unconfirmed;
        QTest::newRow("no reply") << FakeReply::drop() << false << true << unconfirmed;
        QTest::newRow("not JSON") << FakeReply::text("<html>") << false << true << unconfirmed;
        QTest::newRow("no outbox id") << FakeReply::json({{"outbox", {{"id", 0}}}}) << false << true << unconfirmed;
    }
    void sendOutcome() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, sent);
        QFETCH(bool, uncertain);
        QFETCH(QString, error);
        MailFixture f;
        f.server.route("POST", kSend, reply);
        MailComposition composition(*f.session, draft());
        wait(composition.update({{"subject", "Plans"}}));
        const auto result = wait(composition.send(std::nullopt));
        QCOMPARE(result.has_value(), sent);
        QCOMPARE(composition.error(), error);
        QCOMPARE(composition.uncertain(), uncertain);
        // (The HTTP layer may repeat a post whose connection closed unanswered: under the same key.)
        QStringList keys = f.sentKeys();
        keys.removeDuplicates();
        QCOMPARE(keys.size(), 1);
        const auto stored = f.stored(composition.localId());
        QCOMPARE(stored.has_value(), !sent);
        if (sent) {
            QCOMPARE_JSON((*result)["id"], Json(5));
            return;
        }
        QCOMPARE_JSON((*stored)["send_uncertain"], Json(uncertain));
        // An unknown outcome keeps the key; a refusal drops it, so a corrected draft is a new request.
        QCOMPARE(stored->contains("send_key"), uncertain);
        // An uncertain draft is not sent again until the user allows it.
        const int posts = static_cast<int>(f.sentKeys().size());
        wait(composition.send(std::nullopt));
        QCOMPARE(f.sentKeys().size(), uncertain ? posts : posts + 1);
    }

    void nothingSentWithoutRecipientOrWithAPastTime() {
        MailFixture f;
        MailComposition composition(*f.session, draft({{"to", Json::array({" "})}}));
        QVERIFY(!wait(composition.send(std::nullopt)));
        QCOMPARE(composition.error(), QStringLiteral("Enter at least one recipient."));
        MailComposition later(*f.session, draft());
        QVERIFY(!wait(later.send(f.clock.now().addSecs(-60))));
        QCOMPARE(later.error(), QStringLiteral("Choose a future send time."));
        QVERIFY(f.server.requests("GET", kRail).isEmpty());
    }

    void unreachableWorkspaceQueuesTheMessage() {
        MailFixture f;
        f.server.route("GET", kRail, FakeReply::drop());
        MailComposition composition(*f.session, draft());
        const auto result = wait(composition.send(std::nullopt));
        QVERIFY(result);
        QCOMPARE_JSON(*result, (Json{{"local_id", json::fromQString(composition.localId())}, {"status", "Waiting for connection"}}));
        QVERIFY(composition.submitted());
        const auto stored = f.stored(composition.localId());
        QCOMPARE_JSON((*stored)["queue_state"], Json("waiting"));
        QCOMPARE_JSON((*stored)["scheduled_at"], Json(nullptr));
        QVERIFY(!JsonValues(*stored).text("send_key").isEmpty());
        QVERIFY(f.server.requests("POST", kSend).isEmpty());
        // Nothing the composer does afterwards brings the queued draft back as a plain draft.
        wait(composition.update({{"subject", "Changed"}}));
        QCOMPARE_JSON((*f.stored(composition.localId()))["subject"], Json("Plans"));
    }

    // The server remembers the refusal under the key; the corrected draft goes out under a new one.
    void refusedDraftCorrectedGoesOut() {
        MailFixture f;
        SendServer send;
        send.answer = [](const FakeRequest &request) {
            if (request.json.value("to", "") == "nobody") return FakeReply::json({{"message", "Unknown recipient."}}, 422);
            return FakeReply::json({{"outbox", {{"id", 8}}}});
        };
        f.server.route("POST", kSend, send.handler());
        MailComposition composition(*f.session, draft({{"to", "nobody"}}));
        QVERIFY(!wait(composition.send(std::nullopt)));
        QCOMPARE(composition.error(), QStringLiteral("Unknown recipient."));
        wait(composition.update({{"to", "ann@x.io"}}));
        const auto result = wait(composition.send(std::nullopt));
        QVERIFY(result);
        QCOMPARE_JSON((*result)["id"], Json(8));
        QCOMPARE(send.accepted, 1);
        const QStringList keys = f.sentKeys();
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] != keys[1]);
    }

    // Accepted, but the device draft could not be removed: the row comes back with the warning, the
    // draft is hidden at once and removed by a later write.
    void acceptedButNotRemoved() {
        MailFixture f;
        f.server.route("POST", kSend, [&f](const FakeRequest &) {
            f.store->failWrites = QStringLiteral("disk full");
            return FakeReply::json({{"outbox", {{"id", 9}}}});
        });
        MailComposition composition(*f.session, draft());
        const auto result = wait(composition.send(std::nullopt));
        QVERIFY(result);
        QCOMPARE_JSON((*result)["id"], Json(9));
        QCOMPARE(composition.error(), QStringLiteral("Mail was queued. The local draft could not be cleared."));
        QVERIFY(f.stored(composition.localId()));
        QVERIFY(wait(f.drafts().list()).empty());
        f.store->failWrites.reset();
        wait(f.drafts().save(QStringLiteral("other"), {{"subject", "x"}}));
        QVERIFY(!f.stored(composition.localId()));
    }

    // Of two attachments added offline, the first stays uploaded when the second fails.
    void uploadsAreKeptOneByOne() {
        MailFixture f;
        int uploads = 0;
        f.server.route("POST", kUpload, [&uploads](const FakeRequest &) {
            ++uploads;
            if (uploads == 2) return FakeReply::json({{"message", "Too big."}}, 413);
            return FakeReply::json({{"attachment", {{"path", "up/" + std::to_string(uploads)}, {"filename", "a.txt"}}}});
        });
        const Json local = {{"filename", "a.txt"}, {"size", 3}, {"local_bytes", "YWJj"}, {"mailbox_id", 3}};
        MailComposition composition(*f.session, draft({{"attachments", Json::array({local, local})}}));
        QVERIFY(!wait(composition.send(std::nullopt)));
        QCOMPARE(composition.error(), QStringLiteral("Too big."));
        const Json attachments = (*f.stored(composition.localId()))["attachments"];
        QCOMPARE_JSON(attachments[0]["path"], Json("up/1"));
        QVERIFY(attachments[1].contains("local_bytes"));
        QVERIFY(f.server.requests("POST", kSend).isEmpty());
    }

    // An upload that cannot reach the workspace during an outbox pass is no refusal: the draft
    // keeps waiting for the next pass.
    void unreachableUploadKeepsTheDraftWaiting() {
        MailFixture f;
        f.server.route("POST", kUpload, FakeReply::drop());
        const Json local = {{"filename", "a.txt"}, {"size", 3}, {"local_bytes", "YWJj"}, {"mailbox_id", 3}};
        Json queued = draft({{"attachments", Json::array({local})}, {"queue_state", "waiting"}, {"send_key", "k-1"},
                             {"local_id", "q"}});
        wait(f.drafts().save(QStringLiteral("q"), queued));
        MailComposition composition(*f.session, queued);
        MailSendOptions options{.checkedConnection = true};
        QVERIFY(!wait(composition.send(std::nullopt, options)));
        const auto stored = f.stored(QStringLiteral("q"));
        QCOMPARE_JSON((*stored)["queue_state"], Json("waiting"));
        QCOMPARE_JSON((*stored)["send_key"], Json("k-1"));
        QVERIFY(!stored->contains("queue_error"));
    }

    void allowRetryForgetsTheKey() {
        MailFixture f;
        f.server.route("POST", kSend, FakeReply::json(Json::object(), 503));
        MailComposition composition(*f.session, draft());
        wait(composition.send(std::nullopt));
        QVERIFY(composition.uncertain());
        wait(composition.allowRetry());
        QVERIFY(!composition.uncertain());
        QVERIFY(!f.stored(composition.localId())->contains("send_key"));
        wait(composition.send(std::nullopt));
        const QStringList keys = f.sentKeys();
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] != keys[1]);
    }

    // A server save whose reply was lost is repeated under the same key, so the workspace makes
    // one draft; the next save is a new request.
    void serverSaveKeepsItsKeyWhileUncertain() {
        MailFixture f;
        int calls = 0;
        f.server.route("POST", kServerDrafts, [&calls](const FakeRequest &) {
            // The first save is made, but its reply is cut off on the way.
            return ++calls == 1 ? FakeReply::dropMidBody(R"({"draft":{"id":77}})") : FakeReply::json({{"draft", {{"id", 77}}}});
        });
        MailComposition composition(*f.session, draft());
        wait(composition.saveServer());
        QVERIFY(!composition.error().isEmpty());
        wait(composition.saveServer());
        QCOMPARE(composition.status(), QStringLiteral("Draft saved"));
        QCOMPARE_JSON(composition.draft()["id"], Json(77));
        wait(composition.saveServer());
        const auto requests = f.server.requests("POST", kServerDrafts);
        QCOMPARE(requests.size(), 3);
        QVERIFY(!requests[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(requests[1].header("Idempotency-Key"), requests[0].header("Idempotency-Key"));
        QVERIFY(requests[2].header("Idempotency-Key") != requests[0].header("Idempotency-Key"));
        QCOMPARE_JSON(requests[2].json["id"], Json(77));
    }

    void publish_data() {
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("status");
        QTest::newRow("copied") << true << QStringLiteral("Saved to provider Drafts");
        QTest::newRow("refused by the provider") << false
                                                 << QStringLiteral("Draft saved in Orvel. The provider could not accept a copy.");
    }
    void publish() {
        QFETCH(bool, published);
        QFETCH(QString, status);
        MailFixture f;
        f.server.route("POST", kServerDrafts, FakeReply::json({{"draft", {{"id", 4}}}}));
        f.server.route("POST", QStringLiteral("/api/v1/mail/drafts/4/publish"), FakeReply::json({{"published", published}}));
        MailComposition composition(*f.session, draft());
        wait(composition.publish());
        QCOMPARE(composition.status(), status);
        QCOMPARE_JSON(f.server.requests("POST", QStringLiteral("/api/v1/mail/drafts/4/publish")).at(0).json, Json::object());
    }

    void quoteMarkers() {
        const QString html = QStringLiteral("<p>Hi</p><img src=\"cid:a@x\" data-orvel-quote-cid=\"m1\"><img src=\"b.png\">");
        const Json markers = mail_quote::quotedImageMarkers(html);
        QCOMPARE_JSON(markers, (Json{{"cid:a@x", "m1"}}));
        const QString edited = QStringLiteral("<p>Hi</p><img src=\"unsafe:cid:a@x\"><img src=\"b.png\">");
        const QString restored = mail_quote::restoreQuotedImageMarkers(edited, markers);
        QVERIFY2(restored.contains(QStringLiteral("src=\"cid:a@x\"")), qPrintable(restored));
        QVERIFY2(restored.contains(QStringLiteral("data-orvel-quote-cid=\"m1\"")), qPrintable(restored));
        QVERIFY(!restored.contains(QStringLiteral("unsafe:")));
        const QString odd = QStringLiteral("<P>kept  as&nbsp;is</P>");
        QCOMPARE(mail_quote::restoreQuotedImageMarkers(odd, Json::object()), odd);
    }
};

ORVEL_TEST(MailDraftsTest)
#include "mail_drafts_test.moc"
