// The Gantt chart's numbers without a widget: reading a layout reply (hostile values included),
// bars rescaled to the zoom, the day kept in the middle across a zoom, the date header's labels,
// the grid's shading and lines, both connector routes; and the test workspace's layout, whose
// bars count calendar days across a daylight-saving change and a month end.

#include "core/base/json.h"
#include "core/projects/project_gantt_layout.h"
#include "project_gantt_routes.h"
#include "json_compare.h"
#include "test_registry.h"
#include "time_zone.h"

#include <QTest>
#include <cmath>

using project_gantt::GanttScale;

// Feeds small layout replies to the project_gantt functions and compares the pixels, labels and
// texts that come out. Most checks follow one path: JSON text is decoded, GanttLayout::read turns
// it into a layout, and pure functions derive geometry from that layout and a zoom. The expected
// numbers rest on 34, 14 and 5 px per day at the days, weeks and months zooms, against 30 server
// px per day. The last test starts one step earlier, letting projects_routes::ganttOf build the
// reply from tasks before it is read back. The tests share the fixture but no state, so their
// order does not matter.
Q_DECLARE_METATYPE(GanttScale)

namespace {

// Dereferences the decoded result unchecked, so pass well-formed JSON literals here.
Json ganttParsed(const char *text) { return *json::decode(std::string_view(text)); }

// A small period: 10 days, the fourth a weekend day and today, two months.
Json ganttFixture() {
    // The numbers fit together: rows are 38 px tall, so the middles of rows 1 and 2 lie at 57 and
    // 95, and the edge runs from the first bar's right end (60 + 30 = 90) to the second bar's left
    // end (90). One width is sent as text and one weekend flag as 1, so reading the fixture also
    // covers loosely typed values.
    return ganttParsed(R"({
        "dayWidth": 30, "rowHeight": 38,
        "days": [{"dom":"29"},{"dom":"30"},{"dom":"31"},{"dom":"1","today":true,"weekend":1},{"dom":"2","weekend":true},
                 {"dom":"3"},{"dom":"4"},{"dom":"5"},{"dom":"6"},{"dom":"7"}],
        "months": [{"label":"March","span":3},{"label":"April","span":7}],
        "rows": [{"type":"group","name":"Design","count":2},
                 {"id":7,"title":"Wireframes","leftPx":60,"widthPx":30,"startDate":"2025-03-31","dueDate":"2025-03-31"},
                 {"id":8,"title":"Review","leftPx":90,"widthPx":"60","done":true}],
        "undated": [{"id":9,"title":"Someday"}],
        "edges": [{"x1":90,"y1":57,"x2":90,"y2":95}]
    })");
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot named like another plus "_data"
// fills the table for that other one. QFETCH finds a column by the variable's name, so renaming a
// variable means renaming its column too.
class ProjectGanttTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The value column holds JSON source, so text needs its own quotes inside the raw string. An
    // expected -1 means the fallback came back, which is why the negative case uses -3.
    void numbers_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("whole number") << "12" << 12.0;
        QTest::newRow("real number") << "12.5" << 12.5;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("number as text") << R"("7.25")" << 7.25;
        QTest::newRow("text with spaces") << R"(" 8 ")" << 8.0;
        QTest::newRow("word") << R"("wide")" << -1.0;
        // Text-to-number conversions commonly accept "nan" and "inf", so a successful conversion
        // is not enough: the result has to be finite as well, or it would spread through all later
        // pixel arithmetic.
        QTest::newRow("nan as text") << R"("nan")" << -1.0;
        QTest::newRow("infinity as text") << R"("inf")" << -1.0;
        // The largest double is about 1.8e308, so this text has no finite value and counts as
        // unreadable.
        QTest::newRow("huge beyond a double") << R"("1e400")" << -1.0;
        // A boolean is not taken as 1 here, although flags such as "done" accept 1 as true.
        QTest::newRow("true") << "true" << -1.0;
        QTest::newRow("null") << "null" << -1.0;
        QTest::newRow("list") << "[3]" << -1.0;
    }
    void numbers() {
        QFETCH(QString, value);
        QFETCH(double, expected);
        QCOMPARE(project_gantt::number(*json::decode(value.toUtf8()), -1), expected);
    }

    // Two rules meet here: a missing or unreadable size takes its default (30 wide, 38 high),
    // while a readable one below 1 is raised to 1. The lower bound keeps the zoom factor, which
    // divides by the day width, away from zero and negative values.
    void fallbacks_data() {
        QTest::addColumn<QString>("gantt");
        QTest::addColumn<double>("dayWidth");
        QTest::addColumn<double>("rowHeight");
        QTest::addColumn<double>("totalWidth");
        QTest::newRow("nothing given") << "{}" << 30.0 << 38.0 << 0.0;
        QTest::newRow("day width below 1 counts as 1") << R"({"dayWidth":0.25,"rowHeight":0})" << 1.0 << 1.0 << 0.0;
        QTest::newRow("negative day width counts as 1") << R"({"dayWidth":-30})" << 1.0 << 38.0 << 0.0;
        // The total uses the day width after its fallback: 2 days × 30 = 60.
        QTest::newRow("unreadable numbers take fallbacks") << R"({"dayWidth":"nan","rowHeight":"x","days":[{},{}]})" << 30.0 << 38.0 << 60.0;
        QTest::newRow("total from days times width") << R"({"dayWidth":20,"days":[{},{},{}]})" << 20.0 << 38.0 << 60.0;
        // A total that was sent wins over the computed one, which would be 1 × 20 = 20 here, and
        // it may arrive as text.
        QTest::newRow("total as sent") << R"({"dayWidth":20,"totalWidthPx":"500","days":[{}]})" << 20.0 << 38.0 << 500.0;
        // A reply of the wrong shape reads like an empty one instead of failing.
        QTest::newRow("not a map at all") << "[1,2]" << 30.0 << 38.0 << 0.0;
    }
    void fallbacks() {
        QFETCH(double, dayWidth);
        QFETCH(double, rowHeight);
        QFETCH(double, totalWidth);
        QFETCH(QString, gantt);
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(*json::decode(gantt.toUtf8()));
        QCOMPARE(layout.dayWidth, dayWidth);
        QCOMPARE(layout.rowHeight, rowHeight);
        QCOMPARE(layout.totalWidthPx, totalWidth);
    }

    void readsRowsAndUndatedTasks() {
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(ganttFixture());
        // Three rows as sent, plus a heading and one task made from the undated list.
        QCOMPARE(int(layout.rows.size()), 5);
        QVERIFY(layout.rows[0].isGroup());
        QCOMPARE(project_gantt::groupText(layout.rows[0]), QString::fromUtf8("Design · 2"));
        QCOMPARE(layout.rows[2].widthPx, 60.0);
        // The undated tasks follow under a group of their own.
        QCOMPARE(project_gantt::groupText(layout.rows[3]), QString::fromUtf8("Not scheduled · 1"));
        // The separate kind tells an undated task from a scheduled one, so it can be listed
        // without a bar.
        QVERIFY(layout.rows[4].kind == project_gantt::GanttRow::Kind::unscheduled);
        QCOMPARE(layout.rows[4].id, int64_t(9));
        QVERIFY(layout.dated());
        QCOMPARE(layout.todayIndex(), 3);
        // The result is an index into rows with headings counted, so task 8 is at 2 although it is
        // the second task. An unknown id and no id both give -1, which a caller must check before
        // indexing.
        QCOMPARE(layout.focusIndex(8), 2);
        QCOMPARE(layout.focusIndex(9), 4);
        QCOMPARE(layout.focusIndex(42), -1);
        QCOMPARE(layout.focusIndex(std::nullopt), -1);
        QCOMPARE((*layout.months)[1].span, 7);
        QCOMPARE(int(layout.edges->size()), 1);
    }

    // A layout counts as dated when its rows hold at least one task and the reply is not flagged
    // empty.
    void datedTasks_data() {
        QTest::addColumn<QString>("gantt");
        QTest::addColumn<bool>("dated");
        // The task needs no dates or bar position of its own; being in rows rather than in undated
        // is enough.
        QTest::newRow("a task row") << R"({"rows":[{"id":1}]})" << true;
        QTest::newRow("only groups") << R"({"rows":[{"type":"group","name":"A","count":0}]})" << false;
        QTest::newRow("empty flag wins") << R"({"empty":1,"rows":[{"id":1}]})" << false;
        // Undated tasks do end up in the layout's rows, so a plain check for a non-empty list
        // would give the wrong answer here.
        QTest::newRow("undated only") << R"({"undated":[{"id":1,"title":"x"}]})" << false;
        QTest::newRow("nothing") << "{}" << false;
    }
    void datedTasks() {
        QFETCH(bool, dated);
        QFETCH(QString, gantt);
        QCOMPARE(project_gantt::GanttLayout::read(*json::decode(gantt.toUtf8())).dated(), dated);
    }

    // The expected text is the title, the two dates and a state, and the colour follows the same
    // state. The dates are copied as sent, which is why "a" and "b" come through unchanged.
    void texts_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("color");
        QTest::newRow("scheduled") << R"({"title":"Plan","startDate":"2025-03-01","dueDate":"2025-03-04"})"
                                   << "Plan. 2025-03-01 to 2025-03-04. Scheduled." << "#3268c6";
        QTest::newRow("done wins over overdue") << R"({"title":"Ship","startDate":"a","dueDate":"b","done":1,"overdue":true})"
                                                << "Ship. a to b. Completed." << "#28867b";
        // Missing dates leave their places empty, hence the two spaces before "to" and the one
        // before the full stop.
        QTest::newRow("overdue") << R"({"title":"Fix","overdue":true})" << "Fix.  to . Overdue." << "#d54c48";
    }
    void texts() {
        QFETCH(QString, description);
        QFETCH(QString, color);
        QFETCH(QString, row);
        // The row has no "type", so it is read as a task and lands at index 0 with no heading
        // before it.
        const Json gantt = {{"rows", Json::array({*json::decode(row.toUtf8())})}};
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(gantt);
        QCOMPARE(project_gantt::description(layout.rows[0]), description);
        QCOMPARE(project_gantt::taskColor(layout.rows[0]).name(), color);
        const Json undated = {{"undated", Json::array({{{"id", 3}, {"title", "Later"}}})}};
        // Index 1, because the heading made for undated tasks takes index 0. This check does not
        // depend on the data row and simply repeats with each one.
        QCOMPARE(project_gantt::description(project_gantt::GanttLayout::read(undated).rows[1]), QStringLiteral("Later. Not scheduled."));
    }

    // leftPx and widthPx are server pixels at 30 per day; the last three columns are screen
    // pixels. At the days zoom the factor is 34 / 30, so 60 becomes 68 and 30 becomes 34. The tap
    // area is at least 48 px wide, however narrow the bar is.
    void bars_data() {
        QTest::addColumn<double>("leftPx");
        QTest::addColumn<double>("widthPx");
        QTest::addColumn<GanttScale>("scale");
        QTest::addColumn<double>("canvasWidth");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("tapWidth");
        QTest::newRow("one day at the days zoom") << 60.0 << 30.0 << GanttScale::days << 1000.0 << 68.0 << 34.0 << 48.0;
        QTest::newRow("a third of a day") << 60.0 << 10.0 << GanttScale::days << 1000.0 << 68.0 << 34.0 / 3 << 48.0;
        QTest::newRow("a long bar is its own tap area") << 0.0 << 300.0 << GanttScale::days << 1000.0 << 0.0 << 340.0 << 340.0;
        QTest::newRow("weeks") << 300.0 << 90.0 << GanttScale::weeks << 1000.0 << 140.0 << 42.0 << 48.0;
        QTest::newRow("months") << 300.0 << 90.0 << GanttScale::months << 1000.0 << 50.0 << 15.0 << 48.0;
        // The left edge would be -90 × 34 / 30 = -102 and is moved to 0, while the width stays at
        // its full 60 × 34 / 30 = 68: the part before the period is not cut off.
        QTest::newRow("before the period starts at 0") << -90.0 << 60.0 << GanttScale::days << 1000.0 << 0.0 << 68.0 << 68.0;
        // 3000 scales to 3400, which is held at the canvas width of 1000. No room is left there,
        // so the bar keeps the minimum width of 1 instead of vanishing.
        QTest::newRow("beyond the period at the right edge") << 3000.0 << 60.0 << GanttScale::days << 1000.0 << 1000.0 << 1.0 << 48.0;
        // 870 scales to 986, leaving 1000 - 986 = 14 of the bar's 340 px. Unlike on the left, the
        // overflow on the right is cut.
        QTest::newRow("running past the end is cut") << 870.0 << 300.0 << GanttScale::days << 1000.0 << 986.0 << 14.0 << 48.0;
        QTest::newRow("zero width is 1 wide") << 30.0 << 0.0 << GanttScale::days << 1000.0 << 34.0 << 1.0 << 48.0;
    }
    void bars() {
        QFETCH(double, left);
        QFETCH(double, width);
        QFETCH(double, tapWidth);
        QFETCH(double, leftPx);
        QFETCH(double, widthPx);
        QFETCH(GanttScale, scale);
        QFETCH(double, canvasWidth);
        // A default layout is enough, because the factor needs just its day width, which starts at
        // the same 30 that read falls back to.
        project_gantt::GanttLayout layout;
        project_gantt::GanttRow row;
        row.leftPx = leftPx;
        row.widthPx = widthPx;
        const project_gantt::BarGeometry geometry = project_gantt::bar(row, 2, layout.factor(scale), canvasWidth, 46);
        // An absolute tolerance, because some expected positions are 0 and QCOMPARE's relative
        // tolerance for doubles is of no help around zero.
        QVERIFY(std::abs(geometry.bar.left() - left) < 1e-9);
        QVERIFY2(std::abs(geometry.bar.width() - width) < 1e-9, qPrintable(QString::number(geometry.bar.width())));
        QVERIFY(std::abs(geometry.tap.width() - tapWidth) < 1e-9);
        // Row 2 of 46 px rows: the tap area is the row, the bar 26 px tall in its middle.
        QCOMPARE(geometry.tap.top(), 92.0);
        QCOMPARE(geometry.tap.height(), 46.0);
        // The bar leaves (46 - 26) / 2 = 10 px above and below, so it spans 102 to 128 inside the
        // tap area's 92 to 138.
        QCOMPARE(geometry.bar.height(), 26.0);
        QCOMPARE(geometry.bar.center().y(), geometry.tap.center().y());
    }

    // Rows and header grow with the text scale, but not in proportion: doubling the text takes a
    // desktop row from 46 to 76 and the header from 52 to 60. The names column depends on the form
    // factor and the available width; in 400 px it gets 176 on a desktop and 132 on a phone.
    void sizes_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("row");
        QTest::addColumn<double>("header");
        QTest::addColumn<double>("names");
        QTest::newRow("desktop, default text") << true << 1.0 << 1200.0 << 46.0 << 52.0 << 250.0;
        QTest::newRow("desktop, narrow") << true << 1.0 << 400.0 << 46.0 << 52.0 << 176.0;
        QTest::newRow("phone") << false << 1.0 << 400.0 << 56.0 << 52.0 << 132.0;
        QTest::newRow("large text") << true << 2.0 << 1200.0 << 76.0 << 60.0 << 250.0;
    }
    void sizes() {
        QFETCH(double, row);
        QFETCH(double, header);
        QFETCH(double, available);
        QFETCH(double, names);
        QFETCH(bool, desktop);
        QFETCH(double, textScale);
        QCOMPARE(project_gantt::rowHeight(desktop, textScale), row);
        QCOMPARE(project_gantt::headerHeight(textScale), header);
        QCOMPARE(project_gantt::namesWidth(true, desktop, available), names);
        // With the first argument false the column takes no room, whatever the other two say.
        QCOMPARE(project_gantt::namesWidth(false, desktop, available), 0.0);
    }

    void chartWidth() {
        // 10 days: 340 px at the days zoom, 50 at months; the room beside the names when wider.
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(ganttFixture());
        // 10 × 34 = 340 exceeds the 200 px available, so the chart scrolls; at the months zoom 10
        // × 5 = 50 is less, and the chart fills the 200.
        QCOMPARE(project_gantt::chartWidth(layout, GanttScale::days, 200), 340.0);
        QCOMPARE(project_gantt::chartWidth(layout, GanttScale::months, 200), 200.0);
        // A server total wider than its days wins.
        const project_gantt::GanttLayout wide = project_gantt::GanttLayout::read({{"dayWidth", 30}, {"totalWidthPx", 600}});
        // This reply has no days at all, so the width comes from the total alone: 600 × 34 / 30 =
        // 680.
        QCOMPARE(project_gantt::chartWidth(wide, GanttScale::days, 100), 680.0);
    }

    // The middle day is (offset + viewport / 2) / pixels per day, and the new offset puts that day
    // back in the middle. The expected values are written as day position minus half the viewport,
    // so both parts stay visible.
    void zoomKeepsTheCentreDay_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("viewport");
        QTest::addColumn<GanttScale>("from");
        QTest::addColumn<GanttScale>("to");
        QTest::addColumn<double>("expected");
        // Day 20 in the middle: 20 × 34 = 680 = 380 + 600 / 2.
        QTest::newRow("days to months") << 380.0 << 600.0 << GanttScale::days << GanttScale::months << 100.0 - 300.0;
        QTest::newRow("days to weeks") << 380.0 << 600.0 << GanttScale::days << GanttScale::weeks << 280.0 - 300.0;
        QTest::newRow("months to days") << 0.0 << 500.0 << GanttScale::months << GanttScale::days << 50.0 * 34 - 250.0;
        // With a viewport of 0 the middle is the offset itself: 140 / 14 = day 10, which lies at
        // 50 at the months zoom.
        QTest::newRow("weeks to months, no view") << 140.0 << 0.0 << GanttScale::weeks << GanttScale::months << 50.0;
    }
    void zoomKeepsTheCentreDay() {
        QFETCH(double, offset);
        QFETCH(GanttScale, from);
        QFETCH(GanttScale, to);
        QFETCH(double, expected);
        QFETCH(double, viewport);
        const double day = project_gantt::centreDay(offset, viewport, project_gantt::pixelsPerDay(from));
        const double moved = project_gantt::offsetForCentre(day, project_gantt::pixelsPerDay(to), viewport);
        QVERIFY2(std::abs(moved - expected) < 1e-9, qPrintable(QString::number(moved)));
        // A zoom of 0 px per day gives day 0 instead of a division by zero.
        QCOMPARE(project_gantt::centreDay(100, 600, 0), 0.0);
    }

    void monthLabels_data() {
        QTest::addColumn<QString>("months");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("expected"); // text@x+width; ...
        QTest::newRow("at the start") << R"([{"label":"March","span":3},{"label":"April","span":7}])" << 0.0 << "March@0+30;April@30+70";
        // March spans 0 to 30. At offset 12 its label starts at 12 and keeps the remaining 18 px,
        // so the name stays readable while the month scrolls out. Positions are in chart
        // coordinates, not relative to the viewport.
        QTest::newRow("held at the visible start") << R"([{"label":"March","span":3},{"label":"April","span":7}])" << 12.0
                                                   << "March@12+18;April@30+70";
        QTest::newRow("month scrolled out draws nothing") << R"([{"label":"March","span":3},{"label":"April","span":7}])" << 45.0
                                                          << "April@45+55";
        // Neither "x" nor 2.5 is a whole number of days, so A and B get no label and do not push C
        // away from 0.
        QTest::newRow("span not a number adds nothing") << R"([{"label":"A","span":"x"},{"label":"B","span":2.5},{"label":"C","span":2}])"
                                                        << 0.0 << "C@0+20";
        QTest::newRow("missing label is empty") << R"([{"span":1}])" << 0.0 << "@0+10";
    }
    void monthLabels() {
        QFETCH(double, offset);
        QFETCH(QString, expected);
        QFETCH(QString, months);
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read({{"months", *json::decode(months.toUtf8())}});
        QStringList shown;
        // At 10 px per day a span of 3 is 30 px wide, which keeps the expected strings easy to
        // check by hand.
        for (const project_gantt::HeaderLabel &label : project_gantt::monthLabels(*layout.months, 10, offset)) {
            QVERIFY(label.bold);
            shown << QStringLiteral("%1@%2+%3").arg(label.text).arg(label.x).arg(label.width);
        }
        QCOMPARE(shown.join(QLatin1Char(';')), expected);
    }

    // The expected steps are the smallest whole number of days giving each label 22 px times the
    // text scale. At 5 px that is 22 / 5 = 4.4, so 5; at 14 px with double text it is 44 / 14 =
    // 3.14, so 4.
    void dayLabelStep_data() {
        QTest::addColumn<double>("pixelsPerDay");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<int>("step");
        QTest::newRow("months: every fifth day") << 5.0 << 1.0 << 5;
        QTest::newRow("weeks: every second day") << 14.0 << 1.0 << 2;
        QTest::newRow("days: every day") << 34.0 << 1.0 << 1;
        QTest::newRow("exactly 22 px") << 22.0 << 1.0 << 1;
        // 4 × 5.5 is exactly 22, so the bound is inclusive; rounding up once too often would show
        // here.
        QTest::newRow("5.5 px is 4 days, not 5") << 5.5 << 1.0 << 4;
        // 22 × 1.5 = 33 still fits into 34 px.
        QTest::newRow("large text at days: still every day") << 34.0 << 1.5 << 1;
        QTest::newRow("large text at weeks") << 14.0 << 2.0 << 4;
        // Without a day width there is nothing to divide by, and 1 remains a step that a loop can
        // advance by.
        QTest::newRow("no width") << 0.0 << 1.0 << 1;
    }
    void dayLabelStep() {
        QFETCH(double, pixelsPerDay);
        QFETCH(double, textScale);
        QFETCH(int, step);
        QCOMPARE(project_gantt::dayLabelStep(pixelsPerDay, textScale), step);
    }

    void dayLabels() {
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(ganttFixture());
        // 5 px per day with a label every 5 days: days 0 and 5 of the ten are labelled, and each
        // label is 5 × 5 = 25 px wide.
        const QList<project_gantt::HeaderLabel> labels = project_gantt::dayLabels(*layout.days, 5, 5);
        QCOMPARE(labels.size(), 2);
        QVERIFY(labels[0] == (project_gantt::HeaderLabel{.text = QStringLiteral("29"), .x = 0, .width = 25, .bold = false}));
        QVERIFY(labels[1] == (project_gantt::HeaderLabel{.text = QStringLiteral("3"), .x = 25, .width = 25, .bold = false}));
        QCOMPARE(project_gantt::dayLabels(*layout.days, 34, 1).size(), 10);
    }

    // A day gets one shade at most. Ordinary days get no entry, so the list is shorter than the
    // period.
    void gridShadesAndLines() {
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(ganttFixture());
        // Day 3 is both today and a weekend day: shaded as today.
        const QList<project_gantt::DayShade> expected{{.day = 3, .today = true}, {.day = 4, .today = false}};
        QVERIFY(project_gantt::dayShades(*layout.days) == expected);
        // The line at the very bottom is included when the height is a whole number of rows; at
        // 100 the next line would be at 138, so the list ends at 92. A row height of 0 gives no
        // lines rather than an endless loop.
        QCOMPARE(project_gantt::rowLines(46, 138), (QList<double>{0, 46, 92, 138}));
        QCOMPARE(project_gantt::rowLines(46, 100), (QList<double>{0, 46, 92}));
        QCOMPARE(project_gantt::rowLines(0, 100), QList<double>());
    }

    void edgeRoutes_data() {
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("x2");
        QTest::addColumn<double>("horizontal");
        QTest::addColumn<QString>("route");
        // y1 = 19 and y2 = 95 server px, vertically scaled by 2: 38 and 190.
        QTest::newRow("far right: elbow at the midpoint") << 100.0 << 200.0 << 1.0 << "100,38 150,38 150,190 200,190";
        QTest::newRow("13 px right: still the elbow") << 100.0 << 113.0 << 1.0 << "100,38 106.5,38 106.5,190 113,190";
        // At 12 px or less between the ends there is no room for a midpoint elbow. The route goes
        // 12 px out to 112, halfway down to (38 + 190) / 2 = 114, back to 10 px left of the target
        // (102), then down and in from the left.
        QTest::newRow("12 px right: turns back") << 100.0 << 112.0 << 1.0 << "100,38 112,38 112,114 102,114 102,190 112,190";
        QTest::newRow("left of the source: turns back") << 100.0 << 40.0 << 1.0 << "100,38 112,38 112,114 30,114 30,190 40,190";
        // The ends are 20 server px apart but 10 on screen (50 and 60), so the route turns back.
        // The 12 px out and 10 px in are screen distances and do not shrink with the zoom.
        QTest::newRow("the scaled distance decides") << 100.0 << 120.0 << 0.5 << "50,38 62,38 62,114 50,114 50,190 60,190";
    }
    void edgeRoutes() {
        QFETCH(double, x1);
        QFETCH(double, x2);
        QFETCH(double, horizontal);
        QFETCH(QString, route);
        const project_gantt::GanttEdge edge{.x1 = x1, .y1 = 19, .x2 = x2, .y2 = 95};
        const QList<QPointF> path = project_gantt::edgeRoute(edge, horizontal, 2);
        QStringList points;
        for (const QPointF &point : path) points << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
        QCOMPARE(points.join(QLatin1Char(' ')), route);
        // The tip is the route's last point and the wings lie 4 px to its left, which fits because
        // both routes enter the target going right.
        QCOMPARE(project_gantt::arrowHead(path.last()),
                 (QList<QPointF>{path.last() + QPointF(-4, -3), path.last(), path.last() + QPointF(-4, 3)}));
    }

    // The test workspace's layout: a period across the end of October, when Berlin leaves summer
    // time, counted in days; bars, months and connectors from the tasks' dates.
    void workspaceLayoutCountsCalendarDays() {
        // Berlin's clocks go back on 26 October 2025, which makes that day 25 hours long. The zone
        // has to be a named local: a temporary would be destroyed at the end of this statement,
        // before any date is computed.
        testing_support::ScopedTimeZone berlin("Europe/Berlin");
        projects_routes::Project project;
        project.columns = {{.id = 1, .name = QStringLiteral("To do")}, {.id = 2, .name = QStringLiteral("Done"), .done = true}};
        // An empty date string stands for no date. Task 3 alone has high priority, which the
        // filter check near the end relies on.
        const auto task = [](int64_t id, const char *column, const char *start, const char *due) {
            projects_routes::Task made;
            made.id = id;
            made.title = QStringLiteral("Task %1").arg(id);
            made.column = QString::fromLatin1(column);
            made.startDate = QString::fromLatin1(start);
            made.dueDate = QString::fromLatin1(due);
            made.priority = id == 3 ? QStringLiteral("high") : QStringLiteral("low");
            return made;
        };
        project.tasks = {task(1, "To do", "2025-10-24", "2025-10-27"), task(2, "To do", "", "2025-11-02"), task(3, "Done", "2025-10-30", ""),
                         task(4, "To do", "", "")};
        // One relation, stored on the blocking task, has to produce exactly one connector.
        project.tasks[0].relations = {{.id = 9, .bucket = QStringLiteral("blocks"), .otherTaskId = 2}};
        project.tasks[3].title = QStringLiteral("Undated");
        // Today is passed in, so the result does not depend on the day the test runs.
        const Json gantt = projects_routes::ganttOf(project, QDate(2025, 10, 28));
        const Json &rows = gantt["rows"];
        // 21 Oct (three days before the first) to 9 Nov (a week after the last).
        QCOMPARE(gantt["days"].size(), size_t(20));
        QCOMPARE(gantt["totalWidthPx"].get<int>(), 600);
        QCOMPARE_JSON(gantt["months"], ganttParsed(R"([{"label":"October 2025","span":11},{"label":"November 2025","span":9}])"));
        // Two column headings and three dated tasks: To do, 1, 2, Done, 3.
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[1]["id"].get<int>(), 1);
        QCOMPARE(rows[1]["leftPx"].get<double>(), 90.0);  // 24 Oct
        // Both end days count, so this is 4 × 30.
        QCOMPARE(rows[1]["widthPx"].get<double>(), 120.0); // 24 to 27 Oct across the change
        QCOMPARE(rows[2]["leftPx"].get<double>(), 360.0); // 2 Nov
        // With one date given, start or due, the bar covers that single day.
        QCOMPARE(rows[2]["widthPx"].get<double>(), 30.0);
        QCOMPARE(rows[4]["leftPx"].get<double>(), 270.0); // 30 Oct, under "Done"
        QCOMPARE(rows[3]["name"].get<std::string>(), std::string("Done"));
        QVERIFY(gantt["days"][7]["today"].get<bool>());
        QVERIFY(gantt["days"][4]["weekend"].get<bool>()); // 25 Oct, a Saturday
        QCOMPARE_JSON(gantt["undated"], ganttParsed(R"([{"id":4,"title":"Undated"}])"));
        // From the right end of task 1 (90 + 120 = 210) to the left end of task 2 (360). The
        // heights are the middles of rows 1 and 2: 1.5 × 38 = 57 and 2.5 × 38 = 95.
        QCOMPARE_JSON(gantt["edges"], ganttParsed(R"([{"from":1,"to":2,"x1":210.0,"y1":57.0,"x2":360.0,"y2":95.0}])"));
        QVERIFY(!gantt["empty"].get<bool>());

        // Read back as the chart reads it, the bar keeps its days.
        const project_gantt::GanttLayout layout = project_gantt::GanttLayout::read(gantt);
        QCOMPARE(project_gantt::bar(layout.rows[1], 1, layout.factor(GanttScale::days), 1000, 46).bar.left(), 3 * 34.0);

        // Task 3 is left with its heading, so a column without matching tasks loses its heading
        // too. The connector goes because its tasks are filtered out.
        const Json filtered = projects_routes::ganttOf(project, QDate(2025, 10, 28), {.search = {}, .priority = QStringLiteral("high"), .assignee = std::nullopt});
        QCOMPARE(filtered["rows"].size(), size_t(2));
        QCOMPARE(filtered["edges"].size(), size_t(0));
        QCOMPARE(projects_routes::ganttOf(project, QDate(2025, 10, 28), {.search = QStringLiteral("nothing"), .priority = {}, .assignee = std::nullopt})["empty"].get<bool>(), true);
    }
};

// The .moc include below has to follow the class: a Q_OBJECT class declared in a .cpp file gets
// its meta-object code, and so its test slots, from there.
ORVEL_TEST(ProjectGanttTest)
#include "project_gantt_test.moc"
