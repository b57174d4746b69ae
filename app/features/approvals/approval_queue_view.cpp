/*
 * Draws the pending requests as table-like rows inside a list view and turns clicks, keys and menu
 * choices into signals. Free functions derive the columns, cell positions and row height from a
 * width class and the text scale; the delegate caches that layout and uses the same rectangles for
 * painting, hit testing and tooltips, so what is seen and what is clicked agree. The view passes
 * mouse positions to the delegate, keeps the pressed row and part until release, and emits
 * rowChosen or quickDecision. It decides nothing itself: acting on the signals is left to whoever
 * is connected.
 */
#include "features/approvals/approval_queue_view.h"

#include "core/approvals/approval_queue_model.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace approval_queue {

namespace {
constexpr QRgb kRed = 0xFFD54C48;
} // namespace

// Dividing by the scale makes larger text count as a narrower table: 1300 px is Wide at scale 1,
// but at 1.5 it measures about 867 and becomes Medium. Scales outside 1 to 2.5 are clamped, here
// and wherever sizes are computed, so that all of them agree.
WidthClass widthClass(qreal tableWidth, qreal scale) {
    const qreal measured = tableWidth / std::clamp(scale, 1.0, 2.5);
    if (measured >= 1040) return WidthClass::Wide;
    if (measured >= 670) return WidthClass::Medium;
    return WidthClass::Narrow;
}

// The order here is the order on screen, from the left. Request and Actions are in every class:
// layout gives Request the spare width, and the button rectangles need an Actions cell.
QList<Column> columns(WidthClass widthClass) {
    switch (widthClass) {
    case WidthClass::Wide:
        return {Column::Request, Column::Type, Column::Requester, Column::Summary, Column::Submitted, Column::Level, Column::Actions};
    case WidthClass::Medium: return {Column::Request, Column::Requester, Column::Summary, Column::Level, Column::Actions};
    case WidthClass::Narrow: return {Column::Request, Column::Summary, Column::Actions};
    }
    return {};
}

QString label(Column column) {
    switch (column) {
    case Column::Request: return QStringLiteral("Request");
    case Column::Type: return QStringLiteral("Type");
    case Column::Requester: return QStringLiteral("Requester");
    case Column::Summary: return QStringLiteral("Summary");
    case Column::Submitted: return QStringLiteral("Submitted");
    case Column::Level: return QStringLiteral("Level");
    case Column::Actions: return QStringLiteral("Actions");
    }
    return {};
}

int fixedWidth(Column column) {
    switch (column) {
    // Zero marks the flexible column; its width comes from layout and its lower bound of 210 is
    // added separately.
    case Column::Request: return 0;
    case Column::Type: return 140;
    case Column::Requester: return 132;
    case Column::Summary: return 142;
    case Column::Submitted: return 106;
    case Column::Level: return 55;
    case Column::Actions: return 148;
    }
    return 0;
}

// The least width at which no cell runs past the row. Wide at scale 1 needs 210 + 723 = 933 px.
int minimumWidth(WidthClass widthClass, qreal scale) {
    const qreal a = std::clamp(scale, 1.0, 2.5);
    qreal width = 210 * a;
    for (const Column column : columns(widthClass)) width += fixedWidth(column) * a;
    return int(std::ceil(width));
}

QList<Cell> layout(WidthClass widthClass, int width, qreal scale) {
    const qreal a = std::clamp(scale, 1.0, 2.5);
    const QList<Column> shown = columns(widthClass);
    int fixed = 0;
    // Each width is rounded on its own, exactly as in the loop below. Rounding the sum instead
    // could leave the cells a pixel or more off the row's right edge at fractional scales.
    for (const Column column : shown) fixed += int(std::round(fixedWidth(column) * a));
    // Request takes what the others leave: Medium at 800 px and scale 1 has 477 px fixed, so
    // Request gets 323 and Actions runs from 652 to 800. Below the minimum width it stays at 210
    // times the scale and the last cells extend past the given width.
    const int flexible = std::max(int(std::round(210 * a)), width - fixed);
    QList<Cell> cells;
    int left = 0;
    for (const Column column : shown) {
        const int cellWidth = column == Column::Request ? flexible : int(std::round(fixedWidth(column) * a));
        cells.append({column, left, cellWidth});
        left += cellWidth;
    }
    return cells;
}

