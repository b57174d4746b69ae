/*
 * Shows one or more days as columns of hours, with a header and an all-day row above them. The
 * grid creates one CalendarDayColumn per day, a time selection surface with CalendarDayBlocks
 * lying over it for the events. The widgets read one CalendarViewState by reference, and the
 * blocks hold indexes into its events, so refresh() must follow a change of those events before an
 * old index is used. A drag carries an event's key and the pointer's hold from one column to
 * another; the receiving column works out the new start and emits dropped, which the grid passes
 * on as moveRequested.
 */
#include "features/calendar/calendar_time_grid.h"

#include "core/base/api.h"
#include "core/calendar/time_grid_layout.h"
#include "features/calendar/calendar_chip.h"
#include "ui/accessible_canvas.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

using namespace calendar_time_grid;

namespace {

// Outside the desktop layout a press must last this long before a movement starts a drag.
constexpr int kDragPressMs = 500;
constexpr qreal kGridHeaderHeight = 28;
// Distance from the top of one all-day chip to the next.
constexpr qreal kAllDayStep = 22;

// The dragged event: its key and where in the block the pointer held it.
QByteArray dragPayload(const QString &key, qreal holdY) {
    // An event "a7" held 12 pixels below its top gives key "a7" and hold_y 12. The receiving
    // column subtracts hold_y from the pointer to find the block's top.
    return json::dumpBytes({{"key", key.toStdString()}, {"hold_y", holdY}});
}

struct Payload {
    QString key;
    qreal holdY = 0;
};

// Gives no value for a drag of another kind or for data that is not a JSON object. A missing or
// non-numeric hold counts as 0, which puts the block's top at the pointer.
std::optional<Payload> payloadOf(const QMimeData *data) {
    if (!data || !data->hasFormat(QLatin1String(kMimeType))) return std::nullopt;
    const std::optional<Json> decoded = json::decode(data->data(QLatin1String(kMimeType)));
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const JsonValues values(*decoded);
    const Json &hold = values.value("hold_y");
    return Payload{values.text("key"), hold.is_number() ? hold.get<double>() : 0.0};
}

// The labels of the hours and the days' header and all-day row: painted.
class HourLabels : public QWidget {
public:
    // As tall as a day column, so that both scroll together and the labels stay level with their
    // hours.
    explicit HourLabels(QWidget *parent) : QWidget(parent) { setFixedSize(kLabelWidth, kDayHeight); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const theme::Theme &look = theme::of(this);
        painter.setFont(theme::font(look.text.labelSmall.withSize(10)));
        painter.setPen(QColor::fromRgb(look.colors.onSurfaceVariant));
        for (int hour = 0; hour < 24; ++hour) {
            // Hour 9 is written as "09:00", two pixels below 9 times kHourHeight.
            painter.drawText(QRectF(0, hour * time_grid_layout::kHourHeight + 2, kLabelWidth - 6, 14),
                             Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        }
    }
};

// Points at the grid's own first day and day count, so a new range needs only an update() here.
// The grid must therefore outlive this widget, which it does as its ancestor.
class DayHeader : public QWidget {
public:
    DayHeader(QWidget *parent, const QDate *first, const int *count) : QWidget(parent), _first(first), _count(count) {
        setFixedHeight(int(kGridHeaderHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const theme::Theme &look = theme::of(this);
        painter.setFont(theme::font(look.text.labelLarge.withSize(12).withWeight(600)));
        painter.setPen(QColor::fromRgb(look.colors.onSurface));
        // The space right of the hour labels is shared equally: 700 pixels for 7 days give 100
        // each. The lower bound of 1 avoids a division by zero when there are no days.
        const qreal w = qreal(width() - kLabelWidth) / std::max(1, *_count);
        for (int i = 0; i < *_count; ++i) {
            painter.drawText(QRectF(kLabelWidth + i * w, 0, w, height()), Qt::AlignCenter,
                             calendar_chip::english().toString(_first->addDays(i), QStringLiteral("ddd d")));
        }
    }

private:
    const QDate *_first;
    const int *_count;
};

// Painting, clicks and tooltips all take their rectangles from chipRect(), so what is hit is what
// is drawn. It reads the grid's range through pointers, as DayHeader does.
class AllDayRow : public QWidget {
public:
    AllDayRow(QWidget *parent, const CalendarViewState &state, const QDate *first, const int *count,
              std::function<void(const Json &)> open)
        : QWidget(parent), _state(state), _first(first), _count(count), _open(std::move(open)) {}

    // The fullest day sets the height, with room for at least one chip: three chips give 8 + 3 ×
    // 22 = 74 pixels, none gives 30. It must run after the events or the range change, because
    // painting does not adjust the height.
    void refresh() {
        int most = 0;
        for (int i = 0; i < *_count; ++i) most = std::max(most, int(allDay(_first->addDays(i)).size()));
        setFixedHeight(int(8 + std::max(1, most) * kAllDayStep));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const theme::Theme &look = theme::of(this);
        painter.setFont(theme::font(look.text.labelSmall.withSize(10)));
        painter.setPen(QColor::fromRgb(look.colors.onSurfaceVariant));
        painter.drawText(QRectF(0, 4, kLabelWidth - 6, 16), Qt::AlignRight | Qt::AlignTop, QStringLiteral("All day"));
        for (int i = 0; i < *_count; ++i) {
            const std::vector<int> chips = allDay(_first->addDays(i));
            for (size_t c = 0; c < chips.size(); ++c) {
                calendar_chip::paint(painter, chipRect(i, int(c)), _state.events.at(chips[c]), this);
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (const int index = hit(event->position()); index >= 0) _open(_state.events.at(index).event);
    }
    bool event(QEvent *event) override {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            if (const int index = hit(help->pos()); index >= 0) {
                QToolTip::showText(help->globalPos(), calendar_chip::tooltipMarkup(_state.events.at(index)), this);
            } else {
                QToolTip::hideText();
            }
            // Handled even where there is no chip, so the request does not travel on to a parent
            // widget.
            return true;
        }
        return QWidget::event(event);
    }

private:
    // Gives indexes into the state's events; a chip's place in this list is its row.
    std::vector<int> allDay(QDate day) const {
        std::vector<int> shown;
        for (const int index : _state.forDay(day)) {
            if (_state.events.at(index).allDay) shown.push_back(index);
        }
        return shown;
    }
    // Leaves 2 pixels free on each side of a day and 4 above the first chip, so row 1 starts at 4
    // + 22 = 26.
    QRectF chipRect(int column, int row) const {
        const qreal w = qreal(width() - kLabelWidth) / std::max(1, *_count);
        return QRectF(kLabelWidth + column * w + 2, 4 + row * kAllDayStep, w - 4, calendar_chip::kHeight);
    }
    int hit(QPointF point) const {
        for (int i = 0; i < *_count; ++i) {
            const std::vector<int> chips = allDay(_first->addDays(i));
            for (size_t c = 0; c < chips.size(); ++c) {
                if (chipRect(i, int(c)).contains(point)) return chips[c];
            }
        }
        return -1;
    }

    const CalendarViewState &_state;
    const QDate *_first;
    const int *_count;
    std::function<void(const Json &)> _open;
};

// ---------------------------------------------------------------- accessibility

// One event block of a day column, found again by the event's key at every question.
class DayBlockAccessible : public AccessibleCanvasItem {
public:
    DayBlockAccessible(CalendarDayBlocks *column, QString key) : AccessibleCanvasItem(column, std::move(key)) {}

    // Assistive technology may hold on to this item after a relayout has dropped its event. The
    // lookup by key then fails and the item reports itself as invalid, where a stored index could
    // point at another event.
    bool isValid() const override { return column() && column()->blockOf(key()); }
    QString text(QAccessible::Text kind) const override {
        const CalendarEntry *shown = entry();
        if (!shown) return {};
        if (kind == QAccessible::Name) return calendar_chip::text(*shown);
        if (kind == QAccessible::Description) return calendar_chip::tooltip(*shown);
        return {};
    }
    QRect rect() const override {
        const CalendarDayBlocks::Block *block = column() ? column()->blockOf(key()) : nullptr;
        if (!block) return {};
        const QRect placed = block->rect.toAlignedRect();
        // Accessibility clients expect screen coordinates, so the block's place in the column is
        // mapped to the screen.
        return QRect(column()->mapToGlobal(placed.topLeft()), placed.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const int index = position();
        if (index < 0) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = column()->hasFocus() && column()->focusedBlock() == index;
        // A block scrolled out of view still exists for assistive technology and is only marked as
        // offscreen.
        if (!column()->visibleRegion().intersects(column()->blocks()[size_t(index)].rect.toAlignedRect())) state.offscreen = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        if (const int index = position(); name == pressAction() && index >= 0) column()->openBlock(index);
    }

private:
    CalendarDayBlocks *column() const { return static_cast<CalendarDayBlocks *>(canvas()); }
    // blockOf() returns a pointer into the same vector that blocks() exposes, so the difference
    // between the two addresses is the index. It gives -1 when the column or the event has gone.
    int position() const {
        if (!column()) return -1;
        const std::vector<CalendarDayBlocks::Block> &blocks = column()->blocks();
        const CalendarDayBlocks::Block *block = column()->blockOf(key());
        return block ? int(block - blocks.data()) : -1;
    }
    const CalendarEntry *entry() const { return column() ? column()->entryOf(position()) : nullptr; }
};

// A day column with one child per event block, in the column's order.
class DayBlocksAccessible : public AccessibleCanvas {
public:
    explicit DayBlocksAccessible(CalendarDayBlocks *column)
        : AccessibleCanvas(column, QAccessible::List, &CalendarDayBlocks::blocksChanged) {}

    // The static local registers the factory once for the process, however many columns are
    // created.
    static void install() {
        static const bool installed = [] {
            QAccessible::installFactory(+[](const QString &, QObject *object) -> QAccessibleInterface * {
                if (auto *column = qobject_cast<CalendarDayBlocks *>(object)) return new DayBlocksAccessible(column);
                // Null lets Qt go on looking for an interface for other kinds of object.
                return nullptr;
            });
            return true;
        }();
        Q_UNUSED(installed);
    }

protected:
    // The order must match the block indexes, because tellFocus() names the focused child by its
    // index.
    QStringList keys() const override {
        QStringList keys;
        for (int i = 0; i < int(column()->blocks().size()); ++i) keys << keyOf(i);
        return keys;
    }
    QString keyAt(QPoint point) const override {
        const std::vector<CalendarDayBlocks::Block> &blocks = column()->blocks();
        // Later blocks lie above earlier ones.
        for (int i = int(blocks.size()) - 1; i >= 0; --i) {
            if (blocks[size_t(i)].rect.contains(point)) return keyOf(i);
        }
        return {};
    }
    QString focusedKey() const override {
        // With no focused block the index is -1, for which keyOf() returns an empty key.
        return column()->hasFocus() ? keyOf(column()->focusedBlock()) : QString();
    }
    QAccessibleInterface *makeChild(const QString &key) const override { return new DayBlockAccessible(column(), key); }

private:
    CalendarDayBlocks *column() const { return static_cast<CalendarDayBlocks *>(widget()); }
    QString keyOf(int index) const {
        const CalendarEntry *entry = column()->entryOf(index);
        return entry ? entry->key : QString();
    }
};

} // namespace

// ---------------------------------------------------------------- CalendarDayBlocks

CalendarDayBlocks::CalendarDayBlocks(const CalendarViewState &state, QDate day, QWidget *parent)
    : QWidget(parent), _state(state), _day(day) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Events of ") + calendar_chip::english().toString(day, QStringLiteral("dddd, d MMMM")));
    // Registered before anything can ask for this column's accessible interface.
    DayBlocksAccessible::install();
}

// Accepts an index out of range, including the -1 of _focused, and answers null.
const CalendarEntry *CalendarDayBlocks::entryOf(int block) const {
    if (block < 0 || block >= int(_blocks.size())) return nullptr;
    return &_state.events.at(_blocks[size_t(block)].index);
}

void CalendarDayBlocks::openBlock(int block) {
    if (const CalendarEntry *entry = entryOf(block)) Q_EMIT openEvent(entry->event);
}

// Rebuilds the blocks from the state: picks the day's timed events, finds the columns that keep
// overlapping ones apart and computes each rectangle for the current width. The lists timed,
// spans, placed and _blocks run in step, so position i means the same event in each. Block indexes
// and pointers from before the call no longer hold afterwards.
void CalendarDayBlocks::relayout() {
    std::vector<int> timed;
    for (const int index : _state.forDay(_day)) {
        if (!_state.events.at(index).allDay) timed.push_back(index);
    }
    std::vector<time_grid_layout::TimedEvent> spans;
    spans.reserve(timed.size());
    for (const int index : timed) {
        const CalendarEntry &entry = _state.events.at(index);
        // Requires every event that is not all-day to have a start; a missing end is passed on as
        // it is.
        spans.push_back({.start = *entry.start, .end = entry.end});
    }
    const std::vector<time_grid_layout::Slot> placed = time_grid_layout::overlapColumns(spans);
    _blocks.clear();
    _blocks.reserve(timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        _blocks.push_back({timed[i], time_grid_layout::blockRect(time_grid_layout::blockMinutes(spans[i], _day), placed[i], width())});
    }
    // With fewer events than before, the focused index could lie past the end.
    if (_focused >= int(_blocks.size())) _focused = -1;
    update();
    Q_EMIT blocksChanged();
}

// The pointer leads into _blocks and is good only until the next relayout().
const CalendarDayBlocks::Block *CalendarDayBlocks::blockOf(const QString &key) const {
    for (const Block &block : _blocks) {
        if (_state.events.at(block.index).key == key) return &block;
    }
    return nullptr;
}

// Takes the top of the block, not the pointer. The drop mark and the drop itself both use it, so
// the time shown is the time requested.
QDateTime CalendarDayBlocks::dropAt(qreal y) const { return time_grid_layout::dropStart(_day, y); }

void CalendarDayBlocks::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The rectangles are computed for a width, so a new size needs a new layout.
    relayout();
}

void CalendarDayBlocks::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    const QColor primary = QColor::fromRgb(theme::of(this).colors.primary);
    for (size_t i = 0; i < _blocks.size(); ++i) {
        const Block &block = _blocks[i];
        if (!block.rect.intersects(exposed)) continue;
        const CalendarEntry &entry = _state.events.at(block.index);
        // The block being dragged stays in its place but faint; it is found by key because a
        // reload during the drag may change the indexes.
        calendar_chip::paint(painter, block.rect, entry, this, entry.key == _dragging ? 0.3 : 1.0);
        if (hasFocus() && int(i) == _focused) {
            painter.setPen(QPen(primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(block.rect.adjusted(1, 1, -1, -1), 2, 2);
        }
    }
    // Drawn after the blocks so that the mark lies over them.
    if (_hint && _hint->rect.intersects(exposed)) {
        QColor fill = primary;
        fill.setAlphaF(0.14);
        painter.setBrush(fill);
        painter.setPen(QPen(primary, 1.5, Qt::DashLine));
        painter.drawRoundedRect(_hint->rect.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        // At the right, beside the dragged image: the whole span where it fits, else the start.
        const QFont font = theme::font(theme::of(this).text.labelSmall.withSize(11).withWeight(600));
        const QRectF text = _hint->rect.adjusted(4, 2, -5, 0);
        // "09:30 – 10:15" is shown whole if it takes up no more than a third of the width, the
        // part the dragged image leaves free; otherwise its first five characters give "09:30".
        const QString shown = QFontMetricsF(font).horizontalAdvance(_hint->label) <= text.width() / 3 ? _hint->label
                                                                                                     : _hint->label.left(5);
        painter.setFont(font);
        painter.setPen(primary);
        painter.drawText(text, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
}

// Places the mark for a block whose top is the pointer less the hold: pointer at 130 and hold 10
// give a top of 120. dragEnterEvent() must have set _hoverHold and _hoverLength before.
void CalendarDayBlocks::showDropHint(qreal pointerY) {
    const qreal top = pointerY - _hoverHold;
    const QDateTime start = dropAt(top);
    // Small movements that lead to the same start need no repaint.
    if (_hint && _hint->start == start) return;
    const time_grid_layout::Minutes span = time_grid_layout::dropBlock(_day, top, _hoverLength);
    const QDateTime end = start.addSecs(qint64(_hoverLength) * 60);
    const QRectF before = _hint ? _hint->rect : QRectF();
    _hint = DropHint{.rect = time_grid_layout::blockRect(span, {}, width()),
                     .start = start,
                     .label = start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" – ") + end.toString(QStringLiteral("HH:mm"))};
    // Covers the old and the new place in one repaint, with two extra pixels for the dashed
    // outline.
    update(before.united(_hint->rect).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CalendarDayBlocks::clearDropHint() {
    if (!_hint) return;
    // The area is taken before the reset, since afterwards the rectangle to repaint is no longer
    // known.
    const QRect was = _hint->rect.toAlignedRect().adjusted(-2, -2, 2, 2);
    _hint.reset();
    update(was);
}

int CalendarDayBlocks::blockAt(QPointF point) const {
    // Later blocks lie above earlier ones.
    for (int i = int(_blocks.size()) - 1; i >= 0; --i) {
        if (_blocks[size_t(i)].rect.contains(point)) return i;
    }
    return -1;
}

// Only remembers the block, place and time of the press. mouseMoveEvent() then decides whether it
// becomes a drag and mouseReleaseEvent() whether it was a click.
void CalendarDayBlocks::mousePressEvent(QMouseEvent *event) {
    const int block = event->button() == Qt::LeftButton ? blockAt(event->position()) : -1;
    if (block < 0) {
        _pressed = -1;
        event->ignore(); // the time selection beneath takes it
        return;
    }
    _pressed = block;
    _pressAt = event->position();
    _pressTime.start();
    event->accept();
}

void CalendarDayBlocks::mouseMoveEvent(QMouseEvent *event) {
    if (_pressed < 0) {
        event->ignore();
        return;
    }
    event->accept();
    if ((event->position() - _pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    const CalendarEntry &entry = _state.events.at(_blocks[size_t(_pressed)].index);
    // In the desktop layout moving far enough is sufficient; elsewhere the press must also have
    // lasted kDragPressMs, so a quick swipe does not pick up an event.
    const bool held = theme::desktopLayout(this) || _pressTime.elapsed() >= kDragPressMs;
    // _pressed is kept here, so an event that cannot be dragged still opens when released over its
    // own block.
    if (!held || !_state.draggable(entry)) return;
    const int block = _pressed;
    // Cleared before the drag begins, so that a release arriving afterwards is not taken for a
    // click.
    _pressed = -1;
    startDrag(block, _pressAt);
}

void CalendarDayBlocks::mouseReleaseEvent(QMouseEvent *event) {
    if (_pressed < 0) {
        event->ignore();
        return;
    }
    const int block = _pressed;
    _pressed = -1;
    event->accept();
    // Releasing over another block or beside the blocks opens nothing.
    if (blockAt(event->position()) == block) Q_EMIT openEvent(_state.events.at(_blocks[size_t(block)].index).event);
}

// Builds the payload and the image, then runs the drag until it ends. It moves no event itself:
// the column under the pointer reports the drop, and this one only dims its block and announces
// the end.
void CalendarDayBlocks::startDrag(int block, QPointF press) {
    const Block placed = _blocks[size_t(block)];
    const CalendarEntry &entry = _state.events.at(placed.index);
    const QString key = entry.key;
    QPointF hold = press - placed.rect.topLeft();
    auto *data = new QMimeData;
    data->setData(QLatin1String(kMimeType), dragPayload(key, hold.y()));
    const qreal ratio = devicePixelRatioF();
    // The dragged image leaves the right third of the block free, where the column's mark shows
    // the time the drop would give.
    const QSizeF size(std::max<qreal>(24, placed.rect.width() * 2 / 3), placed.rect.height());
    // Keeps the pointer within the narrower image. A block 120 wide gets an image of 80, and a
    // press at x 100 moves to 76. Only the image is affected, since the payload already holds the
    // vertical offset.
    hold.setX(std::min(hold.x(), size.width() - 4));
    // Sized in device pixels so that it stays sharp on a scaled screen; at least one pixel each
    // way avoids a null pixmap.
    QPixmap image((size * ratio).toSize().expandedTo(QSize(1, 1)));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(QPointF(), size), QColor::fromRgb(theme::of(this).colors.surface));
        calendar_chip::paint(painter, QRectF(QPointF(), size), entry, this);
    }
    QPointer<CalendarDayBlocks> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(hold.toPoint());
    _dragging = key;
    update();
    drag->exec(Qt::MoveAction);
    // exec() handles events until the drag is over, and in that time showDays() may have deleted
    // this column; its members must not be touched then.
    if (!self) return;
    // The block stays where the last load put it; a saved move shows after the reload.
    _dragging.clear();
    update();
    // Lets the grid clear the drop mark in every column, not just in this one.
    Q_EMIT dragFinished();
}

// The key must belong to an event in the present state that may be dragged. The drag of an event
// no longer loaded is refused, because indexOf() finds no index for it.
bool CalendarDayBlocks::accepts(const QMimeData *data) const {
    const std::optional<Payload> payload = payloadOf(data);
    if (!payload) return false;
    const int index = _state.indexOf(payload->key);
    return index >= 0 && _state.draggable(_state.events.at(index));
}

void CalendarDayBlocks::dragEnterEvent(QDragEnterEvent *event) {
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Read once per visit: a pointer move only places the mark again.
    const std::optional<Payload> payload = payloadOf(event->mimeData());
    // accepts() has just passed the same data, so the payload and the index are known to exist.
    const CalendarEntry &entry = _state.events.at(_state.indexOf(payload->key));
    _hoverHold = payload->holdY;
    // The mark needs a length for its end time. An event without a start has none to measure and
    // gets kMissingEndMinutes.
    _hoverLength = entry.start ? time_grid_layout::lengthMinutes({.start = *entry.start, .end = entry.end})
                               : time_grid_layout::kMissingEndMinutes;
    showDropHint(event->position().y());
}

void CalendarDayBlocks::dragMoveEvent(QDragMoveEvent *event) {
    // Accepted for the whole column.
    event->acceptProposedAction();
    showDropHint(event->position().y());
}

void CalendarDayBlocks::dragLeaveEvent(QDragLeaveEvent *event) {
    clearDropHint();
    QWidget::dragLeaveEvent(event);
}

// Decodes and checks the payload again, because the events may have been reloaded since the drag
// entered. Nothing in the state is changed here; the new start goes out with the signal.
void CalendarDayBlocks::dropEvent(QDropEvent *event) {
    clearDropHint();
    const std::optional<Payload> payload = payloadOf(event->mimeData());
    if (!payload || !accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A drop at y 200 with a hold of 15 asks for the start that belongs to a top of 185.
    Q_EMIT dropped(payload->key, dropAt(event->position().y() - payload->holdY));
}

// With three events Tab moves through blocks 0, 1 and 2, and the next Tab leaves the column.
// Backwards, the target falls below 0 after the first block and focus leaves at the other side.
bool CalendarDayBlocks::focusNextPrevChild(bool next) {
    // Tab walks the column's events before leaving it.
    const int target = _focused + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < int(_blocks.size())) {
        _focused = target;
        update();
        tellFocus();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// The arrow keys stop at the first and the last block and do not wrap round. With nothing focused
// yet, either arrow selects block 0. An empty column leaves its keys to the base class.
void CalendarDayBlocks::keyPressEvent(QKeyEvent *event) {
    if (_blocks.empty()) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Down: _focused = std::min(int(_blocks.size()) - 1, _focused + 1); break;
    case Qt::Key_Up: _focused = std::max(0, _focused - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_focused >= 0) Q_EMIT openEvent(_state.events.at(_blocks[size_t(_focused)].index).event);
        return;
    default: return QWidget::keyPressEvent(event);
    }
    // The column's own description follows the focused event as well.
    if (_focused >= 0) setAccessibleDescription(calendar_chip::text(_state.events.at(_blocks[size_t(_focused)].index)));
    update();
    tellFocus();
}

bool CalendarDayBlocks::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const int block = blockAt(help->pos()); block >= 0) {
            QToolTip::showText(help->globalPos(), calendar_chip::tooltipMarkup(_state.events.at(_blocks[size_t(block)].index)), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        // On first entry the first block takes the focus; on a later one the block last focused
        // keeps it.
        if (_focused < 0 && !_blocks.empty()) _focused = 0;
        update();
        const bool handled = QWidget::event(event);
        tellFocus();
        return handled;
    }
    // Repaints to remove the frame, which paintEvent() draws only while the column has focus.
    if (event->type() == QEvent::FocusOut) update();
    return QWidget::event(event);
}

void CalendarDayBlocks::tellFocus() {
    // Assistive technology follows the block, not just the column.
    if (!QAccessible::isActive() || !hasFocus() || _focused < 0) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The child number is the block index, which fits because DayBlocksAccessible lists its keys
    // in block order.
    focus.setChild(_focused);
    QAccessible::updateAccessibility(&focus);
}

// ---------------------------------------------------------------- CalendarDayColumn

CalendarDayColumn::CalendarDayColumn(const CalendarViewState &state, QDate day, QWidget *parent)
    : CalendarTimeSelection(day, parent), _blocks(new CalendarDayBlocks(state, day, this)) {
    setMinimumHeight(kDayHeight);
}

void CalendarDayColumn::resizeEvent(QResizeEvent *event) {
    CalendarTimeSelection::resizeEvent(event);
    // Keeps the blocks over the whole column; when their size changes, their own resizeEvent()
    // lays them out again.
    _blocks->setGeometry(rect());
}

// ---------------------------------------------------------------- CalendarTimeGrid

CalendarTimeGrid::CalendarTimeGrid(const CalendarViewState &state, QWidget *parent)
    : QWidget(parent), _state(state), _sideways(new QScrollArea(this)), _inner(new QWidget),
      _hours(new QScrollArea(_inner)), _hoursContent(new QWidget) {
    // Header and all-day row get the addresses of _first and _count, so showDays() need not tell
    // them of a new range.
    _header = new DayHeader(_inner, &_first, &_count);
    _allDay = new AllDayRow(_inner, state, &_first, &_count, [this](const Json &event) { Q_EMIT openEvent(event); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_sideways);
    _sideways->setFrameShape(QFrame::NoFrame);
    _sideways->setWidgetResizable(true);
    _sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sideways->setWidget(_inner);
    auto *column = new QVBoxLayout(_inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_allDay);
    auto *divider = new QFrame(_inner);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(_hours, 1);
    _hours->setFrameShape(QFrame::NoFrame);
    _hours->setWidgetResizable(true);
    _hours->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _hours->setWidget(_hoursContent);
    _hoursContent->setFixedHeight(kDayHeight);
    auto *row = new QHBoxLayout(_hoursContent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new HourLabels(_hoursContent));
    // The page's position stays while the bar's range is not laid out yet (it would read 0).
    connect(_hours->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (_hours->verticalScrollBar()->maximum() > 0) _scroll = value;
    });
    // A position of 400 set before the layout exists is cut to 0 by the bar but kept in _scroll;
    // once the bar has a range it is applied from there.
    connect(_hours->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { setScrollPosition(_scroll); });
}

// Rebuilds the columns only when the range changes. For the same days it goes straight to
// refresh(), so a reload keeps the widgets along with their focus.
void CalendarTimeGrid::showDays(QDate first, int count) {
    if (first != _first || count != _count) {
        _first = first;
        _count = count;
        for (CalendarDayColumn *column : _columns) delete column;
        _columns.clear();
        auto *row = static_cast<QHBoxLayout *>(_hoursContent->layout());
        for (int i = 0; i < count; ++i) {
            auto *column = new CalendarDayColumn(_state, first.addDays(i), _hoursContent);
            // Equal stretch gives each day the same width, as the header and the all-day row
            // assume in their own arithmetic.
            row->addWidget(column, 1);
            _columns.push_back(column);
            connect(column, &CalendarTimeSelection::selected, this, &CalendarTimeGrid::createSpan);
            connect(column->blocks(), &CalendarDayBlocks::openEvent, this, &CalendarTimeGrid::openEvent);
            connect(column->blocks(), &CalendarDayBlocks::dropped, this, &CalendarTimeGrid::moveRequested);
            // A drag given up over another column may leave that column no leave event to read.
            connect(column->blocks(), &CalendarDayBlocks::dragFinished, this, [this] {
                for (CalendarDayColumn *each : _columns) each->blocks()->clearDropHint();
            });
        }
        fitWidth();
    }
    refresh();
}

// To be called after the state's events or the right to create have changed. relayout() replaces
// the indexes each column holds, and the all-day row adjusts its height, which can shift the hours
// area; hence the scroll position is set again at the end.
void CalendarTimeGrid::refresh() {
    for (CalendarDayColumn *column : _columns) {
        column->setSelectionEnabled(_state.canCreate);
        column->blocks()->relayout();
    }
    static_cast<AllDayRow *>(_allDay)->refresh();
    _header->update();
    setScrollPosition(_scroll);
}

int CalendarTimeGrid::scrollPosition() const { return _scroll; }

// The wish is stored before the bar may cut it to its range, so rangeChanged can apply it later.
void CalendarTimeGrid::setScrollPosition(int position) {
    _scroll = position;
    _hours->verticalScrollBar()->setValue(position);
}

void CalendarTimeGrid::fitWidth() {
    // Several days get a minimum width and scroll sideways below it, while a single day shrinks
    // with the view.
    _inner->setMinimumWidth(_count > 1 ? kMinWeekWidth : 0);
}

void CalendarTimeGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The hours area keeps its place when the grid grows or shrinks.
    setScrollPosition(_scroll);
}
