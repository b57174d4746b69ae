// The approver's preparation as demo meets it on Sam's purchase request in the local test
// workspace: the summary in the request details, fields that show and hide as answers change, a
// save that closes the editor with the money typed as decimal text, closing with unsaved answers,
// and a document whose upload lost its reply, retried under the same key, then removed.

#include "core/account/session.h"
#include "core/approvals/approval_preparation_editor.h"
#include "core/base/async.h"
#include "features/approvals/approval_attachment.h"
#include "features/approvals/approval_preparation_dialog.h"
#include "features/approvals/approval_preparation_summary.h"
#include "features/approvals/approval_screen.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/notice.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"
#include "wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// The requests these tests look up are this path plus an ending, such as "/fields", "/quote" or
// "/quotes/501/document". It must name the same request as kRecord: the editor is opened with the
// record, while the tests find what it sent by this path.
const QString kPath = QStringLiteral("/api/v1/approvals/purchase_request/33");
const Json kRecord = {{"type", "purchase_request"}, {"id", 33}};

// Members are destroyed in reverse order, so the window and the editor inside it go before the
// session's owner and the workspace. The session is borrowed from signIn() and is not deleted
// here. Tests declare their task after the Page, so the task is gone before what it works on.
struct Page {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    // The documents handed to the system to open.
    QList<QUrl> opened;

    Page() {
        theme::setPlatformForTesting(theme::Platform::Linux);
        // Stands in for the system's opener: the address is kept in opened and true reports that
        // it was handed over, so no viewer starts. The hook holds this Page's pointer and outlives
        // it unless the destructor clears it, as it does with the file picker and the platform.
        ApprovalAttachment::setUrlLauncherForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        session = &signedIn.signIn(workspace);
        window.resize(1200, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.show();
    }
    ~Page() {
        ApprovalPreparationDialog::setFilePickerForTesting({});
        ApprovalAttachment::setUrlLauncherForTesting({});
        theme::setPlatformForTesting(std::nullopt);
    }
    // Opens the editor; null (the test failed where it waited) when its form never arrives.
    ApprovalPreparationDialog *open(QCoro::Task<std::optional<bool>> &result, bool quotes = false) {
        // The running task goes into the caller's variable, because the editor stays open while
        // the test drives it. The caller waits for that same task at the end to learn how the
        // editor closed.
        result = approval_preparation_dialog::edit(&window, *session, kRecord, quotes);
        ApprovalPreparationDialog *dialog = nullptr;
        testing_support::waitUntil([&] {
            dialog = window.findChild<ApprovalPreparationDialog *>();
            return dialog && !dialog->state().loading();
        }, "the preparation");
        return dialog;
    }
    QList<FakeRequest> sent(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
};

// Asks isHidden(), which tells whether the row itself was hidden, where isVisible() would also
// depend on its parents being on screen. A key without a row gives false too, so a false here does
// not tell a hidden row from a missing one.
bool shown(ApprovalPreparationDialog *dialog, const char *key) {
    QWidget *row = dialog->fieldRow(QString::fromLatin1(key));
    return row && !row->isHidden();
}

// Without a name, findChild takes the first T in the row. A name is needed where a row holds
// several of one type, such as the buttons "uploadDocument" and "removeDocument". The result is
// null when the row or the child is missing, so callers check it before use.
template <typename T> T *inRow(ApprovalPreparationDialog *dialog, const char *key, const QString &name = {}) {
    QWidget *row = dialog->fieldRow(QString::fromLatin1(key));
    return row ? row->findChild<T *>(name) : nullptr;
}

// Replaces the field's text through key events, as a user would: select everything, delete, type.
// With an empty text the last step sends nothing and the field stays emptied. A failing QVERIFY
// returns from this helper alone, so the calling test is marked failed but runs on.
void type(ApprovalPreparationDialog *dialog, const char *key, const QString &text) {
    OrvelInput *input = inRow<OrvelInput>(dialog, key);
    QVERIFY(input && input->field());
    QTest::keyClick(input->field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input->field(), Qt::Key_Delete);
    QTest::keyClicks(input->field(), text);
}

} // namespace

class ApprovalPreparationDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The count comes from the length of "quotes" and the ending from "selected_quote_id": two
    // quotes with 2 selected read "2 quotes · Quote selected". The first row has neither key, just
    // the requirement, and gets the sentence that asks for a quote.
    void quoteStatus_data() {
        QTest::addColumn<QString>("preparation");
        QTest::addColumn<QString>("status");
        QTest::newRow("required, no quotes") << R"({"quote_required": true})" << "Select a quote before final approval.";
        QTest::newRow("one quote, none chosen") << R"({"quotes": [{"id": 1}]})" << "1 quotes · Awaiting final selection";
        QTest::newRow("chosen") << R"({"quotes": [{"id": 1}, {"id": 2}], "selected_quote_id": 2})" << "2 quotes · Quote selected";
        QTest::newRow("chosen id below 1 is none") << R"({"quotes": [{"id": 1}], "selected_quote_id": 0})"
                                                   << "1 quotes · Awaiting final selection";
    }
    void quoteStatus() {
        QFETCH(QString, preparation);
        QFETCH(QString, status);
        QCOMPARE(ApprovalPreparationSummary::quoteStatus(Json::parse(preparation.toStdString())), status);
    }

