// The Gantt chart as a user meets it. Over a layout of its own: the sizes of rows, header and
// names, the header and the body scrolling together, hiding the names, a zoom keeping the day in
// the middle, the toolbar's states, a bar, a name and the keyboard opening a task, the focus task
// scrolled to, what assistive technology is told, and the painters repainting only on a change.
// Signed in to the local test workspace: the workspace's "Gantt" view loading with its filters and
// reloading after a task closes, and the task screen's chart focused on its task.

#include "core/account/session.h"
#include "core/projects/project_gantt_layout.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_gantt_canvas.h"
#include "features/projects/project_gantt_painters.h"
#include "features/projects/project_task_screen.h"
#include "features/projects/project_timeline.h"
#include "features/projects/project_workspace.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/accessibility.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/theme.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using project_gantt::GanttScale;

// The zoom test passes GanttScale through data columns, which store values by meta type. Qt
// requires this declaration outside any namespace, so it cannot move into the anonymous one below.
Q_DECLARE_METATYPE(GanttScale)

namespace {

// Ids in the local test workspace. The same numbers are written out in the request paths
// ("/projects/3/gantt") and item keys ("gantt-bar-tap-14") further down, so a change here needs
// those changed too.
constexpr int64_t kGanttWebsite = 3;
constexpr int64_t kGanttChecklist = 14;

// 120 days (today the 30th, weekends every seventh and first), 40 tasks in two groups a few days
// apart each, one undated task and two connectors.
Json ganttLayout(bool withToday = true, int tasks = 40) {
    Json days = Json::array();
    for (int i = 0; i < 120; ++i) {
        // Indexes count from zero, so the day marked as today starts exactly 30 day widths from
        // the left edge. The Today test computes its scroll position from that.
        days.push_back({{"dom", std::to_string(i % 30 + 1)}, {"weekend", i % 7 == 0 || i % 7 == 6}, {"today", withToday && i == 30}});
    }
    Json rows = Json::array();
    // Row numbers used by the tests follow from this order. With 40 tasks, "Build" is row 0, tasks
    // 0 to 19 are rows 1 to 20, "Launch" is row 21 and tasks 20 to 39 are rows 22 to 41. The chart
    // adds two rows for the undated part, with the undated task at row 43, which makes 44 in all.
    rows.push_back({{"type", "group"}, {"name", "Build"}, {"count", tasks / 2}});
    for (int i = 0; i < tasks; ++i) {
        // Starts the second group halfway. With no tasks the loop body never runs, which leaves a
        // lone group heading for the empty chart case.
        if (i == tasks / 2) rows.push_back({{"type", "group"}, {"name", "Launch"}, {"count", tasks / 2}});
        // Task i has id 100 + i and starts 60 px after the one before, two days at 30 px a day,
        // and is three days wide. Task 25 is therefore id 125 and starts at 1500 px in layout
        // units.
        rows.push_back({{"id", 100 + i},
                        {"title", "Task " + std::to_string(i)},
                        {"leftPx", i * 2 * 30},
                        {"widthPx", 90},
                        {"startDate", "s"},
                        {"dueDate", "d"},
                        {"overdue", i % 5 == 0},
                        {"done", i % 7 == 0}});
    }
    // These are the layout's own units. At the day zoom the chart draws 34 px a day and 46 px a
    // row, so positions are stretched by 34/30 across and 46/38 down. The connector heights are
    // row middles: 57 is 1.5 rows of 38, and 95 is 2.5.
    return {{"dayWidth", 30},
            {"rowHeight", 38},
            {"days", days},
            {"months", Json::array({{{"label", "One"}, {"span", 60}}, {{"label", "Two"}, {"span", 60}}})},
            {"rows", rows},
            {"undated", Json::array({{{"id", 900}, {"title", "Someday"}}})},
            {"edges", Json::array({{{"x1", 90}, {"y1", 57}, {"x2", 120}, {"y2", 95}}, {{"x1", 150}, {"y1", 95}, {"x2", 60}, {"y2", 133}}})}};
}

// A chart in a desktop window.
struct GanttFrame {
    QWidget window;
    ProjectGantt *gantt = nullptr;
    // Ids passed to the open callback, in the order they were opened.
    QList<int64_t> opened;

