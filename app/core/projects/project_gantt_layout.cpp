/*
 * Turns the reply's loosely typed Gantt map into plain rows and lists, then computes from them the
 * sizes, bars, labels and lines of the chart. GanttLayout::read does the tolerant parsing once;
 * the functions after it are pure arithmetic on its result and on the zoom. Horizontal server
 * pixels are multiplied by factor(), while day-based positions use pixelsPerDay() directly, so
 * bars and header line up only when both come from the same scale.
 */
#include "core/projects/project_gantt_layout.h"

#include "core/base/api.h"

#include <algorithm>
#include <cmath>

namespace project_gantt {

namespace {

bool ganttFlag(const Json &value) { return api::flagOf(value); }

// Null is caught first so that a missing field gives an empty string, not the text form of null.
QString ganttText(const Json &value) { return value.is_null() ? QString() : json::toQString(json::textForm(value)); }

// The result refers into the record, or to one shared null when the record is no map or lacks the
// key, so the record must outlive it.
const Json &ganttField(const Json &record, const char *key) {
    static const Json none;
    if (!record.is_object()) return none;
    const auto found = record.find(key);
    return found == record.end() ? none : *found;
}

GanttRow readTaskRow(const Json &item, double dayWidth) {
    GanttRow row;
    const JsonValues values(item);
    row.id = values.number("id");
    row.title = values.text("title");
    row.leftPx = number(ganttField(item, "leftPx"), 0);
    row.widthPx = number(ganttField(item, "widthPx"), dayWidth);
    row.startDate = ganttText(ganttField(item, "startDate"));
    row.dueDate = ganttText(ganttField(item, "dueDate"));
    row.done = ganttFlag(ganttField(item, "done"));
    row.overdue = ganttFlag(ganttField(item, "overdue"));
    return row;
}

} // namespace

QString scaleLabel(GanttScale scale) {
    switch (scale) {
    case GanttScale::days: return QStringLiteral("Days");
    case GanttScale::weeks: return QStringLiteral("Weeks");
    case GanttScale::months: return QStringLiteral("Months");
    }
    return {};
}

double pixelsPerDay(GanttScale scale) {
    switch (scale) {
    case GanttScale::days: return 34;
    case GanttScale::weeks: return 14;
    case GanttScale::months: return 5;
    }
    return 34;
}

double number(const Json &value, double fallback) {
    if (value.is_number()) {
        const double read = value.get<double>();
        return std::isfinite(read) ? read : fallback;
    }
    if (!value.is_string()) return fallback;
    bool ok = false;
    const double read = json::toQString(value.get<std::string>()).trimmed().toDouble(&ok);
    return ok && std::isfinite(read) ? read : fallback;
}

GanttLayout GanttLayout::read(const Json &gantt) {
    GanttLayout layout;
    // The floor of 1 keeps factor() from dividing by zero. This is read before the rows and the
    // total width, which both use it as a fallback.
    layout.dayWidth = std::max(1.0, number(ganttField(gantt, "dayWidth"), 30));
    layout.rowHeight = std::max(1.0, number(ganttField(gantt, "rowHeight"), 38));
    layout.empty = ganttFlag(ganttField(gantt, "empty"));

    auto days = std::make_shared<std::vector<GanttDay>>();
    for (const Json &item : api::rows(ganttField(gantt, "days"))) {
        days->push_back({.today = ganttFlag(ganttField(item, "today")),
                         .weekend = ganttFlag(ganttField(item, "weekend")),
                         .dom = ganttText(ganttField(item, "dom"))});
    }
    auto months = std::make_shared<std::vector<GanttMonth>>();
    for (const Json &item : api::rows(ganttField(gantt, "months"))) {
        const std::optional<int64_t> span = api::tryParseInteger(json::textForm(ganttField(item, "span")));
        // The clamp comes before the cast, so a huge span cannot overflow int.
        months->push_back({.label = ganttText(ganttField(item, "label")),
                           .span = int(std::clamp<int64_t>(span.value_or(0), -1'000'000, 1'000'000))});
    }
    auto edges = std::make_shared<std::vector<GanttEdge>>();
    for (const Json &item : api::rows(ganttField(gantt, "edges"))) {
        edges->push_back({.x1 = number(ganttField(item, "x1"), 0),
                          .y1 = number(ganttField(item, "y1"), 0),
                          .x2 = number(ganttField(item, "x2"), 0),
                          .y2 = number(ganttField(item, "y2"), 0)});
    }
    // Needs the days list filled first: without a sent total, 30 days at a day width of 30 give
    // 900.
    layout.totalWidthPx = number(ganttField(gantt, "totalWidthPx"), double(days->size()) * layout.dayWidth);

    for (const Json &item : api::rows(ganttField(gantt, "rows"))) {
        // A row of any type other than "group" is read as a task.
        if (JsonValues(item).text("type") == QLatin1String("group")) {
            GanttRow group;
            group.kind = GanttRow::Kind::group;
            group.title = JsonValues(item).text("name");
            group.count = ganttText(ganttField(item, "count"));
            layout.rows.push_back(std::move(group));
        } else {
            layout.rows.push_back(readTaskRow(item, layout.dayWidth));
        }
    }
    const Json undated = api::rows(ganttField(gantt, "undated"));
    layout.undatedCount = int(undated.size());
    if (!undated.empty()) {
        GanttRow group;
        group.kind = GanttRow::Kind::group;
        group.title = QStringLiteral("Not scheduled");
        group.count = QString::number(undated.size());
        layout.rows.push_back(std::move(group));
        for (const Json &item : undated) {
            GanttRow row = readTaskRow(item, layout.dayWidth);
            // readTaskRow leaves the kind at its default, task, so it is changed here; otherwise
            // dated() would count these rows.
            row.kind = GanttRow::Kind::unscheduled;
            layout.rows.push_back(std::move(row));
        }
    }
    layout.days = std::move(days);
    layout.months = std::move(months);
    layout.edges = std::move(edges);
    return layout;
}

bool GanttLayout::dated() const {
    if (empty) return false;
    return std::any_of(rows.begin(), rows.end(), [](const GanttRow &row) { return row.kind == GanttRow::Kind::task; });
}

int GanttLayout::todayIndex() const {
    for (size_t i = 0; i < days->size(); ++i) {
        if ((*days)[i].today) return int(i);
    }
    return -1;
}

int GanttLayout::focusIndex(std::optional<int64_t> taskId) const {
    if (!taskId) return -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Group rows keep the default id 0, so they are skipped to stop a search for 0 from
        // landing on one.
        if (!rows[i].isGroup() && rows[i].id == *taskId) return int(i);
    }
    return -1;
}

