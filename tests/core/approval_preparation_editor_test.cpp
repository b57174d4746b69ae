// The approver's preparation against the local test workspace (demo on Sam's purchase request):
// typed answers (money as decimal text, numbers through the strict decimal parser), the answers a
// save sends (hidden, read-only and document fields left out), saves, uploads and removals whose
// outcome is unknown retried under the same request id, and the document size rules.

#include "core/account/session.h"
#include "core/approvals/approval_preparation_editor.h"
#include "json_compare.h"
#include "preparation_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testing_support::wait;

namespace {

// Kind and id must match those given to ApprovalPreparation in Prepared. Answers, quote and
// documents are sent to addresses below this one.
const QString kPath = QStringLiteral("/api/v1/approvals/purchase_request/33");

// The order of the members matters: the state is destroyed first and the workspace with its server
// last, so the editor never outlives the session it refers to. The session pointer is borrowed
// from signIn() and is not deleted here.
struct Prepared {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    std::unique_ptr<ApprovalPreparation> state;

    // Loading is finished before a test body starts, so tests begin from the server's record with
    // nothing changed. With quotes set, a save sends the chosen quote instead of the answers.
    explicit Prepared(bool quotes = false) {
        session = &signedIn.signIn(workspace);
        state = std::make_unique<ApprovalPreparation>(*session, QStringLiteral("purchase_request"), 33, quotes);
        wait(state->load());
    }
    // Paths are matched whole: an upload to a document's address below /fields is not counted as a
    // save to /fields.
    QList<FakeRequest> sent(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    // The answers that make a save acceptable.
    void answerRequired() { state->setAnswer(QStringLiteral("budget_code"), "CAPEX-7"); }
};

// A file of the size in the folder (sparse: nothing is written).
QString fileOf(const QTemporaryDir &folder, const QString &name, qint64 size) {
    const QString path = folder.filePath(name);
    QFile file(path);
    // An empty path reports that the file could not be made.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
    // One real byte is put at the start, inside the length already set, so the size does not
    // change. An empty file is left out because the write would make it one byte long.
    if (size > 0) {
        file.seek(0);
        file.write("%");
    }
    return path;
}

} // namespace

class ApprovalPreparationEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedAnswers_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // JSON
        // The type number gives a JSON number, so the trailing zero of 12.50 is lost. That is why
        // money, below, stays text.
        QTest::newRow("number: real") << "number" << "12.50" << "12.5";
        QTest::newRow("number: whole") << "number" << "12" << "12";
        // What the decimal parser refuses is kept as typed instead of being dropped, so the input
        // is still there to be corrected. The same goes for nan, inf and exponents, which many
        // number parsers would accept.
        QTest::newRow("number: comma stays text") << "number" << "12,5" << R"("12,5")";
        QTest::newRow("number: nan stays text") << "number" << "nan" << R"("nan")";
        QTest::newRow("number: inf stays text") << "number" << "inf" << R"("inf")";
        QTest::newRow("number: exponent stays text") << "number" << "1e3" << R"("1e3")";
        QTest::newRow("money: decimal text, precision kept") << "currency_amount" << "12.50" << R"("12.50")";
        // The plus sign and leading zeros go, but both decimals stay.
        QTest::newRow("money: checked form") << "currency_amount" << "+007.50" << R"("7.50")";
        // The amount has 19 digits, while a double holds about 15 to 17, so a detour through one
        // would change it.
        QTest::newRow("money: beyond a double's digits") << "currency_amount" << "12345678901234567.89"
                                                         << R"("12345678901234567.89")";
        QTest::newRow("money: not a number stays text") << "currency_amount" << "RM 5" << R"("RM 5")";
        QTest::newRow("money: nan stays text") << "currency_amount" << "nan" << R"("nan")";
        QTest::newRow("text: digits stay text") << "text" << "12" << R"("12")";
        QTest::newRow("emptied: none") << "number" << "" << "null";
        QTest::newRow("emptied text: none") << "textarea" << "" << "null";
    }
    void typedAnswers() {
        QFETCH(QString, type);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        // The expected column is parsed as JSON, so the quotes in the table decide between the
        // text "12" and the number 12.
        QCOMPARE_JSON(ApprovalPreparation::typedAnswer(type, typed), Json::parse(answer.toStdString()));
    }

    // Only editable, visible answers that are not documents are sent; a field hidden and shown again
    // brings its answer back; the read-only answer stays out.
    void payloadFollowsConditions() {
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QVERIFY(state.errorText().isEmpty());
        QVERIFY(!state.dirty());
        // The reason is stored at once, but its field stays hidden until the request is marked
        // urgent. It is therefore not sent, and dirty() stays false because nothing that would be
        // sent has changed.
        state.setAnswer(QStringLiteral("urgency_reason"), "Team starts Monday");
        QVERIFY(!state.payload().contains("urgency_reason"));
        QVERIFY(!state.dirty());
        state.setAnswer(QStringLiteral("urgent"), true);
        QCOMPARE_JSON(state.payload()["urgency_reason"], Json("Team starts Monday"));
        QVERIFY(state.dirty());
        // Hiding the field holds its answer back without erasing it, so switching urgent on again
        // brings the same text back with no new input.
        state.setAnswer(QStringLiteral("urgent"), false);
        QVERIFY(!state.payload().contains("urgency_reason"));
        state.setAnswer(QStringLiteral("urgent"), true);
        QCOMPARE_JSON(state.payload()["urgency_reason"], Json("Team starts Monday"));
        // These three stay out for different reasons: a document, a read-only field and a field
        // that is not shown. The licence count is sent in moneyTravelsAsDecimalText(), where the
        // category is software.
        for (const char *never : {"warranty_document", "requester_note", "licence_count"})
            QVERIFY2(!state.payload().contains(never), never);
        // Unanswered visible fields go out as none.
        QVERIFY(state.payload().contains("needed_by"));
        // The key is present with a null value, which tells the server the field is unanswered
        // rather than leaving it unmentioned.
        QCOMPARE_JSON(state.payload()["needed_by"], Json());
        // Back to what was loaded: nothing to save.
        state.setAnswer(QStringLiteral("urgent"), nullptr);
        QVERIFY(!state.dirty());
    }

    void moneyTravelsAsDecimalText() {
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        prepared.answerRequired();
        // As a number this would travel as 6200.1; the text keeps the amount exactly as entered.
        state.setAnswer(QStringLiteral("estimated_cost"), ApprovalPreparation::typedAnswer("currency_amount", "6200.10"));
        state.setAnswer(QStringLiteral("category"), "software");
        state.setAnswer(QStringLiteral("licence_count"), ApprovalPreparation::typedAnswer("number", "12"));
        QVERIFY(wait(state.save()));
        const QList<FakeRequest> saves = prepared.sent("POST", kPath + QStringLiteral("/fields"));
        QCOMPARE(saves.size(), 1);
        // The checks read the request as the server received it, so they cover the form sent and
        // not just the editor's own state.
        const Json answers = saves.first().json["answers"];
        QCOMPARE_JSON(answers["estimated_cost"], Json("6200.10"));
        QCOMPARE_JSON(answers["licence_count"], Json(12));
        // Over 5,000 the note for the CFO shows, so its (empty) answer goes too.
        QVERIFY(answers.contains("cfo_note"));
        QVERIFY(!saves.first().header("Idempotency-Key").isEmpty());
        // A successful save makes the sent answers the new starting point for dirty().
        QVERIFY(!state.dirty());
    }

    void refusedSaveShowsFieldErrors() {
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        state.setAnswer(QStringLiteral("budget_code"), "  ");
        // A refusal comes back as false, not as an exception, with the details in errorText() and
        // fieldError().
        QVERIFY(!wait(state.save()));
        QCOMPARE(state.errorText(), QStringLiteral("Some answers need attention."));
        QCOMPARE(state.fieldError(QStringLiteral("budget_code")), QStringLiteral("Enter the budget code."));
        // The server has answered, so it is known that nothing was saved, and the editor stays
        // open for corrections.
        QVERIFY(!state.uncertain());
        QVERIFY(state.editable());
        // Answering the field clears its error.
        state.setAnswer(QStringLiteral("budget_code"), "CAPEX-7");
        QVERIFY(state.fieldError(QStringLiteral("budget_code")).isEmpty());
    }

    // A save's first attempt meets the fault; a retry follows (the same request when the outcome
    // was unknown).
    void saveRetried_data() {
        // A lost reply and a 500 leave it open whether the server stored the answers. A 422 is a
        // definite no, so the editor need not protect that request.
        QTest::addColumn<FakeReply>("fault");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("status 0: reply lost") << FakeReply::dropMidBody() << true;
        QTest::newRow("status 500") << FakeReply::json({{"message", "Try again"}}, 500) << true;
        QTest::newRow("status 422") << FakeReply::json({{"message", "Budget is closed."}}, 422) << false;
    }
    void saveRetried() {
        QFETCH(FakeReply, fault);
        QFETCH(bool, uncertain);
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        prepared.answerRequired();
        bool failing = true;
        // The handler holds the flag by reference, so setting failing to false later lets the next
        // request through to the workspace's normal handling without a new route.
        prepared.workspace.server.route("POST", kPath + QStringLiteral("/fields"), [&failing, fault](const FakeRequest &) {
            return failing ? fault : FakeReply::pass();
        });
        QVERIFY(!wait(state.save()));
        QCOMPARE(state.uncertain(), uncertain);
        // While the outcome is unknown the editor is locked. An edit at that point would make the
        // retry differ from the request the server may already have carried out.
        QCOMPARE(state.editable(), !uncertain);
        QCOMPARE(state.unconfirmed(), uncertain);
        QCOMPARE(state.errorText(), uncertain ? QString::fromUtf8(ApprovalPreparation::kUnconfirmedWrite)
                                              : QStringLiteral("Budget is closed."));
        // While the outcome is unknown the quote and answers of the request stay as they were sent.
        failing = false;
        QVERIFY(wait(state.save()));
        const QList<FakeRequest> saves = prepared.sent("POST", kPath + QStringLiteral("/fields"));
        QCOMPARE(saves.size(), 2);
        // The bodies match in all three rows, since no answer was changed between the two calls.
        QCOMPARE_JSON(saves[1].json, saves[0].json);
        // The key is reused only when the outcome was unknown, so that the server can recognise a
        // repeat and not apply it twice. After a refusal the second save is a new request and gets
        // its own key.
        QCOMPARE(saves[1].header("Idempotency-Key") == saves[0].header("Idempotency-Key"), uncertain);
        QVERIFY(!state.uncertain());
        // With the id cleared, a later save cannot be mistaken for a repeat of this one.
        QVERIFY(!state.writeRequestId());
    }

    void quoteChoice() {
        // In this mode the save goes to the quote address and carries nothing but the quote's id.
        Prepared prepared(true);
        ApprovalPreparation &state = *prepared.state;
        QVERIFY(!state.quoteId());
        state.setQuote(502);
        QVERIFY(state.dirty());
        QVERIFY(wait(state.save()));
        const QList<FakeRequest> saves = prepared.sent("POST", kPath + QStringLiteral("/quote"));
        QCOMPARE(saves.size(), 1);
        QCOMPARE_JSON(saves.first().json, Json({{"quote_id", 502}}));
        // Opened again, the stored choice is the starting point.
        ApprovalPreparation again(*prepared.session, QStringLiteral("purchase_request"), 33, true);
        wait(again.load());
        // The second editor shares only the session with the first, so the value must come from
        // the server. As the loaded choice it is no unsaved change.
        QCOMPARE(again.quoteId(), std::optional<int64_t>(502));
        QVERIFY(!again.dirty());
    }

    // The accepted range runs from one byte to kMaxFileBytes, both included; the rows sit on
    // either side of each limit.
    void documentSizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte") << qint64(1) << true;
        QTest::newRow("exactly 20 MB") << qint64(ApprovalPreparation::kMaxFileBytes) << true;
        QTest::newRow("one byte over") << qint64(ApprovalPreparation::kMaxFileBytes + 1) << false;
    }
    void documentSizes() {
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QTemporaryDir folder;
        const QString path = fileOf(folder, QStringLiteral("warranty.pdf"), size);
        QVERIFY(!path.isEmpty());
        // Choosing a file also sends it; there is no separate save for documents.
        wait(state.choose(QStringLiteral("warranty_document"), path));
        const QList<FakeRequest> uploads = prepared.sent("POST", kPath + QStringLiteral("/fields/warranty_document/file"));
        QCOMPARE(uploads.size(), sent ? 1 : 0);
        // Both outcomes leave the editor idle: a refused size is never queued, and a finished
        // upload is no longer pending.
        QVERIFY(!state.pendingUpload());
        QVERIFY(!state.saving());
        if (!sent) {
            QCOMPARE(state.errorText(), QString::fromUtf8(ApprovalPreparation::kFileRefused));
            QVERIFY(!state.documentsChanged());
            return;
        }
        QVERIFY(state.errorText().isEmpty());
        QVERIFY(state.documentsChanged());
        // The answer of a document field is only a mark that a document exists. The details of the
        // file are in the loaded record.
        QCOMPARE_JSON(state.answers()["warranty_document"], Json(true));
        // The server's record replaces the loaded one: the field now holds the document.
        const Json fields = state.preparation()["fields"];
        // Index 2 is the place of the warranty document in the demo form, so reordering that form
        // breaks this check and the one in removalRetried().
        QCOMPARE_JSON(fields[2]["file"]["name"], Json("warranty.pdf"));
        // The visible answers travel with the document.
        QVERIFY(uploads.first().body.contains("name=\"answers\""));
    }

    void unreadableFileRefused() {
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QTemporaryDir folder;
        wait(state.choose(QStringLiteral("warranty_document"), folder.filePath(QStringLiteral("missing.pdf"))));
        // The message gives the file's name without its folder.
        QCOMPARE(state.errorText(), QStringLiteral("missing.pdf could not be read."));
        QVERIFY(prepared.sent("POST", kPath + QStringLiteral("/fields/warranty_document/file")).isEmpty());
        // No request was sent, so there is no unknown outcome and nothing to lock.
        QVERIFY(state.editable());
    }

    // An upload whose reply is lost or fails on the server stays pending and locks the editor until
    // "Retry upload" sends it again with the id made when the file was chosen; a refusal drops it.
    void uploadRetried_data() {
        QTest::addColumn<FakeReply>("fault");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("status 0: reply lost") << FakeReply::dropMidBody() << true;
        QTest::newRow("status 500") << FakeReply::json({{"message", "Storage is busy"}}, 503) << true;
        QTest::newRow("status 422") << FakeReply::json({{"message", "This file type is not accepted."}}, 422) << false;
    }
    void uploadRetried() {
        QFETCH(FakeReply, fault);
        QFETCH(bool, uncertain);
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QTemporaryDir folder;
        const QString path = fileOf(folder, QStringLiteral("warranty.pdf"), 2048);
        bool failing = true;
        const QString filePath = kPath + QStringLiteral("/fields/warranty_document/file");
        // Only the document's address is made to fail; loading and ordinary saves go on as usual.
        prepared.workspace.server.route("POST", filePath, [&failing, fault](const FakeRequest &) {
            return failing ? fault : FakeReply::pass();
        });
        wait(state.choose(QStringLiteral("warranty_document"), path));
        QVERIFY(!state.saving());
        // The pending upload is what a retry works from, so it is kept only when the server may or
        // may not have stored the file.
        QCOMPARE(state.pendingUpload().has_value(), uncertain);
        QCOMPARE(state.editable(), !uncertain);
        QCOMPARE(state.upload().has_value(), uncertain);
        // After a refusal there is nothing to send again, so this row ends here.
        if (!uncertain) {
            QCOMPARE(state.errorText(), QStringLiteral("This file type is not accepted."));
            QVERIFY(!state.documentsChanged());
            return;
        }
        QCOMPARE(state.upload()->phase, UploadPhase::failed);
        QCOMPARE(state.errorText(), QString::fromUtf8(ApprovalPreparation::kUnconfirmedUpload));
        // Nothing else may start meanwhile.
        QVERIFY(!wait(state.save()));
        failing = false;
        // The retry takes no arguments, because the pending upload already holds the file and its
        // request id.
        wait(state.sendUpload());
        const QList<FakeRequest> uploads = prepared.sent("POST", filePath);
        QCOMPARE(uploads.size(), 2);
        QVERIFY(!uploads[0].header("Idempotency-Key").isEmpty());
        // The same key lets the server treat the second upload as the first one repeated, so the
        // document is not stored twice.
        QCOMPARE(uploads[1].header("Idempotency-Key"), uploads[0].header("Idempotency-Key"));
        QVERIFY(!state.pendingUpload());
        QVERIFY(!state.upload());
        QVERIFY(state.editable());
        QVERIFY(state.documentsChanged());
        QVERIFY(prepared.sent("POST", kPath + QStringLiteral("/fields")).isEmpty());
    }

    void removalRetried_data() {
        QTest::addColumn<FakeReply>("fault");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("status 0: reply lost") << FakeReply::dropMidBody() << true;
        QTest::newRow("status 500") << FakeReply::json({{"message", "Try again"}}, 500) << true;
        QTest::newRow("status 422") << FakeReply::json({{"message", "The document is locked."}}, 422) << false;
    }
    void removalRetried() {
        QFETCH(FakeReply, fault);
        QFETCH(bool, uncertain);
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QTemporaryDir folder;
        // The document has to exist before it can be removed. The failing route below covers only
        // DELETE, so this upload is not affected by it.
        wait(state.choose(QStringLiteral("warranty_document"), fileOf(folder, QStringLiteral("warranty.pdf"), 64)));
        QVERIFY(state.documentsChanged());
        const QString filePath = kPath + QStringLiteral("/fields/warranty_document/file");
        bool failing = true;
        prepared.workspace.server.route("DELETE", filePath, [&failing, fault](const FakeRequest &) {
            return failing ? fault : FakeReply::pass();
        });
        wait(state.remove(QStringLiteral("warranty_document")));
        QCOMPARE(state.uncertain(), uncertain);
        QCOMPARE(state.pendingRemoval().has_value(), uncertain);
        QCOMPARE(state.editable(), !uncertain);
        QCOMPARE(state.errorText(), uncertain ? QString::fromUtf8(ApprovalPreparation::kUnconfirmedWrite)
                                              : QStringLiteral("The document is locked."));
        // The answer stays true after both kinds of failure, because the document is given up only
        // when the server has confirmed the removal.
        QCOMPARE_JSON(state.answers()["warranty_document"], Json(true));
        failing = false;
        // The retry is the same call with the same key. The request id from the first attempt is
        // used again only if its outcome was unknown.
        wait(state.remove(QStringLiteral("warranty_document")));
        const QList<FakeRequest> removals = prepared.sent("DELETE", filePath);
        QCOMPARE(removals.size(), 2);
        QCOMPARE(removals[1].header("Idempotency-Key") == removals[0].header("Idempotency-Key"), uncertain);
        QVERIFY(!state.pendingRemoval());
        QCOMPARE_JSON(state.answers()["warranty_document"], Json());
        // The loaded record is updated too, so the form shows the field as empty without being
        // loaded again.
        QVERIFY(state.preparation()["fields"][2]["file"].empty());
    }

    // A field key from the server goes into the document's address as one segment; a key that
    // cannot be one (dot segments step up the path even percent-encoded) is refused before the
    // file is read or anything is sent, and leaves the editor usable.
    void documentFieldKeyThatIsNoSegment_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
    }
    void documentFieldKeyThatIsNoSegment() {
        QFETCH(QString, key);
        Prepared prepared;
        ApprovalPreparation &state = *prepared.state;
        QTemporaryDir folder;
        const QString path = fileOf(folder, QStringLiteral("warranty.pdf"), 64);
        // The file exists and has an accepted size, so the key is the only reason left for a
        // refusal.
        wait(state.choose(key, path));
        QCOMPARE(state.errorText(), QString::fromUtf8(ApprovalPreparation::kFieldRefused));
        QVERIFY(!state.pendingUpload());
        QVERIFY(state.editable());
        wait(state.remove(key));
        QCOMPARE(state.errorText(), QString::fromUtf8(ApprovalPreparation::kFieldRefused));
        QVERIFY(!state.pendingRemoval());
        QVERIFY(state.editable());
        // All requests are searched, not just those to one expected address, because a bad key
        // could end up in an unforeseen path. Loading does not trip this check, as its address
        // does not continue below kPath.
        for (const FakeRequest &request : prepared.workspace.server.requests())
            QVERIFY2(!request.path.startsWith(kPath + QStringLiteral("/")), qPrintable(request.path));
        QVERIFY(!state.documentsChanged());
    }

    void notAwaitingShowsNoForm() {
        Prepared prepared;
        // sam does not decide the first step of Sam's own request.
        Session &sam = prepared.signedIn.signIn(prepared.workspace, QStringLiteral("sam"));
        // Prepared's own editor belongs to the first account, so a second one is built on this
        // session, with the same kind and id.
        ApprovalPreparation state(sam, QStringLiteral("purchase_request"), 33, false);
        wait(state.load());
        QCOMPARE(state.errorText(), QStringLiteral("This request is no longer awaiting your decision."));
        // The refusal leaves an empty record, and loading() still returns to false, so the view
        // does not wait forever.
        QVERIFY(state.preparation().empty());
        QVERIFY(!state.loading());
    }
};

ORVEL_TEST(ApprovalPreparationEditorTest)
#include "approval_preparation_editor_test.moc"
