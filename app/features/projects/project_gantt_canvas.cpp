/*
 * Draws the date header, the task names and the body of bars, and handles pointer, wheel, keyboard
 * and accessibility input on the two row canvases. Those two draw from a shared constant chart and
 * read their offsets from scroll bars given to them, so a scroll needs only a repaint. Hit tests,
 * tooltips, clicks and accessible children start from visibleItems(), rebuilt for the current
 * offsets in widget coordinates. A click or Enter ends in activate(), which calls the open
 * callback; the body also keeps a keyboard row that setCurrentRow() scrolls into view. setChart()
 * must come before painting or input, which read the chart directly.
 */
#include "features/projects/project_gantt_canvas.h"

#include "ui/accessible_canvas.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// ---------------------------------------------------------------- accessibility

// One bar or label in view, found again by its key at every question, so a scroll that moved it
// (or took it out of view) is answered from the canvas as it is now.
class GanttItemAccessible : public AccessibleCanvasItem {
public:
    GanttItemAccessible(GanttRowCanvas *canvas, QString key) : AccessibleCanvasItem(canvas, std::move(key)) {}

    // Turns false once the canvas is gone or the item has left the view, because current() then
    // gives an item with a negative row.
    bool isValid() const override { return canvas() && current().row >= 0; }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name || kind == QAccessible::Description) return current().name;
        return {};
    }
    // The item's rectangle is in widget coordinates, so only its corner needs mapping to the
    // screen; an item out of view gives an empty rectangle.
    QRect rect() const override {
        const GanttItem item = current();
        if (item.row < 0) return {};
        return QRect(canvas()->mapToGlobal(item.rect.topLeft().toPoint()), item.rect.size().toSize());
    }
    QAccessible::Role role() const override { return current().pressable ? QAccessible::Button : QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const GanttItem item = current();
        if (item.row < 0) {
            state.invalid = true;
            return state;
        }
        state.selectable = item.pressable;
        state.selected = item.selected;
        // Only the body has a keyboard row, so items of the names canvas are never reported as
        // focusable or focused.
        if (auto *body = qobject_cast<GanttBodyCanvas *>(canvas())) {
            state.focusable = true;
            state.focused = body->hasFocus() && body->currentRow() == item.row;
        }
        return state;
    }
    QStringList actionNames() const override { return current().pressable ? QStringList{pressAction()} : QStringList(); }
    // Looks the item up again at the time of the action: one that has scrolled away or cannot be
    // pressed does nothing, and the rest goes the same way as a mouse click.
    void doAction(const QString &name) override {
        const GanttItem item = current();
        if (name == pressAction() && item.pressable) rows()->activate(item.row);
    }

private:
    // The cast holds because the constructor takes nothing but a GanttRowCanvas.
    GanttRowCanvas *rows() const { return static_cast<GanttRowCanvas *>(canvas()); }
    GanttItem current() const { return canvas() ? rows()->item(key()) : GanttItem(); }
};

// The canvas with one child per item in view.
class GanttCanvasAccessible : public AccessibleCanvas {
public:
    // Hands itemsChanged to the base class as the signal that the children may differ, so whatever
    // changes the visible items must emit it, as scrolling and setChart() do.
    explicit GanttCanvasAccessible(GanttRowCanvas *canvas)
        : AccessibleCanvas(canvas, QAccessible::Table, &GanttRowCanvas::itemsChanged) {}

