#pragma once
// The Gantt layout a project's "gantt" tab replies with, read once into plain values, and every
// number the chart draws with: the zoom levels, the rescaled bars, the zoom's centre day, the date
// header's labels, the grid's shading and the connectors' routes. Nothing here paints or owns a
// widget, so the geometry is tested as tables of numbers.
//
// The server lays the period out in its own pixels (a day width, a row height, a left offset and a
// width per task, connectors between bars); the chart only rescales that by the zoom's pixels per
// day over the server's day width, and the connectors' heights by its row height over the server's.
// Unreadable numbers take fallbacks instead of failing: a day width below 1 counts as 1, a month
// "span" that is not a whole number covers no days, a bar beyond the period sits at its right edge.
//
// The days, months and edges lists are shared, so a painter can tell "the same reply" by identity
// (comparing a pointer, not thousands of entries).

#include "core/base/json.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace project_gantt {

enum class GanttScale { days, weeks, months };

inline constexpr GanttScale kScales[] = {GanttScale::days, GanttScale::weeks, GanttScale::months};
// "Days", "Weeks", "Months".
QString scaleLabel(GanttScale scale);
// 34, 14 and 5 logical pixels per day.
double pixelsPerDay(GanttScale scale);

// A layout number: the value's text form read as a whole or decimal number and used when finite,
// else the fallback (a missing value, a word, "nan", "inf", true).
double number(const Json &value, double fallback);

inline constexpr QRgb kScheduled = 0xFF3268C6;
inline constexpr QRgb kCompleted = 0xFF28867B;
inline constexpr QRgb kOverdue = 0xFFD54C48;

struct GanttDay {
    bool today = false;
    bool weekend = false;
    QString dom; // the day of the month, as sent
};

struct GanttMonth {
    QString label;
    int span = 0; // days; 0 when the reply's value is not a whole number
};

struct GanttEdge {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // server pixels
};

struct GanttRow {
    enum class Kind { group, task, unscheduled };
    Kind kind = Kind::task;
    int64_t id = 0;
    QString title;   // a task's title, a group's name
    QString count;   // a group's count, as sent
    double leftPx = 0;
    double widthPx = 0;
    QString startDate;
    QString dueDate;
    bool done = false;
    bool overdue = false;

    bool isGroup() const { return kind == Kind::group; }
};

using Days = std::shared_ptr<const std::vector<GanttDay>>;
using Months = std::shared_ptr<const std::vector<GanttMonth>>;
using Edges = std::shared_ptr<const std::vector<GanttEdge>>;

struct GanttLayout {
    double dayWidth = 30;  // the server's pixels per day, at least 1
    double rowHeight = 38; // the server's row height, at least 1
    double totalWidthPx = 0;
    bool empty = false;
    Days days = std::make_shared<const std::vector<GanttDay>>();
    Months months = std::make_shared<const std::vector<GanttMonth>>();
    Edges edges = std::make_shared<const std::vector<GanttEdge>>();
    // The dated rows, then (when there are undated tasks) a group "Not scheduled" with their number
    // and every undated task.
    std::vector<GanttRow> rows;
    int undatedCount = 0;

    // Reads the reply's "gantt" map; anything missing or unreadable takes its fallback.
    static GanttLayout read(const Json &gantt);

    // Not "empty" and at least one dated row that is not a group.
    bool dated() const;
    // The first day marked today, or -1.
    int todayIndex() const;
    // The first task row (dated or not) with this id, or -1.
    int focusIndex(std::optional<int64_t> taskId) const;
    // The zoom's pixels per day over the server's day width.
    double factor(GanttScale scale) const { return pixelsPerDay(scale) / dayWidth; }
    // The period's width at the zoom: the larger of the server's total rescaled and the days drawn.
    double periodWidth(GanttScale scale) const;
};

// "Completed", "Overdue" or "Scheduled", and its colour.
QString status(const GanttRow &row);
QColor taskColor(const GanttRow &row);
// What a bar's tooltip and assistive technology say: "Title. 2025-03-01 to 2025-03-09. Overdue."
// or, for an undated task, "Title. Not scheduled.".
QString description(const GanttRow &row);
// A group row's text: "Design · 4".
QString groupText(const GanttRow &row);

// Sizes at the user's text scale (s(12) = 12 × scale).
double rowHeight(bool desktop, double textScale);
double headerHeight(double textScale);
// The names column: none when hidden, else at most 250 (desktop) or 132, and 0.44 of the width.
double namesWidth(bool shown, bool desktop, double available);
// The chart's canvas width: the width left beside the names, or the period when wider.
double chartWidth(const GanttLayout &layout, GanttScale scale, double available);

struct BarGeometry {
    QRectF bar; // what is drawn
    QRectF tap; // what takes a click: at least 48 wide, the whole row tall
};
// A task row's bar on a canvas `chartWidth` wide: the server's offset and width rescaled by the
// factor, kept on the canvas and at least 1 wide.
BarGeometry bar(const GanttRow &row, int index, double factor, double chartWidth, double rowHeight);

// Zoom: the day at the middle of the view, and the offset that puts it back in the middle at
// another zoom (not yet kept within the scroll range).
double centreDay(double offset, double viewportWidth, double pixelsPerDay);
double offsetForCentre(double day, double pixelsPerDay, double viewportWidth);

// One text of the date header, in its slot (x and width on the header canvas).
struct HeaderLabel {
    QString text;
    double x = 0;
    double width = 0;
    bool bold = false;
    bool operator==(const HeaderLabel &) const = default;
};
// The month labels at a scroll offset: each held at the visible start while part of its month is in
// view; a month whose end has scrolled out of view has none.
QList<HeaderLabel> monthLabels(const std::vector<GanttMonth> &months, double pixelsPerDay, double offset);
// A day label every k days, k wide enough for a 22 px (at the text scale) label.
int dayLabelStep(double pixelsPerDay, double textScale);
QList<HeaderLabel> dayLabels(const std::vector<GanttDay> &days, double pixelsPerDay, int step);

// A shaded day column: today wins over a weekend.
struct DayShade {
    int day = 0;
    bool today = false;
    bool operator==(const DayShade &) const = default;
};
QList<DayShade> dayShades(const std::vector<GanttDay> &days);
// The heights of the grid's row lines on a canvas of that height: 0, row height, ... up to it.
QList<double> rowLines(double rowHeight, double canvasHeight);

// A connector's route on the chart, rescaled: an elbow at the midpoint when the target starts more
// than 12 px right of the source, else out to the right, back at half height, and in from the left.
QList<QPointF> edgeRoute(const GanttEdge &edge, double horizontal, double vertical);
// The open arrow head at the route's end: three points.
QList<QPointF> arrowHead(const QPointF &target);

} // namespace project_gantt
