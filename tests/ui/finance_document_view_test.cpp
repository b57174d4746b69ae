// One accounting document as a finance user meets it, against a small fake workspace: its header
// fields and amounts ("—" without a total, the received amount, the bank charges), its title
// without a number, the actions each record flag and gate allows, an action confirmed and then
// sent with the record's revision under a request id, a lost reply that leaves the action to retry
// after the view is opened again, an unreadable stored action that still shows the record, and a
// return from the editor that reads the record again.

#include "core/base/api.h"
#include "core/finance_documents/finance_document_draft.h"
#include "core/finance_draft/finance_draft.h"
#include "features/finance_documents/finance_document_editor.h"
#include "features/finance_documents/finance_document_view.h"
#include "features/finance_widgets/finance_widgets.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// Reads in these tests go to this path plus the id, as in "/17", and actions to "/17/void" or
// "/17/post" under it.
const QString kPayments = QStringLiteral("/api/v1/desktop/finance/documents/payments");

// Holds the gates that the tests below name, so a ViewWindow built without arguments has its
// actions decided by the record's flags alone.
Json allGates() {
    return Json::array({"create-payments", "update-payments", "create-receipts", "update-receipts",
                        "create-journal-entries", "manage-journal-entries", "create-bank-transfers",
                        "update-bank-transfers"});
}

// A posted payment that may be edited and voided but not posted. can_void is the number 1 rather
// than true, so the view has to take a number as a set flag too. It has no remarks, to_amount or
// can_confirm, and the tests rely on that where something must be absent.
Json payment() {
    return {{"id", 17},         {"number", "PV-0017"},     {"status", "posted"},      {"revision", 4},
            {"date", "2026-03-02"}, {"payee", "Acme Supplies"}, {"reference", "INV-7"}, {"exchange_rate", "0.000063"},
            {"total", "1200.5"}, {"currency_code", "MYR"},  {"bank_charge", "2.5"},    {"can_edit", true},
            {"can_post", false}, {"can_void", 1},
            {"lines", Json::array({{{"target", "BILL-9"}, {"description", "March"}, {"dims", "KL · Sales"},
                                    {"amount", "1200.5"}, {"currency_code", "MYR"}}})}};
}

// Answers the confirmation when it comes; gives its title and message.
std::pair<QString, QString> answer(QWidget *context, bool yes) {
    // The dialog is looked for again on each round, as it may open after the click that asked for
    // it has returned. If it does not come, the empty pair makes a caller that compares the texts
    // fail.
    ConfirmDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(context)); }, "the confirmation")) return {};
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("dialogText"));
    // The texts are copied before the click, because answering may close and destroy the dialog.
    const auto texts = std::make_pair(dialog->windowTitle(), text ? text->text() : QString());
    QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
    return texts;
}

// One signed-in window with its fake server and the record it serves. The routes read the member
// record when a request arrives, so a change made before opened() decides the first load, and a
// later change shows up at the next read. The lambdas hold this, so the object must stay where it
// was built.
struct ViewWindow : SignedInRequester {
    Json record = payment();
    FinanceDocument kind = FinanceDocument::Payments;
    FinanceDocumentView *view = nullptr;