    // Builds and shows the chart, then waits until it has a real size. The platform and theme are
    // set before the chart is made, so its first layout already uses them.
    explicit GanttFrame(Json layout = ganttLayout(), std::optional<int64_t> focus = std::nullopt, int width = 1200) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        window.resize(width, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        // Without margins the chart gets the full window width, which the narrow window case
        // depends on.
        window.layout()->setContentsMargins(0, 0, 0, 0);
        // The open callback captures this frame, so the frame must outlive the chart. It does,
        // since the chart is a child of the window the frame owns.
        gantt = new ProjectGantt(std::move(layout),
                                 {.title = QStringLiteral("Project schedule"),
                                  .open = [this](int64_t id) -> QCoro::Task<> {
                                      opened << id;
                                      co_return;
                                  },
                                  .focusTaskId = focus},
                                 &window);
        window.layout()->addWidget(gantt);
        window.show();
        // The window has to be active for the keyboard test, because a widget in an inactive
        // window does not receive focus.
        window.activateWindow();
        // Until the layout has run the canvas has no width, and scroll ranges and item positions
        // would mean nothing.
        QTRY_VERIFY(gantt->bodyCanvas()->width() > 0);
        // Handles whatever the first layout queued, so tests start from a settled chart.
        QCoreApplication::processEvents();
    }
    ~GanttFrame() { theme::setPlatformForTesting(std::nullopt); }

    GanttBodyCanvas *body() const { return gantt->bodyCanvas(); }
    // The day, with its fraction, under the middle of the visible body: scroll offset plus half
    // the width, divided by the pixels per day. At offset 3000 with a body 900 px wide and 34 px a
    // day, that is 3450 / 34, about 101.5.
    double centreDay() const { return (gantt->bodyScroll()->value() + body()->width() / 2.0) / gantt->pixelsPerDay(); }
    // Finds an item by key and presses the middle of its rectangle. The rectangle is in canvas
    // coordinates, so the item must be scrolled into view first; an unknown key fails with the key
    // in the message.
    void click(GanttRowCanvas *canvas, const QString &key) const {
        const GanttItem item = canvas->item(key);
        QVERIFY2(item.row >= 0, qPrintable(key));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, item.rect.center().toPoint());
    }
};

} // namespace

class ProjectGanttViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the sizes at the default day zoom, then hides the names and checks that the body takes
    // over exactly the space they leave.
    void sizesAndNamesColumn() {
        GanttFrame frame;
        ProjectGantt *gantt = frame.gantt;
        QVERIFY(gantt->scale() == GanttScale::days);
        QCOMPARE(gantt->rowHeight(), 46.0);
        QCOMPARE(gantt->headerHeight(), 52.0);
        QCOMPARE(gantt->headerCanvas()->height(), 52);
        QCOMPARE(gantt->namesWidth(), 250.0);
        QCOMPARE(gantt->namesCanvas()->width(), 250);
        // 120 days at 34 px, wider than the view.
        QCOMPARE(gantt->chartWidth(), 120 * 34.0);
        QCOMPARE(gantt->headerCanvas()->width(), frame.body()->width());
        // A scroll range is the content less the part in view: 4080 px of days less the body's
        // width.
        QCOMPARE(gantt->bodyScroll()->maximum(), 120 * 34 - frame.body()->width());
        // The 44 rows are 2 groups, 40 tasks and the 2 rows of the undated part, 2024 px in total.
        QCOMPARE(gantt->verticalScroll()->maximum(), 44 * 46 - frame.body()->height());
        testing_support::screenshot(&frame.window, QStringLiteral("project-gantt"));

        const int withNames = frame.body()->width();
        // The accessible name says what a press will do, so it switches to "Show task names" once
        // they are hidden.
        QCOMPARE(gantt->namesButton()->accessibleName(), QStringLiteral("Hide task names"));
        QTest::mouseClick(gantt->namesButton(), Qt::LeftButton);
        QVERIFY(!gantt->namesShown());
        QVERIFY(gantt->namesCanvas()->isHidden());
        QCOMPARE(gantt->namesButton()->accessibleName(), QStringLiteral("Show task names"));
        // The new width arrives with the next layout pass, so it is waited for.
        QTRY_COMPARE(frame.body()->width(), withNames + 250);
        QCOMPARE(gantt->headerCanvas()->width(), frame.body()->width());
        // Still in step without the names.
        gantt->bodyScroll()->setValue(500);
        QCOMPARE(gantt->headerScroll()->value(), 500);

        // On a narrow window the names take 44% of the width.
        GanttFrame narrow(ganttLayout(), std::nullopt, 500);
        QVERIFY(narrow.gantt->namesWidth() < 250);
        // The share is taken from the chart area without the vertical scroll bar. 250 px is the
        // upper limit, reached when that area is about 568 px wide, so the 1200 px window gets 250
        // and this one gets less.
        QCOMPARE(narrow.gantt->namesWidth(), 0.44 * (narrow.gantt->chartArea()->width() - narrow.gantt->verticalScroll()->sizeHint().width()));
    }

    // The two horizontal scroll bars drive each other, so both directions are tested; a link in
    // one direction would let dates and bars drift apart.
    void headerAndBodyScrollTogether() {
        GanttFrame frame;
        ProjectGantt *gantt = frame.gantt;
        gantt->bodyScroll()->setValue(700);
        QCOMPARE(gantt->headerScroll()->value(), 700);
        gantt->headerScroll()->setValue(120);
        QCOMPARE(gantt->bodyScroll()->value(), 120);
        // Beyond the range: both stop at the end.
        gantt->bodyScroll()->setValue(1'000'000);
        // QScrollBar clamps the huge value to its maximum, and the header has to land on the same
        // end.
        QCOMPARE(gantt->headerScroll()->value(), gantt->headerScroll()->maximum());
        // The month label follows the visible start.
        QCOMPARE(gantt->headerCanvas()->header().offset(), double(gantt->bodyScroll()->maximum()));
        // The names follow the body up and down.
        gantt->verticalScroll()->setValue(460);
        // 460 is ten rows of 46, so rows 0 to 9 are above the view and row 10 begins exactly at
        // its top edge.
        QVERIFY(frame.gantt->namesCanvas()->visibleItems().first().row == 10);
        QCOMPARE(frame.gantt->namesCanvas()->visibleItems().first().rect.top(), 0.0);
    }

    // A row gives the zoom to start from, the zoom to press and the scroll offset before the
    // press.
    void zoomKeepsTheCentreDay_data() {
        QTest::addColumn<GanttScale>("from");
        QTest::addColumn<GanttScale>("to");
        QTest::addColumn<int>("offset");
        QTest::newRow("days to months") << GanttScale::days << GanttScale::months << 3000;
        QTest::newRow("days to weeks") << GanttScale::days << GanttScale::weeks << 2000;
        QTest::newRow("weeks to days") << GanttScale::weeks << GanttScale::days << 300;
    }
    void zoomKeepsTheCentreDay() {
        QFETCH(GanttScale, from);
        QFETCH(GanttScale, to);
        QFETCH(int, offset);
        // A wide period, so that every zoom still scrolls.
        Json layout = ganttLayout();
        Json days = Json::array();
        // With 400 days in place of 120 the chart stays wider than the view. If everything fitted
        // there would be no scroll offset, and the middle day could not be kept.
        for (int i = 0; i < 400; ++i) days.push_back({{"dom", "1"}});
        layout["days"] = days;
        GanttFrame frame(layout);
        // The starting zoom is set directly and the change under test goes through the toolbar
        // button. The offset is set after the zoom, because it is in pixels of that zoom.
        frame.gantt->zoom(from);
        frame.gantt->bodyScroll()->setValue(offset);
        const double before = frame.centreDay();
        QTest::mouseClick(frame.gantt->scaleButton(to), Qt::LeftButton);
        QVERIFY(frame.gantt->scale() == to);
        // Scroll bars hold whole pixels, so the middle can move by less than one pixel at the new
        // zoom. In days that is 1 / pixels per day, or about 0.029 at 34 px; the 1e-9 absorbs
        // floating point error.
        QVERIFY2(std::abs(frame.centreDay() - before) < 1.0 / project_gantt::pixelsPerDay(to) + 1e-9,
                 qPrintable(QStringLiteral("%1 then %2").arg(before).arg(frame.centreDay())));
        QCOMPARE(frame.gantt->headerScroll()->value(), frame.gantt->bodyScroll()->value());
        // The chosen scale must also be announced as selected, not just drawn that way.
        QVERIFY(accessibility::selected(frame.gantt->scaleButton(to)));
    }

    // The rows vary the today flag, the number of tasks and the focus id, and give what the
    // toolbar should then show. Dated tasks have ids 100 to 139, and 900 is the undated one.
    void toolbarFollowsTheLayout_data() {
        QTest::addColumn<bool>("withToday");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<qint64>("focus");
        QTest::addColumn<bool>("toolbar");
        QTest::addColumn<bool>("todayEnabled");
        QTest::addColumn<bool>("thisTask");
        QTest::newRow("today and a focus task") << true << 40 << qint64(120) << true << true << true;
        QTest::newRow("no day is today") << false << 40 << qint64(120) << true << false << true;
        // An id the layout does not contain gives the button nothing to scroll to, so "This task"
        // is hidden.
        QTest::newRow("focus task not in the layout") << true << 40 << qint64(4242) << true << true << false;
        QTest::newRow("undated focus task") << true << 40 << qint64(900) << true << true << true;
        // With no dated task the toolbar and legend give way to the empty state. The two button
        // columns still hold, since they describe the buttons' own state inside the hidden
        // toolbar.
        QTest::newRow("only groups and undated tasks") << true << 0 << qint64(900) << false << true << true;
    }
    void toolbarFollowsTheLayout() {
        QFETCH(bool, withToday);
        QFETCH(int, tasks);
        QFETCH(qint64, focus);
        QFETCH(bool, toolbar);
        QFETCH(bool, todayEnabled);
        QFETCH(bool, thisTask);
        GanttFrame frame(ganttLayout(withToday, tasks), focus);
        ProjectGantt *gantt = frame.gantt;
        QCOMPARE(gantt->toolbar()->isVisible(), toolbar);
        QCOMPARE(gantt->legend()->isVisible(), toolbar);
        QCOMPARE(gantt->todayButton()->isEnabled(), todayEnabled);
        // isHidden asks about the button's own flag. isVisible would also be false when just the
        // toolbar around it is hidden, and the last row would fail.
        QCOMPARE(!gantt->thisTaskButton()->isHidden(), thisTask);
        QCOMPARE(gantt->emptyState()->isVisible(), !toolbar);
        if (!toolbar) {
            // The undated tasks are listed under the empty state and open from there.
            QAbstractItemModelTester tester(gantt->undatedList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QCOMPARE(gantt->undatedList()->model()->rowCount(), 1);
            const QModelIndex first = gantt->undatedList()->model()->index(0, 0);
            // An undated task's text is its title and a second line saying it is not scheduled.
            QCOMPARE(first.data().toString(), QStringLiteral("Someday\nNot scheduled"));
            // A list view receives mouse events through its viewport, and visualRect is in the
            // viewport's coordinates.
            QTest::mouseClick(gantt->undatedList()->viewport(), Qt::LeftButton, {}, gantt->undatedList()->visualRect(first).center());
            QTRY_COMPARE(frame.opened, QList<int64_t>{900});
        }
    }

    void focusScrollsToTheTask_data() {
        QTest::addColumn<qint64>("focus");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("sideways");
        // Task 25 sits in the second group. Two headings come before it, so its row is 25 + 2 =
        // 27.
        QTest::newRow("a dated task") << qint64(125) << 27 << true;
        QTest::newRow("the first task: nothing above") << qint64(100) << 1 << true;
        // The undated task is the last row and has no bar, so there is no horizontal position to
        // move to.
        QTest::newRow("an undated task scrolls only down") << qint64(900) << 43 << false;
    }
    void focusScrollsToTheTask() {
        QFETCH(qint64, focus);
        QFETCH(int, row);
        QFETCH(bool, sideways);
        GanttFrame frame(ganttLayout(), focus);
        ProjectGantt *gantt = frame.gantt;
        // The chart leaves one row visible above the task, so row 27 asks for 26 × 46 = 1196. Row
        // 1 gives 0, and the last row is limited by the end of the scroll range.
        const int expectedTop = std::clamp((row - 1) * 46, 0, gantt->verticalScroll()->maximum());
        QTRY_COMPARE(gantt->verticalScroll()->value(), expectedTop);
        // The bar's left edge is scaled from layout units to the day zoom, less 16 px of space.
        // Task 125 gives 25 × 60 × 34 / 30 − 16 = 1684; task 100 gives −16, which is clamped to 0.
        const int expectedLeft = sideways ? std::clamp(int(std::lround((focus - 100) * 60 * 34 / 30.0 - 16)), 0,
                                                                       gantt->bodyScroll()->maximum())
                                                         : 0;
        QCOMPARE(gantt->bodyScroll()->value(), expectedLeft);
        // The focus task's name and bar are selected for assistive technology.
        GanttItem label = gantt->namesCanvas()->item(QStringLiteral("gantt-label-%1").arg(focus));
        // This holds for the undated task as well, whose name is marked although it has no bar.
        QVERIFY(label.selected);

        // Away and back with "This task".
        gantt->verticalScroll()->setValue(0);
        gantt->bodyScroll()->setValue(0);
        // The button must lead to the same place as opening with the focus did, so the same
        // expected values are reused.
        QTest::mouseClick(gantt->thisTaskButton(), Qt::LeftButton);
        QTRY_COMPARE(gantt->verticalScroll()->value(), expectedTop);
        QTRY_COMPARE(gantt->bodyScroll()->value(), expectedLeft);
    }

    void todayScrollsToToday() {
        GanttFrame frame;
        QTest::mouseClick(frame.gantt->todayButton(), Qt::LeftButton);
        // Today is at index 30, so its left edge is at 1020 px, and 24 px of space before it gives
        // 996.
        QTRY_COMPARE(frame.gantt->bodyScroll()->value(), 30 * 34 - 24);
    }

    void barsNamesAndKeysOpenTasks() {
        GanttFrame frame(ganttLayout(), 104);
        // Focusing task 104 scrolls the chart down. The test waits for that, because a scroll
        // between finding an item and pressing it would put the click on another row.
        QTRY_VERIFY(frame.gantt->verticalScroll()->value() > 0);
        frame.click(frame.body(), QStringLiteral("gantt-bar-tap-104"));
        frame.click(frame.gantt->namesCanvas(), QStringLiteral("gantt-label-105"));
        // No waiting is needed: the callback coroutine runs as soon as it is called, so both ids
        // are recorded by the time the clicks return.
        QCOMPARE(frame.opened, (QList<int64_t>{104, 105}));
        // A group label opens nothing.
        const GanttItem group = frame.gantt->namesCanvas()->visibleItems().first();
        // The group is row 0, which the focus scroll moved out of view, so the chart goes back to
        // the top before the press.
        frame.gantt->verticalScroll()->setValue(0);
        frame.click(frame.gantt->namesCanvas(), QStringLiteral("gantt-group-0"));
        QCOMPARE(frame.opened.size(), 2);
        Q_UNUSED(group);

        // The keyboard: the focus lands on a task, Down moves over the group, Enter opens.
        frame.body()->setFocus();
        QTRY_VERIFY(frame.body()->hasFocus());
        // The keyboard starts on the focus task: task 4 is row 5, after the first group heading.
        QCOMPARE(frame.body()->currentRow(), 5);
        QTest::keyClick(frame.body(), Qt::Key_Home);
        // Home goes to row 1 because row 0 is a group, and groups are not stops for the keyboard.
        QCOMPARE(frame.body()->currentRow(), 1);
        // Starting at row 1, nineteen presses reach row 20. The twentieth passes over the heading
        // in row 21 and lands on 22, which is task 20 with id 120.
        for (int i = 0; i < 20; ++i) QTest::keyClick(frame.body(), Qt::Key_Down);
        QCOMPARE(frame.body()->currentRow(), 22); // row 21 is the group "Launch"
        QTest::keyClick(frame.body(), Qt::Key_Return);
        QCOMPARE(frame.opened.last(), int64_t(120));
        QTest::keyClick(frame.body(), Qt::Key_End);
        // End reaches the undated task, so tasks without a bar can be reached by keyboard too.
        QCOMPARE(frame.body()->currentRow(), 43);
        // The chart scrolls with the current row; otherwise the keyboard would act on a task out
        // of sight.
        QVERIFY(frame.gantt->verticalScroll()->value() > 0);
    }

    void assistiveTechnologySeesEveryBarInView() {
        GanttFrame frame(ganttLayout(), 102);
        // Task 102 is row 3, so the chart scrolls by 2 × 46 = 92 px. That puts row 2, Task 1,
        // first in view, which the checks below count on.
        QTRY_VERIFY(frame.gantt->verticalScroll()->value() > 0);
        QAccessibleInterface *body = QAccessible::queryAccessibleInterface(frame.body());
        QVERIFY(body);
        const QList<GanttItem> shown = frame.body()->visibleItems();
        QVERIFY(!shown.isEmpty());
        // The accessible children are exactly the items in view, in the same order, so the two
        // lists can be compared by index.
        QCOMPARE(body->childCount(), shown.size());
        bool sawFocus = false;
        for (int i = 0; i < body->childCount(); ++i) {
            QAccessibleInterface *child = body->child(i);
            QVERIFY(child && child->isValid());
            QCOMPARE(child->text(QAccessible::Name), shown[i].name);
            QCOMPARE(child->role(), QAccessible::Button);
            // child and indexOfChild must be inverses, as assistive technology uses both to move
            // around.
            QCOMPARE(body->indexOfChild(child), i);
            // The full stop and space keep "Task 20" and the later twenties from matching.
            if (child->text(QAccessible::Name).startsWith(QStringLiteral("Task 2. "))) {
                QVERIFY(child->state().selected);
                sawFocus = true;
            }
        }
        // Guards the loop: without it the selected check could be skipped and the test would still
        // pass.
        QVERIFY(sawFocus);
        // The spoken name joins the title, the two date texts, here just "s" and "d", and the
        // state. Task 1 is neither overdue nor done, so it is "Scheduled".
        QCOMPARE(shown.first().name, QStringLiteral("Task 1. s to d. Scheduled."));

        // Pressing through assistive technology opens the task.
        QAccessibleInterface *first = body->child(0);
        // The press goes through the action interface, without a mouse event, and has to open the
        // same task a click would.
        first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(frame.opened, QList<int64_t>{101});

        // A scroll changes who is in view.
        frame.gantt->verticalScroll()->setValue(frame.gantt->verticalScroll()->maximum());
        // At the bottom of the chart the last child must be the undated task, which shows that the
        // children are worked out from the current scroll position.
        QAccessibleInterface *names = QAccessible::queryAccessibleInterface(frame.gantt->namesCanvas());
        QCOMPARE(names->child(names->childCount() - 1)->text(QAccessible::Name), QStringLiteral("Someday. Not scheduled."));
    }

    // First compares painter values directly, changing one property at a time, then counts the
    // real repaints of a canvas.
    void paintersRepaintOnlyOnChange() {
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(ganttLayout());
        // Reading the same JSON again gives equal content in separate storage. The painters are
        // expected to treat that as a change, so they compare which data they hold and not its
        // contents.
        const project_gantt::GanttLayout same = project_gantt::GanttLayout::read(ganttLayout());
        const theme::Theme light = theme::orvelTheme(theme::Brightness::Light);
        const theme::Theme dark = theme::orvelTheme(theme::Brightness::Dark);
        // Builds a header from the four inputs that vary, so a check below differs from the base
        // in a single argument.
        const auto header = [&](const project_gantt::GanttLayout &from, double ppd, const theme::Theme &look, double scale) {
            GanttHeader made;
            made.days = from.days;
            made.months = from.months;
            made.pixelsPerDay = ppd;
            made.textStyle = look.text.labelSmall;
            made.textScale = scale;
            made.colors = look.colors;
            return made;
        };
        const GanttHeader base = header(layout, 34, light, 1);
        QVERIFY(!header(layout, 34, light, 1).needsRepaint(base));
        QVERIFY(header(same, 34, light, 1).needsRepaint(base)); // another reply, equal or not
        QVERIFY(header(layout, 14, light, 1).needsRepaint(base));
        QVERIFY(header(layout, 34, dark, 1).needsRepaint(base));
        QVERIFY(header(layout, 34, light, 1.5).needsRepaint(base));

        const ProjectGrid grid{.days = layout.days, .pixelsPerDay = 34, .rowHeight = 46, .lineColor = Qt::gray, .weekendColor = Qt::blue};
        ProjectGrid copy = grid;
        QVERIFY(!copy.needsRepaint(grid));
        copy.rowHeight = 56;
        QVERIFY(copy.needsRepaint(grid));
        // Going back to the original before the next change keeps the differences from adding up;
        // otherwise an earlier one could hide a property that is not compared.
        copy = grid;
        copy.weekendColor = Qt::red;
        QVERIFY(copy.needsRepaint(grid));
        copy = grid;
        copy.days = same.days;
        QVERIFY(copy.needsRepaint(grid));

        // The factors stretch connectors from layout units to the drawn size: a height of 57
        // becomes 57 × 46 / 38 = 69, the middle of a 46 px row.
        const ProjectEdges edges{.edges = layout.edges, .color = Qt::black, .horizontal = 34.0 / 30, .vertical = 46.0 / 38};
        ProjectEdges edgesCopy = edges;
        QVERIFY(!edgesCopy.needsRepaint(edges));
        edgesCopy.vertical = 1;
        QVERIFY(edgesCopy.needsRepaint(edges));
        edgesCopy = edges;
        edgesCopy.edges = same.edges;
        QVERIFY(edgesCopy.needsRepaint(edges));

        // The header canvas repaints for a painter that draws differently, not for an equal one.
        GanttFrame frame;
        GanttHeaderCanvas *canvas = frame.gantt->headerCanvas();
        QTRY_VERIFY(canvas->repaints() > 0);
        // Outstanding paint events are handled before the count is taken, or they would be blamed
        // on the next call.
        QCoreApplication::processEvents();
        const int painted = canvas->repaints();
        const double width = frame.gantt->chartWidth();
        canvas->setHeader(canvas->header(), width);
        // Repaints are queued, so the events must run before "no repaint" means anything.
        QCoreApplication::processEvents();
        QCOMPARE(canvas->repaints(), painted);
        GanttHeader zoomed = canvas->header();
        zoomed.pixelsPerDay = 5;
        canvas->setHeader(zoomed, width);
        QTRY_VERIFY(canvas->repaints() > painted);
        // Its own scroll repaints it: the month labels follow the offset.
        const int scrolled = canvas->repaints();
        // The body's scroll bar is moved, and the header repaints because its own scroll bar
        // follows.
        frame.gantt->bodyScroll()->setValue(300);
        QTRY_VERIFY(canvas->repaints() > scrolled);
    }

    // ------------------------------------------------ signed in to the local test workspace

    void workspaceGanttLoadsWithItsFilters() {
        // The workspace is declared before the sign-in, so it is destroyed after it and its server
        // is still there while the session goes away.
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1400, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        auto *screen = new ProjectWorkspace(session, kGanttWebsite, {}, {}, &window);
        window.layout()->addWidget(screen);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->board().loading(), 10000);
        // The chart is loaded on demand: opening the workspace may not ask for it before its view
        // is chosen.
        QVERIFY(workspace.server.requests("GET", QStringLiteral("/api/v1/projects/3/gantt")).isEmpty());

        screen->setTaskView(QStringLiteral("Gantt"));
        auto *timeline = screen->findChild<ProjectTimeline *>();
        QVERIFY(timeline);
        // The chart pointer is tested together with the loading flag, since the timeline can exist
        // before it has a chart. The longer limit allows for real requests to the local server.
        QTRY_VERIFY_WITH_TIMEOUT(timeline->gantt() && !timeline->controller().loading(), 10000);
        ProjectGantt *gantt = timeline->gantt();
        QCOMPARE(gantt->titleLabel()->text(), QStringLiteral("Project schedule"));
        QVERIFY(gantt->refreshButton());
        QVERIFY(gantt->layoutData().dated());
        QVERIFY(gantt->layoutData().todayIndex() >= 0);
        QVERIFY(gantt->layoutData().undatedCount > 0);
        QVERIFY(!gantt->layoutData().edges->empty()); // task 14 blocks task 17
        // The row count without a filter is the baseline for the narrower reply below.
        const size_t allRows = gantt->layoutData().rows.size();
        testing_support::screenshot(&window, QStringLiteral("project-gantt-workspace"));

        screen->setPriorityFilter(QStringLiteral("high"));
        // The empty check comes first because last() needs a list with something in it. The most
        // recent request is the one that must carry the filter; the earlier ones were sent without
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.server.requests("GET", QStringLiteral("/api/v1/projects/3/gantt")).isEmpty() &&
                                     workspace.server.requests("GET", QStringLiteral("/api/v1/projects/3/gantt")).last().query.contains(
                                         QStringLiteral("priority=high")),
                                 10000);
        // The request has reached the server, but its reply may not be applied yet, so loading is
        // waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(!timeline->controller().loading(), 10000);
        // The same chart shows the narrower reply.
        QCOMPARE(timeline->gantt(), gantt);
        QVERIFY(gantt->layoutData().rows.size() < allRows);
        // The screen is deleted while its session and the platform override are still in place,
        // and the override is cleared after that.
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }

    void openingFromTheChartReloadsAfterTheTaskCloses() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1200, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        QList<int64_t> opened;
        // This callback records the id and finishes at once, which to the timeline looks like a
        // task that was opened and closed again. That is what should set off the reload.
        auto *timeline = new ProjectTimeline(session, kGanttWebsite, [&opened](int64_t id) -> QCoro::Task<> {
            opened << id;
            co_return;
        }, {}, kGanttChecklist, &window);
        window.layout()->addWidget(timeline);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(timeline->gantt() && !timeline->controller().loading(), 10000);
        // Counted after loading has finished, so one more request can only come from the reload.
        const qsizetype loads = workspace.server.requests("GET", QStringLiteral("/api/v1/projects/3/gantt")).size();
        ProjectGantt *gantt = timeline->gantt();
        // An item's rectangle is empty while it is not in view. The chart is focused on task 14,
        // so the test waits for that scroll and then reads the item afresh for its final position.
        QTRY_VERIFY(!gantt->bodyCanvas()->item(QStringLiteral("gantt-bar-tap-14")).rect.isEmpty());
        const GanttItem bar = gantt->bodyCanvas()->item(QStringLiteral("gantt-bar-tap-14"));
        QTest::mouseClick(gantt->bodyCanvas(), Qt::LeftButton, {}, bar.rect.center().toPoint());
        QCOMPARE(opened, QList<int64_t>{kGanttChecklist});
        QTRY_COMPARE_WITH_TIMEOUT(workspace.server.requests("GET", QStringLiteral("/api/v1/projects/3/gantt")).size(), loads + 1, 10000);
        delete timeline;
        theme::setPlatformForTesting(std::nullopt);
    }

    void taskScreenChartIsFocusedOnItsTask() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1100, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        auto *screen = new ProjectTaskScreen(session, kGanttChecklist, {}, &window);
        window.layout()->addWidget(screen);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading() && !screen->task().empty(), 10000);
        // The chart is not built with the screen; it appears when its button is pressed.
        QVERIFY(!screen->findChild<ProjectTimeline *>());
        OrvelButton *ganttButton = nullptr;
        // The button is found by the text the user sees. If none matches, the pointer stays null
        // and the check after the loop stops the test.
        for (OrvelButton *button : screen->findChildren<OrvelButton *>()) {
            if (button->text() == QLatin1String("Gantt")) ganttButton = button;
        }
        QVERIFY(ganttButton);
        QTest::mouseClick(ganttButton, Qt::LeftButton);
        auto *timeline = screen->findChild<ProjectTimeline *>();
        QVERIFY(timeline);
        QTRY_VERIFY_WITH_TIMEOUT(timeline->gantt() && !timeline->controller().loading(), 10000);
        ProjectGantt *gantt = timeline->gantt();
        // The screen hands its own task to the chart as the focus, which is also what brings up
        // "This task".
        QVERIFY(gantt->focusTask() == std::optional<int64_t>(kGanttChecklist));
        QVERIFY(!gantt->thisTaskButton()->isHidden());
        const int index = gantt->layoutData().focusIndex(kGanttChecklist);
        // An index above zero means the task was found with at least one row before it, so the row
        // above it used next exists.
        QVERIFY(index > 0);
        // The same rule as for the chart on its own: one row stays visible above the task, within
        // the scroll range.
        QTRY_COMPARE(gantt->verticalScroll()->value(), std::clamp(int((index - 1) * gantt->rowHeight()), 0, gantt->verticalScroll()->maximum()));
        QVERIFY(gantt->namesCanvas()->item(QStringLiteral("gantt-label-14")).selected);
        testing_support::screenshot(&window, QStringLiteral("project-task-gantt"));
        // Its own bar goes back to the details.
        QTRY_VERIFY(!gantt->bodyCanvas()->item(QStringLiteral("gantt-bar-tap-14")).rect.isEmpty());
        const GanttItem bar = gantt->bodyCanvas()->item(QStringLiteral("gantt-bar-tap-14"));
        QTest::mouseClick(gantt->bodyCanvas(), Qt::LeftButton, {}, bar.rect.center().toPoint());
        // On this screen the focused bar stands for the task already open, so pressing it hides
        // the chart rather than opening the task again.
        QTRY_VERIFY(!timeline->isVisible());
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
};

// Registers the class with the test runner; the moc include after it supplies the generated code
// for the Q_OBJECT class defined in this .cpp file.
ORVEL_TEST(ProjectGanttViewTest)
#include "project_gantt_test.moc"
