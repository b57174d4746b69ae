// The task comment sender: which outcome keeps the request id and the held copies of a comment,
// what a retry may change (nothing: text, targets and every file byte must match), what the JSON
// and multipart bodies carry for each target, and the refusal of a second send while one runs.

#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/projects/project_comment_write.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"
#include "write_outcome.h"

#include <QRegularExpression>
#include <QTest>

using testing_support::wait;
using testing_support::writeOutcome;

namespace {

constexpr int64_t kTask = 14;
// Contains the same task number as kTask; if only one is changed, the posts no longer reach the
// route the fixture sets up.
const QString kPath = QStringLiteral("/api/v1/projects/tasks/14/comment");

// The server is declared before the client because members are initialized in that order and the
// client's constructor needs the server's address.
struct Fixture {
    Fixture() : client(server.baseUrl(), QStringLiteral("tok")) {}

    // The first post gets `first`, every later one succeeds.
    void answerFirst(FakeReply first) {
        // The handler captures this and counts in posts, so the fixture must stay where it is
        // while the server can answer. The counter rises before the comparison, so the first
        // request sees 1.
        server.route("POST", kPath, [this, first](const FakeRequest &) {
            return ++posts == 1 ? first : FakeReply::json({{"comment", {{"id", 77}}}}, 201);
        });
    }
    // One entry per post that reached the server, in order. Its length therefore also tells
    // whether a send went out at all.
    QList<QByteArray> keys() const {
        QList<QByteArray> sent;
        for (const FakeRequest &request : server.requests("POST", kPath)) sent << request.header("Idempotency-Key");
        return sent;
    }

    FakeWorkspaceServer server;
    ApiClient client;
    int posts = 0;
};

// The default comment is a reply to 902 that quotes nothing, so a test that needs another target
// changes only that field.
CommentDraft draft(QString text = QStringLiteral("Looks good @Sam Rivera"), QList<UploadFile> files = {}) {
    return {.text = std::move(text), .files = std::move(files), .parent = 902, .quoted = std::nullopt};
}

// The "refused" at the start marks a send turned down before any request; the outcome test looks
// for that word to choose its checks.
const QString kRetryFirst =
    QStringLiteral("refused: Retry the previous comment before changing its text or attachments. Its result has not been confirmed.");

} // namespace

