// The request form's page as an employee meets it, over the local test workspace: a new bonus saved
// and then offered for submission, the status line that follows unsaved edits, closing with edits
// (no question; "Saved on this device" on the next visit) and closing refused while something is on
// its way, the action bar's two layouts, the questions before a submission or a cancellation, a
// save whose answer was lost and its retry under the same key, the comments on a salary increment
// (a blank one is not sent; one whose outcome is unknown stays locked on "Retry comment" across
// visits and goes out again under its key), a request that allows nothing, and the field errors.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/requester/request_comments.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_fields.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_page.h"
#include "features/requester/request_section.h"
#include "features/requester/requester_form_layout.h"
#include "features/requester/requester_form_screen.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "wait.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// The list and the saving of a new request use these paths as they are. A single request, its
// steps and the form options are appended to them, while comments go to a separate path under
// approvals.
const QString kBonusPath = QStringLiteral("/api/v1/me/requests/bonus");
const QString kIncrementPath = QStringLiteral("/api/v1/me/requests/increment");

// An existing request as the server sends it; `with` overrides or adds keys.
Json requestItem(int64_t id, const char *number, Json with = Json::object()) {
    // The default is a draft that allows editing, submitting and cancelling, so a test names only
    // what differs. The revision is text, and the submission test expects exactly this "4" to be
    // sent back.
    Json item = {{"id", id},
                 {"number", number},
                 {"title", "Project delivery"},
                 {"status", "draft"},
                 {"revision", "4"},
                 {"data", {{"notes", "Launch"}}},
                 {"preparation", {{"values", Json::object()}, {"fields", Json::array()}}},
                 {"can_edit", true},
                 {"can_submit", true},
                 {"can_cancel", true}};
    // Keys are replaced whole, not merged: passing a new "data" object would drop the notes given
    // above.
    for (auto it = with.begin(); it != with.end(); ++it) item[it.key()] = it.value();
    return item;
}

// One entry of a request's conversation. The author is a nested object, as the page reads the name
// from there.
Json comment(const char *name, const std::string &body) {
    return {{"author", {{"name", name}}}, {"body", body}, {"created_at", "2025-03-07"}};
}

// The form opened as the list opens it: the application's modal over the window.
struct Form {
    // Held by reference, so the signed-in fixture has to outlive the form. The tests declare it
    // first, which makes it go last.
    SignedInRequester &signedIn;
    // Both pointers turn null by themselves when the page or the sheet is deleted. The helpers
    // rely on that to tell a closed form from an open one.
    QPointer<RequesterFormScreen> screen;
    QPointer<ModalSheet> sheet;

    Form(SignedInRequester &in, RequesterArea area, std::optional<int64_t> recordId = std::nullopt) : signedIn(in) {
        // The window's first page is made only once. A second form in the same test opens over the
        // same window and session, which is how a later visit by the same person is played.
        if (!signedIn.root) signedIn.show(new QWidget);
        open(area, recordId);
    }
    ~Form() { dismiss(); }

