// The self-review page as an employee meets it, against routes of its own on the local test
// workspace: every kind of question answered and the conditional ones showing and hiding, the
// first question taking the focus, the rating scale as chips or a text input, a draft kept on the
// device and restored on the next visit, "Save draft" and the asked "Submit review", a save in
// doubt locking the form until "Reload review" (and the page refusing to close meanwhile), the
// recovery card compared first and applied by choice, and a closed review shown read-only.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/employee_review/employee_review.h"
#include "features/employee_review/employee_review_screen.h"
#include "features/employee_review/review_chip.h"
#include "features/employee_review/review_form.h"
#include "features/employee_review/review_goal_card.h"
#include "features/employee_review/review_question.h"
#include "features/employee_review/review_recovery_card.h"
#include "json_compare.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

// Drives the self-review page with synthetic clicks and keys, then compares what it shows with
// what the page's model and the local server hold. SignedInReviewer supplies the served review,
// the session and the window, and its open() pushes the page and waits for the load; the
// rating-scale test instead builds a lone ReviewQuestion with no server behind it. A served review
// or device draft that differs from the default has to be in place before open(), since the page
// is loaded there. The small helpers report what is visible or answer a confirm dialog. Declaring
// Json as a metatype lets it be a column of test data.
Q_DECLARE_METATYPE(Json)

using testing_support::wait;
using testing_support::waitUntil;

namespace {

// The 7 here has to agree with the id passed to the screen in open(), the id inside review() and
// the draft key "employee.self-review.7"; if one changes alone, the page asks for a route or a
// draft that does not exist.
const QString kPath = QStringLiteral("/api/v1/me/appraisals/7/self-review");

// The message constants of EmployeeReview are narrow strings, so they are decoded as UTF-8 before
// being compared with label text; dashes and typographic quotes would not survive a Latin-1
// conversion.
QString text(const char *value) { return QString::fromUtf8(value); }

// Appraisal 7: two sections, every kind of question, conditions on a check box, a select and a
// rating, a 1–5 scale with bands, two goals.
Json review(const char *revision, bool canEdit = true) {
    // The order and the gaps matter to the tests. "hours" has no section_id, so it ends up under
    // "Other questions". "why_low" is the sole field of section 3, so hiding it hides "Follow-up"
    // as well. "mentee" and "why_low" start hidden because the stored answers hold neither
    // "mentor" nor "overall".
    const Json fields = Json::array({
        {{"key", "summary"}, {"type", "narrative"}, {"label", "Summary"}, {"required", true}, {"section_id", 1},
         {"help_text", "What went well this year?"}},
        {{"key", "mentor"}, {"type", "checkbox"}, {"label", "I mentored someone"}, {"section_id", 1}},
        {{"key", "mentee"}, {"type", "text"}, {"label", "Who?"}, {"section_id", 1},
         {"conditions", {{"conditions", Json::array({{{"field_key", "mentor"}, {"operator", "equals"}, {"value", true}}})}}}},
        {{"key", "focus"}, {"type", "select"}, {"label", "Focus"}, {"section_id", 2},
         {"options", Json::array({{{"value", "delivery"}, {"label", "Delivery"}}, {{"value", "people"}, {"label", "People"}}})}},
        {{"key", "skills"}, {"type", "multi_select"}, {"label", "Skills"}, {"section_id", 2},
         {"options", Json::array({{{"value", "sql"}, {"label", "SQL"}}, {{"value", "qt"}, {"label", "Qt"}}})}},
        {{"key", "overall"}, {"type", "rating"}, {"label", "Overall"}, {"section_id", 2}},
        {{"key", "why_low"}, {"type", "textarea"}, {"label", "Why so low?"}, {"section_id", 3},
         {"conditions", {{"conditions", Json::array({{{"field_key", "overall"}, {"operator", "less_than"}, {"value", 3}}})}}}},
        {{"key", "hours"}, {"type", "number"}, {"label", "Training hours"}},
    });
    // Just "summary" is answered, so the other questions start blank. The two bands are written
    // differently on purpose of coverage: one has min, max and label, the other value and name,
    // and they are expected to read "1–2 Developing" and "5 Outstanding". Goal 12 has a null
    // status and no comment, the sparse counterpart of goal 11.
    return {{"id", 7},
            {"revision", revision},
            {"can_edit", canEdit},
            {"cycle", "2026 annual review"},
            {"template", "Engineering"},
            {"number", "APR-7"},
            {"submitted_at", ""},
            {"sections", Json::array({{{"id", 1}, {"name", "Reflection"}, {"description", "Look back."}},
                                      {{"id", 2}, {"name", "Skills and rating"}},
                                      {{"id", 3}, {"name", "Follow-up"}}})},
            {"fields", fields},
            {"answers", {{"summary", "Shipped the client."}}},
            {"goals", Json::array({{{"id", 11}, {"title", "Ship the reader"}, {"description", "By June."},
                                    {"self_status", "on_track"}, {"self_comment", ""}},
                                   {{"id", 12}, {"title", "Learn Rust"}, {"self_status", nullptr}}})},
            {"goal_statuses", Json::array({"not_started", "on_track", "done"})},
            {"scale", {{"min", 1}, {"max", 5}, {"bands", Json::array({{{"min", 1}, {"max", 2}, {"label", "Developing"}},
                                                                      {{"value", 5}, {"name", "Outstanding"}}})}}}};
}

// The route handlers capture this and read the members when a request arrives, so the object must
// stay where it was built; the tests keep it as a local. Changing a member such as served
// therefore affects the next answer without registering the route again.
struct SignedInReviewer {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    // Not owned: it points at the session that signIn() hands back by reference.
    Session *session = nullptr;
    QWidget window;
    Navigator *root = nullptr;
    // The server's current copy of the review. GET answers with it and POST edits it, so a reload
    // after a save sees the saved answers. A test may replace it, as long as it does so before
    // open().
    Json served = review("r1");
    // What the server keeps of the saves: each gets a new revision.
    int saves = 0;
    // Whether the window took the focus; a test checks it before it types.
    bool active = false;