    // Registers the factory once per process, however many canvases are built: the static local
    // runs its initializer on the first call only.
    static void install() {
        static const bool installed = [] {
            // The factory is asked about other objects too; null for those leaves them to Qt's
            // other factories.
            QAccessible::installFactory(+[](const QString &, QObject *object) -> QAccessibleInterface * {
                if (auto *canvas = qobject_cast<GanttRowCanvas *>(object)) return new GanttCanvasAccessible(canvas);
                return nullptr;
            });
            return true;
        }();
        Q_UNUSED(installed);
    }

protected:
    QStringList keys() const override {
        QStringList keys;
        for (const GanttItem &item : canvas()->visibleItems()) keys << item.key;
        return keys;
    }
    QString keyAt(QPoint point) const override {
        const GanttItem item = canvas()->itemAt(point);
        return item.row >= 0 ? item.key : QString();
    }
    // Empty unless the body has keyboard focus and its current row is among the items in view, so
    // a current bar scrolled out of sight names no child.
    QString focusedKey() const override {
        auto *body = qobject_cast<GanttBodyCanvas *>(canvas());
        if (!body || !body->hasFocus() || body->currentRow() < 0) return {};
        for (const GanttItem &item : canvas()->visibleItems()) {
            if (item.row == body->currentRow()) return item.key;
        }
        return {};
    }
    QAccessibleInterface *makeChild(const QString &key) const override { return new GanttItemAccessible(canvas(), key); }

private:
    GanttRowCanvas *canvas() const { return static_cast<GanttRowCanvas *>(widget()); }
};

// Multiplies the colour's own alpha instead of replacing it: 0.08 on an opaque colour gives 0.08,
// on a half transparent one 0.04.
QColor ganttAlpha(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Built from the task id, not the row number, so a key still finds its task after a new layout has
// moved the row: prefix "gantt-bar-tap-" with id 42 gives "gantt-bar-tap-42".
QString taskKey(const char *prefix, int64_t id) { return QLatin1String(prefix) + QString::number(id); }

} // namespace

// ---------------------------------------------------------------- chart

std::pair<int, int> GanttChart::rowsIn(double top, double bottom) const {
    // The range {0, -1} makes a loop from first to last run zero times. Writing the test as
    // !(rowHeight > 0) also catches NaN, and it keeps the divisions below from dividing by zero.
    if (rowCount() == 0 || !(rowHeight > 0)) return {0, -1};
    // Both ends are inclusive and clamped to existing rows. With rows 56 high, a view from 100 to
    // 300 gives floor(1.79) = 1 and ceil(5.36) = 6; row 6 starts at 336, so the range can hold one
    // row just below the view.
    const int first = std::clamp(int(std::floor(top / rowHeight)), 0, rowCount() - 1);
    const int last = std::clamp(int(std::ceil(bottom / rowHeight)), 0, rowCount() - 1);
    return {first, last};
}

// ---------------------------------------------------------------- header