// The central rule is that a request id lives as long as its outcome is unknown. The tests send
// through a real client to a fake server and read both sides: the sender's held state, and the
// keys and bodies that arrived.
class ProjectCommentWriteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first four columns describe the first send and the state after it, the last three the
    // second send. "uncertain" stands for all held state at once: request id, fingerprint and
    // files.
    void outcomeDecidesWhatARetryMaySend_data() {
        QTest::addColumn<FakeReply>("first");
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QString>("firstOutcome");
        QTest::addColumn<bool>("uncertain");
        QTest::addColumn<QString>("change"); // what the second send changes
        QTest::addColumn<QString>("secondOutcome");
        QTest::addColumn<bool>("sameKey");

        const FakeReply ok = FakeReply::json({{"comment", {{"id", 5}}}}, 201);
        const FakeReply refused = FakeReply::json({{"code", "invalid"}, {"message", "Write a comment."}}, 422);
        // Nothing of the reply arrives: a cut body after a 200 head may be read as a whole reply that is not JSON.
        const FakeReply lost = FakeReply::drop();
        const FakeReply broken = FakeReply::json({{"message", "Try later."}}, 500);
        // A success whose body cannot be read: the comment may well be posted.
        const FakeReply unreadable = FakeReply::text("<html>Saved</html>", 201);

        // The text is the same again, but after a confirmed success it is a second comment, so it
        // needs a key of its own; under the old key a server could take it for a repeat.
        QTest::newRow("success: the next comment is a new one") << ok << false << "ok" << false << "none" << "ok" << false;
        QTest::newRow("success with files") << ok << true << "ok" << false << "text" << "ok" << false;
        // A 422 is a definite answer that nothing was posted, so the text may be changed, and even
        // an unchanged comment, as in the next row, starts with a new key.
        QTest::newRow("422: editable, a new key") << refused << false << "status 422" << false << "text" << "ok" << false;
        QTest::newRow("422 with files: the same again is new") << refused << true << "status 422" << false << "none" << "ok" << false;
        // With no answer the comment may or may not exist. Repeating it under the same key lets
        // the server recognize a repeat and not post it twice.
        QTest::newRow("status 0: the same comment, same key") << lost << false << "status 0" << true << "none" << "ok" << true;
        QTest::newRow("status 0 with files: same key") << lost << true << "status 0" << true << "none" << "ok" << true;
        // In the refused rows the last column is not evaluated, because the test returns before it
        // compares keys.
        QTest::newRow("status 0: changed text refused") << lost << false << "status 0" << true << "text" << kRetryFirst << false;
        QTest::newRow("status 0: changed target refused") << lost << false << "status 0" << true << "target" << kRetryFirst << false;
        // The rows that change files need withFiles set, since the test reaches into the list by
        // index.
        QTest::newRow("status 0: changed file bytes refused") << lost << true << "status 0" << true << "file bytes" << kRetryFirst << false;
        QTest::newRow("status 0: a file left out refused") << lost << true << "status 0" << true << "file removed" << kRetryFirst << false;
        QTest::newRow("status 0: a renamed file refused") << lost << true << "status 0" << true << "file name" << kRetryFirst << false;
        // A 500 does not prove that nothing was stored, so it is handled like a lost reply and not
        // like the 422.
        QTest::newRow("500: the same comment, same key") << broken << true << "status 500" << true << "none" << "ok" << true;
        QTest::newRow("500: changed text refused") << broken << false << "status 500" << true << "text" << kRetryFirst << false;
        QTest::newRow("unreadable 201: the same comment, same key") << unreadable << false << "status 201" << true << "none" << "ok" << true;
        QTest::newRow("unreadable 201 with files: changed text refused") << unreadable << true << "status 201" << true << "text" << kRetryFirst << false;
    }
    void outcomeDecidesWhatARetryMaySend() {
        QFETCH(FakeReply, first);
        QFETCH(bool, withFiles);
        QFETCH(QString, firstOutcome);
        QFETCH(bool, uncertain);
        QFETCH(QString, change);
        QFETCH(QString, secondOutcome);
        QFETCH(bool, sameKey);

        Fixture fixture;
        fixture.answerFirst(first);
        ProjectCommentWrite write;
        // The second file starts with a zero byte, so its length is given explicitly; built from
        // the plain literal it would be empty.
        const QList<UploadFile> files = withFiles ? QList<UploadFile>{{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.bin"), QByteArray("\0b", 2)}}
                                                  : QList<UploadFile>{};
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, draft(QStringLiteral("Looks good"), files))), firstOutcome);
        QCOMPARE(write.uncertain(), uncertain);
        QCOMPARE(write.sending(), false);
        // What is held exists exactly while the outcome is unknown.
        QCOMPARE(write.requestId().has_value(), uncertain);
        QCOMPARE(write.fingerprint().has_value(), uncertain);
        // Two files while the outcome is unknown, none once it is settled.
        QCOMPARE(write.pendingFiles().size(), uncertain ? files.size() : 0);

        // Starts equal to the first comment, and at most one field is changed, so a refusal can be
        // traced to that field alone.
        CommentDraft second = draft(QStringLiteral("Looks good"), files);
        if (change == QLatin1String("text")) second.text = QStringLiteral("Looks great");
        if (change == QLatin1String("target")) second.parent = 901;
        // Same name and same length, only the second byte differs, so comparing names and sizes
        // would not notice the change.
        if (change == QLatin1String("file bytes")) second.files[1].bytes = QByteArray("\0c", 2);
        if (change == QLatin1String("file removed")) second.files.removeLast();
        // Only the case differs, "a.txt" against "A.txt", which must already count as another
        // file.
        if (change == QLatin1String("file name")) second.files[0].name = QStringLiteral("A.txt");
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, second)), secondOutcome);

        const QList<QByteArray> keys = fixture.keys();
        if (secondOutcome.startsWith(QLatin1String("refused"))) {
            // Nothing went out, and the unconfirmed comment is still the one held.
            QCOMPARE(keys.size(), 1);
            QVERIFY(write.uncertain());
            QCOMPARE(write.pendingFiles().size(), files.size());
            return;
        }
        QCOMPARE(keys.size(), 2);
        // Two missing keys would be equal and would pass the rows that expect the same key, so the
        // first is checked to be present.
        QVERIFY(!keys[0].isEmpty());
        QCOMPARE(keys[0] == keys[1], sameKey);
        // The second send succeeded, so nothing may stay held, whichever way the first one ended.
        QVERIFY(!write.uncertain() && !write.requestId() && write.pendingFiles().isEmpty());
    }

    void retrySendsTheHeldCopies() {
        Fixture fixture;
        fixture.answerFirst(FakeReply::drop());
        ProjectCommentWrite write;
        QByteArray bytes("original");
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, draft(QStringLiteral("x"), {{QStringLiteral("n.txt"), bytes}}))), QStringLiteral("status 0"));
        // The caller's buffer changes in place: the held copy does not.
        bytes[0] = 'O';
        // The byte array shares its data until one side writes, so the change above must detach
        // the caller's buffer and leave the held bytes alone.
        QCOMPARE(write.pendingFiles().constFirst().bytes, QByteArray("original"));
        // The retry passes the held files back in, the way to repeat a comment whose original
        // buffers have changed since.
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, draft(QStringLiteral("x"), write.pendingFiles()))), QStringLiteral("ok"));
        const QList<FakeRequest> posts = fixture.server.requests("POST", kPath);
        QCOMPARE(posts.size(), 2);
        // In a multipart body the blank line ends a part's headers and the content runs to the
        // next line break, so this finds the file's bytes in full. "Original" with a capital would
        // not match.
        QVERIFY(posts[1].body.contains("\r\n\r\noriginal\r\n"));
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
    }

    // The two formats treat an unused target differently: the JSON body names both and sets the
    // unused one to null, while the multipart body leaves that field out.
    void bodiesCarryTheTargets_data() {
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("expected"); // JSON text, or the multipart fields in order

        QTest::newRow("json reply") << false << true << R"({"body":"Hi","parent_comment_id":902,"quoted_comment_id":null})";
        QTest::newRow("json quote") << false << false << R"({"body":"Hi","parent_comment_id":null,"quoted_comment_id":904})";
        QTest::newRow("multipart reply: no quoted field") << true << true << "body=Hi;parent_comment_id=902;files[]=a.txt";
        QTest::newRow("multipart quote: no parent field") << true << false << "body=Hi;quoted_comment_id=904;files[]=a.txt";
    }
    void bodiesCarryTheTargets() {
        QFETCH(bool, withFiles);
        QFETCH(bool, reply);
        QFETCH(QString, expected);

        Fixture fixture;
        fixture.answerFirst(FakeReply::json({{"ok", true}}, 201));
        ProjectCommentWrite write;
        // Built without the draft() helper, whose preset parent would give the quote rows two
        // targets; the lines below set exactly one.
        CommentDraft comment{.text = QStringLiteral("Hi")};
        if (withFiles) comment.files = {{QStringLiteral("a.txt"), "alpha"}};
        if (reply) comment.parent = 902;
        else comment.quoted = 904;
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, comment)), QStringLiteral("ok"));
        const FakeRequest sent = fixture.server.requests("POST", kPath).constFirst();
        // The form of a random UUID, version 4, in lower case: the third group starts with 4 and
        // the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(sent.header("Idempotency-Key")))
                    .hasMatch());
        if (!withFiles) {
            // Compared as text, so 902 as a number and an explicit null are checked exactly; "902"
            // in quotes would fail.
            QCOMPARE(QString::fromUtf8(json::dumpBytes(sent.json)), expected);
            return;
        }
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QStringList fields;
        // The first group takes the field name, the second a file name if there is one, and the
        // third the value. Between them the pattern skips further header lines up to the blank
        // line that ends them.
        static const QRegularExpression part(QStringLiteral("name=\"([^\"]+)\"(?:; filename=\"([^\"]+)\")?\r\n(?:[^\r\n]+\r\n)*\r\n([^\r]*)\r\n"));
        for (auto match = part.globalMatch(QString::fromUtf8(sent.body)); match.hasNext();) {
            const auto found = match.next();
            // A file part is noted by its file name instead of its content, so the upload of
            // "alpha" reads "files[]=a.txt". Joined in order of appearance, the fields also check
            // their sequence.
            fields << found.captured(1) + QLatin1Char('=') + (found.captured(2).isEmpty() ? found.captured(3) : found.captured(2));
        }
        QCOMPARE(fields.join(QLatin1Char(';')), expected);
    }

    void fingerprintIsTheTaskAndTheCommentInOrder() {
        // The quotation marks in the text have to come out escaped, so that a comment's text
        // cannot be confused with the structure around it.
        const CommentDraft comment{.text = QStringLiteral("a \"b\""), .parent = 3};
        // The task number comes first, so the same text on another task has another fingerprint.
        QCOMPARE(ProjectCommentWrite::fingerprintOf(kTask, comment),
                 QStringLiteral("[14,{\"body\":\"a \\\"b\\\"\",\"parent_comment_id\":3,\"quoted_comment_id\":null}]"));
    }

    void aSecondSendWhileOneRunsIsRefused() {
        Fixture fixture;
        // The delay keeps the first send open while the second is tried; with an immediate reply
        // the refusal could not be relied on.
        fixture.answerFirst(FakeReply::json({{"ok", true}}, 201).delayed(std::chrono::milliseconds(200)));
        ProjectCommentWrite write;
        // The send has to mark itself as running before its task is waited for, because sending()
        // is checked in the next line.
        auto first = write.send(fixture.client, kTask, draft());
        QVERIFY(write.sending());
        QCOMPARE(writeOutcome(write.send(fixture.client, kTask, draft())), QStringLiteral("refused: This comment is already being sent."));
        QCOMPARE(writeOutcome(std::move(first)), QStringLiteral("ok"));
        // The refused call must not have reached the server, and it left the first one
        // undisturbed.
        QCOMPARE(fixture.keys().size(), 1);
    }

    void theSenderMayGoAwayWhileItSends() {
        Fixture fixture;
        fixture.answerFirst(FakeReply::json({{"ok", true}}, 201).delayed(std::chrono::milliseconds(100)));
        auto write = std::make_unique<ProjectCommentWrite>();
        auto running = write->send(fixture.client, kTask, draft());
        // Destroys the sender while the reply is still 100 ms away. The running task has to finish
        // with its own result and must not use the sender's members after this point.
        write.reset();
        QCOMPARE(writeOutcome(std::move(running)), QStringLiteral("ok"));
    }
};

ORVEL_TEST(ProjectCommentWriteTest)
#include "project_comment_write_test.moc"
