// The self-service form controls: the field grid's columns by width, text scale and layout; the
// typed date's calendar start, the day it writes and the edits it reports; the status chip's label
// and tone; the decisive step's confirmation.

#include "features/business_widgets/business_widgets.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/theme.h"
#include "wait.h"

#include <QCalendarWidget>
#include <QDate>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Built on the first call rather than at program start, and kept for the whole run, so the
// reference passed to a Host stays valid after the call.
const theme::Theme &lightTheme() {
    static const theme::Theme theme = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light));
    return theme;
}

// A themed window to hold a control.
struct Host {
    QWidget window;
    Host() {
        window.resize(900, 600);
        // Installed before show() gives the window a control, so a control finds the theme on its
        // ancestor from the start.
        theme::ThemeScope::install(&window, lightTheme());
    }
    // Returns the control under its own type, so a test can create and show it in one expression.
    // The window becomes its parent and deletes it with the Host.
    template <typename W> W *show(W *control) {
        // The parent has to be set before window.show(): showing a window shows the children it
        // already has, while a child added to a visible window stays hidden until shown itself.
        control->setParent(&window);
        control->setGeometry(20, 20, 700, 120);
        window.show();
        // qFail records the failure without returning. QVERIFY would expand to a bare return,
        // which does not compile in a function that returns a pointer.
        if (!QTest::qWaitForWindowExposed(&window)) QTest::qFail("the window is not shown", __FILE__, __LINE__);
        return control;
    }
    // The open calendar of a date field, or null.
    QCalendarWidget *calendar() const {
        for (QCalendarWidget *calendar : window.findChildren<QCalendarWidget *>()) {
            // A calendar may still exist in the object tree while hidden, so visibility decides.
            // Tests poll this for non-null after opening and for null after closing.
            if (calendar->isVisible()) return calendar;
        }
        return nullptr;
    }
    void answerCalendar(const QString &button) {
        // Needs an open calendar, so callers first wait until calendar() is non-null. The buttons
        // are searched from the calendar's own top-level window, whether or not that is the
        // host's.
        QCalendarWidget *open = calendar();
        for (OrvelButton *candidate : open->window()->findChildren<OrvelButton *>()) {
            if (candidate->text() == button) {
                candidate->click();
                // Leaves the loop with the click, because the handler may close the calendar and
                // delete the buttons still in the list.
                return;
            }
        }
        // Returns from this helper alone: the failure is recorded, but the calling test runs on to
        // its next check.
        QFAIL("no such calendar button");
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the slot of the same name.
class BusinessWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows agree with columns at least 224 wide at scale 1 and 16 apart: two need 224 + 16 +
    // 224 = 464, which is why 464 and 463 fall on different sides.
    void columns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("children");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("columns");
        QTest::newRow("1000 wide, four fit") << 1000 << 1.0 << 6 << true << 4;
        // Three columns would need 3 * 224 + 2 * 16 = 704, just over this width.
        QTest::newRow("700 wide, two") << 700 << 1.0 << 6 << true << 2;
        QTest::newRow("464 is exactly two") << 464 << 1.0 << 6 << true << 2;
        QTest::newRow("463 is one") << 463 << 1.0 << 6 << true << 1;
        // The minimum grows with the text to 448: two columns take 912, while three would take
        // 1376.
        QTest::newRow("twice the text, half the columns") << 1000 << 2.0 << 6 << true << 2;
        QTest::newRow("never more than the children") << 2000 << 1.0 << 3 << true << 3;
        QTest::newRow("too narrow still one") << 100 << 1.0 << 6 << true << 1;
        // The width would hold several columns, so the single one comes from the desktop flag
        // being false.
        QTest::newRow("phone layout one") << 2000 << 1.0 << 6 << false << 1;
    }
    void columns() {
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(int, children);
        QFETCH(bool, desktop);
        QFETCH(int, columns);
        QCOMPARE(BusinessFields::columns(width, scale, children, desktop), columns);
    }

