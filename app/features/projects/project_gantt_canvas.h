#pragma once
// The painted parts of the Gantt chart. None holds a widget per row: each paints only what lies in
// view, finds what is under the pointer itself, and tells assistive technology of one child per
// bar or label in view (a button named by the task's description, selected for the focus task).
//  - GanttHeaderCanvas: the date header over its own horizontal position (a hidden scroll bar the
//    chart keeps in step with the body's).
//  - GanttNamesCanvas: the names column, one label per row; it follows the body's vertical scroll.
//  - GanttBodyCanvas: the grid, the group bands, the bars, the "Not scheduled" rows and the
//    connectors on top (which take no pointer input: clicks reach the bars beneath). It takes the
//    keyboard: Up and Down (Page Up, Page Down, Home, End) move the current task, Enter or Space
//    opens it, Left and Right scroll by a day.
// Both row canvases read the one GanttChart the chart rebuilds; they repaint when it changes.

#include "core/projects/project_gantt_layout.h"
#include "features/projects/project_gantt_painters.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QScrollBar;

// What the row canvases draw, rebuilt by the chart at every change of layout, zoom or size.
struct GanttChart {
    std::shared_ptr<const project_gantt::GanttLayout> layout = std::make_shared<const project_gantt::GanttLayout>();
    double pixelsPerDay = 34;
    double factor = 34.0 / 30;
    double chartWidth = 0;
    double rowHeight = 46;
    std::optional<int64_t> focusId;

    int rowCount() const { return int(layout->rows.size()); }
    double height() const { return rowCount() * rowHeight; }
    const project_gantt::GanttRow &row(int index) const { return layout->rows[size_t(index)]; }
    // The rows from first to last (inclusive) that meet the band of heights.
    std::pair<int, int> rowsIn(double top, double bottom) const;
};

// One thing in view on a row canvas, as the pointer and assistive technology meet it.
struct GanttItem {
    int row = -1;
    QRectF rect; // widget coordinates
    QString name;
    QString key; // "gantt-bar-tap-14", "gantt-label-14", "gantt-group-3"
    bool pressable = false;
    bool selected = false;
};

class GanttHeaderCanvas : public QWidget {
    Q_OBJECT
public:
    explicit GanttHeaderCanvas(QWidget *parent = nullptr);

    // The header's own horizontal position; the chart sizes its range.
    QScrollBar *scrollBar() const { return _scroll; }
    // Takes the new painter; repaints only when it draws differently.
    void setHeader(GanttHeader header, double chartWidth);
    const GanttHeader &header() const { return _header; }
    int repaints() const { return _repaints; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollBar *_scroll;
    GanttHeader _header;
    double _chartWidth = 0;
    int _repaints = 0;
};

class GanttRowCanvas : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(int64_t taskId)>;

    GanttRowCanvas(QScrollBar *vertical, QScrollBar *horizontal, QWidget *parent = nullptr);

    void setChart(std::shared_ptr<const GanttChart> chart);
    const GanttChart &chart() const { return *_chart; }
    void setOpen(Open open) { _open = std::move(open); }

    // What is in view now, in painting order.
    virtual QList<GanttItem> visibleItems() const = 0;
    // The item under a point of the widget, or one with no row.
    GanttItem itemAt(const QPointF &point) const;
    // An item in view by its key ("gantt-bar-tap-14"), or one with no row.
    GanttItem item(const QString &key) const;
    // Opens the task of a row (nothing for a group).
    void activate(int row);
    int paints() const { return _paints; }

Q_SIGNALS:
    // The items in view changed (a scroll, a new chart): assistive technology's children are stale.
    void itemsChanged();

protected:
    double verticalOffset() const;
    double horizontalOffset() const;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void countPaint() { ++_paints; }

    QPointer<QScrollBar> _vertical;
    QPointer<QScrollBar> _horizontal;
    std::shared_ptr<const GanttChart> _chart = std::make_shared<const GanttChart>();

private:
    Open _open;
    int _pressedRow = -1;
    int _paints = 0;
};

class GanttNamesCanvas : public GanttRowCanvas {
    Q_OBJECT
public:
    explicit GanttNamesCanvas(QScrollBar *vertical, QWidget *parent = nullptr);

    QList<GanttItem> visibleItems() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class GanttBodyCanvas : public GanttRowCanvas {
    Q_OBJECT
public:
    GanttBodyCanvas(QScrollBar *vertical, QScrollBar *horizontal, QWidget *parent = nullptr);

    // Each layer repaints only when it draws differently from the one it replaces.
    void setLayers(ProjectGrid grid, ProjectEdges edges);
    const ProjectGrid &grid() const { return _grid; }
    const ProjectEdges &edges() const { return _edges; }
    QList<GanttItem> visibleItems() const override;

    // The keyboard's current task row, or -1.
    int currentRow() const { return _current; }
    void setCurrentRow(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    int nextTaskRow(int from, int direction) const;

    ProjectGrid _grid;
    ProjectEdges _edges;
    int _current = -1;
};