    void summaryInTheDetails() {
        Page page;
        // Nothing below hands the summary to a screen. It comes from this call, which is made
        // before either screen exists.
        approval_preparation_summary::install();
        auto *screen = new ApprovalScreen(*page.session, QStringLiteral("purchase_request"), 33, {.embedded = true}, &page.window);
        page.window.layout()->addWidget(screen);
        ApprovalPreparationSummary *summary = nullptr;
        // The search is part of the condition, so it runs again at each try and summary holds the
        // found widget once the macro passes. A plain findChild would run before the details have
        // arrived.
        QTRY_VERIFY((summary = screen->findChild<ApprovalPreparationSummary *>()) != nullptr);
        QVERIFY(summary->quotesButton());
        QCOMPARE(summary->quotesButton()->text(), QStringLiteral("Compare & select"));
        QVERIFY(summary->answersButton());
        QTRY_VERIFY(summary->answersButton()->isEnabled());
        // A request without a preparation shows none.
        auto *other = new ApprovalScreen(*page.session, QStringLiteral("leave"), 12, {.embedded = true}, &page.window);
        // Waits until the leave request has been read. Before that its details are empty, and
        // finding no summary there would prove nothing.
        QTRY_VERIFY(!other->record().empty());
        QVERIFY(!other->findChild<ApprovalPreparationSummary *>());
        delete other;
        delete screen;
    }

