// The accounting document editor against a small fake workspace: a payment's type and supplier
// resetting its lines, the type fixed when editing, a line's dimensions clearing one another,
// removing a middle line renumbering the rest, the journal's exact totals, revising and posting
// behind their confirmations and gates, a save whose outcome is uncertain retried under the same
// key, and a stored draft that cannot be read offered for discarding.

#include "core/account/session.h"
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
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/remote_picker.h"
#include "ui/request_input.h"
#include "wait.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// Base paths shared by the fake routes and by saves(), so the requests a test counts are those the
// fixture answers.
const QString kPayments = QStringLiteral("/api/v1/desktop/finance/documents/payments");
const QString kJournals = QStringLiteral("/api/v1/desktop/finance/documents/journals");

// With post false the session gets the three create gates alone; the update and manage gates are
// added on top, and their absence is what hides "Save and post" in postGate().
Json gates(bool post = true) {
    Json all = Json::array({"create-payments", "create-journal-entries", "create-receipts"});
    if (post) {
        for (const char *gate : {"update-payments", "manage-journal-entries", "update-receipts"}) all.push_back(gate);
    }
    return all;
}

// Reference data for both document kinds. Tests depend on its order as well as its ids, because
// choose() works by index: the first bank account is in MYR, the main currency, and the units come
// as 3 (North) then 4 (South).
Json references() {
    return Json::parse(R"({
        "main_currency_id": 1, "default_paying_entity_id": 2,
        "currencies": [{"id": 1, "code": "MYR"}, {"id": 2, "code": "USD"}],
        "paying_entities": [{"id": 2, "name": "Orvel Sdn Bhd"}],
        "bank_accounts": [{"id": 5, "name": "Main", "currency_code": "MYR", "is_main": true},
                          {"id": 6, "name": "Dollar", "currency_code": "USD", "is_main": false}],
        "reporting_units": [{"id": 3, "label": "North"}, {"id": 4, "label": "South"}]})");
}

// Payment 17 as the server holds it, in the given status.
Json payment(const QString &status) {
    // The tests look for two of these values again: revision 3 has to come back in the PUT, and
    // reference "R-1" has to appear in the form.
    Json record = Json::parse(R"({
        "id": 17, "revision": 3, "can_edit": true, "supplier": "",
        "edit": {"payment_type": "one_time", "payment_date": "2026-12-01", "bank_account_id": 5,
                 "exchange_rate": "1", "reference": "R-1", "description": "Rent", "payee_name": "Landlord",
                 "remarks": "", "bank_charge": "0",
                 "lines": [{"account_id": 40, "account_label": "Rent expense", "amount": "1200.00",
                            "description": "December"}]}})");
    // The status is set apart from the literal, so the same record serves the draft and the posted
    // case.
    record["status"] = status.toStdString();
    return record;
}

// A signed-in session with its fake server and one editor. The handlers read record, saveReplies
// and saved when a request arrives, so a test may change them after construction but should do so
// before the request they are meant for. Call open() first and then ready(): the lookups below
// start from editor, which is null until open() sets it.
struct EditorPage : SignedInRequester {
    FinanceDocumentEditor *editor = nullptr;
    Json record = payment(QStringLiteral("draft"));
    QList<FakeReply> saveReplies; // answered in turn; afterwards the record accepted
    // Accepted reply to both POST and PUT. Its id 17 is the one the saved document's view is
    // expected to open with.
    Json saved = {{"payment", {{"id", 17}, {"status", "draft"}}}};