    // The routes are registered before the sign-in, so requests made from then on already meet
    // these handlers. Activating the window comes last, once it has a theme, a layout and a
    // navigator.
    SignedInReviewer() {
        // Pins the theme's platform so that the page looks and behaves the same on whichever
        // machine runs the tests; the destructor lifts the override again.
        theme::setPlatformForTesting(theme::Platform::Linux);
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            // Replaces the user's gates with the one permission the review needs, so the page
            // cannot come to depend on another gate unnoticed.
            me["gates"] = Json::array({EmployeeReview::kPermission});
            return FakeReply::json(me);
        });
        workspace.server.route("GET", kPath, [this](const FakeRequest &) { return FakeReply::json({{"review", served}}); });
        // Acts as a small server. The counter goes up before the revision is built, so the first
        // save turns "r1" into "r2" and the second into "r3". Answers are stored from the request,
        // while goal changes are not, so a goal reads back as it was first served. A submission
        // also gets a fixed submission date.
        workspace.server.route("POST", kPath, [this](const FakeRequest &request) {
            ++saves;
            served["revision"] = "r" + std::to_string(1 + saves);
            served["answers"] = request.json["answers"];
            if (request.json["submit"] == true) served["submitted_at"] = "2026-03-07";
            return FakeReply::json({{"review", served}});
        });
        session = &signedIn.signIn(workspace);
        window.resize(1280, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // A blank page sits at the bottom of the navigator, so that the review is a pushed page
        // and pop() has something to return to.
        root = new Navigator(new QWidget, &window);
        layout->addWidget(root);
        window.show();
        window.activateWindow();
        // The outcome is kept for the tests to check, because a QVERIFY failing in here would
        // leave just the constructor and the test would carry on. Without an active window, focus
        // checks and typed keys fail for reasons unrelated to the page.
        active = QTest::qWaitForWindowActive(&window);
    }
    // The body runs before the members are destroyed, so the navigator and its pages go while the
    // session and the workspace still exist. Deleting a QObject removes it from its parent, so
    // window does not delete the navigator a second time.
    ~SignedInReviewer() {
        delete root;
        theme::setPlatformForTesting(std::nullopt);
    }

