/*
 * Paints the date header, the grid and the connectors in chart coordinates, where a day's left
 * edge is its index times the pixels per day. Each paint takes the painter's clip, or the whole
 * size when there is none, and skips what lies outside it. The lists are read through their
 * pointers unchecked, so they must be set before a paint.
 */
#include "features/projects/project_gantt_painters.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace gantt_painters {

// A role of 0 counts as unset, so fully transparent black cannot be asked for.
QColor roleOr(QRgb role, QRgb fallback) { return QColor::fromRgba(role != 0 ? role : fallback); }

} // namespace gantt_painters

namespace {

// A field added to the text style that changes the drawing must be compared here too, or the
// header keeps its old look.
bool sameStyle(const theme::TextStyle &a, const theme::TextStyle &b) {
    return a.size == b.size && a.weight == b.weight && a.height == b.height && a.letterSpacing == b.letterSpacing &&
           a.color == b.color && a.ownFamilyOnly == b.ownFamilyOnly;
}

// Compares raw bytes, which works only while the struct holds plain values: a string or pointer
// member would be compared by address.
bool sameColors(const ColorRoles &a, const ColorRoles &b) { return std::memcmp(&a, &b, sizeof(ColorRoles)) == 0; }

// Scales the alpha the colour already has: 0.5 at opacity 0.5 becomes 0.25.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

// ---------------------------------------------------------------- header

double GanttHeader::offset() const { return scroll ? double(scroll->value()) : 0.0; }

void GanttHeader::paint(QPainter &painter, const QSizeF &size) const {
    using namespace project_gantt;
    const double height = size.height();
    const double half = height / 2;
    const double ppd = pixelsPerDay;
    const QColor textColor = gantt_painters::roleOr(colors.onSurfaceVariant, colors.onSurface);

    // Centres one line of text in a half of the header starting at top, with 4 pixels free on
    // either side: a 34 pixel cell leaves 26 for the text before it is elided.
    const auto drawText = [&](const QString &text, double x, double top, double width, bool bold) {
        // Written this way round so that NaN is turned away as well as zero and negative widths.
        if (!(width > 0)) return;
        theme::TextStyle style = textStyle.withWeight(bold ? 600 : 400);
        const QFont font = theme::font(style, textScale);
        const QFontMetricsF metrics(font);
        const double room = std::max(width - 8, 0.0);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
        painter.setFont(font);
        painter.setPen(textColor);
        const double textHeight = metrics.height();
        painter.drawText(QRectF(x + 4, top + (half - textHeight) / 2, room, textHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    };

    const QRectF clip = painter.clipBoundingRect().isEmpty() ? QRectF(QPointF(), size) : painter.clipBoundingRect();
    // Shades fill only the lower half and come before the labels, which would otherwise be
    // covered.
    for (const DayShade &shade : dayShades(*days)) {
        const QRectF cell(shade.day * ppd, half, ppd, height - half);
        if (!cell.intersects(clip)) continue;
        painter.fillRect(cell, shade.today ? withAlpha(QColor::fromRgba(colors.primary), 0.10)
                                           : gantt_painters::roleOr(colors.surfaceContainerLow, colors.surface));
    }
    for (const HeaderLabel &label : monthLabels(*months, ppd, offset())) {
        drawText(label.text, label.x, 0, label.width, true);
    }
    const int step = dayLabelStep(ppd, textScale);
    // Only the labels in the exposed part: the period can hold years of days.
    const int first = std::max(0, int(std::floor(clip.left() / ppd / step)) * step - step);
    // The start stays a multiple of the step, so the same days keep their labels while scrolling.
    // With 34 pixels a day, a step of 2 and a clip from 340, it is 10 - 2 = 8; the extra step back
    // catches a label reaching into the clip.
    for (size_t j = size_t(first); j < days->size(); j += size_t(step)) {
        const double x = double(j) * ppd;
        if (x > clip.right()) break;
        drawText((*days)[j].dom, x, half, step * ppd, false);
    }
}

// The scroll bar is not compared, so a different bar alone does not count as a change.
bool GanttHeader::needsRepaint(const GanttHeader &previous) const {
    return days != previous.days || months != previous.months || pixelsPerDay != previous.pixelsPerDay ||
           !sameColors(colors, previous.colors) || !sameStyle(textStyle, previous.textStyle) || textScale != previous.textScale;
}

// ---------------------------------------------------------------- grid

void ProjectGrid::paint(QPainter &painter, const QSizeF &size) const {
    const double ppd = pixelsPerDay;
    const QRectF clip = painter.clipBoundingRect().isEmpty() ? QRectF(QPointF(), size) : painter.clipBoundingRect();
    QPen line(lineColor, 0.5);
    const QColor todayFill = withAlpha(QColor::fromRgba(project_gantt::kOverdue), 0.04);
    const QColor weekendFill = withAlpha(weekendColor, 0.5);
    QPen todayLine(withAlpha(QColor::fromRgba(project_gantt::kOverdue), 0.5), 1);
    const int first = std::max(0, int(std::floor(clip.left() / ppd)) - 1);
    for (size_t i = size_t(first); i < days->size(); ++i) {
        const project_gantt::GanttDay &day = (*days)[i];
        const double x = double(i) * ppd;
        if (x > clip.right() + 1) break;
        // Today wins over the weekend when a day is both. The fill goes down before the column
        // line so that the line stays visible.
        if (day.today || day.weekend) painter.fillRect(QRectF(x, clip.top(), ppd, clip.height()), day.today ? todayFill : weekendFill);
        painter.setPen(line);
        painter.drawLine(QPointF(x, clip.top()), QPointF(x, clip.bottom()));
        if (day.today) {
            painter.setPen(todayLine);
            painter.drawLine(QPointF(x + ppd / 2, clip.top()), QPointF(x + ppd / 2, clip.bottom()));
        }
    }
    painter.setPen(line);
    // A height of 0 would divide by zero below and leave y at 0, so the loop might never end.
    if (rowHeight > 0) {
        const int firstRow = std::max(0, int(std::floor(clip.top() / rowHeight)));
        for (int i = firstRow;; ++i) {
            const double y = i * rowHeight;
            // Lines run to the bottom of the given size, whatever the number of rows. With rows of
            // 46 and a clip from 100, the first is row 2 at 92.
            if (y > size.height() || y > clip.bottom() + 1) break;
            painter.drawLine(QPointF(clip.left(), y), QPointF(clip.right(), y));
        }
    }
}

bool ProjectGrid::needsRepaint(const ProjectGrid &previous) const {
    return days != previous.days || lineColor != previous.lineColor || weekendColor != previous.weekendColor ||
           pixelsPerDay != previous.pixelsPerDay || rowHeight != previous.rowHeight;
}

// ---------------------------------------------------------------- connectors

void ProjectEdges::paint(QPainter &painter, const QSizeF &size) const {
    const QRectF clip = painter.clipBoundingRect().isEmpty() ? QRectF(QPointF(), size) : painter.clipBoundingRect();
    // Keeps the antialiasing, pen and brush set here from reaching whatever is painted next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(color, 0.7), 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    const QRectF reach = clip.adjusted(-4, -4, 4, 4);
    for (const project_gantt::GanttEdge &edge : *edges) {
        const QList<QPointF> route = project_gantt::edgeRoute(edge, horizontal, vertical);
        const QPolygonF polyline(route);
        // The margins make room for the stroke and the arrow head, which the route's bounds leave
        // out. They also give a straight route some area: a rectangle of no height or width never
        // intersects anything.
        if (!polyline.boundingRect().adjusted(-5, -4, 1, 4).intersects(reach)) continue;
        painter.drawPolyline(polyline);
        // A polyline is not closed, so the head's last point is not joined to its first. The route
        // needs at least one point for last().
        painter.drawPolyline(QPolygonF(project_gantt::arrowHead(route.last())));
    }
    painter.restore();
}

bool ProjectEdges::needsRepaint(const ProjectEdges &previous) const {
    return edges != previous.edges || color != previous.color || horizontal != previous.horizontal || vertical != previous.vertical;
}