    explicit EditorPage(bool post = true) : SignedInRequester(gates(post)) {
        workspace.server.route("GET", kPayments + QStringLiteral("/references"), FakeReply::json(references()));
        workspace.server.route("GET", kJournals + QStringLiteral("/references"), FakeReply::json(references()));
        // A handler instead of a fixed reply, so a record replaced after construction is the one
        // served.
        workspace.server.route("GET", kPayments + QStringLiteral("/17"),
                               [this](const FakeRequest &) { return FakeReply::json({{"payment", record}}); });
        // POST and PUT draw on the same queue. With one dropped reply queued, the first save gets
        // the drop and the second finds the queue empty and gets saved.
        const auto save = [this](const FakeRequest &) {
            return saveReplies.isEmpty() ? FakeReply::json(saved) : saveReplies.takeFirst();
        };
        workspace.server.route("POST", kPayments, save);
        workspace.server.route("PUT", kPayments + QStringLiteral("/17"), save);
        // The first supplier has a code and the second has none. Tests pick row 0, whose label
        // becomes "S-8 · Acme".
        workspace.server.route("GET", QStringLiteral("/api/v1/payments/suppliers"),
                               FakeReply::json({{"suppliers", Json::parse(R"([{"id": 8, "name": "Acme", "code": "S-8"},
                                                                             {"id": 9, "name": "Bolt"}])")}}));
        workspace.server.route("GET", QStringLiteral("/api/v1/payments/accounts"),
                               FakeReply::json({{"accounts", Json::parse(R"([{"id": 40, "label": "Rent expense"}])")}}));
        // Both line editors look up their units under their own base path, so the same options are
        // served under each.
        for (const QString &base : {QStringLiteral("/api/v1/journal-entries"), QStringLiteral("/api/v1/payments")}) {
            workspace.server.route("GET", base + QStringLiteral("/business-units"),
                                   FakeReply::json({{"options", Json::parse(R"([{"id": 21, "label": "Retail"}])")}}));
            workspace.server.route("GET", base + QStringLiteral("/segments"),
                                   FakeReply::json({{"options", Json::parse(R"([{"id": 31, "label": "Online"}])")}}));
        }
    }

    // The routes read this fixture's members: the pages and the session go before they do.
    ~EditorPage() {
        // A derived struct's members are destroyed before its base's destructor runs. Left to the
        // base, the pages could still send a request to a handler whose record or saveReplies is
        // already gone. The pointer is nulled so that nothing later uses the deleted root.
        delete root;
        root = nullptr;
        signedIn.shutDown();
    }

    // Keeps the task returned by pushPage() beyond the end of open(); empty until then.
    std::optional<QCoro::Task<std::any>> pushed;

    // The editor pushed over a register, as the documents page opens it.
    FinanceDocumentEditor *open(FinanceDocument kind, std::optional<int64_t> id = std::nullopt) {
        // The label stands in for the register and gives the stack a page beneath the editor. That
        // is why the depth is still 2 once the saved document's view has replaced the editor.
        show(new QLabel(QStringLiteral("register")));
        editor = new FinanceDocumentEditor(*session, kind, id);
        pushed.emplace(root->pushPage(editor));
        return editor;
    }
    // The record and the references arrive through the event loop, so the form is not there when
    // open() returns. Before this succeeds the field helpers may return null.
    bool ready() {
        return waitUntil([&] { return find(QStringLiteral("documentForm")) && find(QStringLiteral("saveDraft")); },
                         "the form");
    }
    // Returns the first match that is not hidden relative to the editor, so a control that exists
    // but is hidden counts as missing. isVisibleTo() does not need the window itself to be on
    // screen. A null within means the whole editor, so check that a row exists before passing
    // line(n) to narrow a search.
    template <typename W = QWidget> W *find(const QString &name, QWidget *within = nullptr) const {
        for (W *found : (within ? within : editor)->findChildren<W *>(name)) {
            if (found->isVisibleTo(editor)) return found;
        }
        return nullptr;
    }
    QWidget *line(int row) const { return find(QStringLiteral("line-%1").arg(row)); }
    int lineCount() const {
        // Counts up to the first missing number, so it relies on rows being numbered from 0
        // without gaps: with line-0 and line-2 alone it would return 1.
        int count = 0;
        while (line(count)) ++count;
        return count;
    }
    QStringList lineTitles() const {
        QStringList titles;
        for (int row = 0; line(row); ++row) titles << line(row)->findChild<QLabel *>(QStringLiteral("sectionTitle"))->text();
        return titles;
    }
    QLineEdit *text(const QString &name, QWidget *within = nullptr) const {
        // Text fields and date fields are different widgets, so the date is tried when no text
        // field has that name, and its inner text field is used. The result is the bare line edit,
        // or null if neither is shown.
        auto *field = find<FinanceText>(name, within);
        if (auto *date = field ? nullptr : find<FinanceDate>(name, within)) field = date->textField();
        return field ? field->input()->input()->lineEdit() : nullptr;
    }
    // Selecting everything first makes the typed keys replace the old text. An empty typed sends
    // no keys and leaves the text as it was. A failed QVERIFY here returns from this helper and
    // not from the test that called it.
    void type(const QString &name, const QString &typed, QWidget *within = nullptr) {
        QLineEdit *edit = text(name, within);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }
    QLineEdit *selectField(const QString &name, QWidget *within = nullptr) const {
        auto *select = find<FinanceSelect>(name, within);
        return select ? select->select()->input()->lineEdit() : nullptr;
    }
    // Chooses the option at index the way the keyboard does.
    void choose(const QString &name, int index, QWidget *within = nullptr) {
        // Index counts options as listed, including a leading "None" where the field has one.
        auto *select = find<FinanceSelect>(name, within);
        QVERIFY(select);
        QLineEdit *field = select->select()->input()->lineEdit();
        // The list opens as the field takes the focus.
        QApplication::setActiveWindow(editor->window());
        // setFocus() on a widget that already has the focus sends no focus event, and the list
        // would stay closed. Clearing the focus first makes choosing twice in the same field work;
        // the window has to be active for the focus to arrive at all.
        if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
        field->setFocus();
        QTRY_VERIFY(select->select()->suggestionList()->isVisible());
        // The list offers every option with the first one highlighted.
        QTRY_COMPARE(select->select()->suggestionList()->currentRow(), 0);
        // Starting from row 0, each Down moves one option on. For reporting units, index 2 sends
        // two Downs, from None past North to South, and Return takes it.
        for (int i = 0; i < index; ++i) QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // The field's name belongs to the cell around the picker, and the button inside is called
    // "pick" in each of them, so the lookup takes two steps.
    QAbstractButton *pickButton(const QString &name, QWidget *within = nullptr) const {
        QWidget *cell = find(name, within);
        return cell ? cell->findChild<QAbstractButton *>(QStringLiteral("pick")) : nullptr;
    }
    // A picker's text and state, or empty and false while it is not shown.
    QString pickText(const QString &name, QWidget *within = nullptr) const {
        QAbstractButton *button = pickButton(name, within);
        return button ? button->text() : QString();
    }
    // False for a missing button as well as a disabled one; a test that needs to tell them apart
    // must check pickButton() too.
    bool pickEnabled(const QString &name, QWidget *within = nullptr) const {
        QAbstractButton *button = pickButton(name, within);
        return button && button->isEnabled();
    }
    // Opens the picker behind the button and chooses its row.
    bool pick(QAbstractButton *button, int row) {
        // Reports failure by its result instead of QVERIFY, so that a caller can wrap it in
        // QTRY_VERIFY and repeat it until the button is enabled.
        if (!button || !button->isEnabled()) {
            qWarning("no enabled picker button (%s)", button ? "disabled" : "missing");
            return false;
        }
        button->click();
        RemotePicker *picker = nullptr;
        if (!waitUntil([&] {
                // The dialog may be a top-level widget itself or a child of one, so both are
                // tried. Hidden dialogs are skipped, which keeps an earlier picker that was closed
                // but not yet deleted from being used.
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *dialog = top->findChild<QDialog *>(QStringLiteral("financePicker"));
                    if (top->objectName() == QLatin1String("financePicker")) dialog = qobject_cast<QDialog *>(top);
                    if (dialog && dialog->isVisible()) picker = dialog->findChild<RemotePicker *>();
                }
                // Waits for loading to end and for the wanted row to exist: row 0 needs at least
                // one item. Choosing earlier would index into an empty list.
                return picker && !picker->loading() && int(picker->items().size()) > row;
            },
                       "the picker's rows")) {
            return false;
        }
        // Drives the picker directly instead of clicking a row. True means the choice was made;
        // the value is then awaited in the draft by the tests.
        picker->choose(row);
        return true;
    }
    OrvelButton *button(const QString &name) const { return find<OrvelButton>(name); }
    // Reads the draft kept for this session, kind and record, not the widgets. Comparing it shows
    // that an edit got past the field, which is why tests wait on it with QTRY_COMPARE after
    // typing.
    Json values() const { return FinanceDocumentDraft::of(*session, editor->kind(), editor->recordId())->values(); }
    // Counts payment saves: PUT goes to payment 17, any other method to the collection path.
    QList<FakeRequest> saves(const QByteArray &method) const {
        return workspace.server.requests(method, method == "PUT" ? kPayments + QStringLiteral("/17") : kPayments);
    }
};

// Answers the confirmation when it comes, checking its title.
bool answer(QWidget *context, const QString &title, bool yes) {
    // Finds the dialog through its context widget. On false nothing has been clicked, so a dialog
    // with the wrong title is left unanswered.
    ConfirmDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(context)); }, "the confirmation")) return false;
    // The title may be the window's own or the text of a label inside the dialog, so either is
    // accepted.
    if (dialog->windowTitle() != title && !dialog->findChildren<QLabel *>().isEmpty()) {
        bool found = false;
        for (QLabel *label : dialog->findChildren<QLabel *>()) found = found || label->text() == title;
        if (!found) return false;
    }
    QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
    return true;
}

} // namespace