    void open(RequesterArea area, std::optional<int64_t> recordId = std::nullopt) {
        Session *session = signedIn.session;
        // The lambda stores the page through this object's address, so a form must not be moved or
        // copied while it is open. Tests that replace a form hold it in a unique_ptr for that
        // reason.
        std::function<QWidget *()> builder = [this, session, area, recordId]() -> QWidget * {
            screen = new RequesterFormScreen(*session, area, recordId);
            return screen;
        };
        // Spawned and not awaited, because the modal's task lasts as long as the page is open. The
        // builder has to have run by the time the call returns, since the next line finds the
        // sheet through the page it created.
        async::spawn(navigation::showOrvelModalAny(signedIn.root->top(), builder, requester::kFormSize));
        sheet = ModalSheet::of(screen);
    }
    // Shuts the sheet whatever runs, as the window going away would.
    void dismiss() {
        if (sheet) {
            // A sheet marked busy refuses to close, and a test may end with a save or a comment
            // still running, so the mark is cleared first.
            sheet->setBusy(false);
            sheet->close();
        }
        drainEvents();
        // Objects given to deleteLater are not reliably removed by an ordinary round of events, so
        // their deletion is forced here. The page is then gone before the next visit opens or the
        // fixture's window and session are taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool loaded() {
        // Both flags have to be down: the draft may have finished loading while a write is still
        // on its way. Called right after a click, this counts on the draft already being marked as
        // sending; otherwise it would return too early.
        return waitUntil([this] { return screen && !screen->draft()->loading() && !screen->draft()->sending(); },
                         "the form to settle");
    }
    // The same condition under another name, for reading better after an action than after
    // opening.
    bool settled() { return loaded(); }
    bool gone() {
        // A sheet that is hidden but not yet deleted counts as closed too.
        return waitUntil([this] { return !sheet || !sheet->isVisible(); }, "the form to close");
    }
    // The button of that label when it shows.
    OrvelButton *shown(const QString &label) const {
        OrvelButton *button = screen ? screen->button(label) : nullptr;
        // Visibility is judged relative to the page, so the result does not depend on whether the
        // window itself is on screen. A button that exists but is hidden counts as not there.
        return button && button->isVisibleTo(screen) ? button : nullptr;
    }
    bool press(const QString &label) {
        OrvelButton *button = shown(label);
        if (!button || !button->isEnabled()) {
            // A failure recorded in a helper does not stop the test function. The label is
            // reported here, and the false return makes the caller's QVERIFY end the test.
            QTest::qFail(qPrintable(QStringLiteral("\"%1\" cannot be pressed").arg(label)), __FILE__, __LINE__);
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    QString status() const { return screen->actions()->status(); }
    // Labels of the action bar's buttons on show.
    QStringList actionButtons() const {
        QStringList labels;
        // The labels come in the order in which the bar holds its buttons, and the tests compare
        // whole lists, so a changed order fails as well as an extra or absent button.
        for (OrvelButton *button : screen->actions()->findChildren<OrvelButton *>()) {
            if (button->isVisibleTo(screen)) labels << button->text();
        }
        return labels;
    }
    // Goes straight to the draft and past the input widgets, so these tests check how the page
    // reacts to a change and not how a field produces it.
    void edit(const RequesterDraft::Change &change) { screen->draft()->update(change); }
    QString toast() const { return OverlayLayer::of(screen)->snackBarText(); }
    // The controls on show, outside the fields, that a screen reader could not name.
    QStringList unnamedControls() const {
        // Widgets that are hidden or take no focus are passed over. A control without any
        // accessibility interface counts as unnamed, and each result carries its class and object
        // name so that a failure says which control it was.
        QStringList unnamed;
        for (QWidget *widget : screen->findChildren<QWidget *>()) {
            if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(screen)) continue;
            if (screen->fields()->isAncestorOf(widget)) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        }
        return unnamed;
    }
    // Whether the keyboard focus is in the fields.
    bool typingInFields() const {
        // Asks the sheet for its own focus widget and not the application for the current one, so
        // the answer holds even when the window is not the active one.
        QWidget *focus = sheet ? sheet->focusWidget() : nullptr;
        return focus && screen->fields()->isAncestorOf(focus);
    }
};

} // namespace

