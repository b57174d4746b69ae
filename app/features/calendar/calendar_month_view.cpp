/*
 * Draws a month as six weeks of seven days and turns clicks and keys on it into signals. The wide
 * form paints event chips in the cells; the compact form paints dots and shows the focused day's
 * agenda underneath. Both read the events, focus and today from _state, and refresh brings the
 * cursor, title, agenda and minimum height in line with it. cellRect is the shared geometry:
 * painting, clicks, tooltips and scrolling to the cursor go through it, so what is drawn and what
 * is hit agree. _cursor is the keyboard's own day, apart from _state.focus, which this code reads
 * but does not set.
 */
#include "features/calendar/calendar_month_view.h"

#include "core/calendar/calendar_window.h"
#include "features/calendar/calendar_agenda_view.h"
#include "features/calendar/calendar_chip.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr qreal kMonthHeader = 24;
// Chips per cell in the wide form. Painting, clicks and tooltips share this limit, so an event
// without a painted chip cannot be hit.
constexpr int kChips = 3;
// Leaves room for the day number, which takes 2 to 22 below the cell's top. With the step below,
// chips start at 24, 46 and 68, and the "more" line at 90.
constexpr qreal kMonthChipTop = 24;
constexpr qreal kMonthChipStep = 22;
// Below the compact grid: the day's title row and at least one agenda row.
constexpr int kCompactAgendaHeight = 120;
// The headings are fixed with Monday first, so the window's first day has to be a Monday for the
// columns to match.
const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kLetters[] = {"M", "T", "W", "T", "F", "S", "S"};

QString longDay(QDate day) {
    return calendar_chip::english().toString(day, QStringLiteral("dddd, d MMMM"));
}

} // namespace