// Each test builds its own EditorPage, so no draft, route or recorded request passes from one to
// the next. Slots ending in _data feed the rows to the slot of the same name.
class FinanceDocumentEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new payment opens on its date, one-time with one line; switching to bills leaves one blank
    // line, shows the supplier picker, and keeps "Document" disabled until a supplier is chosen,
    // whose choice resets the lines again.
    void paymentTypeAndSupplierResetLines() {
        EditorPage page;
        page.open(FinanceDocument::Payments);
        QVERIFY(page.ready());
        QCOMPARE(page.find<QLabel>(QStringLiteral("editorTitle"))->text(), QStringLiteral("New payment"));
        QTRY_VERIFY(page.text(QStringLiteral("payment_date"))->hasFocus());
        QCOMPARE(page.lineCount(), 1);
        QVERIFY(page.find(QStringLiteral("payee_name")));
        // A second line with an amount gives the reset something to remove: both the count, 2 to
        // 1, and the 50 have to go.
        page.button(QStringLiteral("addLine"))->click();
        QTRY_COMPARE(page.lineCount(), 2);
        page.type(QStringLiteral("amount"), QStringLiteral("50"), page.line(1));
        // Waiting until 50 is in the draft matters: without it, the empty amount checked later
        // could just mean that the text had not arrived yet.
        QTRY_COMPARE(JsonValues(page.values()["lines"][1]).text("amount"), QStringLiteral("50"));

        page.choose(QStringLiteral("payment_type"), 1);
        QTRY_COMPARE(JsonValues(page.values()).text("payment_type"), QStringLiteral("bill"));
        QTRY_COMPARE(page.lineCount(), 1);
        QCOMPARE(JsonValues(page.values()["lines"][0]).text("amount"), QString());
        QVERIFY(!page.find(QStringLiteral("payee_name")));
        // The button has to be there and disabled, so it is fetched and checked for null before
        // its state is read.
        QAbstractButton *document = page.pickButton(QStringLiteral("target"), page.line(0));
        QVERIFY(document);
        QCOMPARE(document->text(), QStringLiteral("Select a document"));
        QVERIFY(!document->isEnabled());

        // The type change already left one line, so the count cannot show the supplier's reset.
        // The 75 does, by disappearing.
        page.type(QStringLiteral("amount"), QStringLiteral("75"), page.line(0));
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).text("amount"), QStringLiteral("75"));
        QVERIFY(page.pick(page.pickButton(QStringLiteral("supplier_id")), 0));
        QTRY_COMPARE(JsonValues(page.values()).number("supplier_id"), int64_t(8));
        QCOMPARE(JsonValues(page.values()).text("party_label"), QStringLiteral("S-8 · Acme"));
        QTRY_COMPARE(page.pickText(QStringLiteral("supplier_id")), QStringLiteral("S-8 · Acme"));
        QCOMPARE(page.values()["lines"].size(), size_t(1));
        QCOMPARE(JsonValues(page.values()["lines"][0]).text("amount"), QString());
        QTRY_VERIFY(page.pickEnabled(QStringLiteral("target"), page.line(0)));
        // The lookup sends the search first.
        const QList<FakeRequest> lookups = page.received("GET", QStringLiteral("/api/v1/payments/suppliers"));
        QVERIFY(!lookups.isEmpty());
        // Pins the order of the query string, not just the presence of q.
        QVERIFY(lookups.first().query.startsWith(QLatin1String("q=")));
    }

    // Editing an existing payment: its type cannot change; a booked one is revised behind a
    // confirmation, never posted from here.
    void editingAndRevising_data() {
        // The post column says whether "Save and post" is offered: it is for a draft and not for a
        // posted payment, though the session holds the same gates in both rows.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("post");
        QTest::newRow("draft") << "draft" << "Edit payment" << "Save draft" << true;
        QTest::newRow("posted") << "posted" << "Revise payment" << "Save revision" << false;
    }
    void editingAndRevising() {
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(QString, save);
        QFETCH(bool, post);
        EditorPage page;
        // Has to come before open(), since the editor asks the server for payment 17 and gets
        // whatever record holds then.
        page.record = payment(status);
        page.open(FinanceDocument::Payments, 17);
        QVERIFY(page.ready());
        QCOMPARE(page.find<QLabel>(QStringLiteral("editorTitle"))->text(), title);
        // The reference is checked beside the type to show that the type alone is locked here, not
        // the whole form.
        QVERIFY(!page.selectField(QStringLiteral("payment_type"))->isEnabled());
        QVERIFY(page.text(QStringLiteral("reference"))->isEnabled());
        QCOMPARE(page.text(QStringLiteral("reference"))->text(), QStringLiteral("R-1"));
        QCOMPARE(page.button(QStringLiteral("saveDraft"))->text(), save);
        QCOMPARE(page.button(QStringLiteral("saveAndPost")) != nullptr, post);

        page.button(QStringLiteral("saveDraft"))->click();
        if (status == QLatin1String("posted")) {
            // Declined: nothing is sent. Confirmed: the revision goes out.
            QVERIFY(answer(page.editor, QStringLiteral("Revise this document?"), false));
            // Lets the event loop run once, so a request wrongly sent on refusal would have a
            // chance to be recorded before the check.
            QTest::qWait(0);
            QVERIFY(page.saves("PUT").isEmpty());
            page.button(QStringLiteral("saveDraft"))->click();
            QVERIFY(answer(page.editor, QStringLiteral("Revise this document?"), true));
        }
        // A draft gets here without any confirmation; a posted payment gets here after the second
        // click. Either way there must be exactly one PUT.
        QTRY_COMPARE(page.saves("PUT").size(), 1);
        // The revision read with the record is sent back with the save, so the server can tell
        // which state the edit started from.
        QCOMPARE(JsonValues(page.saves("PUT").first().json).text("revision"), QStringLiteral("3"));
        QTRY_VERIFY(page.find(QStringLiteral("documentSaved")));
        // Offered after creating a document, as postGate() checks, but not after editing one.
        QVERIFY(!page.button(QStringLiteral("newDocument")));
        // The saved document's view takes the editor's place over the register.
        QPointer<FinanceDocumentEditor> editor(page.editor);
        // From here the editor is on its way out and page.editor will dangle, so the checks below
        // go through page.root and the QPointer instead of find() or button(). The view is on top
        // at once, while the editor's deletion is waited for.
        page.button(QStringLiteral("viewSaved"))->click();
        auto *view = qobject_cast<FinanceDocumentView *>(page.root->top());
        QVERIFY(view);
        QCOMPARE(view->recordId(), int64_t(17));
        QCOMPARE(view->kind(), FinanceDocument::Payments);
        QCOMPARE(page.root->depth(), 2);
        QTRY_VERIFY(editor.isNull());
    }

    // Without the post gate only "Save draft" shows; with it, "Save and post" asks first and a
    // refusal sends nothing.
    void postGate() {
        {
            // The braces end this page before the next is built. Pickers are searched for among
            // all top-level widgets and the focus is shared by the application, so two live pages
            // could disturb each other.
            EditorPage page(false);
            page.open(FinanceDocument::Payments);
            QVERIFY(page.ready());
            QVERIFY(page.button(QStringLiteral("saveDraft")));
            QVERIFY(!page.button(QStringLiteral("saveAndPost")));
        }
        EditorPage page;
        page.open(FinanceDocument::Payments);
        QVERIFY(page.ready());
        // This test fills in a bank account, an expense account and an amount, enough for the save
        // to pass validation. The exchange rate is not typed: choosing the MYR account is expected
        // to set it to 1.
        page.choose(QStringLiteral("bank_account_id"), 0);
        QTRY_COMPARE(JsonValues(page.values()).text("exchange_rate"), QStringLiteral("1"));
        QTRY_VERIFY(page.pickEnabled(QStringLiteral("account_id"), page.line(0)));
        QVERIFY(page.pick(page.pickButton(QStringLiteral("account_id"), page.line(0)), 0));
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).number("account_id"), int64_t(40));
        page.type(QStringLiteral("amount"), QStringLiteral("99.50"), page.line(0));
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).text("amount"), QStringLiteral("99.50"));
        page.button(QStringLiteral("saveAndPost"))->click();
        QVERIFY(answer(page.editor, QStringLiteral("Save and post this document?"), false));
        QTest::qWait(0);
        QVERIFY(page.saves("POST").isEmpty());
        page.button(QStringLiteral("saveAndPost"))->click();
        QVERIFY(answer(page.editor, QStringLiteral("Save and post this document?"), true));
        QTRY_COMPARE(page.saves("POST").size(), 1);
        // The default of false makes a body without post_now fail the comparison instead of
        // passing unnoticed.
        QCOMPARE(page.saves("POST").first().json.value("post_now", false), true);
        QTRY_VERIFY(page.button(QStringLiteral("newDocument")));
        QCOMPARE(page.button(QStringLiteral("newDocument"))->text(), QStringLiteral("New payment"));
    }

    // A save refused by validation shows the message and sends nothing.
    void invalidSaveShowsTheFirstFault() {
        EditorPage page;
        page.open(FinanceDocument::Payments);
        QVERIFY(page.ready());
        // Nothing has been filled in, so the missing bank account is the fault expected to be
        // named.
        page.button(QStringLiteral("saveDraft"))->click();
        QTRY_VERIFY(page.find<FinanceNotice>(QStringLiteral("editorError")));
        QCOMPARE(page.find<FinanceNotice>(QStringLiteral("editorError"))->message(),
                 QStringLiteral("Select a bank account."));
        // Checked after the notice has appeared, when the click has been fully handled.
        QVERIFY(page.saves("POST").isEmpty());
    }

    // A reply lost on the way leaves the save pending: "Retry previous action" sends the very same
    // request again, and its confirmation shows the saved document.
    void uncertainSaveIsRetried() {
        EditorPage page;
        page.record = payment(QStringLiteral("draft"));
        // One drop is queued, so the first PUT loses its reply and the retry is accepted with
        // saved.
        page.saveReplies << FakeReply::drop();
        page.open(FinanceDocument::Payments, 17);
        QVERIFY(page.ready());
        page.button(QStringLiteral("saveDraft"))->click();
        QVERIFY(waitUntil([&] { return page.button(QStringLiteral("retry")) && page.button(QStringLiteral("retry"))->isEnabled(); },
                          "the retry"));
        // The fields are locked while the outcome is unknown, so the form cannot drift away from
        // the request that will be repeated.
        QVERIFY(!page.text(QStringLiteral("reference"))->isEnabled());
        page.button(QStringLiteral("retry"))->click();
        QTRY_COMPARE(page.saves("PUT").size(), 2);
        // The repeated key lets a server that had already applied the first request recognise the
        // second one. It is checked for being non-empty first, because two missing headers would
        // also compare equal.
        const QByteArray key = page.saves("PUT")[0].header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        QCOMPARE(page.saves("PUT")[1].header("Idempotency-Key"), key);
        QTRY_VERIFY(page.find(QStringLiteral("documentSaved")));
        QVERIFY(!page.button(QStringLiteral("retry")));
    }

    // A journal line: choosing a reporting unit clears its business unit and segment; a business
    // unit clears the segment; "None" clears the unit; each picker waits for the level above.
    void lineDimensionsClear() {
        EditorPage page;
        page.open(FinanceDocument::Journals);
        QVERIFY(page.ready());
        QWidget *line = page.line(0);
        QVERIFY(!page.pickEnabled(QStringLiteral("business_unit_id"), line));
        QVERIFY(!page.pickEnabled(QStringLiteral("segment_id"), line));
        page.choose(QStringLiteral("reporting_unit_id"), 1, line); // North
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).number("reporting_unit_id"), int64_t(3));
        // The row is looked up again after each change instead of keeping the pointer, which would
        // be stale if the editor rebuilt its rows.
        line = page.line(0);
        QTRY_VERIFY(page.pickEnabled(QStringLiteral("business_unit_id"), line));
        QVERIFY(page.pick(page.pickButton(QStringLiteral("business_unit_id"), line), 0));
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).number("business_unit_id"), int64_t(21));
        // The lookup has to be narrowed by the unit just chosen, North with id 3.
        QCOMPARE(page.received("GET", QStringLiteral("/business-units")).last().queryItem(QStringLiteral("reporting_unit_id")),
                 QStringLiteral("3"));
        // The segment button is enabled once the business unit has been taken in. Until then
        // pick() returns false and QTRY_VERIFY tries again.
        QTRY_VERIFY(page.pick(page.pickButton(QStringLiteral("segment_id"), page.line(0)), 0));
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).number("segment_id"), int64_t(31));
        QTRY_COMPARE(page.pickText(QStringLiteral("segment_id"), page.line(0)), QStringLiteral("Online"));

        page.choose(QStringLiteral("reporting_unit_id"), 2, page.line(0)); // South
        QTRY_COMPARE(JsonValues(page.values()["lines"][0]).number("reporting_unit_id"), int64_t(4));
        // A cleared id may be absent or null and both pass. The label has to be absent, so that
        // the old name "Online" cannot stay beside an empty segment.
        const Json cleared = page.values()["lines"][0];
        QVERIFY(!cleared.contains("business_unit_id") || cleared["business_unit_id"].is_null());
        QVERIFY(!cleared.contains("segment_id") || cleared["segment_id"].is_null());
        QVERIFY(!cleared.contains("segment_label"));
        QTRY_COMPARE(page.pickText(QStringLiteral("business_unit_id"), page.line(0)), QStringLiteral("Select…"));
        // The new reporting unit enables the business unit level at most; with no business unit
        // chosen the segment has to wait again.
        QVERIFY(!page.pickEnabled(QStringLiteral("segment_id"), page.line(0)));

        page.choose(QStringLiteral("reporting_unit_id"), 0, page.line(0)); // None
        // The null default lets a removed key and an explicit null both count as "None".
        QTRY_VERIFY(page.values()["lines"][0].value("reporting_unit_id", Json()).is_null());
        QTRY_VERIFY(!page.pickEnabled(QStringLiteral("business_unit_id"), page.line(0)));
    }

    // Removing line 2 of 3 leaves Line 1 and Line 2 with the first and third lines' texts.
    void removingAMiddleLineRenumbers() {
        EditorPage page;
        page.open(FinanceDocument::Journals);
        QVERIFY(page.ready());
        // A new journal opens with two lines, where a payment opens with one.
        QCOMPARE(page.lineCount(), 2);
        page.button(QStringLiteral("addLine"))->click();
        QTRY_COMPARE(page.lineCount(), 3);
        const QStringList memos{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
        for (int row = 0; row < 3; ++row) page.type(QStringLiteral("memo"), memos[row], page.line(row));
        // The third memo is typed last, so the draft is awaited on that one before a line is
        // removed.
        QTRY_COMPARE(JsonValues(page.values()["lines"][2]).text("memo"), QStringLiteral("third"));
        auto *remove = page.line(1)->findChild<QAbstractButton *>(QStringLiteral("removeLine"));
        QCOMPARE(remove->toolTip(), QStringLiteral("Remove line 2"));
        remove->click();
        QTRY_COMPARE(page.lineCount(), 2);
        QCOMPARE(page.lineTitles(), (QStringList{QStringLiteral("Line 1"), QStringLiteral("Line 2")}));
        QCOMPARE(page.text(QStringLiteral("memo"), page.line(0))->text(), QStringLiteral("first"));
        QCOMPARE(page.text(QStringLiteral("memo"), page.line(1))->text(), QStringLiteral("third"));
        // The former third line must now carry the second line's tooltip, showing that its remove
        // button was renumbered along with its title.
        QCOMPARE(page.line(1)->findChild<QAbstractButton *>(QStringLiteral("removeLine"))->toolTip(),
                 QStringLiteral("Remove line 2"));
    }

    // The totals add the typed texts exactly, ignore what is not an amount, and show the
    // document currency.
    void journalTotals_data() {
        QTest::addColumn<QStringList>("debits");
        QTest::addColumn<QString>("totals");
        // Short inputs are shown with two decimals, so 0.1 and 0.2 give 0.30.
        QTest::newRow("tenths") << QStringList{"0.1", "0.2"} << "Debit MYR 0.30     Credit MYR 0.00";
        // Near 98,765,432,109,876 neighbouring doubles are 1/64, about 0.016, apart. That is more
        // than the 0.01 being added, so a sum held in a double could not be exact to the cent.
        QTest::newRow("beyond a double") << QStringList{"98765432109876.54", "0.01"}
                                         << "Debit MYR 98,765,432,109,876.55     Credit MYR 0.00";
        // "abc" and the blank count as nothing, leaving 12.5 as the whole sum.
        QTest::newRow("not amounts") << QStringList{"abc", "12.5", ""} << "Debit MYR 12.50     Credit MYR 0.00";
    }
    void journalTotals() {
        QFETCH(QStringList, debits);
        QFETCH(QString, totals);
        EditorPage page;
        page.open(FinanceDocument::Journals);
        QVERIFY(page.ready());
        // Waiting for each new row before the next click keeps the count reliable. With three
        // debits and two opening lines, one line is added.
        while (page.lineCount() < debits.size()) {
            const int before = page.lineCount();
            page.button(QStringLiteral("addLine"))->click();
            QTRY_COMPARE(page.lineCount(), before + 1);
        }
        for (int row = 0; row < debits.size(); ++row) {
            if (!debits[row].isEmpty()) page.type(QStringLiteral("debit"), debits[row], page.line(row));
            else page.type(QStringLiteral("debit"), QString(), page.line(row));
        }
        // A credit that is not an amount, in every data row, so the credit total has to stay at
        // 0.00 whatever the debits are.
        page.type(QStringLiteral("credit"), QStringLiteral("x"), page.line(0));
        QTRY_COMPARE(page.find<QLabel>(QStringLiteral("journalTotals"))->text(), totals);
    }

    // A stored draft that cannot be read: its text is shown to copy and "Discard saved draft" starts
    // a fresh form.
    void brokenDraftIsDiscarded() {
        EditorPage page;
        // Cut off inside a string, with neither the string nor the objects closed, so it cannot be
        // parsed as JSON.
        const QString stored = QStringLiteral("{\"values\": {\"reference\": \"cut off");
        // Must equal the key under which the editor looks for a new payment's draft. If the naming
        // changes, the editor finds nothing stored and opens an ordinary form.
        const QString key = page.session->keyPrefix() + finance_draft::recordName(QStringLiteral("payments-new"));
        // The write has to finish before open(), or the editor might look before the broken text
        // is there.
        testing_support::wait(page.signedIn.store->write(key, stored));
        // Registered before open() because the warning comes while the draft is being read. Qt
        // Test also fails the test if the expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        page.open(FinanceDocument::Payments);
        // ready() cannot be used yet, as the form is withheld while the broken draft is on show.
        QVERIFY(waitUntil([&] { return page.find(QStringLiteral("savedText")) != nullptr; }, "the stored text"));
        auto *text = page.find<QPlainTextEdit>(QStringLiteral("savedText"));
        // The text has to be shown exactly as stored, cut-off end included, so that what is left
        // can be copied by hand.
        QCOMPARE(text->toPlainText(), stored);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!page.find(QStringLiteral("documentForm")));
        OrvelButton *discard = page.button(QStringLiteral("discardSaved"));
        QCOMPARE(discard->text(), QStringLiteral("Discard saved draft"));
        // The same editor goes on to show its form, without being opened again.
        discard->click();
        QVERIFY(page.ready());
        QVERIFY(!page.find(QStringLiteral("savedText")));
        QVERIFY(page.text(QStringLiteral("reference"))->isEnabled());
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
ORVEL_TEST(FinanceDocumentEditorTest)
#include "finance_document_editor_test.moc"