    // At 700 wide three fields take two columns of 342, 16 apart, the third under the first.
    void theGridPlacesItsChildren() {
        Host host;
        QList<QWidget *> fields;
        for (int i = 0; i < 3; ++i) {
            auto *field = new QLineEdit;
            // A fixed height makes the second row predictable: 30 for the field plus the 16 gap
            // puts the third field at y = 46.
            field->setFixedHeight(30);
            fields << field;
        }
        auto *grid = host.show(new BusinessFields(fields));
        // show() gave the grid a height of 120, so it is resized to the height it asks for at the
        // same width.
        grid->resize(700, grid->heightForWidth(700));
        QTRY_COMPARE(grid->columnCount(), 2);
        // (700 - 16) / 2 = 342, and the second column then starts at 342 + 16 = 358. Polled,
        // because the layout may settle after the resize.
        QTRY_COMPARE(fields[0]->geometry().width(), 342);
        // mapTo gives the position in the grid's coordinates even if the field sits in a container
        // between them.
        QCOMPARE(fields[1]->mapTo(grid, QPoint(0, 0)), QPoint(358, 0));
        QCOMPARE(fields[2]->mapTo(grid, QPoint(0, 0)), QPoint(0, 46));
        QCOMPARE(fields[2]->width(), 342);
    }

    void section() {
        Host host;
        auto *child = new QLabel(QStringLiteral("inside"));
        auto *section = host.show(new BusinessSection(QStringLiteral("<b>Dates</b>"), child));
        QCOMPARE(section->titleLabel()->text(), QStringLiteral("<b>Dates</b>"));
        // A QLabel guesses the format by default and would render the tags in this title. Plain
        // text shows them as typed.
        QCOMPARE(section->titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(section->isAncestorOf(child));
        QCOMPARE(section->child(), child);
    }

    void calendarStart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("start");
        const QDate today = QDate::currentDate();
        QTest::newRow("a day") << "2024-05-17" << QDate(2024, 5, 17);
        // 2024 is a leap year, yet February still ends on the 29th.
        QTest::newRow("no such day") << "2024-02-30" << today;
        // One day below the calendar's minimum, which calendarStart() checks to be 1900-01-01.
        QTest::newRow("before 1900") << "1899-12-31" << today;
        // A valid date at the front is not enough: the whole text has to be a date.
        QTest::newRow("a time is not a typed date") << "2024-05-17T10:00:00" << today;
        QTest::newRow("empty") << "" << today;
    }
    void calendarStart() {
        QFETCH(QString, text);
        QFETCH(QDate, start);
        Host host;
        auto *date = host.show(new BusinessDate(QStringLiteral("Start date"), text));
        QCOMPARE(date->calendarButton()->toolTip(), QStringLiteral("Choose Start date"));
        date->calendarButton()->click();
        QTRY_VERIFY(host.calendar());
        QCOMPARE(host.calendar()->selectedDate(), start);
        QCOMPARE(host.calendar()->minimumDate(), QDate(1900, 1, 1));
        QCOMPARE(host.calendar()->maximumDate(), QDate(2200, 1, 1));
        host.answerCalendar(QStringLiteral("Cancel"));
        QTRY_VERIFY(!host.calendar());
        // Opening falls back to today for unusable text, but cancelling leaves that text alone, so
        // "2024-02-30" is still in the field afterwards.
        QCOMPARE(date->text(), text);
    }

    // A picked day is written yyyy-MM-dd and reported once; each keystroke reports; the caller's
    // own setText does not; a cancelled calendar writes nothing.
    void writesAndSignals() {
        Host host;
        auto *date = host.show(new BusinessDate(QStringLiteral("End date")));
        // The spy counts over the whole test: 1 after the pick, still 1 after setText, 3 after two
        // keystrokes, still 3 after the cancel.
        QSignalSpy changed(date, &BusinessDate::changed);
        QCOMPARE(date->field()->placeholderText(), QStringLiteral("YYYY-MM-DD"));
        date->calendarButton()->click();
        QTRY_VERIFY(host.calendar());
        // A one-digit month and day show the zero padding: 2024-03-05, not 2024-3-5.
        host.calendar()->setSelectedDate(QDate(2024, 3, 5));
        host.answerCalendar(QStringLiteral("OK"));
        QTRY_COMPARE(date->text(), QStringLiteral("2024-03-05"));
        QCOMPARE(changed.size(), 1);

        date->setText(QStringLiteral("2025-01-01"));
        QCOMPARE(changed.size(), 1);
        date->field()->setFocus();
        // Moves the cursor to the end without selecting. Backspace then removes the last "1" alone
        // and the "2" replaces it; with a selection it would remove the selected text.
        date->field()->end(false);
        QTest::keyClick(date->field(), Qt::Key_Backspace);
        QTest::keyClick(date->field(), Qt::Key_2);
        QCOMPARE(date->text(), QStringLiteral("2025-01-02"));
        QCOMPARE(changed.size(), 3);

        date->calendarButton()->click();
        QTRY_VERIFY(host.calendar());
        // The calendar starts from the text as now typed, not from the day picked earlier.
        QCOMPARE(host.calendar()->selectedDate(), QDate(2025, 1, 2));
        host.answerCalendar(QStringLiteral("Cancel"));
        QTRY_VERIFY(!host.calendar());
        QCOMPARE(date->text(), QStringLiteral("2025-01-02"));
        QCOMPARE(changed.size(), 3);
    }

