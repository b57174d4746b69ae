// The file upload of a request form's file field against the fake workspace: the multipart request
// it sends, the reply that confirms it, an unconfirmed one held and resent unchanged under the same
// "Idempotency-Key", a refusal dropped, a second start while one runs, and nothing applied after the
// form or the session has gone.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/requester_draft.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Loading the draft reads item 9 below this path, and the file posts go below that same item.
const QString kBonus = QStringLiteral("/api/v1/me/requests/bonus");
// The field key "proof of address" has to arrive as a single path segment, with its spaces as %20.
// An upload that encoded it differently would miss the routes set on this path, and uploads()
// would not count it.
const QString kFilePath = kBonus + QStringLiteral("/9/fields/proof%20of%20address/file");
// The zero byte is appended separately because a QByteArray built from a plain literal stops at
// the first zero. With it in the middle, a body that treated the file as a C string would lose
// "end" and fail the contains checks.
const QByteArray kBytes = QByteArray("%PDF-1.7 the proof") + QByteArray(1, '\0') + QByteArray("end");

// Revision and amount tell the copies apart: the draft loads "r1" with 100, while a reply to an
// upload carries "r2" with 250. A test reads the amount to see which copy the form holds.
Json item(int64_t id, const char *revision, const char *amount) {
    return {{"id", id},
            {"revision", revision},
            {"status", "draft"},
            {"can_edit", true},
            {"data", {{"amount", amount}}},
            {"preparation", {{"values", Json::object()}}}};
}

// The upload is built on references to the session and the draft. It is declared last, so it is
// destroyed first, then the draft, then the session in the base.
struct UploadFixture : session_testing::Fixture {
    std::unique_ptr<RequesterDraft> draft;
    std::unique_ptr<RequestFileUpload> upload;

    // The order matters: the permission is in the profile before the session opens, the route
    // exists before the load asks for it, and the draft has its id and revision "r1" before an
    // upload is started.
    UploadFixture() {
        Json me = session_testing::defaultMe();
        me["gates"] = Json::array({requester::permission(RequesterArea::Bonuses).toStdString()});
        open(me);
        server.route("GET", kBonus + QStringLiteral("/9"), FakeReply::json({{"item", item(9, "r1", "100")}}));
        draft = std::make_unique<RequesterDraft>(*session, RequesterArea::Bonuses, 9);
        wait(draft->load());
        upload = std::make_unique<RequestFileUpload>(*session, *draft);
    }

    // This body runs while the draft, the upload and the session still exist, and it ends the
    // upload before the draft it works on. A test may have disposed the upload already, so a
    // second dispose() has to be harmless.
    ~UploadFixture() {
        if (upload) upload->dispose();
        if (draft) draft->dispose();
    }

    // Returns when the attempt has ended, whether it succeeded or not; the outcome is read
    // afterwards from held(), error() and uploads().
    void pick() { wait(upload->start(QStringLiteral("proof of address"), QStringLiteral("proof.pdf"), kBytes)); }

    QList<FakeRequest> uploads() const { return server.requests("POST", kFilePath); }
};

} // namespace

class RequestFileUploadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void confirmedUpload() {
        UploadFixture fixture;
        fixture.server.route("POST", kFilePath, FakeReply::json({{"item", item(9, "r2", "250")}}));
        QSignalSpy changes(fixture.upload.get(), &Notifier::changed);
        fixture.pick();

        QCOMPARE(fixture.uploads().size(), 1);
        // A copy, because uploads() returns a temporary list that is gone after this statement.
        const FakeRequest sent = fixture.uploads().first();
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(!sent.header("Idempotency-Key").isEmpty());
        QVERIFY(sent.body.contains(R"(name="file"; filename="proof.pdf")"));
        QVERIFY(sent.body.contains(kBytes));
        // The revision the request had when the file was picked.
        QVERIFY(sent.body.contains("name=\"revision\"\r\n\r\nr1\r\n"));

