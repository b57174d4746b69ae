#pragma once
// The three layers of the Gantt chart that are painted straight onto a canvas rather than made of
// widgets: the date header (months above, day numbers below), the grid (day columns, weekend and
// today shading, row lines) and the dependency connectors. Each is a small value made afresh at
// every rebuild of the chart with what it draws from; it keeps nothing between paints.
// `needsRepaint(previous)` tells the canvas whether the new value draws anything different: lists
// compare by identity (the same reply's shared list), so a rebuild over the same reply repaints
// only when a colour, the text, the zoom or the row height changed. The header also repaints at
// every move of its scroll position, since its month labels follow the offset.

#include "core/projects/project_gantt_layout.h"
#include "ui/seed_scheme.h"
#include "ui/theme.h"

#include <QColor>
#include <QPointer>
#include <QSizeF>

class QPainter;
class QScrollBar;

class GanttHeader {
public:
    QPointer<QScrollBar> scroll; // the header's horizontal position; none counts as 0
    project_gantt::Days days;
    project_gantt::Months months;
    double pixelsPerDay = 34;
    theme::TextStyle textStyle;
    double textScale = 1;
    ColorRoles colors;

    // The header canvas is `size` (the chart width by the header height), its origin at the start
    // of the period.
    void paint(QPainter &painter, const QSizeF &size) const;
    bool needsRepaint(const GanttHeader &previous) const;
    double offset() const;
};

class ProjectGrid {
public:
    project_gantt::Days days;
    double pixelsPerDay = 34;
    double rowHeight = 46;
    QColor lineColor;
    QColor weekendColor;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool needsRepaint(const ProjectGrid &previous) const;
};

class ProjectEdges {
public:
    project_gantt::Edges edges;
    QColor color;
    double horizontal = 1; // pixels per day over the server's day width
    double vertical = 1;   // the chart's row height over the server's

    void paint(QPainter &painter, const QSizeF &size) const;
    bool needsRepaint(const ProjectEdges &previous) const;
};

namespace gantt_painters {

// A theme colour role, or its fallback when the scheme leaves it unset.
QColor roleOr(QRgb role, QRgb fallback);

} // namespace gantt_painters