GanttHeaderCanvas::GanttHeaderCanvas(QWidget *parent) : QWidget(parent), _scroll(new QScrollBar(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("gantt-date-header"));
    setAccessibleName(QStringLiteral("Dates"));
    // The hidden bar is never used by hand; it only holds the sideways position that the header
    // paints from.
    _scroll->hide();
    // Month labels stay at the visible start, so every move redraws the whole header.
    connect(_scroll, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    _header.scroll = _scroll;
}

void GanttHeaderCanvas::setHeader(GanttHeader header, double chartWidth) {
    // The header reads its offset from this canvas's own bar, whatever the caller had set. This
    // comes before the comparison, so both headers compared refer to the same bar.
    header.scroll = _scroll;
    // Must be worked out before the move below overwrites the header that is being compared
    // against.
    const bool differs = header.needsRepaint(_header) || chartWidth != _chartWidth;
    _header = std::move(header);
    _chartWidth = chartWidth;
    if (differs) update();
}

void GanttHeaderCanvas::paintEvent(QPaintEvent *) {
    ++_repaints;
    QPainter painter(this);
    const double offset = _header.offset();
    painter.translate(-offset, 0);
    // The painter is already shifted, so the clip is given in chart coordinates: at offset 300 in
    // a widget 800 wide it covers 300 to 1100, exactly the visible part.
    painter.setClipRect(QRectF(offset, 0, width(), height()));
    // At least as wide as the widget, so a short chart still fills the header to its right edge.
    _header.paint(painter, QSizeF(std::max(_chartWidth, double(width())), height()));
}

// ---------------------------------------------------------------- row canvases

GanttRowCanvas::GanttRowCanvas(QScrollBar *vertical, QScrollBar *horizontal, QWidget *parent)
    : QWidget(parent), _vertical(vertical), _horizontal(horizontal) {
    GanttCanvasAccessible::install();
    // Without tracking, move events arrive only while a button is down, and the pointing hand
    // would not show on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A scroll changes which items are in view as well as the picture, so accessibility has to
    // hear of it along with the repaint.
    const auto moved = [this] {
        update();
        Q_EMIT itemsChanged();
    };
    if (vertical) connect(vertical, &QScrollBar::valueChanged, this, moved);
    if (horizontal) connect(horizontal, &QScrollBar::valueChanged, this, moved);
}

void GanttRowCanvas::setChart(std::shared_ptr<const GanttChart> chart) {
    _chart = std::move(chart);
    update();
    Q_EMIT itemsChanged();
}

// A missing bar counts as offset 0, as for the names canvas, which has no horizontal one.
double GanttRowCanvas::verticalOffset() const { return _vertical ? double(_vertical->value()) : 0.0; }
double GanttRowCanvas::horizontalOffset() const { return _horizontal ? double(_horizontal->value()) : 0.0; }

// Takes a point in widget coordinates. Where nothing is hit it returns a default item, which
// callers recognise by its negative row.
GanttItem GanttRowCanvas::itemAt(const QPointF &point) const {
    const QList<GanttItem> shown = visibleItems();
    // The last painted is on top.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (it->rect.contains(point)) return *it;
    }
    return {};
}

GanttItem GanttRowCanvas::item(const QString &key) const {
    for (const GanttItem &shown : visibleItems()) {
        if (shown.key == key) return shown;
    }
    return {};
}

// The single way to open a task, for mouse, keyboard and accessibility alike. Rows out of range
// and group rows are dropped here. Unscheduled rows pass, so Enter opens one in the body although
// its item there cannot be clicked.
void GanttRowCanvas::activate(int row) {
    if (row < 0 || row >= _chart->rowCount() || _chart->row(row).isGroup()) return;
    if (_open) _open(_chart->row(row).id);
}