    // The page pushed as the records screen pushes it, once loaded.
    EmployeeReviewScreen *open() {
        auto *screen = new EmployeeReviewScreen(*session, 7);
        // The task from pushPage() is started without being awaited, which lets open() return
        // while the page is still up.
        async::spawn(root->pushPage(screen));
        // The form is waited for along with the end of loading, because callers use form()
        // straight away.
        waitUntil([screen] { return !screen->review()->loading() && screen->form(); }, "the review to load");
        return screen;
    }
    // Qt does not deliver deleteLater() during ordinary event processing started from a test
    // function, so deferred deletions are sent explicitly after the queue is drained. From then
    // on, pointers to the old screen and its widgets are dangling, and a test that reopens the
    // page has to look them up again.
    void close() {
        root->pop();
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Counted and indexed by the tests in order of arrival: after a draft and a submission, [0] is
    // the draft and [1] the submission.
    QList<FakeRequest> posts() const { return workspace.server.requests("POST", kPath); }
};

// Covers a load as well as a save. It is true at once when neither is running, so it proves
// something only if the click before it has already raised one of the two flags.
bool settled(EmployeeReviewScreen *screen) {
    return waitUntil([screen] { return !screen->review()->loading() && !screen->review()->saving(); }, "the review to settle");
}

// Matches the whole label, so "2" does not find "21". Returns null when no chip has that label,
// which a caller must rule out before clicking it.
ReviewChip *chip(ReviewQuestion *question, const QString &label) {
    for (ReviewChip *found : question->findChildren<ReviewChip *>()) {
        if (found->text() == label) return found;
    }
    return nullptr;
}

// The shown state of each question, by key.
QStringList shownKeys(ReviewForm *form) {
    QStringList keys;
    for (ReviewQuestion *question : form->questions()) {
        // isVisibleTo(form) asks whether the question would show if the form did. A hidden section
        // in between hides its questions too, while the state of the window around the form makes
        // no difference.
        if (question->isVisibleTo(form)) keys << question->key();
    }
    return keys;
}

QStringList shownSections(ReviewForm *form) {
    QStringList names;
    // Sections are told apart by their accessible name, so these checks also prove that a screen
    // reader is given the section's title.
    for (QWidget *section : form->sections()) {
        if (section->isVisibleTo(form)) names << section->accessibleName();
    }
    return names;
}

// Answers the page's question: the confirm button, or "Cancel".
bool answer(QWidget &window, bool yes, const QString &expectedMessage) {
    ConfirmDialog *confirm = nullptr;
    // The condition stores the dialog as it tests for it, so confirm is set whenever the wait
    // succeeds. The dialog may open some events after the click, hence a wait instead of a single
    // look.
    if (!waitUntil([&] { return (confirm = ConfirmDialog::openIn(&window)) != nullptr; }, "the question")) return false;
    if (confirm->message() != expectedMessage) {
        // Records the text that was actually asked, which a bare false would not tell. Neither
        // button is pressed in this case, and the caller's QVERIFY ends the test.
        QTest::qFail(qPrintable(QStringLiteral("asked: ") + confirm->message()), __FILE__, __LINE__);
        return false;
    }
    QTest::mouseClick(yes ? confirm->confirmButton() : confirm->cancelButton(), Qt::LeftButton);
    return true;
}

} // namespace