CalendarMonthView::CalendarMonthView(const CalendarViewState &state, QWidget *parent)
    : QWidget(parent), _state(state), _compactParts(new QWidget(this)), _dayTitle(new QLabel(_compactParts)),
      _addOnDay(new IconButton(icons::kAdd, QStringLiteral("Add event on this day"), _compactParts)),
      _dayAgenda(new CalendarAgendaView(state, _compactParts)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Month"));
    setMouseTracking(false);
    _dayTitle->setTextFormat(Qt::PlainText);
    auto *column = new QVBoxLayout(_compactParts);
    column->setContentsMargins(12, 8, 12, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(_dayTitle, 1);
    row->addWidget(_addOnDay);
    column->addLayout(row);
    column->addWidget(_dayAgenda, 1);
    // The focus is read at the click, so the button follows the day shown at that moment.
    connect(_addOnDay, &QAbstractButton::clicked, this, [this] { Q_EMIT createOn(_state.focus); });
    connect(_dayAgenda, &CalendarAgendaView::openEvent, this, &CalendarMonthView::openEvent);
    connect(_dayAgenda, &CalendarAgendaView::join, this, &CalendarMonthView::join);
    _compactParts->hide();
}

QDate CalendarMonthView::firstDay() const { return calendar_window::window(CalendarView::Month, _state.focus).first; }

// To be run when the state or the size has changed. The cursor stays where it is while its day is
// among the 42 shown and otherwise falls back to the focus: with a window from 24 February 2025, 6
// April is kept and 7 April is not. An unset cursor is invalid and also starts at the focus.
void CalendarMonthView::refresh() {
    if (!_cursor.isValid() || _cursor < firstDay() || _cursor >= firstDay().addDays(42)) _cursor = _state.focus;
    _dayTitle->setText(longDay(_state.focus));
    if (compact()) _dayAgenda->showDays(_state.focus, 1);
    // Six rows of cells at their least height (or the compact grid and its day) fit in this
    // height; an enclosing scroll area shows the rest of a lower space.
    setMinimumHeight(compact() ? int(compactGrid().bottom()) + kCompactAgendaHeight
                               : int(kMonthHeader) + 6 * kMinCellHeight);
    placeCompactParts();
    update();
}

// Shares the height under the heading among six rows, less 5 each: a height of 654 gives 630 / 6 -
// 5 = 100. From a height of 1254 the cells stay at 200 and the rest is left blank below.
// kMinCellHeight must not exceed 200, since std::clamp needs ordered bounds.
qreal CalendarMonthView::cellHeight() const {
    return std::clamp(qreal(height() - kMonthHeader) / 6 - 5, qreal(kMinCellHeight), qreal(200));
}

// The height does not depend on the widget's, which lets refresh add the agenda's share to it for
// the minimum height.
QRectF CalendarMonthView::compactGrid() const {
    return QRectF(8, 0, width() - 16, kMonthHeader + 6 * kCompactDayHeight);
}

// A day's cell by its distance from the first day: 17 days on is row 2, column 3, both counted
// from zero. A day outside the 42 gets an empty rectangle, which contains no point.
QRectF CalendarMonthView::cellRect(QDate day) const {
    const qint64 offset = firstDay().daysTo(day);
    if (offset < 0 || offset >= 42) return {};
    const int row = int(offset / 7);
    const int column = int(offset % 7);
    if (compact()) {
        const QRectF grid = compactGrid();
        const qreal w = grid.width() / 7;
        return QRectF(grid.left() + column * w, kMonthHeader + row * kCompactDayHeight, w, kCompactDayHeight);
    }
    const qreal w = qreal(width()) / 7;
    return QRectF(column * w, kMonthHeader + row * cellHeight(), w, cellHeight());
}

QRectF CalendarMonthView::chipRect(QDate day, int i) const {
    const QRectF cell = cellRect(day);
    return QRectF(cell.left() + 4, cell.top() + kMonthChipTop + i * kMonthChipStep, cell.width() - 8, calendar_chip::kHeight);
}

// Takes the slot after the last chip, index kChips.
QRectF CalendarMonthView::moreRect(QDate day) const {
    const QRectF chip = chipRect(day, kChips);
    return QRectF(chip.left(), chip.top(), chip.width(), 16);
}

// Cells touch and QRectF::contains counts the edges as inside, so a point on a shared edge goes to
// the earlier day. The heading and the space under the last row give none.
std::optional<QDate> CalendarMonthView::dayAt(QPointF point) const {
    for (int offset = 0; offset < 42; ++offset) {
        const QDate day = firstDay().addDays(offset);
        if (cellRect(day).contains(point)) return day;
    }
    return std::nullopt;
}

// The screen itself has no layout, so the compact parts are placed by hand under the grid. The
// height is held at zero when the widget is shorter than the grid.
void CalendarMonthView::placeCompactParts() {
    _compactParts->setVisible(compact());
    if (!compact()) return;
    const int top = int(compactGrid().bottom()) + 1;
    _compactParts->setGeometry(0, top, width(), std::max(0, height() - top));
}

void CalendarMonthView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refresh();
}

void CalendarMonthView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (compact()) {
        paintCompact(painter);
    } else {
        paintGrid(painter);
    }
}