    // Follows answers that rule other rows, then checks what the save sends. Three rows are
    // switched on and off by "urgent", "category" and "estimated_cost", and an answer typed into a
    // row that is hidden later must be missing from the request.
    void answersShowHideAndSave() {
        Page page;
        QCoro::Task<std::optional<bool>> result;
        ApprovalPreparationDialog *dialog = page.open(result);
        QVERIFY(dialog);
        // The editor opens on its first text field (the select before it would open its options).
        QTRY_VERIFY(QApplication::focusWidget() && dialog->fieldRow(QStringLiteral("budget_code"))->isAncestorOf(QApplication::focusWidget()));
        // Hardware: the warranty document is asked for, the licences are not; read-only answers never show.
        QVERIFY(shown(dialog, "warranty_document"));
        QVERIFY(!shown(dialog, "licence_count"));
        // Looks for the row itself instead of calling shown(): a read-only answer gets no row at
        // all, while the rows around it exist and are merely hidden.
        QVERIFY(!dialog->fieldRow(QStringLiteral("requester_note")));
        QVERIFY(!shown(dialog, "urgency_reason"));
        QVERIFY(!shown(dialog, "courier_account"));
        auto *urgent = inRow<QCheckBox>(dialog, "urgent");
        QVERIFY(urgent);
        urgent->click();
        QVERIFY(shown(dialog, "urgency_reason"));
        // Either of its conditions shows the courier account.
        QVERIFY(shown(dialog, "courier_account"));
        // This text is typed so that there is something to leave out. The next click hides its row
        // again, and the end of the test checks that "urgency_reason" is absent from the saved
        // answers.
        type(dialog, "urgency_reason", QStringLiteral("Starts Monday"));
        urgent->click();
        QVERIFY(!shown(dialog, "urgency_reason"));
        // Sets the answer on the state, past the select, since only the effect on the other rows
        // matters here. The choice made with the mouse has its own test, selectShowsTheChoice.
        dialog->state().setAnswer(QStringLiteral("category"), "software");
        QVERIFY(shown(dialog, "licence_count"));
        QVERIFY(!shown(dialog, "warranty_document"));
        QVERIFY(!shown(dialog, "cfo_note"));
        // The note for this cost was hidden a line ago and shows once 6200.50 is in the field, so
        // its condition follows the typing without a save in between.
        type(dialog, "estimated_cost", QStringLiteral("6200.50"));
        QVERIFY(shown(dialog, "cfo_note"));
        type(dialog, "licence_count", QStringLiteral("12"));
        type(dialog, "budget_code", QStringLiteral("CAPEX-7"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save answers"));
        dialog->saveButton()->click();
        // The task can be moved but not copied, so result is spent after this. True means that
        // something was stored; false is what closing without a change gives. Waiting here also
        // makes sure the save has finished before its request is looked up.
        QCOMPARE(wait(std::move(result)), std::optional<bool>(true));
        const QList<FakeRequest> saves = page.sent("POST", kPath + QStringLiteral("/fields"));
        QCOMPARE(saves.size(), 1);
        const Json answers = saves.first().json["answers"];
        // Money must travel as the text that was typed. As a JSON number, 6200.50 would come out
        // as 6200.5 and pass through binary rounding. The licence count is a plain whole number
        // and is sent as 12, not "12".
        QCOMPARE_JSON(answers["estimated_cost"], Json("6200.50"));
        QCOMPARE_JSON(answers["licence_count"], Json(12));
        // The hidden answer stays home.
        QVERIFY(!answers.contains("urgency_reason"));
        QVERIFY(!answers.contains("warranty_document"));
    }

    // Choosing an option as a user does: the select shows the choice once it lets go, and its
    // options never open by themselves when the editor opens.
    void selectShowsTheChoice() {
        Page page;
        QCoro::Task<std::optional<bool>> result;
        ApprovalPreparationDialog *dialog = page.open(result);
        QVERIFY(dialog);
        auto *category = inRow<OrvelSelect>(dialog, "category");
        QVERIFY(category);
        QCOMPARE(category->input()->text(), QStringLiteral("Hardware"));
        // Lets the opening focus settle on the text field first. Checked earlier, the closed
        // option list could still be opened by a focus that arrives later.
        QTRY_VERIFY(QApplication::focusWidget() == inRow<OrvelInput>(dialog, "budget_code")->field());
        QVERIFY(!category->suggestionList()->isVisible());
        QTest::mouseClick(category->input()->field(), Qt::LeftButton);
        QTRY_VERIFY(category->suggestionList()->isVisible());
        QListWidget *list = category->suggestionList();
        const QList<QListWidgetItem *> software = list->findItems(QStringLiteral("Software"), Qt::MatchExactly);
        QCOMPARE(software.size(), 1);
        // An item view takes its mouse events on the viewport, and visualItemRect() is in the
        // viewport's coordinates, so the click has to go there and not to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(software.first()).center());
        QTRY_VERIFY(!category->input()->field()->hasFocus() && !list->isVisible());
        QCOMPARE(category->input()->text(), QStringLiteral("Software"));
        // The select keeps two things apart: the label "Software" that it shows and the value
        // "software" that the conditions of other rows are compared with.
        QCOMPARE(category->value().toString(), QStringLiteral("software"));
        QVERIFY(shown(dialog, "licence_count"));
        QVERIFY(!shown(dialog, "warranty_document"));
        // Still so after the turn in which a select that lost the focus shows its value again.
        wait(async::nextTurn());
        QCOMPARE(category->input()->text(), QStringLiteral("Software"));
        // The new category is an unsaved answer, so closing asks first. Confirming drops it and
        // ends the task with false, which leaves no editor running when the Page goes.
        dialog->closeButton()->click();
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = ConfirmDialog::openIn(dialog)) != nullptr);
        question->confirmButton()->click();
        QCOMPARE(wait(std::move(result)), std::optional<bool>(false));
    }

