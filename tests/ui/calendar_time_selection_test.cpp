#include "test_registry.h"
#include "time_zone.h"
#include "ui/calendar_time_selection.h"
#include "ui/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <ctime>

namespace {

using calendar_time_selection::kHourHeight;

qreal at(int hour, int minute) { return (hour * 60 + minute) / 60.0 * kHourHeight; }

// A layer over the selection that takes the keyboard on a click but leaves the pointer to the
// selection beneath, as the time grid's event blocks do where no block lies.
class ClickFocusLayer : public QWidget {
public:
    explicit ClickFocusLayer(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent *event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->ignore(); }
};

} // namespace

// Marking a span for a new event: the quarter-hour arithmetic, and the gestures as a mouse makes
// them in the desktop layout, reported as wall-clock times of the column's day, and Escape giving
// up a running drag.
class CalendarTimeSelectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { theme::setPlatformForTesting(theme::Platform::Linux); }
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    void minutes_data() {
        QTest::addColumn<qreal>("anchor"); // negative: a tap at `current`
        QTest::addColumn<qreal>("current");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("tap at 09:40: 09:30 for an hour") << qreal(-1) << at(9, 40) << 570 << 630;
        QTest::newRow("tap in the last quarter: to midnight") << qreal(-1) << at(23, 50) << 1425 << 1440;
        QTest::newRow("tap at 23:20: 23:15 to midnight") << qreal(-1) << at(23, 20) << 1395 << 1440;
        QTest::newRow("tap below the grid") << qreal(-1) << qreal(5000) << 1425 << 1440;
        QTest::newRow("drag up from 10:00 to 08:53") << at(10, 0) << at(8, 53) << 540 << 600;
        QTest::newRow("same boundary: 15 minutes") << at(11, 2) << at(10, 58) << 660 << 675;
        QTest::newRow("from 23:50 down past the end") << at(23, 50) << qreal(1400) << 1425 << 1440;
        QTest::newRow("above the top clamps to 00:00") << at(1, 0) << qreal(-80) << 0 << 60;
    }
    void minutes() {
        QFETCH(qreal, anchor);
        QFETCH(qreal, current);
        QFETCH(int, start);
        QFETCH(int, end);
        const auto span = anchor < 0 ? calendar_time_selection::tapSpan(current) : calendar_time_selection::span(anchor, current);
        QCOMPARE(span.start, start);
        QCOMPARE(span.end, end);
    }

    void gestures_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to"); // equal to from: a click
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        const QDate may(2024, 5, 2);
        QTest::newRow("click") << QByteArray("UTC") << may << at(9, 40) << at(9, 40) << QDateTime(may, QTime(9, 30), Qt::UTC)
                               << QDateTime(may, QTime(10, 30), Qt::UTC);
        QTest::newRow("drag down") << QByteArray("UTC") << may << at(13, 0) << at(14, 30) << QDateTime(may, QTime(13, 0), Qt::UTC)
                                   << QDateTime(may, QTime(14, 30), Qt::UTC);
        QTest::newRow("click at the last quarter: next midnight")
            << QByteArray("UTC") << may << at(23, 55) << at(23, 55) << QDateTime(may, QTime(23, 45), Qt::UTC)
            << QDateTime(may.addDays(1), QTime(0, 0), Qt::UTC);
        // 30 March 2025 in Berlin: 09:00 by the clock is 07:00 UTC; 02:30 does not exist.
        const QDate spring(2025, 3, 30);
        QTest::newRow("Berlin, summer time day: 09:00 by the clock")
            << QByteArray("Europe/Berlin") << spring << at(9, 5) << at(9, 5) << QDateTime(spring, QTime(7, 0), Qt::UTC)
            << QDateTime(spring, QTime(8, 0), Qt::UTC);
        QTest::newRow("Berlin, a click in the skipped hour moves past it")
            << QByteArray("Europe/Berlin") << spring << at(2, 35) << at(2, 35) << QDateTime(spring, QTime(1, 0), Qt::UTC)
            << QDateTime(spring, QTime(1, 30), Qt::UTC);
    }
    void gestures() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const testing_support::ScopedTimeZone inZone(zone);
        {
            CalendarTimeSelection selection(day);
            selection.resize(120, 1248);
            selection.show();
            QSignalSpy spy(&selection, &CalendarTimeSelection::selected);
            QTest::mousePress(&selection, Qt::LeftButton, {}, QPoint(50, int(from)));
            if (to != from) {
                QTest::mouseMove(&selection, QPoint(50, int((from + to) / 2)));
                QTest::mouseMove(&selection, QPoint(50, int(to)));
                QVERIFY(selection.running());
            }
            QTest::mouseRelease(&selection, Qt::LeftButton, {}, QPoint(50, int(to)));
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy[0][0].toDateTime().toUTC(), start);
            QCOMPARE(spy[0][1].toDateTime().toUTC(), end);
            QVERIFY(!selection.running());
        }
    }

    // Escape, pressed where the keyboard is, gives up a running drag: the box goes, the held
    // button neither starts it again nor reports anything when it is released. The selection
    // takes the keyboard when the drag starts, also from a layer above it.
    void escapeGivesUpADrag_data() {
        QTest::addColumn<bool>("layered");
        QTest::newRow("alone") << false;
        QTest::newRow("under a layer that takes clicks") << true;
    }
    void escapeGivesUpADrag() {
        QFETCH(bool, layered);
        QWidget window;
        window.resize(140, 1248);
        auto *selection = new CalendarTimeSelection(QDate(2024, 5, 2), &window);
        (new QVBoxLayout(&window))->addWidget(selection);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        QWidget *target = selection;
        if (layered) {
            target = new ClickFocusLayer(selection);
            target->resize(140, 1248);
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy spy(selection, &CalendarTimeSelection::selected);
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(50, int(at(10, 0))));
        QTest::mouseMove(target, QPoint(50, int(at(10, 40))));
        QTest::mouseMove(target, QPoint(50, int(at(11, 30))));
        QVERIFY(selection->running());
        QTRY_COMPARE(QApplication::focusWidget(), selection);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!selection->running());
        QTest::mouseMove(target, QPoint(50, int(at(12, 0))));
        QVERIFY(!selection->running());
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(50, int(at(12, 0))));
        QCOMPARE(spy.size(), 0);
        // The next drag selects as before.
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(50, int(at(13, 0))));
        QTest::mouseMove(target, QPoint(50, int(at(13, 40))));
        QTest::mouseMove(target, QPoint(50, int(at(14, 0))));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(50, int(at(14, 0))));
        QCOMPARE(spy.size(), 1);
    }

    void disabledSelectsNothing() {
        CalendarTimeSelection selection(QDate(2024, 5, 2));
        selection.resize(120, 1248);
        selection.setSelectionEnabled(false);
        selection.show();
        QSignalSpy spy(&selection, &CalendarTimeSelection::selected);
        QTest::mouseClick(&selection, Qt::LeftButton, {}, QPoint(50, 400));
        QTest::mousePress(&selection, Qt::LeftButton, {}, QPoint(50, 400));
        QTest::mouseMove(&selection, QPoint(50, 600));
        QTest::mouseRelease(&selection, Qt::LeftButton, {}, QPoint(50, 600));
        QCOMPARE(spy.size(), 0);
        QVERIFY(!selection.running());
    }
};

ORVEL_TEST(CalendarTimeSelectionTest)
#include "calendar_time_selection_test.moc"