// Paints cell by cell. The painter keeps its pen, brush and font from one cell to the next, so
// they are set again before each use.
void CalendarMonthView::paintGrid(QPainter &painter) {
    const theme::Theme &look = theme::of(this);
    const QColor text = QColor::fromRgb(look.colors.onSurface);
    const QColor muted = QColor::fromRgb(look.colors.onSurfaceVariant);
    const QColor primary = QColor::fromRgb(look.colors.primary);
    QColor border = QColor::fromRgb(look.colors.outline);
    border.setAlphaF(0.5);
    const QFont headerFont = theme::font(look.text.labelSmall.withSize(11));
    painter.setFont(headerFont);
    painter.setPen(muted);
    const qreal w = qreal(width()) / 7;
    for (int column = 0; column < 7; ++column) {
        painter.drawText(QRectF(column * w, 0, w, kMonthHeader), Qt::AlignCenter, QString::fromLatin1(kWeekdays[column]));
    }
    const QFont numberFont = theme::font(look.text.labelMedium.withSize(12));
    const QFont moreFont = theme::font(look.text.labelSmall.withSize(10));
    for (int offset = 0; offset < 42; ++offset) {
        const QDate day = firstDay().addDays(offset);
        const QRectF cell = cellRect(day);
        const bool inMonth = day.month() == _state.focus.month();
        if (!inMonth) painter.fillRect(cell, QColor::fromRgb(look.colors.surfaceContainerLow));
        painter.setPen(QPen(border, 0.5));
        // Without this the brush left by today's circle would fill the next cell's frame.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
        if (day == _cursor && hasFocus()) {
            painter.setPen(QPen(primary, 2));
            // Moved in by one so that the two pixel pen stays within the cell and the neighbours
            // painted later do not cover half of it.
            painter.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        painter.setFont(numberFont);
        const QRectF number(cell.right() - 28, cell.top() + 2, 24, 20);
        if (day == _state.today) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(number.center(), 10, 10);
            painter.setPen(QColor::fromRgb(look.colors.onPrimary));
        } else {
            painter.setPen(inMonth ? text : muted);
        }
        painter.drawText(number, Qt::AlignCenter, QString::number(day.day()));
        // These are indexes into _state.events, not events. Chip i shows entry i of this list, and
        // mouseReleaseEvent and the tooltip count on the same order.
        const std::vector<int> shown = _state.forDay(day);
        for (int i = 0; i < int(std::min<size_t>(shown.size(), kChips)); ++i) {
            calendar_chip::paint(painter, chipRect(day, i), _state.events.at(shown[size_t(i)]), this);
        }
        // Five events give three chips and "+2 more"; exactly three give no such line.
        if (shown.size() > kChips) {
            painter.setFont(moreFont);
            painter.setPen(primary);
            painter.drawText(moreRect(day), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("+%1 more").arg(shown.size() - kChips));
        }
    }
}

void CalendarMonthView::paintCompact(QPainter &painter) {
    const theme::Theme &look = theme::of(this);
    const QColor primary = QColor::fromRgb(look.colors.primary);
    const QRectF grid = compactGrid();
    const qreal w = grid.width() / 7;
    painter.setFont(theme::font(look.text.labelSmall.withSize(11)));
    painter.setPen(QColor::fromRgb(look.colors.onSurfaceVariant));
    for (int column = 0; column < 7; ++column) {
        painter.drawText(QRectF(grid.left() + column * w, 0, w, kMonthHeader), Qt::AlignCenter, QString::fromLatin1(kLetters[column]));
    }
    for (int offset = 0; offset < 42; ++offset) {
        const QDate day = firstDay().addDays(offset);
        const QRectF cell = cellRect(day);
        // A circle of radius 15 around this point spans 3 to 33 below the cell's top, which leaves
        // the dots at 39 clear of it.
        const QPointF centre(cell.center().x(), cell.top() + 18);
        const bool focused = day == _state.focus;
        const bool today = day == _state.today;
        QFont font = theme::font(look.text.labelMedium.withSize(13).withWeight(focused || today ? 600 : 400));
        painter.setFont(font);
        // Focus wins over today: a focused today is filled like any other focused day, and the
        // ring for today appears only when the focus is elsewhere.
        if (focused) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(centre, 15, 15);
            painter.setPen(QColor::fromRgb(look.colors.onPrimary));
        } else {
            if (today) {
                painter.setPen(QPen(primary, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(centre, 15, 15);
            }
            painter.setPen(day.month() == _state.focus.month() ? QColor::fromRgb(look.colors.onSurface)
                                                                : QColor::fromRgb(look.colors.outline));
        }
        painter.drawText(QRectF(centre.x() - 15, centre.y() - 15, 30, 30), Qt::AlignCenter, QString::number(day.day()));
        // Arrow keys move the cursor without moving the focus, so it needs a mark of its own
        // beside the filled circle.
        if (day == _cursor && hasFocus()) {
            painter.setPen(QPen(primary, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(2, 1, -2, -1));
        }
        const std::vector<int> shown = _state.forDay(day);
        const int dots = int(std::min<size_t>(shown.size(), 3));
        for (int i = 0; i < dots; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(_state.events.at(shown[size_t(i)]).color));
            // Centres the dots, 6 apart, under the number: one sits at 0, two at -3 and 3, three
            // at -6, 0 and 6.
            painter.drawEllipse(QPointF(centre.x() + (i - (dots - 1) / 2.0) * 6, cell.top() + 39), 1.5, 1.5);
        }
    }
}

// The cursor moves to the clicked day first, so the keyboard goes on from there. A compact cell
// only asks for the focus. In the wide form the order matters: chips, then the "more" line, and
// what is left of the cell creates an event, so that test has to come last.
void CalendarMonthView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPointF point = event->position();
    const std::optional<QDate> day = dayAt(point);
    if (!day) return;
    _cursor = *day;
    if (compact()) {
        Q_EMIT focusDay(*day);
        return;
    }
    const std::vector<int> shown = _state.forDay(*day);
    for (int i = 0; i < int(std::min<size_t>(shown.size(), kChips)); ++i) {
        if (chipRect(*day, i).contains(point)) {
            Q_EMIT openEvent(_state.events.at(shown[size_t(i)]).event);
            return;
        }
    }
    if (shown.size() > kChips && moreRect(*day).contains(point)) {
        Q_EMIT showDay(*day);
        return;
    }
    Q_EMIT createOn(*day);
}