    void closingWithUnsavedAnswersAsks() {
        Page page;
        QCoro::Task<std::optional<bool>> result;
        ApprovalPreparationDialog *dialog = page.open(result);
        QVERIFY(dialog);
        type(dialog, "budget_code", QStringLiteral("CAPEX"));
        dialog->closeButton()->click();
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = ConfirmDialog::openIn(dialog)) != nullptr);
        QCOMPARE(question->title(), QStringLiteral("Close without saving?"));
        QVERIFY(question->message().contains(QLatin1String("unsaved answers")));
        question->cancelButton()->click();
        // Waits for both: the question gone and the editor no longer asking. Escape pressed below
        // while the first question was still being finished might not bring up a second one.
        QTRY_VERIFY(!ConfirmDialog::openIn(dialog) && !dialog->asking());
        // The stored empty text typed over and emptied again is none: still a change.
        type(dialog, "budget_code", QString());
        QVERIFY(dialog->state().dirty());
        // The key goes to the sheet around the editor, since that is the widget which handles
        // Escape. It must lead to the same question as the close button.
        QTest::keyClick(ModalSheet::of(dialog), Qt::Key_Escape);
        QTRY_VERIFY((question = ConfirmDialog::openIn(dialog)) != nullptr);
        question->confirmButton()->click();
        QCOMPARE(wait(std::move(result)), std::optional<bool>(false));
        // Neither answer to the question may save: not the cancelled close, and not the confirmed
        // one that drops the changes.
        QVERIFY(page.sent("POST", kPath + QStringLiteral("/fields")).isEmpty());
    }

    void documentUploadRetriedThenRemoved() {
        Page page;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("warranty.pdf"));
        {
            // The inner block ends the file's life before the upload starts. Closing it writes out
            // the buffered bytes, so the upload reads all 4096 of them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'w'));
        }
        ApprovalPreparationDialog::setFilePickerForTesting([path](QWidget *) { return QStringList{path}; });
        const QString filePath = kPath + QStringLiteral("/fields/warranty_document/file");
        bool lose = true;
        // The route reads lose by reference, so setting it to false later changes the reply
        // without a new route. While it is true the reply breaks off in its body; afterwards the
        // workspace answers as usual.
        page.workspace.server.route("POST", filePath, [&lose](const FakeRequest &) {
            return lose ? FakeReply::dropMidBody() : FakeReply::pass();
        });
        QCoro::Task<std::optional<bool>> result;
        ApprovalPreparationDialog *dialog = page.open(result);
        QVERIFY(dialog);
        auto *upload = inRow<OrvelButton>(dialog, "warranty_document", QStringLiteral("uploadDocument"));
        QVERIFY(upload);
        QCOMPARE(upload->text(), QStringLiteral("Upload document"));
        upload->click();
        // With an upload in doubt, the save button becomes the retry button. The editor gives up
        // saving answers until the document's outcome is known, and goes back to "Save answers"
        // once it is.
        QTRY_COMPARE(dialog->saveButton()->text(), QStringLiteral("Retry upload"));
        QTRY_VERIFY(dialog->saveButton()->isEnabled());
        QVERIFY(dialog->uploadCard()->isVisibleTo(dialog));
        QCOMPARE(dialog->notice()->message(), QString::fromUtf8(ApprovalPreparation::kUnconfirmedUpload));
        // Everything else waits for the upload's outcome.
        QVERIFY(!inRow<QCheckBox>(dialog, "urgent")->isEnabled());
        QTest::keyClick(ModalSheet::of(dialog), Qt::Key_Escape);
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = ConfirmDialog::openIn(dialog)) != nullptr);
        QVERIFY(question->message().contains(QLatin1String("has not been confirmed")));
        question->cancelButton()->click();
        QTRY_VERIFY(!ConfirmDialog::openIn(dialog) && !dialog->asking());
        lose = false;
        dialog->saveButton()->click();
        OrvelButton *replace = nullptr;
        // The button is looked up at each try, because a pointer taken before the upload need not
        // survive the row's change from no document to a stored one.
        QTRY_VERIFY((replace = inRow<OrvelButton>(dialog, "warranty_document", QStringLiteral("uploadDocument"))) &&
                    replace->text() == QStringLiteral("Replace document"));
        const QList<FakeRequest> uploads = page.sent("POST", filePath);
        QCOMPARE(uploads.size(), 2);
        // The same key on both attempts lets the server recognise the second as a repeat of the
        // first. With a new key, an upload whose reply alone was lost would count as another one.
        QCOMPARE(uploads[1].header("Idempotency-Key"), uploads[0].header("Idempotency-Key"));
        QVERIFY(!dialog->uploadCard()->isVisibleTo(dialog));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save answers"));
        // The stored document is a tile that opens it.
        auto *stored = inRow<ApprovalAttachment>(dialog, "warranty_document", QStringLiteral("storedDocument"));
        QVERIFY(stored);
        QCOMPARE(stored->name(), QStringLiteral("warranty.pdf"));
        QVERIFY(stored->nameButton()->isEnabled());
        stored->nameButton()->click();
        QCOMPARE(page.opened.size(), 1);
        QCOMPARE(page.opened.first().path(), filePath);
        auto *remove = inRow<OrvelButton>(dialog, "warranty_document", QStringLiteral("removeDocument"));
        QVERIFY(remove);
        remove->click();
        QTRY_VERIFY(!inRow<OrvelButton>(dialog, "warranty_document", QStringLiteral("removeDocument")));
        QCOMPARE(inRow<OrvelButton>(dialog, "warranty_document", QStringLiteral("uploadDocument"))->text(),
                 QStringLiteral("Upload document"));
        QCOMPARE(page.sent("DELETE", filePath).size(), 1);
        // Documents are saved as they go: closing asks nothing and reports the change.
        dialog->closeButton()->click();
        QCOMPARE(wait(std::move(result)), std::optional<bool>(true));
    }

    void quotesModeChoosesOne() {
        Page page;
        QCoro::Task<std::optional<bool>> result;
        ApprovalPreparationDialog *dialog = page.open(result, true);
        QVERIFY(dialog);
        QCOMPARE(dialog->quoteChoices().size(), 3);
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save selection"));
        // Nothing chosen yet: nothing to save.
        QVERIFY(!dialog->saveButton()->isEnabled());
        QTRY_VERIFY(dialog->quoteChoices().first()->hasFocus());
        // A click anywhere on a card chooses its quote, not only on its radio button.
        QWidget *card = dialog->quoteChoices()[1]->parentWidget();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 6));
        QVERIFY(dialog->quoteChoices()[1]->isChecked());
        QCOMPARE(dialog->state().quoteId(), std::optional<int64_t>(502));
        QVERIFY(dialog->saveButton()->isEnabled());
        // From the keyboard: Space or Return on a card's choice.
        dialog->quoteChoices()[2]->setFocus();
        QTest::keyClick(dialog->quoteChoices()[2], Qt::Key_Return);
        QCOMPARE(dialog->state().quoteId(), std::optional<int64_t>(503));
        // Qt's radio buttons switch each other off by themselves only among children of one
        // parent. These sit on cards, so the check covers the exclusion across cards as well as
        // the new choice.
        QVERIFY(dialog->quoteChoices()[2]->isChecked() && !dialog->quoteChoices()[1]->isChecked());
        dialog->quoteChoices()[1]->setFocus();
        QTest::keyClick(dialog->quoteChoices()[1], Qt::Key_Space);
        QCOMPARE(dialog->state().quoteId(), std::optional<int64_t>(502));
        // A quote's document is a tile that opens it; a click on it opens, and chooses nothing.
        auto *document = dialog->findChild<ApprovalAttachment *>(QStringLiteral("quoteDocument"));
        QVERIFY(document);
        QCOMPARE(document->name(), QStringLiteral("delta-quote.pdf"));
        // This document belongs to quote 501 while 502 is chosen. If the click also reached the
        // card beneath, the choice would jump to 501, which the comparison below would catch.
        QTest::mouseClick(document->nameButton(), Qt::LeftButton);
        QCOMPARE(page.opened.size(), 1);
        QCOMPARE(page.opened.first().path(), kPath + QStringLiteral("/quotes/501/document"));
        QCOMPARE(dialog->state().quoteId(), std::optional<int64_t>(502));
        dialog->saveButton()->click();
        QCOMPARE(wait(std::move(result)), std::optional<bool>(true));
        const QList<FakeRequest> saves = page.sent("POST", kPath + QStringLiteral("/quote"));
        QCOMPARE(saves.size(), 1);
        // Compares the whole body, so an extra field would fail the test too. The id is that of
        // the last choice, 502, and not of 503 chosen in between.
        QCOMPARE_JSON(saves.first().json, Json({{"quote_id", 502}}));
    }
};

ORVEL_TEST(ApprovalPreparationDialogTest)
#include "approval_preparation_dialog_test.moc"