// Apart from the rating-scale test, each test has its own SignedInReviewer on the stack, so saves
// and revisions start over. A failing QVERIFY or QCOMPARE returns from the test function, and the
// fixture's destructor still runs.
class EmployeeReviewScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKindOfQuestionAndItsConditions() {
        SignedInReviewer in;
        QVERIFY2(in.active, "the review window did not become active");
        EmployeeReviewScreen *screen = in.open();
        ReviewForm *form = screen->form();
        QVERIFY(form);
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("workflowTitle"))->text(), QStringLiteral("2026 annual review"));
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("workflowSubtitle"))->text(),
                 QStringLiteral("Engineering · APR-7\nReflect on your work, share progress and plan what comes next."));
        // Hidden questions and a section left with none of them; the unlisted one goes last.
        QCOMPARE(shownKeys(form), QStringList({"summary", "mentor", "focus", "skills", "overall", "hours"}));
        QCOMPARE(shownSections(form), QStringList({"Reflection", "Skills and rating", "Other questions"}));
        // The first question takes the focus, with its label as its accessible name.
        auto *summary = form->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        // Focus can arrive after the form is built, so the comparison is retried while events are
        // processed.
        QTRY_COMPARE(in.window.focusWidget(), summary->input()->field());
        QCOMPARE(summary->text(), QStringLiteral("Shipped the client."));
        QCOMPARE(summary->input()->options().maxLines, 5);
        QCOMPARE(summary->input()->options().maxLength, std::optional<int>(20000));

        // Ctrl+End puts the cursor after the existing text, so the typed words are appended:
        // "Shipped the client." becomes "Shipped the client. Twice."
        QTest::keyClick(summary->input()->field(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(summary->input()->field(), QStringLiteral(" Twice."));
        QCOMPARE(JsonValues(screen->review()->answers()).text("summary"), QStringLiteral("Shipped the client. Twice."));
        QCOMPARE(screen->actionText()->text(),
                 QStringLiteral("You have unsaved changes. A recovery draft is kept on this device."));

        auto *mentor = form->question(QStringLiteral("mentor"))->findChild<QCheckBox *>();
        QCOMPARE(mentor->text(), QStringLiteral("I mentored someone"));
        // The first click stores true, which meets the "equals true" condition on "mentee" and
        // reveals it; the second click takes the condition away and hides it again. Both are
        // checked without waiting, so the form must update within the click.
        mentor->click();
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("mentor"), Json(true));
        QVERIFY(shownKeys(form).contains(QStringLiteral("mentee")));
        mentor->click();
        QVERIFY(!shownKeys(form).contains(QStringLiteral("mentee")));

        ReviewQuestion *skills = form->question(QStringLiteral("skills"));
        // The chips are clicked against the order of the options, which list SQL first. The stored
        // list follows the order of choice, giving ["qt","sql"], and clicking Qt again removes
        // that entry alone.
        QTest::mouseClick(chip(skills, QStringLiteral("Qt")), Qt::LeftButton);
        QTest::mouseClick(chip(skills, QStringLiteral("SQL")), Qt::LeftButton);
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("skills"), Json::array({"qt", "sql"}));
        QTest::mouseClick(chip(skills, QStringLiteral("Qt")), Qt::LeftButton);
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("skills"), Json::array({"sql"}));
        QCOMPARE(chip(skills, QStringLiteral("SQL"))->accessibleName(), QStringLiteral("Skills: SQL"));

        // A low rating asks why; deselecting the chosen chip clears the answer.
        ReviewQuestion *overall = form->question(QStringLiteral("overall"));
        QCOMPARE(overall->findChildren<ReviewChip *>().size(), 5);
        QStringList bands;
        for (QLabel *band : overall->findChildren<QLabel *>(QStringLiteral("reviewBand"))) bands << band->text();
        QCOMPARE(bands, QStringList({"1–2 Developing", "5 Outstanding"}));
        // 2 is less than 3, so "why_low" appears and brings "Follow-up" with it, placed before
        // "Other questions", which stays last. Clicking 2 again sets the answer to null, which
        // must not count as a low number, so the section goes away.
        QTest::mouseClick(chip(overall, QStringLiteral("2")), Qt::LeftButton);
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("overall"), Json(2));
        QVERIFY(chip(overall, QStringLiteral("2"))->isChecked());
        QCOMPARE(shownSections(form).last(), QStringLiteral("Other questions"));
        QVERIFY(shownSections(form).contains(QStringLiteral("Follow-up")));
        QTest::mouseClick(chip(overall, QStringLiteral("2")), Qt::LeftButton);
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("overall"), Json());
        QVERIFY(!shownSections(form).contains(QStringLiteral("Follow-up")));

        // The select: an answer that is no option shows none and stays stored until one is chosen.
        ReviewQuestion *focus = form->question(QStringLiteral("focus"));
        auto *select = focus->findChild<OrvelSelect *>();
        // Set through the model because the select offers no such option. It stands for an answer
        // whose option has since left the form.
        screen->review()->updateAnswer(QStringLiteral("focus"), "retired");
        // An invalid QVariant and an empty text both count as no selection.
        QVERIFY(!select->value().isValid() || select->value().toString().isEmpty());
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("focus"), Json("retired"));
        // Giving the line edit focus is what opens the list. "No selection" is row 0, Delivery row
        // 1 and People row 2, so two Down keys from the top reach People, and Return stores its
        // value "people", not its label.
        select->input()->lineEdit()->setFocus();
        QVERIFY(waitUntil([&] { return select->suggestionList()->isVisible(); }, "the options"));
        QCOMPARE(select->suggestionList()->item(0)->text(), QStringLiteral("No selection"));
        QTest::keyClick(select->input()->lineEdit(), Qt::Key_Down);
        QTest::keyClick(select->input()->lineEdit(), Qt::Key_Down);
        QTest::keyClick(select->input()->lineEdit(), Qt::Key_Return);
        QCOMPARE_JSON(JsonValues(screen->review()->answers()).value("focus"), Json("people"));

        auto *hours = form->question(QStringLiteral("hours"))->findChild<RequestInput *>();
        QCOMPARE(hours->input()->options().hint, QStringLiteral("Enter a number"));
        QCOMPARE(hours->input()->options().capitalization, OrvelInput::Capitalization::None);

        // Goals: the status select over the offered statuses, and the comment.
        QCOMPARE(form->goals().size(), 2);
        ReviewGoalCard *goal = form->goals().first();
        // The offered statuses are bare values without labels, so the select shows "on_track" with
        // the underscore turned into a space.
        QCOMPARE(goal->status()->selectedLabel(), QStringLiteral("on track"));
        QTest::keyClicks(goal->comment()->input()->field(), QStringLiteral("Halfway"));
        // Goals are kept in an object keyed by the goal's id as text, hence "11" and not the
        // number 11.
        QCOMPARE_JSON(JsonValues(JsonValues(screen->review()->goals()).value("11")).value("self_comment"), Json("Halfway"));
        testing_support::screenshot(&in.window, QStringLiteral("employee_review_form"));
    }

    void ratingScaleShape_data() {
        QTest::addColumn<Json>("scale");
        QTest::addColumn<int>("chips"); // 0: the text input
        // These first two rows fix the limit: 21 values are still shown as chips, while 0 to 21
        // makes 22 and switches to the text input. A reversed range also gets the input. Bounds
        // written as text count as numbers, so "2" to "4" gives three chips, and a missing or
        // unusable scale falls back to 1 to 5.
        QTest::newRow("1 to 21") << Json({{"min", 1}, {"max", 21}}) << 21;
        QTest::newRow("0 to 21, 22 values") << Json({{"min", 0}, {"max", 21}}) << 0;
        QTest::newRow("max below min") << Json({{"min", 5}, {"max", 1}}) << 0;
        QTest::newRow("bounds as text") << Json({{"min", "2"}, {"max", "4"}}) << 3;
        QTest::newRow("no scale: 1 to 5") << Json::object() << 5;
        QTest::newRow("bounds not whole numbers") << Json({{"min", "one"}, {"max", 2.5}}) << 5;
    }

    void ratingScaleShape() {
        QFETCH(Json, scale);
        QFETCH(int, chips);
        // Declared before host, so it outlives the question, whose callback writes into it by
        // reference.
        std::vector<Json> answered;
        QWidget host;
        theme::ThemeScope::install(&host, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        // Parented to host, which deletes it; the reference below is for convenience and owns
        // nothing. The type is "competency" here, so the test also shows that this type gets the
        // same scale as "rating".
        auto *made = new ReviewQuestion({{"key", "r"}, {"type", "competency"}, {"label", "Craft"}}, scale,
                                        [&](Json value) { answered.push_back(std::move(value)); }, &host);
        ReviewQuestion &question = *made;
        host.show();
        QCOMPARE(int(question.findChildren<ReviewChip *>().size()), chips);
        auto *input = question.findChild<RequestInput *>();
        // A question has either chips or the input, never both and never neither.
        QCOMPARE(input != nullptr, chips == 0);
        if (chips) {
            // 3, "3" and 3.0 all choose the chip 3 (when the scale has one).
            for (const Json &three : {Json(3), Json("3"), Json(3.0), Json(" 3 ")}) {
                question.setAnswer(three);
                ReviewChip *chosen = chip(&question, QStringLiteral("3"));
                if (chosen) QVERIFY(chosen->isChecked());
            }
            // The rows with chips end here; what follows concerns the text input.
            return;
        }
        QCOMPARE(input->input()->options().hint,
                 QString::number(ReviewQuestion::scaleBounds(scale).first) + QStringLiteral(" – ") +
                     QString::number(ReviewQuestion::scaleBounds(scale).second));
        // The input reports text, so the last answer is the string "17" and not the number.
        // Earlier callbacks are not compared, since typing may report after each key.
        QTest::keyClicks(input->input()->field(), QStringLiteral("17"));
        QCOMPARE_JSON(answered.back(), Json("17"));
    }

    // Typed, closed, reopened: the device copy comes back; then saved and submitted.
    void draftKeptOnTheDeviceThenSavedAndSubmitted() {
        SignedInReviewer in;
        QVERIFY2(in.active, "the review window did not become active");
        EmployeeReviewScreen *screen = in.open();
        auto *summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QTest::keyClick(summary->input()->field(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(summary->input()->field(), QStringLiteral(" Twice."));
        // Closing waits until the store has no write pending, so that the next visit reads a
        // finished copy instead of racing it.
        QVERIFY(waitUntil([&] { return DeviceDraftStore::of(*in.session).pending() == 0; }, "the device copy"));
        in.close();

        // Nothing has been posted yet and the server still holds "Shipped the client.", so the
        // added "Twice." can come from the device copy alone. Its revision matches the served
        // "r1", which is why it is restored directly, without a recovery card.
        screen = in.open();
        QCOMPARE(screen->messageLabel()->text(), text(EmployeeReview::kRestored));
        QVERIFY(screen->messageLabel()->isVisibleTo(screen));
        summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QCOMPARE(summary->text(), QStringLiteral("Shipped the client. Twice."));

        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QVERIFY(settled(screen));
        QCOMPARE(in.posts().size(), 1);
        QCOMPARE_JSON(in.posts()[0].json["submit"], Json(false));
        QCOMPARE(screen->messageLabel()->text(), text(EmployeeReview::kSaved));
        QCOMPARE(screen->actionText()->text(), QStringLiteral("Save a draft to continue later, or submit when you’re ready."));

        const QString asked = QStringLiteral("Your answers and goal updates will be submitted to this appraisal. You can "
                                             "continue editing while the review window remains open.");
        // Cancelling comes first. Draining events gives a request started by mistake the chance to
        // show up before the count is checked to be still 1.
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
        QVERIFY(answer(in.window, false, asked));
        drainEvents();
        QCOMPARE(in.posts().size(), 1);
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
        QVERIFY(answer(in.window, true, asked));
        // saving() may still be false just after the dialog is confirmed, so the second request is
        // awaited too; the flag alone could end the wait before the submission began.
        QVERIFY(waitUntil([&] { return in.posts().size() == 2 && !screen->review()->saving(); }, "the submission"));
        QCOMPARE_JSON(in.posts()[1].json["submit"], Json(true));
        QCOMPARE(screen->messageLabel()->text(), text(EmployeeReview::kSubmitted));
        QTRY_VERIFY(screen->form()->findChild<QLabel *>(QStringLiteral("reviewSubmitted")));
        // A draft and a submission are separate writes. If they shared a key, a server honouring
        // it could answer the submission with the result of the draft.
        QVERIFY(in.posts()[0].header("Idempotency-Key") != in.posts()[1].header("Idempotency-Key"));
    }

    // A save whose reply is lost: the page refuses to close while it runs, then stays locked on
    // the notice until the reload shows the server's review.
    void saveInDoubtLocksUntilReload() {
        SignedInReviewer in;
        QVERIFY2(in.active, "the review window did not become active");
        EmployeeReviewScreen *screen = in.open();
        // Takes over from the fixture's POST handler, so the review stays at "r1" and saves is not
        // counted up. The 150 ms before the connection drops leave time to look at the page while
        // the save is still running.
        in.workspace.server.route("POST", kPath, FakeReply::drop().delayed(std::chrono::milliseconds(150)));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !in.posts().isEmpty(); }, "the save to go out"));
        QVERIFY(screen->review()->saving());
        QCOMPARE(screen->submitButton()->text(), QStringLiteral("Saving…"));
        // pop() returning false means the page refused to close; the same call succeeds at the end
        // of the test, once the reload has settled the doubt.
        QVERIFY(!in.root->pop());
        QVERIFY(settled(screen));
        QVERIFY(screen->notice()->isVisibleTo(screen));
        // Just the ending is compared, because the start of the message depends on how the
        // connection failed.
        QVERIFY(screen->notice()->message().endsWith(text(EmployeeReview::kReloadToCheck)));
        QVERIFY(!screen->saveButton()->isEnabled());
        QVERIFY(!screen->submitButton()->isEnabled());
        auto *summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QVERIFY(!summary->input()->field()->isEnabled());

        QVERIFY(screen->reloadButton()->isEnabled());
        QCOMPARE(screen->reloadButton()->accessibleName(), QStringLiteral("Reload review"));
        QTest::mouseClick(screen->reloadButton(), Qt::LeftButton);
        QVERIFY(settled(screen));
        QVERIFY(!screen->notice()->isVisibleTo(screen));
        QVERIFY(screen->saveButton()->isEnabled());
        // Looked up again because the reload may have built new question widgets, which would
        // leave the earlier pointer stale.
        summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QVERIFY(summary->input()->field()->isEnabled());
        QVERIFY(in.root->pop());
    }

    void recoveryComparedThenUsed() {
        SignedInReviewer in;
        QVERIFY2(in.active, "the review window did not become active");
        // The draft was made on "r0" while the server has "r1", so it is offered on a card and not
        // applied silently. "retired_question" and goal 99 match nothing in the served review and
        // test what happens to leftovers.
        wait(DeviceDraftStore::of(*in.session)
                 .write(QStringLiteral("employee.self-review.7"),
                        {{"revision", "r0"},
                         {"answers", {{"summary", "Older words"}, {"retired_question", "x"}}},
                         {"goals", {{"11", {{"self_status", "done"}, {"self_comment", "Shipped"}}}, {"99", {{"self_status", "x"}}}}}}));
        EmployeeReviewScreen *screen = in.open();
        ReviewRecoveryCard *card = screen->recoveryCard();
        QVERIFY(card);
        QVERIFY(!card->savedAnswers()->isVisibleTo(card));
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        QVERIFY(card->savedAnswers()->isVisibleTo(card));
        QStringList titles;
        for (QLabel *title : card->findChildren<QLabel *>(QStringLiteral("reviewSavedTitle"))) titles << title->text();
        // Entries still in the form use their label or title. A question no longer there falls
        // back to its key, and an unknown goal to "Saved goal".
        QCOMPARE(titles, QStringList({"Summary", "retired_question", "Ship the reader", "Saved goal"}));
        testing_support::screenshot(&in.window, QStringLiteral("employee_review_recovery"));

        const QString asked = QStringLiteral("Saved answers for fields still in this form will replace the current "
                                             "answers on screen. Review them before saving to Orvel.");
        QTest::mouseClick(card->useButton(), Qt::LeftButton);
        QVERIFY(answer(in.window, true, asked));
        // The card is awaited until recoveryCard() returns null. After that, "summary" and goal 11
        // carry the saved values, replacing the served ones.
        QVERIFY(waitUntil([&] { return !screen->recoveryCard(); }, "the card to go"));
        QCOMPARE(screen->messageLabel()->text(), text(EmployeeReview::kRecoveryRestored));
        auto *summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QCOMPARE(summary->text(), QStringLiteral("Older words"));
        QCOMPARE(screen->form()->goals().first()->status()->selectedLabel(), QStringLiteral("done"));
    }

    // The review window is closed: the answers show, nothing can be changed, nothing offered.
    void closedReviewIsReadOnly() {
        SignedInReviewer in;
        QVERIFY2(in.active, "the review window did not become active");
        // Replaced before open(), so the page loads the closed review from the start.
        in.served = review("r1", false);
        in.served["submitted_at"] = "2026-03-07";
        // This draft has the same revision as the served review, which on an open review would
        // restore it. Here it must stay on the card, without a button to use it, and "summary"
        // keeps the server's text, as the last check confirms.
        wait(DeviceDraftStore::of(*in.session)
                 .write(QStringLiteral("employee.self-review.7"), {{"revision", "r1"}, {"answers", {{"summary", "x"}}}}));
        EmployeeReviewScreen *screen = in.open();
        QVERIFY(!screen->actionCard()->isVisibleTo(screen));
        QVERIFY(screen->recoveryCard());
        QVERIFY(!screen->recoveryCard()->useButton()->isVisibleTo(screen->recoveryCard()));
        QCOMPARE(screen->form()->findChild<QLabel *>(QStringLiteral("workflowSubtitle"))->text(),
                 QStringLiteral("Engineering · APR-7\nThe review window is closed. Your answers are available below."));
        QCOMPARE(screen->form()->findChild<QLabel *>(QStringLiteral("reviewSubmitted"))->text(),
                 QStringLiteral("Last submitted 7 Mar 2026"));
        // Goes through questions() without asking which are visible, so questions hidden by a
        // condition have to be disabled too.
        for (ReviewQuestion *question : screen->form()->questions()) {
            QVERIFY(!question->focusTarget()->isEnabled());
        }
        QVERIFY(!screen->form()->goals().first()->comment()->input()->field()->isEnabled());
        auto *summary = screen->form()->question(QStringLiteral("summary"))->findChild<RequestInput *>();
        QCOMPARE(summary->text(), QStringLiteral("Shipped the client."));
    }
};

// The class is defined in a .cpp file, so its moc output is included below, after the definition
// it needs.
ORVEL_TEST(EmployeeReviewScreenTest)
#include "employee_review_screen_test.moc"