double GanttLayout::periodWidth(GanttScale scale) const {
    // With a day width of 30, 30 days and a sent total of 600, the weeks zoom rescales the total
    // to 280, but the days need 30 × 14 = 420, so 420 is used.
    return std::max(totalWidthPx * factor(scale), double(days->size()) * pixelsPerDay(scale));
}

QString status(const GanttRow &row) {
    // Done is tested before overdue, and taskColor keeps the same order, so text and colour agree
    // for a row with both flags.
    if (row.done) return QStringLiteral("Completed");
    if (row.overdue) return QStringLiteral("Overdue");
    return QStringLiteral("Scheduled");
}

QColor taskColor(const GanttRow &row) {
    return QColor::fromRgba(row.done ? kCompleted : row.overdue ? kOverdue : kScheduled);
}

QString description(const GanttRow &row) {
    if (row.kind == GanttRow::Kind::unscheduled) return row.title + QStringLiteral(". Not scheduled.");
    return row.title + QStringLiteral(". ") + row.startDate + QStringLiteral(" to ") + row.dueDate + QStringLiteral(". ") + status(row) +
           QLatin1Char('.');
}

QString groupText(const GanttRow &row) { return row.title + QStringLiteral(" · ") + row.count; }

// At text scale 1 a desktop row is 2.5 × 12 + 16 = 46 high, already above its minimum; the other
// layout stays at 56 until the scale passes about 1.33.
double rowHeight(bool desktop, double textScale) { return std::max(desktop ? 44.0 : 56.0, 2.5 * 12 * textScale + 16); }

double headerHeight(double textScale) { return std::max(52.0, 2 * 12 * textScale + 12); }

double namesWidth(bool shown, bool desktop, double available) {
    if (!shown) return 0;
    return std::min(desktop ? 250.0 : 132.0, 0.44 * std::max(0.0, available));
}

double chartWidth(const GanttLayout &layout, GanttScale scale, double available) {
    return std::max(available, layout.periodWidth(scale));
}

