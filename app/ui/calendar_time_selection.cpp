/*
 * Turns presses and drags on a day column into spans of minutes since midnight, and paints the
 * hour grid with the running span over it. The widget stores raw pixel offsets; the free functions
 * snap them to quarter hours when a span is painted or reported. A press is only remembered at
 * first: enough movement on a desktop layout, or the timer on a touch layout, turns it into a
 * selection through begin(). The release then finishes that selection or reports a tap. _anchor
 * and _current are set and reset together, and running() is empty without them.
 */
#include "ui/calendar_time_selection.h"

#include "core/base/local_time.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace calendar_time_selection {

namespace {
constexpr int kStep = 15;
// 1440 − 15: the latest start that leaves room for the shortest span before midnight.
constexpr int kLastStart = 1425;
constexpr int kDay = 1440;
constexpr QRgb kSelectionColor = 0xFFD54C48;
constexpr int kLongPressMs = 500;

// Unrounded quarter hours from the top of the column. One quarter is 52 / 4 = 13 pixels, so y =
// 100 gives about 7.69; the callers choose how to round and clamp it.
double quarters(qreal y) { return y / kHourHeight * 60 / kStep; }
} // namespace

// Floor picks the quarter hour that contains the click: y = 100 gives 7, which is 105 minutes or
// 01:45. The clamp comes before the cast, so an offset outside the column lands on the first or
// last slot.
int tapSlot(qreal y) {
    return static_cast<int>(std::clamp(std::floor(quarters(y)), 0.0, double(kLastStart / kStep))) * kStep;
}

int boundary(qreal y, int limit) {
    return static_cast<int>(std::clamp(std::round(quarters(y)), 0.0, double(limit / kStep))) * kStep;
}

// The anchor stops at 1425 while the moving end may reach 1440, so the two can be equal at 1425 at
// the latest and the added 15 minutes never pass midnight. An upward drag swaps the ends: anchor
// 130 and current 52 give 60 to 150.
Span span(qreal anchor, qreal current) {
    const int a = boundary(anchor, kLastStart);
    const int c = boundary(current, kDay);
    const int start = std::min(a, c);
    const int end = a == c ? start + kStep : std::max(a, c);
    return {start, end};
}

Span tapSpan(qreal y) {
    const int slot = tapSlot(y);
    // Near midnight the span is shorter than an hour: slot 1410 ends at 1440, not 1470.
    return {slot, std::min(slot + 60, kDay)};
}

} // namespace calendar_time_selection

using namespace calendar_time_selection;

CalendarTimeSelection::CalendarTimeSelection(QDate day, QWidget *parent)
    : QWidget(parent), _day(day), _longPress(new QTimer(this)) {
    // A click gives it the keyboard, so that Escape reaches a running selection; Tab passes by.
    setFocusPolicy(Qt::ClickFocus);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (!_press) return;
        _longPressed = true;
        begin(*_press);
    });
}

void CalendarTimeSelection::setSelectionEnabled(bool enabled) {
    _enabled = enabled;
    if (!enabled) cancel();
}

std::optional<Span> CalendarTimeSelection::running() const {
    if (!_anchor || !_current) return std::nullopt;
    return span(*_anchor, *_current);
}

void CalendarTimeSelection::begin(qreal y) {
    _anchor = y;
    _current = y;
    // The layer above (the column's events) may have taken the click's focus.
    setFocus(Qt::MouseFocusReason);
    update();
}

void CalendarTimeSelection::finish() {
    // Read before the reset, which empties running(), and reported after it, so a receiver of
    // selected() finds no selection running.
    const std::optional<Span> done = running();
    _anchor.reset();
    _current.reset();
    update();
    if (done) report(*done);
}

void CalendarTimeSelection::cancel() {
    _longPress->stop();
    _longPressed = false;
    if (!_anchor && !_current) return;
    _anchor.reset();
    _current.reset();
    update();
}

void CalendarTimeSelection::report(const Span &chosen) {
    // The end may be 1440, the midnight that closes the day.
    Q_EMIT selected(local_time::wallClock(_day, chosen.start), local_time::wallClock(_day, chosen.end));
}

void CalendarTimeSelection::mousePressEvent(QMouseEvent *event) {
    if (!_enabled || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _press = event->position().y();
    _longPressed = false;
    if (!theme::desktopLayout(this)) _longPress->start();
    event->accept();
}

void CalendarTimeSelection::mouseMoveEvent(QMouseEvent *event) {
    if (!_enabled || !(event->buttons() & Qt::LeftButton) || !_press) return QWidget::mouseMoveEvent(event);
    const qreal y = event->position().y();
    if (_anchor) {
        _current = y;
        update();
    } else if (theme::desktopLayout(this) && std::abs(y - *_press) >= QApplication::startDragDistance()) {
        // The anchor is the press, not the present position, so the pixels spent on reaching the
        // drag distance count in the span.
        begin(*_press);
        _current = y;
        update();
    } else if (!theme::desktopLayout(this) && std::abs(y - *_press) >= QApplication::startDragDistance()) {
        // A touch drag before the long press is the enclosing view's scroll, not a selection.
        _longPress->stop();
        _press.reset();
    }
    event->accept();
}

void CalendarTimeSelection::mouseReleaseEvent(QMouseEvent *event) {
    if (!_enabled || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    _longPress->stop();
    if (_anchor) {
        finish();
    } else if (_press && !_longPressed) {
        // A tap: no selection ran, and neither a scroll nor Escape has cleared the press. The slot
        // comes from the point of release.
        report(tapSpan(event->position().y()));
    }
    _longPressed = false;
    _press.reset();
    event->accept();
}

void CalendarTimeSelection::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && (_anchor || _press)) {
        // The press is forgotten too: the held button neither starts the selection again nor
        // reports a tap when it is released.
        cancel();
        _press.reset();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalendarTimeSelection::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor line = QColor::fromRgb(theme::of(this).colors.outline);
    line.setAlphaF(0.45);
    painter.setPen(QPen(line, 1));
    for (int hour = 0; hour < 24; ++hour) {
        const int top = qRound(hour * kHourHeight);
        painter.drawLine(0, top, width(), top);
    }
    painter.drawLine(0, 0, 0, height());
    const std::optional<Span> shown = running();
    if (!shown) return;
    // Minutes back to pixels: 60 to 150 gives a top of 52 and a height of 78.
    const QRectF box(0, shown->start / 60.0 * kHourHeight, width(), (shown->end - shown->start) / 60.0 * kHourHeight);
    QColor fill = QColor::fromRgba(kSelectionColor);
    fill.setAlphaF(0.15);
    painter.setBrush(fill);
    painter.setPen(QPen(QColor::fromRgba(kSelectionColor), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.drawText(box.adjusted(6, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QStringLiteral("New event"));
}
