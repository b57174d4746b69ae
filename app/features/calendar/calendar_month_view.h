#pragma once
// The month grid: a header of weekdays and 6 rows of 7 painted day cells from the window's first
// day, each with its number (today's in a filled circle), the chips of its first three visible
// events and "+N more"; days outside the focused month on a darker tint. Under 600 px wide it is
// the compact month instead: small day buttons with up to three dots, then the focused day's
// agenda.
//
// Keyboard: the arrow keys move the day cursor, Enter opens the cursor day's first event, Space
// shows the day in the day view (the compact form moves the focus instead).

#include "features/calendar/calendar_view_state.h"

#include <QDate>
#include <QRectF>
#include <QWidget>
#include <optional>

class CalendarAgendaView;
class IconButton;
class QLabel;

class CalendarMonthView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 600;
    static constexpr int kCompactDayHeight = 46;
    // The least height of a month cell; the grid scrolls in a lower space.
    static constexpr int kMinCellHeight = 110;

    CalendarMonthView(const CalendarViewState &state, QWidget *parent = nullptr);

    // Looks at the state again (a load, a visibility change, a new focus).
    void refresh();
    bool compact() const { return width() < kCompactWidth; }
    QDate firstDay() const;
    // The cell of a day (of the grid or the compact grid), for tests and hit testing.
    QRectF cellRect(QDate day) const;
    // Where a cell's chip i or its "+N more" lies.
    QRectF chipRect(QDate day, int i) const;
    QRectF moreRect(QDate day) const;
    CalendarAgendaView *dayAgenda() const { return _dayAgenda; }

Q_SIGNALS:
    void openEvent(const Json &event);
    void showDay(QDate day);       // "+N more": the day view of that day
    void createOn(QDate day);      // a click elsewhere on a cell
    void focusDay(QDate day);      // the compact form's day buttons
    void join(const Json &event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void paintGrid(QPainter &painter);
    void paintCompact(QPainter &painter);
    qreal cellHeight() const;
    QRectF compactGrid() const;
    void placeCompactParts();
    std::optional<QDate> dayAt(QPointF point) const;

    const CalendarViewState &_state;
    QDate _cursor;
    QWidget *_compactParts;
    QLabel *_dayTitle;
    IconButton *_addOnDay;
    CalendarAgendaView *_dayAgenda;
};