// The left edge is fixed first and the width then gets what remains of the canvas. The inner max
// calls keep each upper bound from falling below its lower one, which std::clamp requires. For
// example, left 90 and width 30 at factor 14/30 give a bar from 42, 14 wide, with a tap area 48
// wide that grows only to the right.
BarGeometry bar(const GanttRow &row, int index, double factor, double chartWidth, double rowHeight) {
    const double left = std::clamp(row.leftPx * factor, 0.0, std::max(0.0, chartWidth));
    const double width = std::clamp(row.widthPx * factor, 1.0, std::max(1.0, chartWidth - left));
    const double top = index * rowHeight;
    const double barHeight = std::max(1.0, rowHeight - 20);
    BarGeometry geometry;
    geometry.tap = QRectF(left, top, std::max(width, 48.0), rowHeight);
    geometry.bar = QRectF(left, top + (rowHeight - barHeight) / 2, width, barHeight);
    return geometry;
}

// Offset 300 in a view 800 wide at 14 pixels per day centres day 50; offsetForCentre then gives 50
// × 34 - 400 = 1300 at the days zoom.
double centreDay(double offset, double viewportWidth, double pixelsPerDay) {
    return pixelsPerDay > 0 ? (offset + viewportWidth / 2) / pixelsPerDay : 0;
}

double offsetForCentre(double day, double pixelsPerDay, double viewportWidth) { return day * pixelsPerDay - viewportWidth / 2; }

QList<HeaderLabel> monthLabels(const std::vector<GanttMonth> &months, double pixelsPerDay, double offset) {
    QList<HeaderLabel> labels;
    double start = 0;
    for (const GanttMonth &month : months) {
        // The label's start is taken before the running start moves to the month's end. A 31-day
        // month at 14 pixels ends at 434, so at offset 400 its label is 34 wide, and at 434 it is
        // dropped.
        const double x = std::max(start, offset);
        start += month.span * pixelsPerDay;
        if (start - x > 0) labels.append({.text = month.label, .x = x, .width = start - x, .bold = true});
    }
    return labels;
}

int dayLabelStep(double pixelsPerDay, double textScale) {
    // The negated test also catches NaN. At text scale 1 the three zooms give steps of 1, 2 and 5.
    if (!(pixelsPerDay > 0)) return 1;
    // A hair of tolerance keeps 22 / 5.5 from rounding up to 5 through binary fractions.
    return std::max(1, int(std::ceil(22 * textScale / pixelsPerDay - 1e-9)));
}

QList<HeaderLabel> dayLabels(const std::vector<GanttDay> &days, double pixelsPerDay, int step) {
    QList<HeaderLabel> labels;
    // A step of 0 would keep the loop below from advancing.
    step = std::max(1, step);
    for (size_t j = 0; j < days.size(); j += size_t(step)) {
        labels.append({.text = days[j].dom, .x = double(j) * pixelsPerDay, .width = step * pixelsPerDay, .bold = false});
    }
    return labels;
}

QList<DayShade> dayShades(const std::vector<GanttDay> &days) {
    QList<DayShade> shades;
    for (size_t i = 0; i < days.size(); ++i) {
        if (days[i].today || days[i].weekend) shades.append({.day = int(i), .today = days[i].today});
    }
    return shades;
}

QList<double> rowLines(double rowHeight, double canvasHeight) {
    QList<double> lines;
    // Without this return, a height of zero would never pass the canvas height and the loop would
    // not end.
    if (!(rowHeight > 0)) return lines;
    for (int i = 0;; ++i) {
        const double y = i * rowHeight;
        if (y > canvasHeight) break;
        lines.append(y);
    }
    return lines;
}

// With x1 at 100, a target at 140 bends at 120. A target at 105 is not beyond 112, so the line
// runs out to 112, back to 95 at half height, then in to 105. Both routes finish moving right,
// which arrowHead relies on.
QList<QPointF> edgeRoute(const GanttEdge &edge, double horizontal, double vertical) {
    const double x1 = edge.x1 * horizontal, y1 = edge.y1 * vertical;
    const double x2 = edge.x2 * horizontal, y2 = edge.y2 * vertical;
    const double c = x1 + 12;
    if (x2 > c) {
        const double m = (x1 + x2) / 2;
        return {{x1, y1}, {m, y1}, {m, y2}, {x2, y2}};
    }
    const double h = (y1 + y2) / 2;
    return {{x1, y1}, {c, y1}, {c, h}, {x2 - 10, h}, {x2 - 10, y2}, {x2, y2}};
}

QList<QPointF> arrowHead(const QPointF &target) {
    return {{target.x() - 4, target.y() - 3}, target, {target.x() - 4, target.y() + 3}};
}

} // namespace project_gantt
