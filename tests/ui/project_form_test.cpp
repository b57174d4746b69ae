// The generic project form and the remote picker: required fields and trimmed values, the first
// empty required field named, a choice whose starting value is not offered, the multiple choice's
// chips and notes, the date button's starting day, a form that refuses to close while it saves and
// keeps its values after a refusal, and the picker's debounced search that drops stale replies.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "fake_clock.h"
#include "features/projects/project_form.h"
#include "ui/remote_picker.h"
#include "features/projects/project_views.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/date_dialog.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QListView>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <map>

using testing_support::wait;

namespace {

// Parent window for the widget tests in this class. The Linux platform and the light desktop theme
// are fixed before a test adds its widgets, so labels, sizes and key handling do not depend on the
// machine. Tests add widgets through window.layout(), which reparents them to the window, so they
// are deleted with it.
struct Window {
    QWidget window;
    Window() {
        theme::setPlatformForTesting(theme::Platform::Linux);
        window.resize(1000, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.show();
    }
    // The platform override is shared by the whole process, so it is cleared here or the next test
    // would inherit Linux.
    ~Window() { theme::setPlatformForTesting(std::nullopt); }
    // Searches the whole widget tree and returns the first form that is on screen. A form that is
    // hidden but still a child is skipped, so null means that no form is showing; the modal test
    // relies on this to tell open from closed.
    ProjectForm *form() const {
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
};

// A submit that answers when the test says so, recording what it was given.
struct Submit {
    // Both members are shared pointers because the callback from function() copies them. The test
    // and the form then see the same record and the same pending answer.
    std::shared_ptr<std::vector<Json>> given = std::make_shared<std::vector<Json>>();
    std::shared_ptr<async::Completer<Json>> answer = std::make_shared<async::Completer<Json>>();
    // The values are recorded before the future is handed back, so a test can see that a
    // submission has begun while the form is still waiting for its answer.
    project_widgets::ProjectSubmit function() const {
        auto record = given;
        auto reply = answer;
        return [record, reply](Json values) {
            record->push_back(values);
            return reply->future();
        };
    }
};

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is therefore stored in the returned task and surfaces when the form awaits it, not at
// the call itself.
QCoro::Task<Json> refuse(Json) {
    throw FormatException(QStringLiteral("Enter a budget of zero or greater."));
    co_return Json();
}

// Clears the line and then sends real key events, so the form's own editing path runs as it does
// for a user. The control must contain a QLineEdit; the multiline notes field is filled through
// setValue instead.
void typeInto(ProjectForm *form, const QString &key, const QString &text) {
    QLineEdit *line = form->control(key)->findChild<QLineEdit *>();
    line->clear();
    QTest::keyClicks(line, text);
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data supplies the rows for the slot
// with the same name, which then runs once per row.
class ProjectFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One form goes through three attempts: a blank code, a missing name, then a submission that
    // is accepted and later refused. The order matters, since each attempt builds on what the
    // previous one left in the fields.
    void requiredAndTrimmed() {
        Window w;
        Submit submit;
        std::vector<ProjectField> fields{{.key = QStringLiteral("code"), .label = QStringLiteral("Project code"), .required = true},
                                         {.key = QStringLiteral("name"), .label = QStringLiteral("Name"), .required = true},
                                         {.key = QStringLiteral("notes"), .label = QStringLiteral("Notes"), .multiline = true}};
        auto form = new ProjectForm(QStringLiteral("New"), QStringLiteral("Create"), fields, submit.function(), nullptr);
        w.window.layout()->addWidget(form);
        form->show();
        // Three spaces are text but trim to nothing, so the required check fails. Name is empty as
        // well, yet the error names the code because that field comes first in the list.
        typeInto(form, QStringLiteral("code"), QStringLiteral("   "));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(form->errorText(), QStringLiteral("Enter project code."));
        // A failed check must stop before the callback, so nothing may have been recorded.
        QVERIFY(submit.given->empty());
        typeInto(form, QStringLiteral("code"), QStringLiteral("  A-1 "));
        // Only the ends are trimmed: "\n  two\nlines \n" is sent as "two\nlines", with the inner
        // line break kept.
        form->setValue(QStringLiteral("notes"), QStringLiteral("\n  two\nlines \n"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(form->errorText(), QStringLiteral("Enter name."));
        typeInto(form, QStringLiteral("name"), QStringLiteral(" Launch"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(submit.given->size(), size_t(1));
        QCOMPARE_JSON(submit.given->front(), Json::parse(R"({"code":"A-1","name":"Launch","notes":"two\nlines"})"));
        // The completer has not been answered yet, so the form has to stay in its saving state
        // here, with the button text changed and Cancel disabled.
        QVERIFY(form->saving());
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Saving…"));
        QVERIFY(!form->cancelButton()->isEnabled());
        // The third argument is the text for the user; the form shows that and not the code
        // "taken".
        submit.answer->fail(std::make_exception_ptr(ApiException(422, QStringLiteral("taken"), QStringLiteral("That code is taken."))));
        QTRY_COMPARE(form->errorText(), QStringLiteral("That code is taken."));
        QVERIFY(!form->saving());
        // Trimming applies to the values that are sent and is not written back. The field still
        // holds "  A-1 " although "A-1" was submitted, so a refused user finds the text as typed.
        QCOMPARE(form->value(QStringLiteral("code")), QStringLiteral("  A-1 "));
    }

    // An edit form opens on the values it was given and sends them unchanged.
    void textFieldsStartWithTheirValues() {
        Window w;
        Submit submit;
        // The starting values are JSON of different types. The number 5 becomes text in the form
        // and is sent as "5", while the line break in the options survives.
        std::vector<ProjectField> fields{{.key = QStringLiteral("name"), .label = QStringLiteral("Name"), .required = true, .initialValue = "In progress"},
                                         {.key = QStringLiteral("options"), .label = QStringLiteral("Choices"), .multiline = true,
                                          .initialValue = "Low\nHigh"},
                                         {.key = QStringLiteral("points"), .label = QStringLiteral("Points"), .initialValue = 5}};
        auto form = new ProjectForm(QStringLiteral("Edit"), QStringLiteral("Save"), fields, submit.function(), nullptr);
        w.window.layout()->addWidget(form);
        // The form's stored value and the visible input are checked separately, since one could be
        // filled without the other.
        QCOMPARE(form->value(QStringLiteral("name")), QStringLiteral("In progress"));
        QCOMPARE(form->control(QStringLiteral("name"))->findChild<OrvelInput *>()->text(), QStringLiteral("In progress"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(submit.given->size(), size_t(1));
        QCOMPARE_JSON(submit.given->front(), Json::parse(R"({"name":"In progress","options":"Low\nHigh","points":"5"})"));
        // Answering the pending submission lets the form leave its saving state before the window
        // is destroyed.
        submit.answer->complete(Json::object());
        QTRY_VERIFY(!form->saving());
    }

    // A stored value can be missing from the choices on offer. The select then shows nothing, but
    // an untouched form still sends "archived", so saving some other change does not wipe the
    // status.
    void singleChoiceKeepsAnUnofferedStart() {
        Window w;
        Submit submit;
        std::vector<ProjectField> fields{{.key = QStringLiteral("status"), .label = QStringLiteral("Status"),
                                          .choices = ProjectField::Choices{{QStringLiteral("active"), QStringLiteral("Active")}},
                                          .initialValue = "archived"},
                                         {.key = QStringLiteral("empty"), .label = QStringLiteral("Empty"), .choices = ProjectField::Choices{}}};
        // An empty list of choices still makes a single choice: what counts is that choices were
        // given, not how many. Such a field submits an empty string.
        QCOMPARE(fields[1].kind(), ProjectField::Kind::SingleChoice);
        auto form = new ProjectForm(QStringLiteral("Edit"), QStringLiteral("Save"), fields, submit.function(), nullptr);
        w.window.layout()->addWidget(form);
        auto *select = form->control(QStringLiteral("status"))->findChild<OrvelSelect *>();
        // An invalid variant and an empty string both mean that nothing is selected, so either is
        // accepted.
        QVERIFY(!select->value().isValid() || select->value().toString().isEmpty());
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(submit.given->size(), size_t(1));
        QCOMPARE_JSON(submit.given->front(), Json::parse(R"({"status":"archived","empty":""})"));
        submit.answer->complete(Json::object());
        QTRY_VERIFY(!form->saving());
    }

    // Drives the choices field on its own, without a form. After a pick or a removal the callback
    // receives the complete comma-separated text, not just the change.
    void multipleChoice() {
        Window w;
        ProjectField field{.key = QStringLiteral("units"), .label = QStringLiteral("Reporting units"), .initialValue = " 1 , ,3 ",
                           .options = {{QStringLiteral("1"), QStringLiteral("HQ — Headquarters")},
                                       {QStringLiteral("2"), QStringLiteral("NE — North East")},
                                       {QStringLiteral("3"), QStringLiteral("Field office")}}};
        QString written;
        auto *choices = new ProjectChoicesField(field, QStringLiteral(" 1 , ,3 "), [&written](const QString &text) { written = text; });
        w.window.layout()->addWidget(choices);
        // The starting text " 1 , ,3 " is split at the commas, trimmed, and its blank middle part
        // dropped, which leaves chips for 1 and 3.
        QVERIFY(choices->findChild<QWidget *>(QStringLiteral("choice-picked-1")));
        QVERIFY(choices->findChild<QWidget *>(QStringLiteral("choice-picked-3")));
        QTest::keyClicks(choices->searchInput()->lineEdit(), QStringLiteral("zz"));
        QCOMPARE(choices->note(), QStringLiteral("Nothing matches “zz”."));
        // The query is cleared so that option 2, which "zz" had filtered out, is offered again.
        choices->searchInput()->lineEdit()->clear();
        auto *option = choices->findChild<QAbstractButton *>(QStringLiteral("choice-option-2"));
        QTest::mouseClick(option, Qt::LeftButton);
        // A new pick goes to the end, so the text follows the order of picking and not the order
        // of the options.
        QCOMPARE(written, QStringLiteral("1,3,2"));
        QCOMPARE(choices->note(), QStringLiteral("All added."));
        // The chip is looked up again after the pick rather than kept from before, in case the
        // chips were rebuilt. Pressing it removes that choice, and the others keep their order:
        // "1,3,2" becomes "1,2".
        QTRY_VERIFY(choices->findChild<QAbstractButton *>(QStringLiteral("choice-picked-3")));
        QTest::mouseClick(choices->findChild<QAbstractButton *>(QStringLiteral("choice-picked-3")), Qt::LeftButton);
        QCOMPARE(written, QStringLiteral("1,2"));
    }

    // Rows pair a field's text with the day the calendar opens on. Text that gives no usable date,
    // or one outside 1900-01-01 to 2200-01-01, falls back to today.
    void calendarStart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("start");
        const QDate today(2026, 6, 15);
        QTest::newRow("a date") << "2025-03-01" << QDate(2025, 3, 1);
        QTest::newRow("a date and time") << "2025-03-01T10:30:00" << QDate(2025, 3, 1);
        QTest::newRow("not a date") << "soon" << today;
        // Well formed but impossible, since February 2025 has 28 days; it must not roll over into
        // March.
        QTest::newRow("no such day") << "2025-02-30" << today;
        QTest::newRow("before 1900") << "1899-12-31" << today;
        QTest::newRow("after 1 January 2200") << "2200-01-02" << today;
        // The upper limit is inclusive: this day is kept, while the day after it falls back to
        // today.
        QTest::newRow("1 January 2200 itself") << "2200-01-01" << QDate(2200, 1, 1);
        QTest::newRow("empty") << "" << today;
    }
    void calendarStart() {
        QFETCH(QString, text);
        QFETCH(QDate, start);
        // Today is passed in, so the result does not depend on the system date. It has to match
        // the date used for the fallback rows.
        QCOMPARE(date_dialog::calendarStart(text, QDate(2026, 6, 15)), start);
    }

    // While submit runs the modal refuses Escape; a refusal keeps it open with its line.
    void modalRefusesToCloseWhileSaving() {
        Window w;
        Submit submit;
        std::vector<ProjectField> fields{{.key = QStringLiteral("title"), .label = QStringLiteral("Title"), .initialValue = "Plan"},
                                         {.key = QStringLiteral("due_date"), .label = QStringLiteral("Due date · YYYY-MM-DD")}};
        // The task finishes when the modal closes, so it is kept and not awaited yet. Waiting here
        // would block, because the form still has to be filled in and answered below.
        QCoro::Task<std::optional<Json>> shown =
            project_widgets::projectForm(&w.window, fields, submit.function(), QStringLiteral("Edit task"));
        QTRY_VERIFY(w.form());
        ProjectForm *form = w.form();
        auto *dateButton = form->control(QStringLiteral("due_date"))->findChild<IconButton *>();
        QVERIFY(dateButton);
        // The tooltip uses the label up to the dot and leaves out the format hint after it.
        QCOMPARE(dateButton->toolTip(), QStringLiteral("Choose Due date"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(form->saving());
        // Fields are locked during a save, so the date cannot change after the values have been
        // sent.
        QVERIFY(!dateButton->isEnabled());
        // The key goes to the modal sheet around the form, the widget that would close on Escape.
        // The form must still be visible afterwards.
        QTest::keyClick(ModalSheet::of(form), Qt::Key_Escape);
        QVERIFY(w.form());
        // A successful answer closes the modal, and the submit's reply becomes the result of the
        // whole call.
        submit.answer->complete(Json{{"task", {{"id", 4}}}});
        const std::optional<Json> reply = wait(std::move(shown));
        QVERIFY(reply);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping; the commas inside the JSON would otherwise split the macro's arguments.
        QCOMPARE_JSON(*reply, (Json{{"task", {{"id", 4}}}}));

        QCoro::Task<std::optional<Json>> refused = project_widgets::projectForm(&w.window, fields, &refuse, QStringLiteral("Edit task"));
        QTRY_VERIFY(w.form());
        QTest::mouseClick(w.form()->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(w.form()->errorText(), QStringLiteral("Enter a budget of zero or greater."));
        // The refusal has ended the save, so Cancel works again. Closing this way gives an empty
        // optional, which callers can tell from a saved reply.
        QTest::mouseClick(w.form()->cancelButton(), Qt::LeftButton);
        QVERIFY(!wait(std::move(refused)));
    }

    // Typing within 300 ms runs one search after the last key; a slower earlier reply never
    // replaces a later one's rows; "No matches" shows once a search has found nothing.
    void pickerDebouncesAndDropsStaleReplies() {
        Window w;
        FakeClock clock;
        // One completer per query lets the test answer searches in whatever order it likes. The
        // map creates an entry the first time a query is asked.
        auto replies = std::make_shared<std::map<QString, async::Completer<Json>>>();
        auto asked = std::make_shared<QStringList>();
        remote_picker::Search search = [replies, asked](QString query) {
            asked->append(query);
            return (*replies)[query].future();
        };
        auto *picker = new RemotePicker({.title = QStringLiteral("Select manager"), .listKey = QStringLiteral("users")}, search, clock);
        w.window.layout()->addWidget(picker);
        // The picker searches for the empty string as soon as it is built, without waiting out the
        // delay.
        QCOMPARE(*asked, QStringList{QString()});
        QVERIFY(picker->loading());
        // "Nothing found" may not show before a reply has arrived.
        QVERIFY(!picker->emptyState()->isVisible());
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("an"));
        clock.advance(std::chrono::milliseconds(200));
        // This key restarts the 300 ms wait. "an" is typed at 0 ms and "n" at 200 ms, so nothing
        // has run at 499 ms and "ann" is searched at 500 ms; without the restart "an" would have
        // gone out at 300 ms.
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("n"));
        clock.advance(std::chrono::milliseconds(299));
        QCOMPARE(asked->size(), qsizetype(1));
        clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(*asked, (QStringList{QString(), QStringLiteral("ann")}));
        (*replies)[QStringLiteral("ann")].complete(Json::parse(R"({"users":[{"id":3,"name":"Ann","email":"ann@x.test"}]})"));
        // Loading ends although the opening search is still unanswered, because it follows the
        // latest search.
        QTRY_VERIFY(!picker->loading());
        (*replies)[QString()].complete(Json::parse(R"({"users":[{"id":1},{"id":2}]})"));
        // The late reply must be processed before the rows are checked. Otherwise the check would
        // pass simply because the reply had not been handled yet.
        drainEvents();
        QCOMPARE(picker->items().size(), size_t(1));
        QCOMPARE(picker->list()->model()->index(0, 0).data().toString(), QStringLiteral("Ann\nann@x.test"));

        // The key is added to the text already there, so the third query is "annx".
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("x"));
        clock.advance(std::chrono::milliseconds(300));
        QTRY_COMPARE(asked->size(), qsizetype(3));
        (*replies)[QStringLiteral("annx")].complete(Json::parse(R"({"users":"none"})"));
        // The reply holds a string where a list is expected. It counts as no rows, so the picker
        // finishes loading and shows the empty state.
        QTRY_VERIFY(!picker->loading());
        QVERIFY(picker->emptyState()->isVisible());
    }

    // The first field present wins, in the order name, label, title. An item with none of them
    // gives an empty title.
    void pickerTitles_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("title");
        QTest::newRow("name") << QByteArray(R"({"name":"Ann","label":"L","title":"T"})") << "Ann";
        QTest::newRow("label without a name") << QByteArray(R"({"label":"L","title":"T"})") << "L";
        QTest::newRow("title last") << QByteArray(R"({"title":"T"})") << "T";
        QTest::newRow("none") << QByteArray(R"({"id":4})") << "";
    }
    void pickerTitles() {
        QFETCH(QByteArray, item);
        QFETCH(QString, title);
        QCOMPARE(remote_picker::rowTitle(Json::parse(item.toStdString())), title);
    }

    // The same word is passed to the status and the priority function, so a row also shows that a
    // word known to one stays grey in the other. 0xFF697586 is that fallback grey.
    void statusAndPriorityColours_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QRgb>("statusColour");
        QTest::addColumn<QRgb>("priorityColour");
        QTest::newRow("done") << "Done" << QRgb(0xFF28867B) << QRgb(0xFF697586);
        // Status matching ignores case and takes a space or an underscore between words; the next
        // row shows that a hyphen is not accepted.
        QTest::newRow("in progress by space") << "In Progress" << QRgb(0xFF3268C6) << QRgb(0xFF697586);
        QTest::newRow("hyphen is not listed") << "in-progress" << QRgb(0xFF697586) << QRgb(0xFF697586);
        QTest::newRow("review") << "IN_REVIEW" << QRgb(0xFF6565A8) << QRgb(0xFF697586);
        QTest::newRow("on hold") << "on_hold" << QRgb(0xFFB58028) << QRgb(0xFF697586);
        QTest::newRow("cancelled") << "cancelled" << QRgb(0xFFD54C48) << QRgb(0xFF697586);
        QTest::newRow("empty") << "" << QRgb(0xFF697586) << QRgb(0xFF697586);
        QTest::newRow("urgent priority, case matters") << "urgent" << QRgb(0xFF697586) << QRgb(0xFFBE3333);
        // Priorities, unlike statuses, are matched with their case, so the capital letter alone
        // turns the colour to grey.
        QTest::newRow("Urgent is grey") << "Urgent" << QRgb(0xFF697586) << QRgb(0xFF697586);
        QTest::newRow("high") << "high" << QRgb(0xFF697586) << QRgb(0xFFD54C48);
        QTest::newRow("medium") << "medium" << QRgb(0xFF697586) << QRgb(0xFFB58028);
    }
    void statusAndPriorityColours() {
        QFETCH(QString, status);
        QFETCH(QRgb, statusColour);
        QFETCH(QRgb, priorityColour);
        QCOMPARE(project_widgets::projectStatusColor(status).rgba(), statusColour);
        QCOMPARE(project_widgets::projectPriorityColor(status).rgba(), priorityColour);
    }

    void loadStateShowsBarErrorAndChild() {
        Window w;
        int retries = 0;
        auto *child = new QWidget;
        auto *state = new ProjectLoadState(child, [&retries] { ++retries; });
        w.window.layout()->addWidget(state);
        // Loading and an error are set together, as during a retry after a failure. Bar, error and
        // child must all show, stacked in that order.
        state->setState(true, std::make_exception_ptr(api::networkError()));
        // Qt shows a widget added to a visible window's layout through a queued event, so
        // visibility has to be waited for.
        QTRY_VERIFY(state->isVisible());
        QVERIFY(state->progressBar()->isVisible());
        QVERIFY(state->errorBand()->isVisible());
        QVERIFY(child->isVisible());
        QVERIFY(state->progressBar()->y() < state->errorBand()->y());
        QVERIFY(state->errorBand()->y() < child->y());
        QCOMPARE(state->errorText(), api::networkMessage());
        QTest::mouseClick(state->retryButton(), Qt::LeftButton);
        QTest::mouseClick(state->retryButton(), Qt::LeftButton);
        // Two presses give two calls, and the error stays up. Pressing retry changes nothing by
        // itself; the owner reports progress through setState.
        QCOMPARE(retries, 2);
        QVERIFY(state->errorBand()->isVisible());
    }

    // Covers both ways out of the dialog: Escape counts as no, and the confirm button as yes.
    void confirmDismissedIsNo() {
        Window w;
        QCoro::Task<bool> asking = project_widgets::projectConfirm(&w.window, QStringLiteral("Delete task?"), QStringLiteral("It goes for good."));
        QTRY_VERIFY(ConfirmDialog::openIn(&w.window));
        QCOMPARE(ConfirmDialog::openIn(&w.window)->confirmButton()->text(), QStringLiteral("Delete"));
        QTest::keyClick(ConfirmDialog::openIn(&w.window), Qt::Key_Escape);
        QVERIFY(!wait(std::move(asking)));
        // The fourth argument replaces the default "Delete" on the confirm button, and the
        // explaining text may be empty.
        QCoro::Task<bool> again = project_widgets::projectConfirm(&w.window, QStringLiteral("Archive?"), QString(), QStringLiteral("Archive"));
        QTRY_VERIFY(ConfirmDialog::openIn(&w.window));
        QTest::mouseClick(ConfirmDialog::openIn(&w.window)->confirmButton(), Qt::LeftButton);
        QVERIFY(wait(std::move(again)));
    }
};

// Registers the class with the test runner. The moc include after it is needed because a Q_OBJECT
// class defined in a .cpp file has its generated code compiled in that same file.
ORVEL_TEST(ProjectFormTest)
#include "project_form_test.moc"