    void aDisabledDateHasADisabledCalendar() {
        Host host;
        auto *date = host.show(new BusinessDate(QStringLiteral("Start date"), QStringLiteral("2024-05-17")));
        date->setEnabled(false);
        QVERIFY(!date->calendarButton()->isEnabled());
        QVERIFY(!date->field()->isEnabled());
        // A real mouse event is sent to the disabled button, and the event loop then turns once,
        // so a calendar opened from a queued call would be noticed.
        QTest::mouseClick(date->calendarButton(), Qt::LeftButton);
        QTest::qWait(0);
        QVERIFY(!host.calendar());
    }

    void statusTone_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tone");
        using business_widgets::StatusTone;
        QTest::newRow("approved") << "approved" << "Approved" << int(StatusTone::Approved);
        QTest::newRow("rejected") << "rejected" << "Rejected" << int(StatusTone::Rejected);
        QTest::newRow("pending level 2") << "pending_l2" << "Pending · Level 2" << int(StatusTone::Pending);
        // A status without a label of its own shows its text with underscores as spaces, yet the
        // pending tone still applies.
        QTest::newRow("any pending") << "pending_hr" << "pending hr" << int(StatusTone::Pending);
        QTest::newRow("submitted") << "submitted" << "Submitted" << int(StatusTone::Pending);
        QTest::newRow("cancelled") << "cancelled" << "Cancelled" << int(StatusTone::Muted);
        QTest::newRow("unlisted") << "on_hold" << "on hold" << int(StatusTone::Muted);
        // The label looks the same as for "approved", but the capital letter keeps it from
        // matching, so the tone is the muted one.
        QTest::newRow("case matters") << "Approved" << "Approved" << int(StatusTone::Muted);
    }
    void statusTone() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(int, tone);
        QCOMPARE(int(business_widgets::statusTone(status)), tone);
        BusinessStatus chip(status);
        QCOMPARE(chip.label(), label);
        QCOMPARE(chip.accessibleName(), label);
        QVERIFY(chip.sizeHint().width() > 16);
    }

    // The chip a delegate paints is the widget's: the same size, its text in the tone's colour.
    void aPaintedChipHasTheToneColour() {
        QImage image(200, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font;
        font.setPixelSize(12);
        const QSize size = BusinessStatus::paintStatus(painter, QPoint(4, 4), QStringLiteral("rejected"), font);
        // Painting has to end before the image is read back.
        painter.end();
        QCOMPARE(size, BusinessStatus::statusSize(QStringLiteral("rejected"), font));
        bool red = false;
        // Scans just the rectangle the chip reported, from the point it was painted at, and both
        // loops stop at the first match.
        for (int x = 4; x < 4 + size.width() && !red; ++x) {
            for (int y = 4; y < 4 + size.height() && !red; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // White fails on green and blue (255 is not below 110), so a match needs strongly
                // red paint. One such pixel is enough.
                red = pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110;
            }
        }
        QVERIFY(red);
    }

    // "Keep request" and Escape answer no, the action button yes.
    void confirmAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Keep request") << "keep" << false;
        QTest::newRow("action") << "action" << true;
    }
    void confirmAnswers() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        Host host;
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // The task is held, not awaited here, because its question has to be answered while it is
        // pending.
        auto asking = business_widgets::confirmBusinessAction(&host.window, QStringLiteral("Cancel this request?"),
                                                              QStringLiteral("The days return to your balance."),
                                                              QStringLiteral("Cancel request"));
        ConfirmDialog *dialog = nullptr;
        // The condition also stores the dialog it finds, so the pointer is set once the wait
        // succeeds.
        QVERIFY(waitUntil([&] { return (dialog = ConfirmDialog::openIn(&host.window)); }, "the question"));
        QCOMPARE(dialog->title(), QStringLiteral("Cancel this request?"));
        QCOMPARE(dialog->message(), QStringLiteral("The days return to your balance."));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Keep request"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Cancel request"));
        if (how == QLatin1String("escape")) QTest::keyClick(dialog, Qt::Key_Escape);
        if (how == QLatin1String("keep")) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        if (how == QLatin1String("action")) QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Hands the task over and runs it to its end, which gives the answer the click or key
        // produced.
        QCOMPARE(wait(std::move(asking)), answer);
    }
};

ORVEL_TEST(BusinessWidgetsTest)
#include "business_widgets_test.moc"
