#pragma once
// The time grid of a week (7 day columns from its Monday, at least 700 px wide, scrolling
// sideways when narrower) or of one day: a header with each day as "EEE d", the all-day row of
// chips, then 24 hours of 52 px with an hour label column and one day column per day.
//
// A day column is the time selection (its hour cells; a click or drag there marks a span for a new
// event) with the day's timed events painted above it: each overlap cluster gives its events a
// column each, placed by wall-clock minutes (time_grid_layout). A block the user may move drags
// with QDrag (at once with the mouse in the desktop layout, after a 500 ms press elsewhere); every
// day column takes the drop, at the quarter hour under the dragged block's top edge. While a drag
// hovers a column, that column marks where the event would land and at what time; the mark goes
// when the drag leaves, drops or ends.
//
// Keyboard: a day column's events take the focus in turn (Tab), Up and Down pick another, Enter
// opens it. Assistive technology reads each column's events as its children, by their chip's text,
// and can press them (open).

#include "features/calendar/calendar_view_state.h"
#include "ui/calendar_time_selection.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

class QMimeData;
class QScrollArea;

namespace calendar_time_grid {
inline constexpr int kLabelWidth = 50;
inline constexpr int kMinWeekWidth = 700;
inline constexpr int kDayHeight = 1248;
inline constexpr auto kMimeType = "application/x-orvel-calendar-event";
} // namespace calendar_time_grid

// The events layer of one day column.
class CalendarDayBlocks : public QWidget {
    Q_OBJECT
public:
    struct Block {
        int index = 0; // in the state's events
        QRectF rect;
    };

    CalendarDayBlocks(const CalendarViewState &state, QDate day, QWidget *parent);

    QDate day() const { return _day; }
    // Places the day's visible timed events again (after a load, a visibility change, a resize).
    void relayout();
    const std::vector<Block> &blocks() const { return _blocks; }
    // The block of an event key, or null.
    const Block *blockOf(const QString &key) const;
    // The key being dragged from this column, or empty.
    const QString &dragging() const { return _dragging; }
    // The block that has the keyboard's attention, or -1.
    int focusedBlock() const { return _focused; }
    // The event of a block, or null.
    const CalendarEntry *entryOf(int block) const;
    // Opens the event of the block (Enter, a click, assistive technology's press).
    void openBlock(int block);

    // The drop a dragged block's top edge at y gives, as the column takes it (for tests and the
    // drop handler alike).
    QDateTime dropAt(qreal y) const;

    // Where a hovering drag would put its event: the span it takes and the times it reads.
    struct DropHint {
        QRectF rect;
        QDateTime start;
        QString label; // "HH:mm – HH:mm"
    };
    const std::optional<DropHint> &dropHint() const { return _hint; }
    void clearDropHint();

Q_SIGNALS:
    void openEvent(const Json &event);
    void dropped(const QString &key, const QDateTime &start);
    // A drag started here has ended, dropped anywhere or given up.
    void dragFinished();
    // The blocks were placed again: which events there are, or where, may have changed.
    void blocksChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int blockAt(QPointF point) const;
    void startDrag(int block, QPointF press);
    bool accepts(const QMimeData *data) const;
    void showDropHint(qreal pointerY);
    void tellFocus();

    const CalendarViewState &_state;
    QDate _day;
    std::vector<Block> _blocks;
    int _pressed = -1;
    QPointF _pressAt;
    QElapsedTimer _pressTime;
    int _focused = -1;
    QString _dragging;
    // The hovering drag: where the pointer holds the block, and the event's length in minutes.
    qreal _hoverHold = 0;
    int _hoverLength = 0;
    std::optional<DropHint> _hint;
};

class CalendarDayColumn : public CalendarTimeSelection {
    Q_OBJECT
public:
    CalendarDayColumn(const CalendarViewState &state, QDate day, QWidget *parent = nullptr);
    CalendarDayBlocks *blocks() const { return _blocks; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CalendarDayBlocks *_blocks;
};

class CalendarTimeGrid : public QWidget {
    Q_OBJECT
public:
    CalendarTimeGrid(const CalendarViewState &state, QWidget *parent = nullptr);

    // Shows `count` days from `first` (7 for the week, 1 for the day) and looks at the state again.
    void showDays(QDate first, int count);
    void refresh();
    const std::vector<CalendarDayColumn *> &columns() const { return _columns; }
    QScrollArea *hours() const { return _hours; }
    QScrollArea *sideways() const { return _sideways; }
    // The vertical position of the hours area, kept by the page (07:00 at first).
    int scrollPosition() const;
    void setScrollPosition(int position);

Q_SIGNALS:
    void openEvent(const Json &event);
    void createSpan(const QDateTime &start, const QDateTime &end);
    void moveRequested(const QString &key, const QDateTime &start);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitWidth();

    const CalendarViewState &_state;
    QDate _first;
    int _count = 0;
    QScrollArea *_sideways;
    QWidget *_inner;
    QWidget *_header;
    QWidget *_allDay;
    QScrollArea *_hours;
    QWidget *_hoursContent;
    std::vector<CalendarDayColumn *> _columns;
    int _scroll = 364;
};