    explicit ViewWindow(Json gates = allGates()) : SignedInRequester(std::move(gates)) {
        // The record goes out under several keys at once, and the view is left to pick the one it
        // reads.
        workspace.server.route("GET", kPayments + QStringLiteral("/*"), [this](const FakeRequest &) {
            return FakeReply::json({{"payment", record}, {"journal_entry", record}, {"transfer", record}, {"receipt", record}});
        });
    }
    // Builds the view for the id found in record and waits for its load, so a test that replaces
    // record must do so before this call. Another kind than payments gets a route at its own path
    // first, because the one from the constructor covers the payments path alone.
    bool opened(FinanceDocument as = FinanceDocument::Payments) {
        // Set before the view exists, since the route below looks up the record key from kind when
        // the request arrives.
        kind = as;
        if (as != FinanceDocument::Payments) {
            workspace.server.route("GET", finance_document::path(as) + QStringLiteral("/*"), [this](const FakeRequest &) {
                return FakeReply::json({{finance_document::recordKey(kind).toStdString(), record}});
            });
        }
        view = show(new FinanceDocumentView(*session, as, JsonValues(record).number("id")));
        return settled();
    }
    bool settled() {
        return waitUntil([this] { return !view->loading(); }, "the view's load");
    }
    // Counts the reads of any document path, those of an opened editor included, so a test can
    // tell whether a step went to the server again.
    QList<FakeRequest> reads() const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests())
            if (request.method == "GET" && request.path.startsWith(QStringLiteral("/api/v1/desktop/finance/documents/")))
                found << request;
        return found;
    }
    // A missing label and an empty one both give an empty string; where the difference matters, a
    // test looks for the label itself.
    QString shown(const QString &name) const {
        auto *label = view->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
    // Gives the buttons that exist among five known labels, in this list's order and not the order
    // on screen. A disabled button is listed too: this tells what is offered, and
    // anyActionEnabled() tells whether some of it can be clicked.
    QStringList actions() const {
        QStringList texts;
        for (const QString &text : {"Edit draft", "Revise document", "Post document", "Confirm receipt", "Void document"}) {
            if (view->button(text)) texts << text;
        }
        return texts;
    }
    // Looks at the labels from actions() alone, so an enabled "Retry previous action" does not
    // count.
    bool anyActionEnabled() const {
        for (const QString &text : actions())
            if (view->button(text)->isEnabled()) return true;
        return false;
    }
};

} // namespace

