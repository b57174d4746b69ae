#pragma once
// The layer of one day column of the calendar's time grid that marks a span for a new event: a
// click marks the hour from the quarter hour under it; a drag (desktop layout) or a long press and
// a drag (touch layouts) marks any span in 15-minute steps, shown as a "New event" box while it
// runs. It reports the span as two local moments by wall-clock time (local_time::wallClock), the
// way the grid places and drops events, and knows nothing of events or calendars. Escape cancels a
// running selection (a selection takes the keyboard focus when it starts).
//
// It paints the column's 24 hour cells beneath the box; the column's event blocks lie above it.

#include <QDate>
#include <QDateTime>
#include <QWidget>
#include <optional>

class QTimer;

namespace calendar_time_selection {

inline constexpr qreal kHourHeight = 52;

struct Span {
    int start = 0;
    int end = 0;
};

// The quarter hour under an offset: floor(y / 52 × 60 / 15) × 15, within 0..1425.
int tapSlot(qreal y);
// The quarter-hour boundary nearest an offset (halves away from zero), within 0..limit.
int boundary(qreal y, int limit);
// The span from an anchor to the current offset: at least 15 minutes, ending by 1440.
Span span(qreal anchor, qreal current);
// The span a click at y reports: its quarter hour and an hour on, ending by 1440.
Span tapSpan(qreal y);

} // namespace calendar_time_selection

class CalendarTimeSelection : public QWidget {
    Q_OBJECT
public:
    CalendarTimeSelection(QDate day, QWidget *parent = nullptr);

    QDate day() const { return _day; }
    // Off: only the hour cells, no gesture at all.
    void setSelectionEnabled(bool enabled);
    bool selectionEnabled() const { return _enabled; }
    // The running selection, or none.
    std::optional<calendar_time_selection::Span> running() const;

Q_SIGNALS:
    // Once per finished selection, start before end.
    void selected(const QDateTime &start, const QDateTime &end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void begin(qreal y);
    void finish();
    void cancel();
    void report(const calendar_time_selection::Span &span);

    QDate _day;
    bool _enabled = true;
    std::optional<qreal> _press;
    std::optional<qreal> _anchor;
    std::optional<qreal> _current;
    bool _longPressed = false;
    QTimer *_longPress;
};