// Arrows step a day or a week, Enter opens the first event of the cursor's day and does nothing on
// an empty one, and Space focuses or shows the day. Other keys go to QWidget, so the parents can
// still handle them.
void CalendarMonthView::keyPressEvent(QKeyEvent *event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const std::vector<int> shown = _state.forDay(_cursor);
        if (!shown.empty()) Q_EMIT openEvent(_state.events.at(shown.front()).event);
        return;
    }
    case Qt::Key_Space:
        if (compact()) {
            Q_EMIT focusDay(_cursor);
        } else {
            Q_EMIT showDay(_cursor);
        }
        return;
    default: return QWidget::keyPressEvent(event);
    }
    const QDate next = _cursor.addDays(step);
    // A step out of the 42 days is dropped and the cursor stays: Up in the first row does nothing,
    // and the month does not turn.
    if (next >= firstDay() && next < firstDay().addDays(42)) _cursor = next;
    // The cells are painted and not widgets, so the cursor's day is given to assistive tools as
    // the description of the whole view.
    setAccessibleDescription(longDay(_cursor));
    // In a scrolled grid the cursor's day comes into view.
    if (auto *scroll = parentWidget() ? qobject_cast<QScrollArea *>(parentWidget()->parentWidget()) : nullptr) {
        const QRect cell = cellRect(_cursor).toAlignedRect();
        // The centre with half the cell's size as margins asks for the whole cell, not just its
        // middle.
        scroll->ensureVisible(cell.center().x(), cell.center().y(), cell.width() / 2, cell.height() / 2);
    }
    update();
}

// Chips are painted, so their tooltips are found here by position, in the wide form only.
bool CalendarMonthView::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip && !compact()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<QDate> day = dayAt(help->pos())) {
            const std::vector<int> shown = _state.forDay(*day);
            for (int i = 0; i < int(std::min<size_t>(shown.size(), kChips)); ++i) {
                if (chipRect(*day, i).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), calendar_chip::tooltipMarkup(_state.events.at(shown[size_t(i)])), this);
                    return true;
                }
            }
        }
        // Over anything but a chip, a tip still open from an earlier chip is closed.
        QToolTip::hideText();
        return true;
    }
    // The cursor's frame is painted only with focus, so gaining and losing it both need a repaint.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QWidget::event(event);
}