        // The server copy replaces the form's values; nothing is held.
        QCOMPARE(JsonValues(fixture.draft->values()).text("amount"), QStringLiteral("250"));
        // The item moves to "r2" together with the values, so the form no longer carries the
        // revision that the upload used up.
        QCOMPARE(JsonValues(fixture.draft->item()).text("revision"), QStringLiteral("r2"));
        QVERIFY(!fixture.draft->isChanged());
        QVERIFY(!fixture.upload->held());
        QVERIFY(!fixture.upload->uploading());
        QCOMPARE(fixture.upload->error(), QString());
        // A lower bound: the start and the end of the upload are both announced, and further
        // notifications in between are allowed.
        QVERIFY(changes.size() >= 2);
        // Nothing held: a retry sends nothing.
        wait(fixture.upload->send());
        QCOMPARE(fixture.uploads().size(), 1);
    }

    // A reply that does not confirm the upload keeps the file, and the retry is the very same
    // request: same bytes, revision and key.
    void unconfirmedIsHeldAndResent_data() {
        QTest::addColumn<FakeReply>("reply");
        // Well formed and successful, but id 10 is not the draft's 9, so applying it would put
        // another request's values into this form.
        QTest::newRow("another request's item") << FakeReply::json({{"item", item(10, "r2", "250")}});
        // The id matches here, so the missing revision alone is what keeps this reply from
        // confirming the upload.
        QTest::newRow("item without a revision") << FakeReply::json({{"item", {{"id", 9}}}});
        QTest::newRow("no item") << FakeReply::json({{"ok", true}});
        QTest::newRow("not JSON") << FakeReply::text("<html>busy</html>");
        QTest::newRow("server error") << FakeReply::json({{"message", "Bad gateway"}}, 502);
        QTest::newRow("connection dropped") << FakeReply::drop();
    }
    void unconfirmedIsHeldAndResent() {
        QFETCH(FakeReply, reply);
        UploadFixture fixture;
        fixture.server.route("POST", kFilePath, reply);
        fixture.pick();

        QVERIFY(fixture.upload->held());
        QVERIFY(!fixture.upload->uploading());
        QCOMPARE(fixture.upload->error(), QString::fromUtf8(RequestFileUpload::kUnconfirmed));
        // The row with another request's item carries 250, so 100 shows that its values were not
        // taken over.
        QCOMPARE(JsonValues(fixture.draft->values()).text("amount"), QStringLiteral("100"));

        // Routing the same path again replaces the earlier reply, so the retry meets a server that
        // has recovered.
        fixture.server.route("POST", kFilePath, FakeReply::json({{"item", item(9, "r2", "250")}}));
        wait(fixture.upload->send());
        const QList<FakeRequest> sent = fixture.uploads();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QVERIFY(sent[1].body.contains(kBytes));
        QVERIFY(sent[1].body.contains("name=\"revision\"\r\n\r\nr1\r\n"));
        QVERIFY(!fixture.upload->held());
        QCOMPARE(fixture.upload->error(), QString());
        QCOMPARE(JsonValues(fixture.draft->values()).text("amount"), QStringLiteral("250"));
    }

    // These statuses are definite answers from the server, unlike the 502 above, after which the
    // file might still have been stored.
    void refusalDropsTheFile_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("invalid") << 422;
        QTest::newRow("stale revision") << 409;
        QTest::newRow("not found") << 404;
    }
    void refusalDropsTheFile() {
        QFETCH(int, status);
        UploadFixture fixture;
        fixture.server.route("POST", kFilePath, FakeReply::json({{"message", "The file was refused."}}, status));
        fixture.pick();
        QVERIFY(!fixture.upload->held());
        QCOMPARE(fixture.upload->error(), QStringLiteral("The file was refused."));
        // With the file dropped, send() has nothing to repeat and the count stays at 1.
        wait(fixture.upload->send());
        QCOMPARE(fixture.uploads().size(), 1);
        // A new file goes out under a new key.
        fixture.server.route("POST", kFilePath, FakeReply::json({{"item", item(9, "r2", "250")}}));
        fixture.pick();
        QCOMPARE(fixture.uploads().size(), 2);
        QVERIFY(fixture.uploads()[1].header("Idempotency-Key") != fixture.uploads()[0].header("Idempotency-Key"));
        QCOMPARE(fixture.upload->error(), QString());
    }

    // While one file is on its way another pick, or a retry, sends nothing and replaces nothing.
    void secondStartIsRefused() {
        UploadFixture fixture;
        // The delay keeps the first upload open long enough for the second start and the retry to
        // overlap it.
        fixture.server.route("POST", kFilePath, FakeReply::json({{"item", item(9, "r2", "250")}}).delayed(300ms));
        // Not waited for here: uploading() has to be true as soon as start() returns, before the
        // server has seen anything.
        auto first = fixture.upload->start(QStringLiteral("proof of address"), QStringLiteral("proof.pdf"), kBytes);
        QVERIFY(fixture.upload->uploading());
        QVERIFY(waitUntil([&] { return fixture.uploads().size() == 1; }, "the first upload"));
        wait(fixture.upload->start(QStringLiteral("proof of address"), QStringLiteral("other.pdf"), "other"));
        wait(fixture.upload->send());
        // The first upload is waited for last, so the count below covers all three calls.
        wait(std::move(first));
        QCOMPARE(fixture.uploads().size(), 1);
        QVERIFY(fixture.uploads()[0].body.contains(R"(filename="proof.pdf")"));
        QVERIFY(!fixture.upload->held());
        QCOMPARE(JsonValues(fixture.draft->values()).text("amount"), QStringLiteral("250"));
    }

    void nothingAppliesAfterTheFormOrSessionEnds_data() {
        QTest::addColumn<bool>("closeSession");
        QTest::newRow("upload disposed") << false;
        QTest::newRow("session closed") << true;
    }
    void nothingAppliesAfterTheFormOrSessionEnds() {
        QFETCH(bool, closeSession);
        UploadFixture fixture;
        fixture.server.route("POST", kFilePath, FakeReply::json({{"item", item(9, "r2", "250")}}).delayed(200ms));
        QSignalSpy changes(fixture.upload.get(), &Notifier::changed);
        auto running = fixture.upload->start(QStringLiteral("proof of address"), QStringLiteral("proof.pdf"), kBytes);
        QVERIFY(waitUntil([&] { return fixture.uploads().size() == 1; }, "the upload"));
        // Taken once the request has reached the server, so the notification of the start is
        // already counted and a later one would stand out.
        const qsizetype before = changes.size();
        if (closeSession) wait(fixture.session->close());
        else fixture.upload->dispose();
        // The task is run to its end before the checks; otherwise a reply applied late would go
        // unnoticed.
        wait(std::move(running));
        QCOMPARE(JsonValues(fixture.draft->values()).text("amount"), QStringLiteral("100"));
        QCOMPARE(changes.size(), before);
    }

    // A request without a server id has nowhere to attach a file.
    void newRequestSendsNothing() {
        UploadFixture fixture;
        RequesterDraft fresh(*fixture.session, RequesterArea::Bonuses);
        RequestFileUpload upload(*fixture.session, fresh);
        wait(upload.start(QStringLiteral("cv"), QStringLiteral("cv.pdf"), kBytes));
        QVERIFY(!upload.held());
        // The fixture's own loading sends GET requests, so the check is on the method. It also
        // catches a post to some path built without an id, which uploads() would not see.
        for (const FakeRequest &request : fixture.server.requests()) QCOMPARE(request.method, QByteArray("GET"));
        // These two are locals that the fixture's destructor does not reach, so they are disposed
        // here in the same order, the upload first.
        upload.dispose();
        fresh.dispose();
    }
};

ORVEL_TEST(RequestFileUploadTest)
#include "request_file_upload_test.moc"