// Each test builds its own workspace, session and window, so routes and recorded requests do not
// carry over. Where a test declares a server route itself, it replies with exactly what that case
// needs.
class RequesterFormScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // New: "New bonus request", "Save draft" alone. Saved: the request's number, still editing,
    // "Submit" beside "Save draft". Any edit after that hides "Submit" until the next save.
    void aNewBonusIsSavedThenOffersSubmit() {
        SignedInRequester signedIn;
        Form form(signedIn, RequesterArea::Bonuses);
        QVERIFY(form.loaded());
        QCOMPARE(form.screen->title(), QStringLiteral("New bonus request"));
        QVERIFY(form.screen->editing());
        QCOMPARE(form.actionButtons(), QStringList{"Save draft"});
        QCOMPARE(form.status(), QString());
        // The focus is waited for because it need not be in place at the moment loading ends.
        QVERIFY(waitUntil([&] { return form.typingInFields(); }, "the focus in the first input"));

        // Setting the request type is enough to make the draft count as changed, and the status
        // line has to follow at once, without any wait.
        form.edit([](Json &values, Json &) { values["bonus_request_type_id"] = 1; });
        QCOMPARE(form.status(), QStringLiteral("Unsaved changes · kept on this device"));
        QVERIFY(form.press(QStringLiteral("Save draft")));
        QVERIFY(form.settled());
        // The number is assigned by the workspace, so it is read from the saved item and only its
        // prefix is fixed. The title then has to show that same number.
        const QString number = JsonValues(form.screen->draft()->item()).text("number");
        QVERIFY(number.startsWith(QLatin1String("BN-")));
        QCOMPARE(form.screen->title(), number);
        QVERIFY(form.screen->editing());
        QCOMPARE(form.actionButtons(), (QStringList{"Save draft", "Submit"}));
        QVERIFY(form.shown(QStringLiteral("Submit"))->isEnabled());
        QCOMPARE(form.status(), QStringLiteral("Draft · visible to you"));
        QVERIFY(form.screen->messageNotice());
        QCOMPARE(form.screen->messageNotice()->text(), QStringLiteral("Draft saved to Orvel."));
        // Exactly one POST: the click saved once, and the edit before it sent nothing by itself.
        QCOMPARE(signedIn.received("POST", kBonusPath).size(), 1);

        // The server's copy is now behind the form, so submitting is withdrawn until the next
        // save. The notice about the earlier save goes too, as it no longer describes what is on
        // show.
        form.edit([](Json &values, Json &) { values["notes"] = "Second launch"; });
        QCOMPARE(form.actionButtons(), QStringList{"Save draft"});
        QCOMPARE(form.status(), QStringLiteral("Unsaved changes · kept on this device"));
        QVERIFY(!form.screen->messageNotice());
    }

    // Closing with unsaved edits asks nothing and closes; the next visit offers them under "Saved
    // on this device", and "Restore draft" brings them back into the form.
    void closingWithEditsKeepsThemForTheNextVisit() {
        SignedInRequester signedIn;
        // Held by pointer so that the first visit can be destroyed completely before the second
        // one begins.
        auto form = std::make_unique<Form>(signedIn, RequesterArea::Bonuses);
        QVERIFY(form->loaded());
        // Nothing may be offered on the first visit. Otherwise the section seen later could not be
        // put down to the edit made here.
        QVERIFY(!form->screen->recoverySection()->isVisibleTo(form->screen));
        form->edit([](Json &values, Json &) { values["notes"] = "Q3 launch team"; });
        auto *closeButton = form->screen->pageBar()->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QVERIFY(closeButton);
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QVERIFY(form->gone());
        // Looked for in the whole window and not in the page, because the page may already be
        // deleted at this point.
        QVERIFY(!ConfirmDialog::openIn(&signedIn.window));
        // Destroying the page means the next visit has to find the edits in what was stored, not
        // in a live draft.
        form.reset();

        Form again(signedIn, RequesterArea::Bonuses);
        QVERIFY(again.loaded());
        RequestSection *saved = again.screen->recoverySection();
        QVERIFY(saved->isVisibleTo(again.screen));
        QCOMPARE(saved->titleLabel()->text(), QStringLiteral("Saved on this device"));
        QVERIFY(!again.screen->recoveryText()->isVisibleTo(again.screen)); // nothing changed on the server
        QCOMPARE(again.unnamedControls().join(QStringLiteral(", ")), QString());
        // The stored edits are only offered at first: the form's own values stay blank until
        // "Restore draft" is pressed.
        QCOMPARE(JsonValues(again.screen->draft()->values()).text("notes"), QString());
        QVERIFY(again.press(QStringLiteral("Restore draft")));
        // The offer disappearing and the draft settling are two separate things, so both are
        // waited for before the restored values are read.
        QVERIFY(waitUntil([&] { return !again.screen->draft()->recovery(); }, "the restore"));
        QVERIFY(again.settled());
        QCOMPARE(JsonValues(again.screen->draft()->values()).text("notes"), QStringLiteral("Q3 launch team"));
        QVERIFY(again.screen->editing());
        QVERIFY(!saved->isVisibleTo(again.screen));
        QCOMPARE(again.screen->messageNotice()->text(), QStringLiteral("Draft restored. Review it before saving or submitting."));
    }

    // While a save or a comment is on its way, the page stays: its close control, the modal's
    // "Close" and Escape do nothing.
    void closingWaitsWhileSomethingIsOnItsWay_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("how");
        // Two kinds of running work and three ways to close give six rows.
        for (const char *running : {"save", "comment"}) {
            for (const char *how : {"close control", "modal close", "escape"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(running, how))) << running << how;
            }
        }
    }
    void closingWaitsWhileSomethingIsOnItsWay() {
        QFETCH(QString, running);
        QFETCH(QString, how);
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        const bool comment = running == QLatin1String("comment");
        // The request allows both editing and commenting, so the same reply serves either branch
        // of the test.
        server.route("GET", kIncrementPath + QStringLiteral("/88"),
                     FakeReply::json({{"item", requestItem(88, "INC-0088", {{"can_comment", true}, {"comments", Json::array()}})}}));
        server.route("GET", kIncrementPath + QStringLiteral("/options"), FakeReply::json({{"forms", Json::array()}}));
        // A held request gets no answer, so the save or the comment is still running when the
        // close is attempted. An ordinary reply could arrive first and let the page close.
        server.route("PUT", kIncrementPath + QStringLiteral("/88"), FakeReply::hold());
        server.route("POST", QStringLiteral("/api/v1/approvals/increment/88/comment"), FakeReply::hold());
        Form form(signedIn, RequesterArea::Increments, 88);
        QVERIFY(form.loaded());
        if (comment) {
            QTest::keyClicks(form.screen->commentBox()->field(), QStringLiteral("Looks right"));
            QVERIFY(form.press(QStringLiteral("Post comment")));
            // Waits until the server has the request, so the close is tried while it is truly on
            // its way and not merely about to be sent.
            QVERIFY(waitUntil([&] { return !server.requests("POST", QStringLiteral("/api/v1/approvals/increment/88/comment")).isEmpty(); },
                              "the comment to go out"));
            QVERIFY(!form.screen->commentBox()->field()->isEnabled());
        } else {
            // An existing draft opens read-only. "Save draft" appears only after switching to
            // editing.
            QVERIFY(form.press(QStringLiteral("Edit draft")));
            form.edit([](Json &values, Json &) { values["notes"] = "Changed"; });
            QVERIFY(form.press(QStringLiteral("Save draft")));
            QVERIFY(waitUntil([&] { return !server.requests("PUT", kIncrementPath + QStringLiteral("/88")).isEmpty(); },
                              "the save to go out"));
        }
        if (how == QLatin1String("close control")) {
            async::spawn(form.screen->close());
        } else if (how == QLatin1String("modal close")) {
            QTest::mouseClick(form.screen->pageBar()->findChild<QAbstractButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        } else {
            // The key goes to the sheet itself, so the result does not depend on which field holds
            // the focus.
            QTest::keyClick(form.sheet, Qt::Key_Escape);
        }
        // Gives a close that was only queued the chance to happen, so that the checks below would
        // notice it.
        drainEvents();
        QVERIFY(form.sheet && form.sheet->isVisible());
        QVERIFY(form.screen);
        // The refusal is silent: the page stays, and no question appears in its place.
        QVERIFY(!ConfirmDialog::openIn(form.screen));
        // Ends the held requests, so that nothing is left waiting for a reply when the form is
        // taken down.
        server.dropConnections();
    }

    // 500 px and wider: the status text and the buttons on one row; narrower: the status above,
    // the buttons under it, kept to the right.
    void theActionBarWrapsBelow500_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        // 499 and 500 are the two sides of the breakpoint; 720 checks that the single row also
        // holds well above it.
        QTest::newRow("499") << 499 << false;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("720") << 720 << true;
    }
    void theActionBarWrapsBelow500() {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        // The bar is built alone, without a session or a form. The comparisons below need the
        // buttons and the status label to share one parent, because geometry() is relative to it.
        auto *save = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Save draft"));
        auto *submit = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Submit"));
        std::unique_ptr<requester::RequesterActions> bar(
            requester::requesterActions({save, submit}, QStringLiteral("Unsaved changes · kept on this device")));
        // The height is derived from the width, since the two-row layout needs more of it. The
        // layout is then activated by hand so that the positions are final before they are read.
        bar->resize(width, bar->heightForWidth(width));
        bar->show();
        bar->layout()->activate();
        QCOMPARE(bar->oneRow(), oneRow);
        const QRect status = bar->statusLabel()->geometry();
        QVERIFY(save->geometry().right() < submit->geometry().left());
        QVERIFY(submit->geometry().right() <= bar->width());
        // The right edge may be up to 32 short of the bar's, which leaves room for its margin. At
        // 499 the button has to end at 467 or further right.
        QVERIFY(submit->geometry().right() >= bar->width() - 32); // kept to the right either way
        if (oneRow) {
            // One pixel is allowed for rounding when heights of different parity are centred.
            QVERIFY(qAbs(save->geometry().center().y() - submit->geometry().center().y()) <= 1);
            QVERIFY(status.right() < save->geometry().left());
            // The label and the buttons differ in height, so sharing a row is tested as a vertical
            // overlap and not as equal tops.
            QVERIFY(status.top() < save->geometry().bottom() && save->geometry().top() < status.bottom());
        } else {
            QVERIFY(status.bottom() < save->geometry().top());
            // At 499 the label has to be 451 wide, so it is not squeezed to make room for the
            // buttons.
            QCOMPARE(status.width() + 48, width); // the whole width, margins aside
        }
        // A bar lower than its layout's minimum would cut off the second row.
        QVERIFY(bar->height() >= bar->layout()->minimumSize().height());
    }

    // "Send for approval?" and "Cancel this request?" come first; "Go back" and closing the question
    // send nothing; the action button sends the step with the request's revision.
    void decisiveStepsAreAskedFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        // The name of the step that must reach the server, empty when none may.
        QTest::addColumn<QString>("sent");
        const QString submitMessage =
            QStringLiteral("BN-0077 will be sent through its approval chain. You cannot edit it after submitting.");
        const QString cancelMessage =
            QStringLiteral("This request will stop before the first approval. Its history will remain available.");
        for (const char *answer : {"Go back", "closed", "yes"}) {
            QTest::newRow(qPrintable(QStringLiteral("submit, %1").arg(answer)))
                << "Submit" << answer << "Send for approval?" << submitMessage << "Send request"
                << (QLatin1String(answer) == QLatin1String("yes") ? "submit" : "");
            // "Cancel" is the action bar's button that opens the question. Inside the question
            // "Cancel request" confirms and "Go back" refuses, so the two must not be mixed up
            // when a row is changed.
            QTest::newRow(qPrintable(QStringLiteral("cancel, %1").arg(answer)))
                << "Cancel" << answer << "Cancel this request?" << cancelMessage << "Cancel request"
                << (QLatin1String(answer) == QLatin1String("yes") ? "cancel" : "");
        }
    }
    void decisiveStepsAreAskedFirst() {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, action);
        QFETCH(QString, sent);
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        server.route("GET", kBonusPath + QStringLiteral("/77"), FakeReply::json({{"item", requestItem(77, "BN-0077")}}));
        server.route("GET", kBonusPath + QStringLiteral("/options"), FakeReply::json({{"types", Json::array()}}));
        // Both steps are routed in every row, so sending the wrong one would be answered and
        // counted below. Each reply raises the revision to 5 and takes away all three permissions.
        for (const char *step : {"submit", "cancel"}) {
            const std::string status = std::string(step) == "submit" ? "pending_l1" : "cancelled";
            server.route("POST", kBonusPath + QStringLiteral("/77/") + QLatin1String(step),
                         FakeReply::json({{"item", requestItem(77, "BN-0077", {{"status", status}, {"revision", "5"},
                                                                               {"can_edit", false}, {"can_submit", false},
                                                                               {"can_cancel", false}})}}));
        }
        Form form(signedIn, RequesterArea::Bonuses, 77);
        QVERIFY(form.loaded());
        QCOMPARE(form.actionButtons(), (QStringList{"Cancel", "Edit draft", "Submit"}));
        QVERIFY(form.press(button));
        ConfirmDialog *dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = ConfirmDialog::openIn(form.screen)); }, "the question"));
        QCOMPARE(dialog->title(), title);
        QCOMPARE(dialog->message(), message);
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Go back"));
        QCOMPARE(dialog->confirmButton()->text(), action);
        if (answer == QLatin1String("yes")) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (answer == QLatin1String("Go back")) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            // Stands for closing the question without using either of its buttons, which has to
            // count as a refusal.
            dialog->reject();
        }
        QVERIFY(waitUntil([&] { return !ConfirmDialog::openIn(form.screen); }, "the question to close"));
        // The order matters: the question closes first, then any request it led to is answered,
        // then the form settles. Counting earlier could find no request simply because it had not
        // gone out yet.
        QVERIFY(testing_support::waitUntilAnswered(signedIn.session->client().httpClient()));
        QVERIFY(form.settled());
        // Both steps are counted in every row. A confirmed submission needs one submit and no
        // cancel; a refused question needs none of either.
        for (const char *step : {"submit", "cancel"}) {
            const QList<FakeRequest> steps = signedIn.received("POST", QStringLiteral("/77/") + QLatin1String(step));
            QCOMPARE(steps.size(), sent == QLatin1String(step) ? 1 : 0);
            // The whole body is compared: it holds the revision the form was loaded with, "4", and
            // nothing else.
            if (!steps.isEmpty()) QVERIFY(steps.first().json == (Json{{"revision", "4"}}));
        }
        // After a confirmed step the reply allows nothing more and the bar is empty. After a
        // refusal the three buttons are still there.
        QCOMPARE(form.actionButtons().isEmpty(), !sent.isEmpty()); // the step done, nothing more is offered
        QVERIFY(!form.screen->editing());
    }

    // The save's reply is lost: the form holds the write, shows "Retry last action" and takes no
    // edit; closed and opened again it still does. The retry sends the same Idempotency-Key once, and
    // the workspace holds one new request.
    void aLostSaveReplyEndsOnRetryLastAction() {
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        // The list is read before the form opens, to know which request was the newest. The list
        // puts the newest first, which the final comparison depends on.
        const Json before = testing_support::wait(signedIn.session->client().request(kBonusPath));
        const int64_t newestBefore = JsonValues(JsonValues(before).list("items").at(0)).number("id");
        auto form = std::make_unique<Form>(signedIn, RequesterArea::Bonuses);
        QVERIFY(form->loaded());
        form->edit([](Json &values, Json &) { values["bonus_request_type_id"] = 2; });
        // Armed only now, after the form has loaded, so that the fault meets the save and not an
        // earlier read. The workspace still stores the request; only its reply is lost.
        signedIn.workspace.routes.armFault(QStringLiteral("requests-drop-reply"));
        QVERIFY(form->press(QStringLiteral("Save draft")));
        // Pending without sending is the uncertain state: the call is over, but its outcome is
        // unknown. Waiting for pending alone could stop while the call is still running.
        QVERIFY(waitUntil([&] { return form->screen->draft()->pending() && !form->screen->draft()->sending(); },
                          "the unconfirmed save"));
        QCOMPARE(form->screen->errorNotice()->text(),
                 QStringLiteral("The result is unconfirmed. Retry the same action to avoid creating a duplicate."));
        QVERIFY(form->shown(QStringLiteral("Retry last action")));
        // The button stays on show but is disabled, and the fields are locked with it. Changed
        // values must not go out under the key of the write that is being held.
        QVERIFY(!form->shown(QStringLiteral("Save draft"))->isEnabled());
        QVERIFY(!form->screen->fields()->enabled());

        // Closing is allowed here although a write is pending, because nothing is being sent any
        // more. The held write has to survive the page being destroyed and built again.
        async::spawn(form->screen->close());
        QVERIFY(form->gone());
        form.reset();
        form = std::make_unique<Form>(signedIn, RequesterArea::Bonuses);
        QVERIFY(form->loaded());
        QCOMPARE(form->screen->messageNotice()->text(),
                 QStringLiteral("Your last action needs confirmation. Retry it to check the same request."));
        QVERIFY(form->press(QStringLiteral("Retry last action")));
        // Waits for the opposite of the state above: the held write is cleared only once its retry
        // has been answered.
        QVERIFY(waitUntil([&] { return !form->screen->draft()->pending() && !form->screen->draft()->sending(); },
                          "the confirmed save"));
        QCOMPARE(form->screen->messageNotice()->text(), QStringLiteral("Draft saved to Orvel."));
        QVERIFY(!form->shown(QStringLiteral("Retry last action")));

        const QList<FakeRequest> saves = server.requests("POST", kBonusPath);
        // One POST from the first visit and one from the second. The equal keys are what lets the
        // workspace recognise the second as the same save.
        QCOMPARE(saves.size(), 2);
        QVERIFY(!saves[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(saves[1].header("Idempotency-Key"), saves[0].header("Idempotency-Key"));
        const Json after = testing_support::wait(signedIn.session->client().request(kBonusPath));
        const Json items = JsonValues(after).list("items");
        // The newest entry is the form's request and the one after it is the former newest, so
        // exactly one request was added. A duplicate would sit between them. The fallback of -1
        // makes an absent id fail the comparison.
        QCOMPARE(JsonValues(items.at(0)).number("id"), form->screen->draft()->id().value_or(-1));
        QCOMPARE(JsonValues(items.at(1)).number("id"), newestBefore);
    }

    // A comment of spaces sends nothing. One whose answer is lost locks the box on its text with
    // "Retry comment", also once the page was closed and opened again; the retry sends the same
    // body under the same key, then the box empties and the request is read again with it.
    void anUncertainCommentStaysLockedUntilItsRetry() {
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        // Shared by both routes: the POST adds to it and the next GET returns the longer list. The
        // handlers hold their own references because the server outlives this function's local
        // variables.
        auto comments = std::make_shared<Json>(Json::array({comment("Sam Rivera", "Figures attached.")}));
        server.route("GET", kIncrementPath + QStringLiteral("/88"), [comments](const FakeRequest &) {
            return FakeReply::json({{"item", requestItem(88, "INC-0088", {{"status", "pending_l1"}, {"can_edit", false},
                                                                          {"can_submit", false}, {"can_cancel", false},
                                                                          {"can_comment", true}, {"comments", *comments}})}});
        });
        auto attempts = std::make_shared<int>(0);
        const QString commentPath = QStringLiteral("/api/v1/approvals/increment/88/comment");
        server.route("POST", commentPath, [comments, attempts](const FakeRequest &request) {
            // The first attempt breaks off in the middle of the reply and stores nothing; the
            // second is stored and answered. The page cannot tell from the broken reply whether
            // its comment arrived.
            if (++*attempts == 1) return FakeReply::dropMidBody();
            const Json posted = comment("Demo User", JsonValues(request.json).textUtf8("body"));
            comments->push_back(posted);
            return FakeReply::json({{"comment", posted}});
        });
        auto form = std::make_unique<Form>(signedIn, RequesterArea::Increments, 88);
        QVERIFY(form->loaded());
        RequestSection *conversation = form->screen->conversation();
        QVERIFY(conversation && conversation->isVisibleTo(form->screen));
        QCOMPARE(conversation->titleLabel()->text(), QStringLiteral("Conversation"));
        QCOMPARE(conversation->findChildren<QLabel *>(QStringLiteral("commentBody")).size(), 1);
        QCOMPARE(conversation->findChild<QLabel *>(QStringLiteral("commentAuthor"))->text(), QStringLiteral("Sam Rivera"));
        OrvelInput *box = form->screen->commentBox();
        QCOMPARE(box->labelRow()->text().startsWith(QLatin1String("Comment visible to everyone on this request")), true);
        // With nothing to edit in this request, the comment box is where the focus goes.
        QVERIFY(waitUntil([&] { return form->sheet->focusWidget() == box->field(); }, "the box to take the focus"));

        QTest::keyClicks(box->field(), QStringLiteral("   "));
        QVERIFY(form->press(QStringLiteral("Post comment")));
        // The button can be pressed with only spaces in the box, so the test gives a request time
        // to go out before it concludes that none did.
        QVERIFY(testing_support::waitUntilAnswered(signedIn.session->client().httpClient()));
        QVERIFY(server.requests("POST", commentPath).isEmpty());

        // Removes the three spaces first. The new text has spaces around it on purpose: the box on
        // the next visit and the body sent must both read "Looks right" without them.
        box->setText(QString());
        QTest::keyClicks(box->field(), QStringLiteral("  Looks right  "));
        QVERIFY(form->press(QStringLiteral("Post comment")));
        QVERIFY(waitUntil([&] { return form->shown(QStringLiteral("Retry comment")) != nullptr; }, "the unconfirmed comment"));
        QVERIFY(!box->field()->isEnabled());
        // The person is told about the failure; the wording is left open here.
        QVERIFY(!form->toast().isEmpty());
        // As with a save of unknown outcome, the page may close, because the comment is no longer
        // on its way.
        async::spawn(form->screen->close());
        QVERIFY(form->gone());
        form.reset();

        form = std::make_unique<Form>(signedIn, RequesterArea::Increments, 88);
        QVERIFY(form->loaded());
        // Fetched again because the earlier pointer belonged to the page that has just been
        // destroyed.
        box = form->screen->commentBox();
        QVERIFY(form->shown(QStringLiteral("Retry comment")));
        QVERIFY(!form->shown(QStringLiteral("Post comment")));
        QVERIFY(!box->field()->isEnabled());
        QCOMPARE(box->text(), QStringLiteral("Looks right"));
        // Forgets the first attempt, so the list of posts below holds the retry alone. The
        // attempts counter is separate and still counts both.
        server.clearRequests();
        QVERIFY(form->press(QStringLiteral("Retry comment")));
        // One comment was there from the start, so a second one on show means that the posted
        // comment has been taken into the conversation.
        QVERIFY(waitUntil([&] { return form->screen->findChildren<QLabel *>(QStringLiteral("commentBody")).size() == 2; },
                          "the request read again with the comment"));
        QVERIFY(form->settled());
        const QList<FakeRequest> posts = server.requests("POST", commentPath);
        QCOMPARE(posts.size(), 1);
        // The whole body is compared: the trimmed text and the visibility, with no further keys.
        QVERIFY(posts[0].json == (Json{{"body", "Looks right"}, {"visibility", "everyone"}}));
        QCOMPARE(*attempts, 2);
        QVERIFY(!posts[0].header("Idempotency-Key").isEmpty());
        // Once confirmed, the box returns to normal: ordinary button, enabled, and empty, so the
        // same text cannot be posted again by accident.
        QVERIFY(form->shown(QStringLiteral("Post comment")));
        QVERIFY(box->field()->isEnabled());
        QCOMPARE(box->text(), QString());
    }

    // A request that allows neither editing, cancelling nor submitting: the read-only view and an
    // action bar without a button or a status.
    void aRequestThatAllowsNothingHasAnEmptyActionBar() {
        SignedInRequester signedIn;
        signedIn.workspace.server.route(
            "GET", kBonusPath + QStringLiteral("/90"),
            FakeReply::json({{"item", requestItem(90, "BN-0090", {{"status", "approved"}, {"can_edit", false},
                                                                  {"can_submit", false}, {"can_cancel", false}})}}));
        Form form(signedIn, RequesterArea::Bonuses, 90);
        QVERIFY(form.loaded());
        QCOMPARE(form.screen->title(), QStringLiteral("BN-0090"));
        QVERIFY(!form.screen->editing());
        // The fields remain on show with their values; only editing them is off.
        QVERIFY(form.screen->fields()->isVisibleTo(form.screen));
        QVERIFY(!form.screen->fields()->editing());
        QCOMPARE(form.actionButtons(), QStringList());
        QCOMPARE(form.status(), QString());
        // An empty bar must come from the permissions and not from a failed load, so neither of
        // the buttons for loading again may appear.
        QVERIFY(!form.shown(QStringLiteral("Retry loading request")));
        QVERIFY(!form.shown(QStringLiteral("Reload form options")));
        // The options serve the editable form only, so a request that cannot be edited must not
        // ask for them.
        QVERIFY(signedIn.received("GET", kBonusPath + QStringLiteral("/options")).isEmpty());
    }

    // A refused save keeps every value and shows the field errors as one notice: a field's two
    // messages on one line, joined by a space.
    void fieldErrorsShowAsOneLinePerField() {
        SignedInRequester signedIn;
        signedIn.workspace.server.route(
            "POST", kBonusPath,
            FakeReply::json({{"code", "validation_failed"},
                             {"message", "Check the highlighted fields."},
                             {"errors", {{"notes", {"Too short.", "Say what it rewards."}}, {"items", "Add at least one recipient."}}}},
                            422));
        Form form(signedIn, RequesterArea::Bonuses);
        QVERIFY(form.loaded());
        form.edit([](Json &values, Json &) {
            values["bonus_request_type_id"] = 1;
            values["notes"] = "Q3";
        });
        QVERIFY(form.press(QStringLiteral("Save draft")));
        QVERIFY(waitUntil([&] { return form.screen->fieldErrorsNotice() != nullptr; }, "the field errors"));
        QVERIFY(form.settled());
        // Each field gets one line, in the order in which the server listed them. The reply's
        // general message is kept apart, in the notice checked next.
        QCOMPARE(form.screen->fieldErrorsNotice()->text(),
                 QStringLiteral("notes: Too short. Say what it rewards.\nitems: Add at least one recipient."));
        QCOMPARE(form.screen->errorNotice()->text(), QStringLiteral("Check the highlighted fields."));
        QCOMPARE(JsonValues(form.screen->draft()->values()).text("notes"), QStringLiteral("Q3"));
        // The server did answer, so the outcome is certain. The form can be corrected and saved
        // again at once, with no held write to retry, unlike after a lost reply.
        QVERIFY(form.shown(QStringLiteral("Save draft"))->isEnabled());
        QVERIFY(!form.shown(QStringLiteral("Retry last action")));
    }
};

// As the class is defined in this source file, its moc output has to be included after it.
ORVEL_TEST(RequesterFormScreenTest)
#include "requester_form_screen_test.moc"