// Each test builds its own ViewWindow, so no record or route carries over to the next. A slot
// ending in _data fills the rows for the slot of the same name, which QtTest runs once per row.
class FinanceDocumentViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The header fields in order, only those with a value; the amounts; the lines.
    void showsTheRecord() {
        ViewWindow w;
        QVERIFY(w.opened());
        QCOMPARE(w.view->titleLabel()->text(), QStringLiteral("Payment PV-0017"));
        QCOMPARE(w.shown(QStringLiteral("financeField-payee")), QStringLiteral("Acme Supplies"));
        // The rate is shown just as sent; rounded to two decimals like the amounts it would read
        // 0.00.
        QCOMPARE(w.shown(QStringLiteral("financeField-exchange_rate")), QStringLiteral("0.000063"));
        // The fixture has no remarks, so there must be no label for it at all, not merely an empty
        // one.
        QVERIFY(!w.view->findChild<QLabel *>(QStringLiteral("financeField-remarks")));
        auto *status = w.view->findChild<FinanceSection *>(QStringLiteral("financeStatusSection"));
        QVERIFY(status);
        QCOMPARE(status->titleLabel()->text(), QStringLiteral("posted"));
        // The record sends 1200.5; the thousands separator and the second decimal come from the
        // view.
        QCOMPARE(w.shown(QStringLiteral("financeTotal")), QStringLiteral("MYR 1,200.50"));
        QCOMPARE(w.shown(QStringLiteral("financeBankCharges")), QStringLiteral("Bank charges  MYR 2.50"));
        QVERIFY(!w.view->findChild<QLabel *>(QStringLiteral("financeReceived")));
        QListView *lines = w.view->linesView();
        // Lives until the test ends and turns a breach of the model rules into a test failure.
        QAbstractItemModelTester tester(lines->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(lines->model()->rowCount(), 1);
        const QModelIndex line = lines->model()->index(0, 0);
        QCOMPARE(line.data().toString(), QStringLiteral("BILL-9"));
        // What a screen reader gets for the whole line: the description and dims are joined by " ·
        // ", and then target, description and amount by commas.
        QCOMPARE(line.data(Qt::AccessibleTextRole).toString(), QStringLiteral("BILL-9, March · KL · Sales, MYR 1,200.50"));
    }

    void amounts_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("charges");
        // Without a number the title falls back to the id, and without total and amount the total
        // is a dash. An empty string in the last two columns stands for a missing label, which
        // shown() gives as empty.
        QTest::newRow("no total, no amount") << R"({"id":5,"status":"draft"})" << "Payment #5" << "—" << "" << "";
        // A null total counts as no total, so the amount 3 takes its place and is shown with two
        // decimals.
        QTest::newRow("null total uses the amount") << R"({"id":5,"number":"P","total":null,"amount":"3","currency_code":"USD"})"
                                                    << "Payment P" << "USD 3.00" << "" << "";
        QTest::newRow("total currency first") << R"({"id":5,"total":"3","total_currency_code":"EUR","currency_code":"USD"})"
                                              << "Payment #5" << "EUR 3,00" << "" << "";
        // Each amount keeps its own currency: 100 goes with currency_code, 21.4 with
        // to_currency_code.
        QTest::newRow("received in its currency") << R"({"id":5,"amount":"100","currency_code":"MYR","to_amount":"21.4","to_currency_code":"USD"})"
                                                  << "Payment #5" << "MYR 100.00" << "Received  USD 21.40" << "";
        // Null is treated like an absent value, so neither label appears with an amount of zero.
        QTest::newRow("null to_amount and bank_charge") << R"({"id":5,"amount":"1","currency_code":"MYR","to_amount":null,"bank_charge":null})"
                                                        << "Payment #5" << "MYR 1.00" << "" << "";
    }
    void amounts() {
        QFETCH(QString, record);
        QFETCH(QString, title);
        QFETCH(QString, total);
        QFETCH(QString, received);
        QFETCH(QString, charges);
        ViewWindow w;
        // The record has to be in place before opened(), which takes the id 5 from it.
        w.record = Json::parse(record.toStdString());
        QVERIFY(w.opened());
        QCOMPARE(w.view->titleLabel()->text(), title);
        QCOMPARE(w.shown(QStringLiteral("financeTotal")), total);
        QCOMPARE(w.shown(QStringLiteral("financeReceived")), received);
        QCOMPARE(w.shown(QStringLiteral("financeBankCharges")), charges);
    }

    void actionGates_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("gates");
        QTest::addColumn<QStringList>("actions");
        // All four flags are set, so whatever a row using this text lacks is due to its gates. The
        // %1 takes the status.
        const QString everything = R"({"id":3,"status":"%1","can_edit":true,"can_post":true,"can_confirm":true,"can_void":true})";
        QTest::newRow("payment draft, all gates") << int(FinanceDocument::Payments) << everything.arg("draft")
                                                  << QStringList{"create-payments", "update-payments"}
                                                  << QStringList{"Edit draft", "Post document", "Confirm receipt", "Void document"};
        // The same flag gives one button under two labels: "Edit draft" while the record is a
        // draft, "Revise document" once it is posted. The flag is the number 1 here and still
        // counts as set.
        QTest::newRow("posted payment revises") << int(FinanceDocument::Payments)
                                                << R"({"id":3,"status":"posted","can_edit":1})"
                                                << QStringList{"create-payments", "update-payments"}
                                                << QStringList{"Revise document"};
        // The update gate alone is enough to post, confirm and void a payment; editing asks for
        // the create gate as well.
        QTest::newRow("edit needs the create gate too") << int(FinanceDocument::Payments) << everything.arg("draft")
                                                        << QStringList{"update-payments"}
                                                        << QStringList{"Post document", "Confirm receipt", "Void document"};
        // With the create gate alone nothing is offered, although every flag is set.
        QTest::newRow("without the edit gate") << int(FinanceDocument::Payments) << everything.arg("draft")
                                               << QStringList{"create-payments"} << QStringList{};
        // False, 0 and the string "no" all count as unset, and the absent can_confirm does too, so
        // both gates together still offer nothing.
        QTest::newRow("flags unset") << int(FinanceDocument::Payments)
                                     << R"({"id":3,"status":"posted","can_edit":false,"can_post":0,"can_void":"no"})"
                                     << QStringList{"create-payments", "update-payments"} << QStringList{};
        QTest::newRow("journal: both gates edit, create posts") << int(FinanceDocument::Journals) << everything.arg("draft")
                                                              << QStringList{"create-journal-entries", "manage-journal-entries"}
                                                              << QStringList{"Edit draft", "Post document", "Confirm receipt", "Void document"};
        // Journals divide the gates differently from payments: create alone posts, manage alone
        // confirms and voids, and editing needs both.
        QTest::newRow("journal: create only") << int(FinanceDocument::Journals) << everything.arg("draft")
                                              << QStringList{"create-journal-entries"} << QStringList{"Post document"};
        QTest::newRow("journal: manage only") << int(FinanceDocument::Journals) << everything.arg("draft")
                                              << QStringList{"manage-journal-entries"}
                                              << QStringList{"Confirm receipt", "Void document"};
    }
    // Each action shows under its record flag and the account's gates.
    void actionGates() {
        QFETCH(int, kind);
        QFETCH(QString, record);
        QFETCH(QStringList, gates);
        QFETCH(QStringList, actions);
        Json granted = Json::array();
        for (const QString &gate : gates) granted.push_back(gate.toStdString());
        ViewWindow w(granted);
        w.record = Json::parse(record.toStdString());
        QVERIFY(w.opened(FinanceDocument(kind)));
        // The whole list is compared, so an extra button fails the row just as a missing one does.
        QCOMPARE(w.actions(), actions);
        for (const QString &text : actions) QVERIFY(w.view->button(text)->isEnabled());
    }

    // Voiding asks first, naming the record; cancelled, nothing is sent. Confirmed, the record's
    // revision goes under a request id and the reply's record replaces the one shown.
    void actionConfirmedAndApplied() {
        ViewWindow w;
        QVERIFY(w.opened());
        QTest::mouseClick(w.view->button(QStringLiteral("Void document")), Qt::LeftButton);
        answer(w.view, false);
        // The button has to be enabled again after the cancel, or the second round below could not
        // click it.
        QTRY_VERIFY(w.view->button(QStringLiteral("Void document"))->isEnabled());
        QVERIFY(w.received("POST", QStringLiteral("/void")).isEmpty());

        // The reply clears can_edit and can_void, and can_post was false already, so no action is
        // left to offer afterwards.
        Json voided = payment();
        voided["status"] = "void";
        voided["can_void"] = false;
        voided["can_edit"] = false;
        w.workspace.server.route("POST", kPayments + QStringLiteral("/17/void"), FakeReply::json({{"payment", voided}}));
        QTest::mouseClick(w.view->button(QStringLiteral("Void document")), Qt::LeftButton);
        const auto [title, message] = answer(w.view, true);
        QCOMPARE(title, QStringLiteral("Void payment?"));
        QCOMPARE(message, QStringLiteral("Apply this action to PV-0017? The server will check its status and posting period."));
        // The reply arrives after the click returns, so this waits for it; the checks below need
        // the action to be over.
        QTRY_COMPARE(JsonValues(w.view->record()).text("status"), QStringLiteral("void"));
        const QList<FakeRequest> sent = w.received("POST", QStringLiteral("/17/void"));
        QCOMPARE(sent.size(), 1);
        // The body holds the record's revision 4 and nothing else. The inner parentheses keep the
        // comma in the braces from splitting the macro's argument.
        QVERIFY(sent[0].json == (Json{{"revision", 4}}));
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QVERIFY(w.actions().isEmpty());
        // This is still the read from opened(): the new status came from the action's reply and
        // not from a second GET.
        QCOMPARE(w.reads().size(), 1);
    }

    // A reply that was lost leaves the action pending: the retry offer and every action disabled,
    // also after the view is closed and opened again; the retry sends the same request id.
    void lostReplyIsRetried() {
        ViewWindow w;
        // The fixture's can_post is false, so without this there would be no button to click.
        w.record["can_post"] = true;
        QVERIFY(w.opened());
        // The request reaches the server and is recorded there but gets no reply, so the view
        // cannot know whether the action was applied.
        w.workspace.server.route("POST", kPayments + QStringLiteral("/17/post"), FakeReply::drop());
        QTest::mouseClick(w.view->button(QStringLiteral("Post document")), Qt::LeftButton);
        answer(w.view, true);
        QTRY_VERIFY(w.view->button(QStringLiteral("Retry previous action")));
        QTRY_VERIFY(w.view->button(QStringLiteral("Retry previous action"))->isEnabled());
        QVERIFY(!w.anyActionEnabled());
        // The pending action has to be in the store before the window goes, since the view opened
        // next learns of it from there.
        testing_support::wait(w.view->actionDraft()->whenWritten());

        // The window goes while the fixture keeps its server and session, as if the user had
        // closed the document. w.view must not be used again until opened() sets it.
        delete w.root;
        w.root = nullptr;
        drainEvents();
        QVERIFY(w.opened());
        QAbstractButton *retry = w.view->button(QStringLiteral("Retry previous action"));
        QVERIFY(retry);
        QCOMPARE(w.view->actionDraft()->message(), QString::fromLatin1(FinanceDraft::kNeedsConfirmation));
        // The buttons are still there for their flags but disabled, so no other action can start
        // while the outcome of the first is unknown.
        QVERIFY(!w.actions().isEmpty());
        QVERIFY(!w.anyActionEnabled());

        // Copied from w.record, where can_post is true; the missing Post button at the end
        // therefore shows that the reply's record was taken over.
        Json posted = w.record;
        posted["can_post"] = false;
        w.workspace.server.route("POST", kPayments + QStringLiteral("/17/post"), FakeReply::json({{"payment", posted}}));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(!w.view->button(QStringLiteral("Retry previous action")));
        const QList<FakeRequest> sent = w.received("POST", QStringLiteral("/17/post"));
        // The server outlived the first window, so its list holds the dropped request as well as
        // the retry.
        QCOMPARE(sent.size(), 2);
        // The shared key marks both requests as one action; with a new key a server could not tell
        // the retry from a second posting.
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QVERIFY(!w.view->button(QStringLiteral("Post document")));
        // Revising and voiding are possible again, as their flags are still set and nothing is
        // pending.
        QVERIFY(w.anyActionEnabled());
    }

    // A reply that names another record does not confirm the action: it stays pending.
    void replyForAnotherRecordIsNotAccepted() {
        // A reply counts when the record is under a key of its kind, has the same id and a status
        // that is not empty. The id may be the string "17", and a journal may come under "entry".
        // The three refusals below break one condition each: id 18, an empty status, and a payment
        // under "receipt".
        QVERIFY(FinanceDocumentView::accepts(FinanceDocument::Payments, 17, {{"payment", {{"id", 17}, {"status", "posted"}}}}));
        QVERIFY(FinanceDocumentView::accepts(FinanceDocument::Journals, 17, {{"entry", {{"id", "17"}, {"status", "draft"}}}}));
        QVERIFY(!FinanceDocumentView::accepts(FinanceDocument::Payments, 17, {{"payment", {{"id", 18}, {"status", "posted"}}}}));
        QVERIFY(!FinanceDocumentView::accepts(FinanceDocument::Payments, 17, {{"payment", {{"id", 17}, {"status", ""}}}}));
        QVERIFY(!FinanceDocumentView::accepts(FinanceDocument::Payments, 17, {{"receipt", {{"id", 17}, {"status", "posted"}}}}));
    }

    // An unreadable stored action does not stop the record from showing: the actions stay
    // disabled beside the stored text until it is discarded.
    void unreadableActionStillShowsTheRecord() {
        ViewWindow w;
        // Cut off inside an object, so it cannot be parsed as JSON.
        const QString stored = QStringLiteral("{\"pending\": {\"path\": cut");
        // This has to be the very key the view's action draft reads, session prefix included;
        // under another key the view would open as if nothing were stored.
        const QString key = w.session->keyPrefix() +
                            finance_draft::recordName(FinanceDocumentDraft::actionDraftId(FinanceDocument::Payments, 17));
        testing_support::wait(w.session->store().write(key, stored));
        // Announced before the view opens, because the warning comes while it loads. QtTest also
        // fails the test if no such message appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        QVERIFY(w.opened());
        QCOMPARE(w.view->titleLabel()->text(), QStringLiteral("Payment PV-0017"));
        QCOMPARE(w.shown(QStringLiteral("financeTotal")), QStringLiteral("MYR 1,200.50"));
        QVERIFY(w.view->actionDraft()->broken());
        QVERIFY(!w.actions().isEmpty());
        QVERIFY(!w.anyActionEnabled());
        auto *saved = w.view->findChild<QPlainTextEdit *>(QStringLiteral("financeSavedText"));
        QVERIFY(saved);
        // The text comes back exactly as stored, even though it could not be read as an action.
        QCOMPARE(saved->toPlainText(), stored);
        QAbstractButton *discard = w.view->button(QString::fromLatin1(FinanceDraft::kDiscardSaved));
        QVERIFY(discard);
        QTest::mouseClick(discard, Qt::LeftButton);
        // Discarding may finish after the click, so this waits. The saved text has to be gone as
        // soon as broken() turns false, since the next check does not wait.
        QTRY_VERIFY(!w.view->actionDraft()->broken());
        QVERIFY(!w.view->findChild<QPlainTextEdit *>(QStringLiteral("financeSavedText")));
        QVERIFY(w.anyActionEnabled());
    }

    // The record cannot be read: its error shows; a later failed reload keeps the record shown.
    void failedLoads() {
        ViewWindow w;
        QVERIFY(w.opened());
        // Takes the place of the route that answered the first load, so the reload gets a 503 with
        // a message to show.
        w.workspace.server.route("GET", kPayments + QStringLiteral("/*"),
                                 FakeReply::json({{"code", "x"}, {"message", "Documents are resting."}}, 503));
        QTest::mouseClick(w.view->reloadButton(), Qt::LeftButton);
        QVERIFY(w.settled());
        QCOMPARE(w.view->loadError(), QStringLiteral("Documents are resting."));
        QVERIFY(w.view->findChild<FinanceNotice *>(QStringLiteral("financeLoadError")));
        // The total from the first load stays on screen beside the error.
        QCOMPARE(w.shown(QStringLiteral("financeTotal")), QStringLiteral("MYR 1,200.50"));
    }

    // Returning from the editor reads the record again, even when nothing was saved.
    void returningFromTheEditorReloads() {
        ViewWindow w;
        QVERIFY(w.opened());
        // The fixture is posted, so the edit button carries this label and not "Edit draft".
        QTest::mouseClick(w.view->button(QStringLiteral("Revise document")), Qt::LeftButton);
        // The editor is put on top of the view, which makes the depth 2; the view stays beneath it
        // and returns with the pop.
        QTRY_COMPARE(w.root->depth(), 2);
        auto *editor = qobject_cast<FinanceDocumentEditor *>(w.root->top());
        QVERIFY(editor);
        QCOMPARE(editor->recordId(), std::optional<int64_t>(17));
        // The editor reads its references and the record too, before it is left untouched.
        QTRY_COMPARE(w.reads().size(), 3);
        // Changed after the editor's reads and before the pop, so INV-8 can come only from the
        // read that the return causes. That makes four: one by the view, two by the editor and
        // this one.
        w.record["reference"] = "INV-8";
        w.root->pop();
        QTRY_COMPARE(w.shown(QStringLiteral("financeField-reference")), QStringLiteral("INV-8"));
        QCOMPARE(w.reads().size(), 4);
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT is included right
// below; without it the class would lack its meta-object and fail to link.
ORVEL_TEST(FinanceDocumentViewTest)
#include "finance_document_view_test.moc"
