// The finance form controls: the field grid's columns and cell widths, the record picker (one
// search per pause in typing, stale replies dropped, failures and empty results), the date field's
// calendar, the text that follows its value, the select's unknown value and the confirmation.

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "fake_clock.h"
#include "features/finance_widgets/finance_widgets.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/request_input.h"
#include "ui/theme.h"
#include "wait.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Built once and handed out by reference, so the window's theme and the colours theNotice()
// compares with come from one object that lives until the program ends.
const theme::Theme &lightTheme() {
    static const theme::Theme theme = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light));
    return theme;
}

// A bare themed window without a layout. Controls become its children and are destroyed with it,
// so the tests hold plain pointers and delete nothing.
struct Host {
    QWidget window;
    Host() {
        window.resize(900, 700);
        theme::ThemeScope::install(&window, lightTheme());
    }
    // Places the control at a fixed spot, so its width is exactly the one a test calculates with.
    // Qt does not show a child added to a window that is already visible; a second control can be
    // checked for its state, but not for its visibility.
    template <typename W> W *show(W *control, QSize size = QSize(700, 400)) {
        control->setParent(&window);
        control->setGeometry(QRect(QPoint(20, 20), size));
        window.show();
        // The function returns a value, so QVERIFY, which leaves with a bare return, cannot be
        // used here. qFail() records the failure and the control is still returned.
        if (!QTest::qWaitForWindowExposed(&window)) QTest::qFail("the window is not shown", __FILE__, __LINE__);
        return control;
    }
    // Looks for a visible calendar, because a closed dialog may linger as a hidden child for a
    // while. Null means that none is open, which the tests use to wait for both opening and
    // closing.
    QCalendarWidget *calendar() const {
        for (QCalendarWidget *calendar : window.findChildren<QCalendarWidget *>()) {
            if (calendar->isVisible()) return calendar;
        }
        return nullptr;
    }
    // Clicks the first button with exactly this text. When there is none, the failure is recorded
    // but only this function is left; the calling test runs on to its next check.
    void press(QWidget *dialog, const QString &text) {
        for (OrvelButton *button : dialog->findChildren<OrvelButton *>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        QFAIL("no such button");
    }
};

// A search the test answers by hand: each call is kept with its query until answered or failed.
struct ScriptedSearch {
    // The completer here is a copy of the one the running search waits on. Completing the copy has
    // to wake that search, so both must share one state.
    struct Call {
        QString query;
        async::Completer<Json> answer;
    };
    // Shared with the function given to the picker, so both sides see the same list and it stays
    // alive as long as either needs it.
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();

    // Each call notes itself before it first suspends, so a search shows up in queries() as soon
    // as it has been started. Its position in the list is the number that answer() and fail()
    // take: 0 is the search made on opening.
    finance_widgets::Search function() const {
        return [calls = calls](QString query) -> QCoro::Task<Json> {
            async::Completer<Json> answer;
            calls->append({query, answer});
            co_return co_await answer.future();
        };
    }
    QStringList queries() const {
        QStringList all;
        for (const Call &call : *calls) all << call.query;
        return all;
    }
    // Calls can be answered in any order, which is how a test lets an older reply arrive after a
    // newer one.
    void answer(int call, const Json &rows) { (*calls)[call].answer.complete(rows); }
    // The exception comes out of the waiting search's co_await, so the picker meets it the way it
    // would meet a search that failed by itself.
    void fail(int call, const QString &message) {
        (*calls)[call].answer.fail(std::make_exception_ptr(FormatException(message)));
    }
};

// Ids count from 1 in each call and codes derive from names: rows({"Acme", "Bolt"}) makes Bolt id
// 2 with code "C-Bolt", the row thePickerDialog() expects back.
Json rows(std::initializer_list<const char *> names) {
    Json list = Json::array();
    int id = 1;
    for (const char *name : names) list.push_back({{"id", id++}, {"name", name}, {"code", "C-" + std::string(name)}});
    return list;
}

QString rowText(const RemotePicker *picker, int row) { return picker->list()->model()->index(row, 0).data().toString(); }

// The label the picker shows for a row, code first: "C-Cash · Cash". It differs from the bare
// name, so a picker that ignored its label function would be noticed.
QString byCode(const Json &row) {
    const JsonValues values(row);
    return values.text("code") + QStringLiteral(" · ") + values.text("name");
}

} // namespace

class FinanceWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The number of columns is the width divided by the minimum, rounded down and kept between 1
    // and the maximum; the gaps of 16 are not counted. So 780 gives three columns although their
    // cells, (780 - 32) / 3 = 249, fall below the minimum of 260, while 779 gives two of 381. At
    // 200 the division gives 0, which is raised to one column of the full width.
    void fieldGrid_data() {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cell");
        QTest::newRow("700 at 260: two of 342") << 260.0 << 3 << 700 << 2 << 342;
        QTest::newRow("200 at 260: one of 200") << 260.0 << 3 << 200 << 1 << 200;
        QTest::newRow("2000 at 260: at most three") << 260.0 << 3 << 2000 << 3 << (2000 - 32) / 3;
        QTest::newRow("exactly three minimums") << 260.0 << 3 << 780 << 3 << (780 - 32) / 3;
        QTest::newRow("just short of three") << 260.0 << 3 << 779 << 2 << (779 - 16) / 2;
        QTest::newRow("dense 210") << 210.0 << 3 << 640 << 3 << (640 - 32) / 3;
        QTest::newRow("line editor 180 by 7") << 180.0 << 7 << 1400 << 7 << (1400 - 96) / 7;
    }
    void fieldGrid() {
        QFETCH(double, minimum);
        QFETCH(int, maximum);
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, cell);
        QCOMPARE(FinanceFields::columns(width, minimum, maximum), columns);
        QCOMPARE(FinanceFields::cellWidth(width, columns), cell);
    }

    // Five fields at 700: two columns of 342, runs 18 apart; the last run keeps the cell width.
    void theGridFlowsAndWraps() {
        Host host;
        QList<QWidget *> fields;
        for (int i = 0; i < 5; ++i) {
            auto *field = new QLineEdit;
            // A fixed height makes the positions predictable: rows start at 0, 30 + 18 = 48 and
            // 96. The second column starts at 342 + 16 = 358.
            field->setFixedHeight(30);
            fields << field;
        }
        auto *grid = host.show(new FinanceFields(fields, 260, 3), QSize(700, 200));
        QTRY_COMPARE(fields[0]->width(), 342);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(fields[1]->mapTo(grid, QPoint()), QPoint(358, 0));
        QCOMPARE(fields[2]->mapTo(grid, QPoint()), QPoint(0, 48));
        // The fifth field is alone in its row and must not stretch over the free space.
        QCOMPARE(fields[4]->mapTo(grid, QPoint()), QPoint(0, 96));
        QCOMPARE(fields[4]->width(), 342);
        // Three rows of 30 and two gaps of 18 make 126; there is no gap after the last row.
        QCOMPARE(grid->heightForWidth(700), 126);
    }

    // Opening searches at once with the empty query; three keystrokes within 250 ms make one
    // search with all three; the opening search's reply, arriving after typing began, is dropped.
    void thePickerDropsStaleReplies() {
        Host host;
        // The typing pause is measured on this clock, so it passes only when the test advances it
        // and not while the machine is slow.
        FakeClock clock;
        ScriptedSearch search;
        auto *picker = host.show(new RemotePicker(finance_widgets::pickerOptions(QStringLiteral("Choose account"), byCode),
                                                  search.function(), clock));
        // Checked without advancing the clock: the first search does not wait for the pause.
        QCOMPARE(search.queries(), QStringList{QString()});
        QVERIFY(picker->loading());
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("cas"));
        // One millisecond short of the pause counted from the last key, so the opening search is
        // still the only one.
        clock.advance(std::chrono::milliseconds(249));
        QCOMPARE(search.queries().size(), 1);
        search.answer(0, rows({"Stale"}));
        // Gives the reply time to be delivered. Without this the empty list would only show that
        // nothing had arrived yet, not that the reply was dropped.
        drainEvents();
        QCOMPARE(picker->list()->model()->rowCount(), 0);
        // Still loading although no search that counts is running: the pause before the next
        // search belongs to the wait the user sees.
        QVERIFY(picker->loading());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(search.queries(), (QStringList{QString(), QStringLiteral("cas")}));
        search.answer(1, rows({"Cash", "Cashier"}));
        QTRY_VERIFY(!picker->loading());
        QCOMPARE(picker->list()->model()->rowCount(), 2);
        QCOMPARE(rowText(picker, 0), QStringLiteral("C-Cash · Cash"));
        QVERIFY(!picker->busyLine()->isVisible());

        // A keystroke empties the rows at once; its search answers after a later one started.
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("h"));
        QCOMPARE(picker->list()->model()->rowCount(), 0);
        clock.advance(std::chrono::milliseconds(250));
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("i"));
        clock.advance(std::chrono::milliseconds(250));
        QCOMPARE(search.queries().mid(2), (QStringList{QStringLiteral("cash"), QStringLiteral("cashi")}));
        // The newer search, "cashi", is answered first and the older "cash" after it. The single
        // row that stays shows that the order in which searches started decides, not the order of
        // their replies.
        search.answer(3, rows({"Cashier"}));
        search.answer(2, rows({"Cash", "Cashier"}));
        QTRY_VERIFY(!picker->loading());
        // The late reply has to be delivered before the rows are counted, as loading already ended
        // with the newer one.
        drainEvents();
        QCOMPARE(picker->list()->model()->rowCount(), 1);
        QCOMPARE(rowText(picker, 0), QStringLiteral("C-Cashier · Cashier"));
    }

    // A failure empties the rows and shows its line alone (no empty card, no "Retry"); the next
    // search clears it as it starts; an empty reply shows "No matching records".
    void failuresAndEmptyResults() {
        Host host;
        FakeClock clock;
        ScriptedSearch search;
        auto *picker = host.show(new RemotePicker(finance_widgets::pickerOptions(QStringLiteral("Choose account"), byCode),
                                                  search.function(), clock));
        search.answer(0, rows({"Cash"}));
        QTRY_COMPARE(picker->list()->model()->rowCount(), 1);
        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("x"));
        clock.advance(std::chrono::milliseconds(250));
        search.fail(1, QStringLiteral("Accounts could not be searched."));
        QTRY_COMPARE(picker->errorText(), QStringLiteral("Accounts could not be searched."));
        QCOMPARE(picker->list()->model()->rowCount(), 0);
        // The list is empty here because the search failed, so a card saying that nothing matched
        // would be wrong.
        QVERIFY(!picker->emptyState()->isVisible());
        // The notice has no such button at all; the way to try again is to type.
        QVERIFY(!picker->errorNotice()->retryButton());

        QTest::keyClicks(picker->searchInput()->lineEdit(), QStringLiteral("y"));
        QCOMPARE(picker->errorText(), QStringLiteral("Accounts could not be searched.")); // until the search starts
        clock.advance(std::chrono::milliseconds(250));
        QCOMPARE(picker->errorText(), QString());
        // A reply without rows is a success, so the empty card appears now, where the failure
        // above had kept it hidden.
        search.answer(2, Json::array());
        QTRY_VERIFY(picker->emptyState()->isVisible());
        QStringList texts;
        for (const QLabel *label : picker->emptyState()->findChildren<QLabel *>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("No matching records")));
        QVERIFY(texts.contains(QStringLiteral("Try another search or adjust the filters.")));
    }

    // The dialog: its search field has the focus; a chosen row comes back whole, "Cancel" and
    // Escape give none.
    void thePickerDialog_data() {
        // One row for each way out of the dialog; the first is the only one to give a record.
        QTest::addColumn<QString>("how");
        QTest::newRow("choose") << "choose";
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
    }
    void thePickerDialog() {
        QFETCH(QString, how);
        Host host;
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        ScriptedSearch search;
        // The dialog is open while this task is pending. It is kept and waited for only after the
        // test has acted, because waiting here would block for an answer nobody gives.
        auto picking = finance_widgets::financePicker(&host.window, byCode, search.function(), QStringLiteral("Choose supplier"));
        // The first search shows that the picker inside the dialog has been built, so the dialog
        // can be looked up by name afterwards.
        QVERIFY(waitUntil([&] { return !search.calls->isEmpty(); }, "the first search"));
        search.answer(0, rows({"Acme", "Bolt"}));
        auto *dialog = host.window.findChild<QDialog *>(QStringLiteral("financePicker"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose supplier"));
        auto *picker = dialog->findChild<RemotePicker *>();
        QTRY_COMPARE(picker->list()->model()->rowCount(), 2);
        QTRY_VERIFY(picker->searchInput()->lineEdit()->hasFocus());
        QCOMPARE(picker->searchInput()->lineEdit()->placeholderText(), QStringLiteral("Search by name or code"));
        QCOMPARE(picker->size(), QSize(540, 420));
        // Rows count from 0, so this takes Bolt, the row with id 2.
        if (how == QLatin1String("choose")) picker->choose(1);
        if (how == QLatin1String("cancel")) host.press(dialog, QStringLiteral("Cancel"));
        // Sent to the search field, which has the focus when a user presses it; the field must let
        // the key through to the dialog.
        if (how == QLatin1String("escape")) QTest::keyClick(picker->searchInput()->lineEdit(), Qt::Key_Escape);
        const std::optional<Json> chosen = wait(std::move(picking));
        if (how == QLatin1String("choose")) {
            QVERIFY(chosen.has_value());
            // All three members come back, including the code, and not just the id or the label
            // shown.
            QCOMPARE_JSON(*chosen, Json::parse(R"({"id":2,"name":"Bolt","code":"C-Bolt"})"));
        } else {
            QVERIFY(!chosen.has_value());
        }
    }

    void calendarStart_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QDate>("start");
        // Has to be the same day that calendarStart() passes in. A fixed day makes the fallback
        // rows independent of the day the test runs.
        const QDate today(2026, 6, 15);
        QTest::newRow("a day") << "2024-02-10" << QDate(2024, 2, 10);
        // The day is taken as written and the time is ignored, so no time zone can move it to a
        // neighbouring day.
        QTest::newRow("a date and time") << "2024-02-10T08:30:00Z" << QDate(2024, 2, 10);
        QTest::newRow("before 1900") << "1899-12-31" << today;
        QTest::newRow("the calendar's last day") << "2200-01-01" << today;
        // The last day that is accepted. One day later, like the last day before 1900, gives today
        // instead of the nearest allowed day.
        QTest::newRow("the last year") << "2199-12-31" << QDate(2199, 12, 31);
        QTest::newRow("empty") << "" << today;
        QTest::newRow("unreadable") << "next week" << today;
    }
    void calendarStart() {
        QFETCH(QString, value);
        QFETCH(QDate, start);
        QCOMPARE(finance_widgets::financeCalendarStart(value, QDate(2026, 6, 15)), start);
    }

    // The calendar opens on the value; a picked day reaches the caller as YYYY-MM-DD and the
    // field waits for the caller's value; typed text reaches it unchecked.
    void theDateReportsToItsCaller() {
        Host host;
        QStringList reported;
        auto *date = host.show(new FinanceDate({.label = QStringLiteral("Posting date"),
                                                .value = QStringLiteral("2024-02-10"),
                                                .onChanged = [&](const QString &text) { reported << text; }}));
        QCOMPARE(date->calendarButton()->toolTip(), QStringLiteral("Choose Posting date"));
        date->calendarButton()->click();
        QTRY_VERIFY(host.calendar());
        QCOMPARE(host.calendar()->selectedDate(), QDate(2024, 2, 10));
        // Selecting alone stands for the user's click on a day; the date is reported once "OK"
        // confirms it.
        host.calendar()->setSelectedDate(QDate(2025, 3, 3));
        host.press(host.calendar()->window(), QStringLiteral("OK"));
        QTRY_COMPARE(reported, QStringList{QStringLiteral("2025-03-03")});
        // The field does not take over the picked day by itself. A caller that ignores the report
        // keeps its old value on show, and setValue() below is what changes the text.
        QCOMPARE(date->text(), QStringLiteral("2024-02-10"));
        date->setValue(QStringLiteral("2025-03-03"));
        QCOMPARE(date->text(), QStringLiteral("2025-03-03"));

        QLineEdit *field = date->textField()->input()->input()->lineEdit();
        field->setFocus();
        field->selectAll();
        // Three keys make three reports, "3", "3/" and "3/3": partial dates reach the caller too,
        // so checking them is the caller's task.
        QTest::keyClicks(field, QStringLiteral("3/3"));
        QCOMPARE(reported.last(), QStringLiteral("3/3"));

        date->calendarButton()->click();
        QTRY_VERIFY(host.calendar());
        // The typed "3/3" is no readable date, so the calendar falls back to today. Had it gone by
        // the last value set, it would have opened on 2025-03-03.
        QCOMPARE(host.calendar()->selectedDate(), QDate::currentDate());
        host.press(host.calendar()->window(), QStringLiteral("Cancel"));
        QTRY_VERIFY(!host.calendar());
        // One report from the calendar and three from typing. Neither setValue() nor the cancelled
        // calendar adds another.
        QCOMPARE(reported.size(), 4);
    }

    void aDisabledDateIsClosed() {
        Host host;
        int reported = 0;
        auto *date = host.show(new FinanceDate({.label = QStringLiteral("Due date"), .enabled = false,
                                                .onChanged = [&](const QString &) { ++reported; }}));
        QVERIFY(!date->calendarButton()->isEnabled());
        QVERIFY(!date->textField()->input()->input()->lineEdit()->isEnabled());
        QTest::mouseClick(date->calendarButton(), Qt::LeftButton);
        QTest::keyClicks(date->textField()->input()->input()->lineEdit(), QStringLiteral("2024"));
        // Lets pending events run, so a calendar that the click had opened after all would be
        // visible by the next line.
        QTest::qWait(0);
        QVERIFY(!host.calendar());
        QCOMPARE(reported, 0);
        date->setEnabled(true);
        QVERIFY(date->calendarButton()->isEnabled());
    }

    // The caller passing back what was typed leaves the cursor where the user put it; a value
    // changed from outside replaces the text with the cursor at its end.
    void theTextFollowsItsValue() {
        Host host;
        QStringList reported;
        // Declared before the control exists because the callback captures it by reference. It is
        // still null while the control is being built, so the constructor must not report a
        // change.
        FinanceText *text = nullptr;
        text = host.show(new FinanceText({.label = QStringLiteral("Memo"),
                                          .value = QStringLiteral("Rent"),
                                          .onChanged = [&](const QString &whole) {
                                              reported << whole;
                                              // Runs in the middle of the keystroke. Setting the
                                              // text anew would send the cursor to the end,
                                              // position 5 of "ReXnt"; it has to stay at 3, right
                                              // after the typed letter.
                                              text->setValue(whole);
                                          }}));
        QLineEdit *field = text->input()->input()->lineEdit();
        field->setFocus();
        field->setCursorPosition(2);
        QTest::keyClicks(field, QStringLiteral("X"));
        QCOMPARE(reported, QStringList{QStringLiteral("ReXnt")});
        QCOMPARE(field->cursorPosition(), 3);
        text->setValue(QStringLiteral("Rent for May"));
        QCOMPARE(field->text(), QStringLiteral("Rent for May"));
        // The end of "Rent for May", which has 12 characters.
        QCOMPARE(field->cursorPosition(), 12);
        text->setValue(QString());
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->cursorPosition(), 0);
        // Only the typed letter was reported. If values set from outside were reported as well,
        // this callback would set them again.
        QCOMPARE(reported.size(), 1);
    }

    // An unknown value shows the hint; choosing reports the key once; without a callback the
    // select is closed whatever its value.
    void theSelect() {
        Host host;
        QStringList chosen;
        const FinanceSelect::Choices options{{QStringLiteral("usd"), QStringLiteral("US dollar")},
                                             {QStringLiteral("eur"), QStringLiteral("Euro")}};
        auto *select = host.show(new FinanceSelect({.label = QStringLiteral("Currency"),
                                                    .value = QStringLiteral("gbp"),
                                                    .options = options,
                                                    .onChanged = [&](const QString &key) { chosen << key; }}));
        QLineEdit *field = select->select()->input()->lineEdit();
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->placeholderText(), QStringLiteral("Select…"));
        QVERIFY(!select->select()->value().isValid());
        field->setFocus();
        QTRY_VERIFY(select->select()->suggestionList()->isVisible());
        // Positions in the options list, so both currencies are offered; the unknown value neither
        // filters the list nor adds an entry to it.
        QCOMPARE(select->select()->offered(), (QList<int>{0, 1}));
        // Nothing is highlighted when the list opens: the first Down goes to the dollar, the
        // second to the euro.
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(chosen, QStringList{QStringLiteral("eur")});
        select->setValue(QStringLiteral("usd"));
        QCOMPARE(field->text(), QStringLiteral("US dollar"));

        // A known value but no callback: with nobody to report a choice to, the field is disabled.
        auto *closed = host.show(new FinanceSelect({.label = QStringLiteral("Currency"),
                                                    .value = QStringLiteral("usd"),
                                                    .options = options}));
        QVERIFY(!closed->select()->input()->lineEdit()->isEnabled());
    }

    void theNotice() {
        Host host;
        auto *error = host.show(new FinanceNotice(QStringLiteral("<b>Rate</b> missing"), true));
        // Needs no place in the window, only the theme it inherits from its parent, because just
        // its colour is read.
        auto *info = new FinanceNotice(QStringLiteral("Posted"), false, &host.window);
        QCOMPARE(error->message(), QStringLiteral("<b>Rate</b> missing"));
        // Messages may contain text from elsewhere, so markup is shown as typed characters and not
        // rendered.
        QCOMPARE(error->findChild<QLabel *>(QStringLiteral("noticeText"))->textFormat(), Qt::PlainText);
        QCOMPARE(error->tint(), lightTheme().color(lightTheme().colors.errorContainer));
        QCOMPARE(info->tint(), lightTheme().color(lightTheme().colors.primaryContainer));
    }

    void theSection() {
        Host host;
        auto *child = new QLabel(QStringLiteral("lines"));
        auto *section = host.show(new FinanceSection(QStringLiteral("Lines"), child, {.subtitle = QStringLiteral("Debits and credits")}));
        QCOMPARE(section->titleLabel()->text(), QStringLiteral("Lines"));
        QCOMPARE(section->subtitleLabel()->text(), QStringLiteral("Debits and credits"));
        QVERIFY(section->isAncestorOf(child));
        // A section without a subtitle has no label for it, instead of an empty one taking up
        // space, and a null child is accepted.
        QVERIFY(!FinanceSection(QStringLiteral("Plain"), nullptr).subtitleLabel());
    }

    // "Cancel" and Escape answer no, the action yes.
    void confirmAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("action") << "action" << true;
    }
    void confirmAnswers() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        Host host;
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        auto asking = finance_widgets::financeConfirm(&host.window, QStringLiteral("Post entry?"),
                                                      QStringLiteral("Posted entries cannot be edited."));
        ConfirmDialog *dialog = nullptr;
        // The single = is meant: the condition stores what openIn() returns and ends the wait once
        // that is no longer null, so the dialog is set when the wait succeeds.
        QVERIFY(waitUntil([&] { return (dialog = ConfirmDialog::openIn(&host.window)); }, "the question"));
        QCOMPARE(dialog->title(), QStringLiteral("Post entry?"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        // The caller gave no name for the action, so this is the default text.
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Confirm"));
        if (how == QLatin1String("escape")) QTest::keyClick(dialog, Qt::Key_Escape);
        if (how == QLatin1String("cancel")) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        if (how == QLatin1String("action")) QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The task ends only when the dialog has been answered. Escape counts as a definite no, so
        // a caller need not handle a third outcome.
        QCOMPARE(wait(std::move(asking)), answer);
    }
};

ORVEL_TEST(FinanceWidgetsTest)
#include "finance_widgets_test.moc"