int rowHeight(WidthClass widthClass, qreal scale) {
    const qreal a = std::clamp(scale, 1.0, 2.5);
    return int(std::round((widthClass == WidthClass::Narrow ? 66 : 54) * a));
}

} // namespace approval_queue

using approval_queue::Column;

namespace {

QRect cellOf(const QRect &row, const QList<approval_queue::Cell> &cells, Column column) {
    for (const approval_queue::Cell &cell : cells) {
        // One pixel less than the row's height, which keeps the divider at the bottom out of the
        // cell. A column that the layout lacks gives an empty rectangle.
        if (cell.column == column) return QRect(row.left() + cell.left, row.top(), cell.width, row.height() - 1);
    }
    return {};
}

QString cellText(const QString &text) { return text.isEmpty() ? QStringLiteral("—") : text; }

// One line of text in a box, cut with an ellipsis when it does not fit. A text that fits, as most
// do, is shaped once for both measuring and drawing.
void drawLine(QPainter &painter, const QRect &box, const QString &text, const QFont &font, const QColor &color, Qt::Alignment vertical) {
    painter.setPen(color);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    if (line.naturalTextWidth() > box.width()) {
        // This path draws with the painter's font, which must be set here; the layout below
        // carries its own.
        painter.setFont(font);
        painter.drawText(box, vertical | Qt::AlignLeft | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
        return;
    }
    // Placed as drawText places a line: its ascent and descent, aligned in the box.
    const qreal height = line.ascent() + line.descent();
    const qreal top = vertical & Qt::AlignTop      ? box.top()
                      : vertical & Qt::AlignBottom ? box.top() + box.height() - height
                                                   : box.top() + (box.height() - height) / 2;
    layout.draw(&painter, QPointF(box.left(), top));
}

} // namespace

ApprovalQueueDelegate::ApprovalQueueDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Recomputes the layout when class, row width or scale differ from the last call. The returned
// reference is to the cached list, so a call with another width replaces the contents under a
// caller still iterating over it.
const QList<approval_queue::Cell> &ApprovalQueueDelegate::cells(int rowWidth) const {
    const auto wanted = std::make_tuple(_class, rowWidth, _scale);
    if (wanted != _cellsFor) {
        _cells = approval_queue::layout(_class, rowWidth, _scale);
        _cellsFor = wanted;
    }
    return _cells;
}

const QPixmap &ApprovalQueueDelegate::typeIcon(char32_t glyph, qreal size, QRgb color, qreal ratio) const {
    // Icons and button images share one cache, and the leading word keeps their keys apart.
    // Everything that affects the pixels belongs in the key. Use the returned reference at once,
    // as a later call to actions may clear the cache.
    const QString key = QStringLiteral("icon %1 %2 %3 %4").arg(uint(glyph)).arg(size).arg(color).arg(ratio);
    auto found = _images.find(key);
    if (found == _images.end()) found = _images.insert(key, icons::pixmap(glyph, size, QColor::fromRgba(color), ratio));
    return *found;
}

// Paints both buttons once into a transparent image that rows of the same size then reuse.
// Anything new that changes their look must join the key, or stale images are shown.
const QPixmap &ApprovalQueueDelegate::actions(const QSize &size, const theme::Theme &theme, qreal ratio) const {
    const QColor muted = theme.muted();
    const QString key = QStringLiteral("actions %1 %2 %3 %4 %5 %6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(_scale)
                            .arg(ratio)
                            .arg(_actionsEnabled)
                            .arg(muted.rgba());
    auto found = _images.find(key);
    if (found != _images.end()) return *found;
    // The two buttons as the row places them, from the Reject button's top left corner.
    const QRect approve = approveRect(QRect(QPoint(0, 0), size));
    const QRect reject = rejectRect(QRect(QPoint(0, 0), size));
    const QPoint origin(reject.left(), approve.top());
    // QRect::right() is the last pixel inside, hence the + 1. At scale 1 the image is 58 + 4 + 66
    // = 128 by 28 px, and a device ratio of 2 makes it 256 by 56 physical pixels. Setting the
    // ratio on the image lets the painting below stay in logical units.
    QPixmap image((QSizeF(approve.right() + 1 - origin.x(), approve.height()) * ratio).toSize());
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is copied into the cache.
        QPainter painter(&image);
        QColor border = QColor::fromRgba(approval_queue::kRed);
        border.setAlphaF(_actionsEnabled ? 0.5 : 0.2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset puts the one pixel outline on pixel centres and keeps it inside the
        // image.
        painter.drawRoundedRect(QRectF(approve.translated(-origin)).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setFont(theme::font(theme.text.bodyMedium.withSize(12), std::clamp(_scale, 1.0, 2.5)));
        QColor approveText = QColor::fromRgba(approval_queue::kRed);
        QColor rejectText = muted;
        if (!_actionsEnabled) {
            approveText.setAlphaF(0.38);
            rejectText.setAlphaF(0.38);
        }
        painter.setPen(approveText);
        painter.drawText(approve.translated(-origin), Qt::AlignCenter, QStringLiteral("Approve"));
        painter.setPen(rejectText);
        painter.drawText(reject.translated(-origin), Qt::AlignCenter, QStringLiteral("Reject"));
    }
    // A text scale slider or a new theme makes a few more; none is needed for long.
    if (_images.size() > 64) _images.clear();
    // Inserted after the possible clear, so the returned reference points at a live entry.
    return *_images.insert(key, image);
}

// Works back from the Actions cell's right edge, leaving 10 px free. With that cell at 652 to 799
// and scale 1, the button covers 724 to 789. The width grows with the scale while the height stays
// 28.
QRect ApprovalQueueDelegate::approveRect(const QRect &row) const {
    const QRect cell = cellOf(row, cells(row.width()), Column::Actions);
    const int height = 28;
    const int width = int(66 * std::clamp(_scale, 1.0, 2.5));
    return QRect(cell.right() - 10 - width + 1, cell.center().y() - height / 2, width, height);
}

// Placed from the Approve button with a 4 px gap, so moving that one moves both; in the same
// example it covers 662 to 719.
QRect ApprovalQueueDelegate::rejectRect(const QRect &row) const {
    const QRect approve = approveRect(row);
    const int width = int(58 * std::clamp(_scale, 1.0, 2.5));
    return QRect(approve.left() - 4 - width, approve.top(), width, approve.height());
}

// Purely geometric: it names a button even while actions are disabled, so callers must check that
// themselves. The gap between the buttons counts as the row.
ApprovalQueueDelegate::Part ApprovalQueueDelegate::partAt(const QRect &row, const QPoint &position) const {
    if (approveRect(row).contains(position)) return Part::Approve;
    if (rejectRect(row).contains(position)) return Part::Reject;
    return Part::Row;
}

// Ignores the index on purpose: the view is set to uniform item sizes, which holds only while all
// rows have the same hint.
QSize ApprovalQueueDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return QSize(approval_queue::minimumWidth(_class, _scale), approval_queue::rowHeight(_class, _scale));
}

void ApprovalQueueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &theme = theme::of(option.widget);
    const QRect row = option.rect;
    const QString key = index.data(ApprovalQueueModel::KeyRole).toString();
    painter->save();
    QColor background = theme.color(theme.colors.surface);
    painter->fillRect(row, background);
    // The selection is matched by the request's key rather than by row number, and it wins over
    // the hover tint. Both tints are nearly transparent and need the opaque surface painted first.
    if (_selected && *_selected == key) {
        QColor tint = QColor::fromRgba(approval_queue::kRed);
        tint.setAlphaF(0.055);
        painter->fillRect(row, tint);
    } else if (_hovered == index) {
        QColor tint = theme.color(theme.colors.onSurface);
        tint.setAlphaF(0.025);
        painter->fillRect(row, tint);
    }
    if (option.state & QStyle::State_HasFocus) {
        QPen focus(theme.color(theme.colors.primary));
        painter->setPen(focus);
        // An outline drawn with a one pixel pen reaches one pixel beyond the rectangle's size, so
        // the width shrinks by 1 to stay in the row and the height by 2 to stay clear of the
        // divider as well.
        painter->drawRect(row.adjusted(0, 0, -1, -2));
    }
    painter->setPen(theme.outline());
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const qreal scale = std::clamp(_scale, 1.0, 2.5);
    const QFont strong = theme::font(theme.text.bodyMedium.withSize(12).withWeight(600), scale);
    const QFont plain = theme::font(theme.text.bodyMedium.withSize(12), scale);
    const QFont secondary = theme::font(theme.text.bodySmall.withSize(11), scale);
    const QColor textColor = theme.color(theme.colors.onSurface);
    const QColor muted = theme.muted();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const auto line = [&](const QRect &box, const QString &text, const QFont &font, const QColor &color, Qt::Alignment vertical) {
        drawLine(*painter, box, cellText(text), font, color, vertical);
    };

    // This loop holds a reference into the cached layout. approveRect, rejectRect and actions ask
    // for cells again while it runs, which is harmless because they pass the same row width;
    // another width would replace the list mid-loop.
    for (const approval_queue::Cell &cell : cells(row.width())) {
        const QRect box = QRect(row.left() + cell.left + approval_queue::kPad, row.top(), cell.width - 2 * approval_queue::kPad,
                                row.height() - 1);
        switch (cell.column) {
        case Column::Request: {
            const qreal iconSize = 17 * scale;
            const QPointF icon(box.left(), box.center().y() - iconSize / 2);
            painter->drawPixmap(icon, typeIcon(char32_t(index.data(ApprovalQueueModel::IconRole).toUInt()), iconSize,
                                               approval_queue::kRed, ratio));
            const QRect text = box.adjusted(int(iconSize) + 8, 0, 0, 0);
            QStringList second{index.data(ApprovalQueueModel::NumberRole).toString()};
            // Narrow has no Requester and Level columns, so their values move to the second line,
            // after the number.
            if (_class == approval_queue::WidthClass::Narrow) {
                second << index.data(ApprovalQueueModel::RequesterRole).toString();
                const qint64 level = index.data(ApprovalQueueModel::LevelRole).toLongLong();
                if (level >= 1) second << QStringLiteral("L%1").arg(level);
            }
            // Empty parts go before joining, so no separator is left dangling. If nothing remains,
            // the line shows the dash for an empty cell.
            second.removeAll(QString());
            const int half = text.height() / 2;
            line(QRect(text.left(), text.top(), text.width(), half), index.data(ApprovalQueueModel::TitleRole).toString(), strong,
                 textColor, Qt::AlignBottom);
            line(QRect(text.left(), text.top() + half + 2, text.width(), half - 2), second.join(QStringLiteral(" · ")), secondary,
                 muted, Qt::AlignTop);
            break;
        }
        case Column::Type: line(box, index.data(ApprovalQueueModel::TypeNameRole).toString(), plain, textColor, Qt::AlignVCenter); break;
        case Column::Requester: line(box, index.data(ApprovalQueueModel::RequesterRole).toString(), plain, textColor, Qt::AlignVCenter); break;
        case Column::Summary: line(box, index.data(ApprovalQueueModel::SummaryRole).toString(), plain, textColor, Qt::AlignVCenter); break;
        case Column::Submitted: line(box, index.data(ApprovalQueueModel::SubmittedRole).toString(), plain, textColor, Qt::AlignVCenter); break;
        case Column::Level: {
            const qint64 level = index.data(ApprovalQueueModel::LevelRole).toLongLong();
            // A level below 1 means there is none to show and becomes the dash.
            line(box, level >= 1 ? QStringLiteral("L%1").arg(level) : QString(), plain, textColor, Qt::AlignVCenter);
            break;
        }
        case Column::Actions: {
            const QRect approve = approveRect(row);
            const QRect reject = rejectRect(row);
            // The image begins at the Reject button's left and the Approve button's top, the same
            // origin that actions used to draw it.
            painter->drawPixmap(QPoint(reject.left(), approve.top()), actions(row.size(), theme, ratio));
            break;
        }
        }
    }
    painter->restore();
}

// Shows the full text of the cell under the pointer, which matters when the painted text was cut.
// Events other than tooltips go to the base class.
bool ApprovalQueueDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
    if (!event || !view || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    for (const approval_queue::Cell &cell : cells(option.rect.width())) {
        // The right edge is exclusive, so a position on the border of two cells belongs to the
        // right one.
        if (event->pos().x() < option.rect.left() + cell.left || event->pos().x() >= option.rect.left() + cell.left + cell.width)
            continue;
        QString tip;
        switch (cell.column) {
        case Column::Request: tip = index.data(ApprovalQueueModel::TitleRole).toString(); break;
        case Column::Type: tip = index.data(ApprovalQueueModel::TypeNameRole).toString(); break;
        case Column::Requester: tip = index.data(ApprovalQueueModel::RequesterRole).toString(); break;
        case Column::Summary: tip = index.data(ApprovalQueueModel::SummaryRole).toString(); break;
        case Column::Submitted: tip = index.data(ApprovalQueueModel::SubmittedRole).toString(); break;
        case Column::Level: break;
        case Column::Actions:
            tip = partAt(option.rect, event->pos()) == Part::Approve  ? QStringLiteral("Approve")
                  : partAt(option.rect, event->pos()) == Part::Reject ? QStringLiteral("Reject")
                                                                      : QString();
            break;
        }
        // Reached without a tip for the Level column, for empty values and for the space around
        // the buttons.
        if (tip.isEmpty()) return false;
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    return false;
}

ApprovalQueueView::ApprovalQueueView(QWidget *parent) : QListView(parent), _delegate(new ApprovalQueueDelegate(this)) {
    setObjectName(QStringLiteral("approvalQueue"));
    setAccessibleName(QStringLiteral("Pending requests"));
    // The view does not take ownership of a delegate; this one is freed because the view is its
    // parent.
    setItemDelegate(_delegate);
    setUniformItemSizes(true);
    // The highlighted row is the delegate's own state, set by key, so Qt's selection stays off.
    setSelectionMode(QAbstractItemView::NoSelection);
    // A permanent scroll bar keeps the viewport's width, and with it the column layout, from
    // jumping when the number of rows changes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a button is held and the hover tint would
    // not follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void ApprovalQueueView::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Remembers where the press began, for the release to compare. The base class is not called,
    // so the row is made current explicitly and the keyboard carries on from it.
    _pressed = index;
    _pressedPart = index.isValid() ? _delegate->partAt(visualRect(index), event->position().toPoint())
                                   : ApprovalQueueDelegate::Part::Row;
    if (index.isValid()) setCurrentIndex(index);
    event->accept();
}

void ApprovalQueueView::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index == _pressed) {
        const auto part = _delegate->partAt(visualRect(index), event->position().toPoint());
        // A button fires when press and release hit the same one: pressing Approve and releasing
        // on Reject emits nothing. With actions disabled the click is swallowed here and does not
        // open the row either.
        if (part == _pressedPart && part != ApprovalQueueDelegate::Part::Row) {
            if (_delegate->actionsEnabled()) Q_EMIT quickDecision(index, part == ApprovalQueueDelegate::Part::Approve);
        } else if (part == ApprovalQueueDelegate::Part::Row) {
            Q_EMIT rowChosen(index);
        }
    }
    // Cleared on every release, so one without a press of its own matches no row.
    _pressed = QPersistentModelIndex();
    event->accept();
}