bool GanttRowCanvas::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const GanttItem item = itemAt(help->pos());
        if (item.row >= 0) {
            // Giving the item's rectangle lets Qt hide the tip once the pointer leaves it.
            QToolTip::showText(help->globalPos(), item.name, this, item.rect.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void GanttRowCanvas::mousePressEvent(QMouseEvent *event) {
    const GanttItem item = itemAt(event->position());
    // A press only remembers the row; opening waits for the release. Any other button, or a spot
    // with nothing pressable, clears the memory.
    _pressedRow = event->button() == Qt::LeftButton && item.pressable ? item.row : -1;
    if (auto *body = qobject_cast<GanttBodyCanvas *>(this)) {
        // Focus comes first because focusInEvent() may choose a starting row of its own; the
        // pressed row set afterwards then wins.
        body->setFocus(Qt::MouseFocusReason);
        if (_pressedRow >= 0) body->setCurrentRow(_pressedRow);
    }
    event->accept();
}

void GanttRowCanvas::mouseReleaseEvent(QMouseEvent *event) {
    const GanttItem item = itemAt(event->position());
    // Taking the row and resetting it together means one press can open at most one task.
    // Releasing over another row opens nothing, which lets the user cancel by dragging away.
    const int pressed = std::exchange(_pressedRow, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && item.row == pressed) activate(pressed);
}

void GanttRowCanvas::mouseMoveEvent(QMouseEvent *event) {
    setCursor(itemAt(event->position()).pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GanttRowCanvas::wheelEvent(QWheelEvent *event) {
    const QPoint delta = event->angleDelta();
    // Shift turns a plain vertical wheel sideways; a touchpad goes sideways when its horizontal
    // part is the larger.
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y()) || event->modifiers().testFlag(Qt::ShiftModifier);
    QScrollBar *bar = sideways ? _horizontal.data() : _vertical.data();
    // Without a bar for this direction, as when scrolling the names sideways, the event is left
    // for the parent.
    if (!bar) {
        event->ignore();
        return;
    }
    // With Shift held a mouse may still report only a vertical delta, so that one is used when the
    // horizontal delta is zero.
    const int amount = sideways ? (delta.x() != 0 ? delta.x() : delta.y()) : delta.y();
    // A usual wheel notch is 120, so it moves 120 / 40 = 3 single steps. The minus makes turning
    // the wheel away from the user scroll towards the start.
    bar->setValue(bar->value() - amount * bar->singleStep() / 40);
    event->accept();
}

// ---------------------------------------------------------------- names

GanttNamesCanvas::GanttNamesCanvas(QScrollBar *vertical, QWidget *parent) : GanttRowCanvas(vertical, nullptr, parent) {
    setObjectName(QStringLiteral("gantt-names"));
    setAccessibleName(QStringLiteral("Task names"));
}

QList<GanttItem> GanttNamesCanvas::visibleItems() const {
    QList<GanttItem> items;
    const GanttChart &chart = *_chart;
    const double top = verticalOffset();
    const auto [first, last] = chart.rowsIn(top, top + height());
    // Each row in range gives one item across the full width. At scroll 100 with rows 56 high, row
    // 3 sits at 168 - 100 = 68. Groups are keyed by row number, tasks by id.
    for (int i = first; i <= last; ++i) {
        const project_gantt::GanttRow &row = chart.row(i);
        const QRectF rect(0, i * chart.rowHeight - top, width(), chart.rowHeight);
        if (row.isGroup()) {
            items.append({.row = i, .rect = rect, .name = project_gantt::groupText(row), .key = QStringLiteral("gantt-group-") + QString::number(i)});
        } else {
            items.append({.row = i,
                          .rect = rect,
                          .name = project_gantt::description(row),
                          .key = taskKey("gantt-label-", row.id),
                          .pressable = true,
                          .selected = chart.focusId == row.id});
        }
    }
    return items;
}

void GanttNamesCanvas::paintEvent(QPaintEvent *event) {
    countPaint();
    QPainter painter(this);
    painter.setClipRect(event->rect());
    const theme::Theme &look = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QColor surface = QColor::fromRgba(look.colors.surface);
    const QColor band = gantt_painters::roleOr(look.colors.surfaceContainerLow, look.colors.surface);
    painter.fillRect(rect(), surface);
    const QFont groupFont = theme::font(look.text.bodySmall.withWeight(600), scale);
    const QFont regular = theme::font(look.text.bodySmall, scale);
    const QFont focused = theme::font(look.text.bodySmall.withWeight(600), scale);
    const QColor text = QColor::fromRgba(look.colors.onSurface);
    const QPen divider(look.outline(), 0.5);
    for (const GanttItem &item : visibleItems()) {
        const project_gantt::GanttRow &row = _chart->row(item.row);
        const QRectF inner = item.rect.adjusted(12, 0, -12, 0);
        if (row.isGroup()) {
            painter.fillRect(item.rect, band);
            painter.setFont(groupFont);
            painter.setPen(text);
            const QString shown = QFontMetricsF(groupFont).elidedText(item.name, Qt::ElideRight, inner.width());
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        } else {
            // Painted before the chip and the text, so the tint lies beneath them.
            if (item.selected) painter.fillRect(item.rect, ganttAlpha(QColor::fromRgba(look.colors.primary), 0.08));
            // Smoothing is on only for the rounded chip; the fills and divider lines stay sharp.
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath chip;
            chip.addRoundedRect(QRectF(inner.left(), item.rect.center().y() - 12, 5, 24), 3, 3);
            painter.fillPath(chip, project_gantt::taskColor(row));
            painter.setRenderHint(QPainter::Antialiasing, false);
            const QFont &font = item.selected ? focused : regular;
            painter.setFont(font);
            painter.setPen(text);
            // The chip is 5 wide at the same left edge, so moving in by 13 leaves a gap of 8
            // before the text.
            const QRectF textBox = inner.adjusted(13, 2, 0, -2);
            // At most two lines, the second ended with an ellipsis.
            const QFontMetricsF metrics(font);
            // Elides against the length of both lines together, less two average characters for
            // the space word wrap leaves at the end of the first line: a box 150 wide with
            // characters of 7 allows 300 - 14 = 286.
            const QString wrapped = metrics.elidedText(row.title, Qt::ElideRight, textBox.width() * 2 - metrics.averageCharWidth() * 2);
            painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, wrapped);
        }
        painter.setPen(divider);
        painter.drawLine(QPointF(item.rect.left(), item.rect.bottom()), QPointF(item.rect.right(), item.rect.bottom()));
    }
}

// ---------------------------------------------------------------- body

GanttBodyCanvas::GanttBodyCanvas(QScrollBar *vertical, QScrollBar *horizontal, QWidget *parent) : GanttRowCanvas(vertical, horizontal, parent) {
    setObjectName(QStringLiteral("gantt-chart"));
    setAccessibleName(QStringLiteral("Schedule"));
    setFocusPolicy(Qt::StrongFocus);
}

void GanttBodyCanvas::setLayers(ProjectGrid grid, ProjectEdges edges) {
    // Compared with the layers still held, so it has to come before the moves.
    const bool differs = grid.needsRepaint(_grid) || edges.needsRepaint(_edges);
    _grid = std::move(grid);
    _edges = std::move(edges);
    if (differs) update();
}

QList<GanttItem> GanttBodyCanvas::visibleItems() const {
    QList<GanttItem> items;
    const GanttChart &chart = *_chart;
    const double top = verticalOffset();
    const double left = horizontalOffset();
    // The view in chart coordinates, the same ones bar() works in; items are shifted back to
    // widget coordinates as they are added.
    const QRectF view(left, top, width(), height());
    const auto [first, last] = chart.rowsIn(top, top + height());
    for (int i = first; i <= last; ++i) {
        const project_gantt::GanttRow &row = chart.row(i);
        if (row.isGroup()) continue;
        if (row.kind == project_gantt::GanttRow::Kind::unscheduled) {
            // An unscheduled row has no bar, so its item runs from the chart's start to the end of
            // the chart or the view, whichever is nearer. With a chart 2000 wide, scrolled by 300
            // in a view of 800, it spans 0 to 1100, or -300 to 800 in the widget.
            const QRectF rect(0, i * chart.rowHeight, std::min(chart.chartWidth, view.right()), chart.rowHeight);
            items.append({.row = i,
                          .rect = rect.translated(-left, -top),
                          .name = project_gantt::description(row),
                          .key = taskKey("gantt-row-", row.id),
                          .pressable = false,
                          .selected = chart.focusId == row.id});
            continue;
        }
        const project_gantt::BarGeometry geometry = project_gantt::bar(row, i, chart.factor, chart.chartWidth, chart.rowHeight);
        // A row in view can still have its bar off to the side; it then has no item, and so no
        // tooltip or accessible child. The tap area counts here, not the painted bar.
        if (!geometry.tap.intersects(view)) continue;
        items.append({.row = i,
                      .rect = geometry.tap.translated(-left, -top),
                      .name = project_gantt::description(row),
                      .key = taskKey("gantt-bar-tap-", row.id),
                      .pressable = true,
                      .selected = chart.focusId == row.id});
    }
    return items;
}

// Layers go from back to front: surface, grid, group bands and bars, then the edges over them all.
// The painter is shifted by the scroll offsets, so drawing uses chart coordinates, and only rows
// touching the exposed rectangle are visited.
void GanttBodyCanvas::paintEvent(QPaintEvent *event) {
    countPaint();
    const GanttChart &chart = *_chart;
    const theme::Theme &look = theme::of(this);
    const qreal scale = theme::textScale(this);
    const double top = verticalOffset();
    const double left = horizontalOffset();
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgba(look.colors.surface));
    painter.translate(-left, -top);
    const QRectF exposed = QRectF(event->rect()).translated(left, top);
    painter.setClipRect(exposed);
    const QSizeF canvas(std::max(chart.chartWidth, double(width())), chart.height());
    _grid.paint(painter, canvas);

    const QColor band = gantt_painters::roleOr(look.colors.surfaceContainerLow, look.colors.surface);
    const QFont barFont = theme::font(look.text.labelSmall.withWeight(600), scale);
    const QFont noteFont = theme::font(look.text.bodySmall, scale);
    const QColor onSurface = QColor::fromRgba(look.colors.onSurface);
    const auto [first, last] = chart.rowsIn(exposed.top(), exposed.bottom());
    for (int i = first; i <= last; ++i) {
        const project_gantt::GanttRow &row = chart.row(i);
        const double y = i * chart.rowHeight;
        if (row.isGroup()) {
            painter.fillRect(QRectF(exposed.left(), y, exposed.width(), chart.rowHeight), band);
            continue;
        }
        const bool current = hasFocus() && i == _current;
        if (row.kind == project_gantt::GanttRow::Kind::unscheduled) {
            painter.setFont(noteFont);
            painter.setPen(onSurface);
            const QRectF note(12, y, std::max(0.0, canvas.width() - 12), chart.rowHeight);
            painter.drawText(note, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Not scheduled"));
            if (current) {
                painter.setPen(QPen(QColor::fromRgba(look.colors.primary), 1.5, Qt::DashLine));
                // Measured from the scroll offset, so the frame spans the visible width however
                // far the chart is scrolled sideways.
                painter.drawRect(QRectF(left + 2, y + 2, width() - 4, chart.rowHeight - 4));
            }
            continue;
        }
        const project_gantt::BarGeometry geometry = project_gantt::bar(row, i, chart.factor, chart.chartWidth, chart.rowHeight);
        if (!geometry.tap.intersects(exposed)) continue;
        QPainterPath shape;
        shape.addRoundedRect(geometry.bar, 6, 6);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, project_gantt::taskColor(row));
        if (chart.focusId == row.id) painter.strokePath(shape, QPen(onSurface, 2));
        if (current) {
            QPainterPath ring;
            // Grown by 3 so it stays apart from the focus task's outline: that stroke reaches 1
            // outside the bar, while the ring's covers 2 to 4 outside, and a row that is both
            // shows both.
            ring.addRoundedRect(geometry.bar.adjusted(-3, -3, 3, 3), 8, 8);
            painter.strokePath(ring, QPen(QColor::fromRgba(look.colors.primary), 2, Qt::DotLine));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QRectF label = geometry.bar.adjusted(8, 0, -8, 0);
        // A bar 16 wide or narrower has no room between the two margins of 8 and stays without a
        // title.
        if (label.width() > 0) {
            painter.save();
            // Intersecting keeps the exposed clip in force too. The title is not elided but cut at
            // the bar's edge, and restore() lifts this clip before the next row.
            painter.setClipRect(geometry.bar, Qt::IntersectClip);
            painter.setFont(barFont);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(label.left(), label.top(), std::max(label.width(), 0.0), label.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.title);
            painter.restore();
        }
    }
    _edges.paint(painter, canvas);
}

// Takes a row of the current chart, or -1 for none. Setting the row it already has does nothing,
// so it does not scroll back to it either.
void GanttBodyCanvas::setCurrentRow(int row) {
    if (row == _current) return;
    _current = row;
    update();
    if (row < 0 || !_vertical) return;
    // Keep the current row in view.
    const double y = row * _chart->rowHeight;
    // Moves only as far as needed. In a view 300 high scrolled to 100, row 7 with rows of 56 ends
    // at 448, past 400, so the value becomes 148 and the row sits at the bottom. Rounding down at
    // the top and up at the bottom keeps fractional rows whole.
    if (y < _vertical->value()) {
        _vertical->setValue(int(std::floor(y)));
    } else if (y + _chart->rowHeight > _vertical->value() + height()) {
        _vertical->setValue(int(std::ceil(y + _chart->rowHeight - height())));
    }
    const project_gantt::GanttRow &shown = _chart->row(row);
    if (_horizontal && shown.kind == project_gantt::GanttRow::Kind::task) {
        const project_gantt::BarGeometry geometry = project_gantt::bar(shown, row, _chart->factor, _chart->chartWidth, _chart->rowHeight);
        // Only the bar's start matters, so a long bar may run out of view. With a view 800 wide at
        // 0, a bar starting at 1000 is past 776 and the scroll goes to 984, leaving 16 before it.
        if (geometry.bar.left() < _horizontal->value() || geometry.bar.left() > _horizontal->value() + width() - 24) {
            _horizontal->setValue(int(geometry.bar.left()) - 16);
        }
    }
    // Sent after the scrolling, since focusedKey() finds the current row only among the items in
    // view.
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Tests the starting row itself first, then steps past groups; a start outside the chart gives -1.
// The direction must be 1 or -1, as 0 would stay on a group forever.
int GanttBodyCanvas::nextTaskRow(int from, int direction) const {
    for (int i = from; i >= 0 && i < _chart->rowCount(); i += direction) {
        if (!_chart->row(i).isGroup()) return i;
    }
    return -1;
}

void GanttBodyCanvas::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // A row kept from earlier focus is used again while it still exists. Otherwise, as at first or
    // after a shorter chart, the start is the focus task, or failing that the first row in view,
    // moved down past groups.
    if (_current < 0 || _current >= _chart->rowCount()) {
        const auto [first, last] = _chart->rowsIn(verticalOffset(), verticalOffset() + height());
        int start = first;
        if (_chart->focusId) {
            const int focus = _chart->layout->focusIndex(_chart->focusId);
            if (focus >= 0) start = focus;
        }
        _current = -1;
        setCurrentRow(nextTaskRow(start, 1));
    }
    update();
}

void GanttBodyCanvas::keyPressEvent(QKeyEvent *event) {
    const int rows = _chart->rowCount();
    // One row less than fits whole, so a row carries over between pages: 400 / 56 gives 7, so a
    // page is 6. It is at least 1, even in a very low view.
    const int page = std::max(1, int(height() / std::max(1.0, _chart->rowHeight)) - 1);
    int target = -1;
    switch (event->key()) {
    // With no current row (-1) this starts at row 0, so the first Down lands on the first task.
    case Qt::Key_Down: target = nextTaskRow(std::max(0, _current + 1), 1); break;
    case Qt::Key_Up: target = nextTaskRow(_current - 1, -1); break;
    case Qt::Key_PageDown: target = nextTaskRow(std::min(rows - 1, _current + page), 1); break;
    case Qt::Key_PageUp: target = nextTaskRow(std::max(0, _current - page), -1); break;
    case Qt::Key_Home: target = nextTaskRow(0, 1); break;
    case Qt::Key_End: target = nextTaskRow(rows - 1, -1); break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Scrolls by one day at the current zoom and leaves the current row alone.
        if (_horizontal) _horizontal->setValue(_horizontal->value() + int(std::lround(_chart->pixelsPerDay)) * (event->key() == Qt::Key_Left ? -1 : 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (_current >= 0) activate(_current);
        return;
    // Keys not handled here go to the base class, which leaves them unaccepted for the parents.
    default: QWidget::keyPressEvent(event); return;
    }
    // -1 means no task lies that way, and the current row stays where it is.
    if (target >= 0) setCurrentRow(target);
}