void ApprovalQueueView::mouseMoveEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Over empty space the index is invalid, which clears the hover. The whole viewport is
    // repainted because the row left behind has to lose its tint too.
    _delegate->setHovered(index);
    viewport()->update();
    QListView::mouseMoveEvent(event);
}

void ApprovalQueueView::leaveEvent(QEvent *event) {
    _delegate->setHovered(QPersistentModelIndex());
    viewport()->update();
    QListView::leaveEvent(event);
}

void ApprovalQueueView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    // Return, Enter and Space do what a click on the row does. Other keys, and these while no row
    // is current, go to the base class, which handles moving through the list.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT rowChosen(current);
        event->accept();
        return;
    }
    if (current.isValid() && event->key() == Qt::Key_Menu) {
        // visualRect is in viewport coordinates, so the viewport, not the view, maps the point to
        // the screen.
        offerActions(current, viewport()->mapToGlobal(visualRect(current).center()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ApprovalQueueView::contextMenuEvent(QContextMenuEvent *event) {
    // A menu asked for with the mouse belongs to the row under the pointer; one asked for by
    // keyboard belongs to the current row, wherever the pointer is. With no row there is no menu.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    offerActions(index, event->globalPos());
}

void ApprovalQueueView::offerActions(const QModelIndex &index, const QPoint &globalPosition) {
    // popup returns at once, so the menu has to outlive this call: it lives on the heap and
    // deletes itself on closing.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The model may change while the menu is open. A persistent index follows its row and turns
    // invalid if the row is removed, and the actions then emit nothing.
    const QPersistentModelIndex row(index);
    QAction *approve = menu->addAction(QStringLiteral("Approve"), this, [this, row] {
        if (row.isValid()) Q_EMIT quickDecision(row, true);
    });
    QAction *reject = menu->addAction(QStringLiteral("Reject"), this, [this, row] {
        if (row.isValid()) Q_EMIT quickDecision(row, false);
    });
    // Read once, when the menu opens; a change while it is showing does not alter the entries.
    approve->setEnabled(_delegate->actionsEnabled());
    reject->setEnabled(_delegate->actionsEnabled());
    menu->popup(globalPosition);
}
