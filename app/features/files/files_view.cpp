// The list and grid of the file library: FilesDelegate paints, FilesView turns pointer and keys
// into requests.

#include "core/files/files_model.h"
#include "features/files/files_screen.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr QRgb kFolderColor = 0xFFB58028;
constexpr int kOwnerWidth = 120;
constexpr int kDateWidth = 100;
constexpr int kSizeWidth = 80;
constexpr int kMoreSize = 28;

QColor brandTint(qreal alpha) {
    QColor color = QColor::fromRgba(theme::kBrand);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

FilesDelegate::FilesDelegate(QObject *parent)
    : QStyledItemDelegate(parent) {
}

// Expects the cell as drawn: the cut row in the list, and in the grid the card already inset by 6
// pixels. The same goes for moreRect() and partAt().
QRect FilesDelegate::checkboxRect(const QRect &cell) const {
    if (_grid) return QRect(cell.left() + 10, cell.top() + 10, 18, 18);
    return QRect(cell.left() + 12, cell.center().y() - 9, 18, 18);
}

QRect FilesDelegate::moreRect(const QRect &cell) const {
    if (_grid) return QRect(cell.right() - 8 - kMoreSize, cell.top() + 6, kMoreSize, kMoreSize);
    return QRect(cell.right() - 8 - kMoreSize, cell.center().y() - kMoreSize / 2, kMoreSize, kMoreSize);
}

// With a viewport 785 wide, a row from 0 to 799 is cut to end at pixel 784. A viewport width of
// zero or less leaves the row as it is.
QRect FilesDelegate::rowCell(const QRect &rect, int viewportWidth) {
    QRect cell = rect;
    if (viewportWidth > 0 && cell.right() >= viewportWidth) cell.setRight(viewportWidth - 1);
    return cell;
}

// Places the fixed columns leftwards from the actions button, 8 pixels apart. In a row 800 wide
// the button starts at 763, size at 675, date at 567 and owner at 439; the name starts at 73 and
// gets the 358 pixels left. At a width of 442 or less the name gets zero, not a negative width.
FilesDelegate::Columns FilesDelegate::columns(const QRect &cell) const {
    // A gap of 12, the icon slot of 22 and a gap of 10; paintRow() fills that slot, so both must
    // change together.
    const int x = checkboxRect(cell).right() + 12 + 22 + 10;
    const int more = moreRect(cell).left() - 8;
    Columns placed;
    placed.size = QRect(more - kSizeWidth, cell.top(), kSizeWidth, cell.height());
    placed.date = QRect(placed.size.left() - kDateWidth - 8, cell.top(), kDateWidth, cell.height());
    placed.owner = QRect(placed.date.left() - kOwnerWidth - 8, cell.top(), kOwnerWidth, cell.height());
    placed.name = QRect(x, cell.top(), std::max(0, placed.owner.left() - 8 - x), cell.height());
    return placed;
}

// The checkbox is tested first and with 6 extra pixels on each side, so its 18 pixel box answers
// in an area of 30 by 30. In the grid, a click in the margin around the card hits no part.
FilesDelegate::Part FilesDelegate::partAt(const QRect &cell, const QPoint &position) const {
    if (!cell.contains(position)) return Part::None;
    if (checkboxRect(cell).adjusted(-6, -6, 6, 6).contains(position)) return Part::Checkbox;
    if (moreRect(cell).contains(position)) return Part::More;
    return Part::Row;
}

QSize FilesDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    if (_grid) return kTile;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 600, kRowHeight);
}

// Looks for the part in the same cell that was painted. Over the rest of the cell it hides the
// tooltip and still returns true, so the base class shows none of its own.
bool FilesDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                              const QModelIndex &index) {
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect cell = _grid ? option.rect.adjusted(6, 6, -6, -6) : rowCell(option.rect, view->viewport()->width());
    const QString name = index.data(FilesModel::NameRole).toString();
    switch (partAt(cell, event->pos())) {
    case Part::More:
        QToolTip::showText(event->globalPos(), QStringLiteral("Actions for ") + name, view);
        return true;
    case Part::Checkbox:
        QToolTip::showText(event->globalPos(), QStringLiteral("Select ") + name, view);
        return true;
    default:
        QToolTip::hideText();
        return true;
    }
}

void FilesDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (_grid) {
        paintTile(painter, option, index);
    } else {
        QStyleOptionViewItem row = option;
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view) row.rect = rowCell(option.rect, view->viewport()->width());
        paintRow(painter, row, index);
    }
    painter->restore();
}

void FilesDelegate::paintCheckbox(QPainter *painter, const QRect &box, bool selected, const QWidget *widget) const {
    const auto &t = theme::of(widget);
    const theme::CheckboxLook look = t.checkbox({.disabled = !_controlsEnabled, .selected = selected});
    painter->setPen(QPen(look.border, look.borderWidth));
    painter->setBrush(look.fill);
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (selected) icons::paint(*painter, icons::kCheckmark, QRectF(box).adjusted(2, 2, -2, -2), look.check);
}

void FilesDelegate::paintIcon(QPainter *painter, const QRectF &square, const QModelIndex &index,
                              const QWidget *widget) const {
    if (index.data(FilesModel::FolderRole).toBool()) {
        icons::paint(*painter, icons::kFolder, square, QColor::fromRgba(kFolderColor));
        return;
    }
    const auto kind =
        file_icon::kindOf(index.data(FilesModel::NameRole).toString(), index.data(FilesModel::MimeRole).toString());
    file_icon::paint(*painter, kind, square, theme::of(widget).muted());
}

void FilesDelegate::paintRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *widget = option.widget;
    const auto &t = theme::of(widget);
    const QRect cell = option.rect;
    const bool selected = index.data(FilesModel::SelectedRole).toBool();
    const bool folder = index.data(FilesModel::FolderRole).toBool();
    painter->fillRect(cell, selected ? brandTint(0.07) : t.color(t.colors.surface));
    if (_hovered == index && !selected) {
        QColor hover = t.color(t.colors.onSurface);
        hover.setAlphaF(0.04);
        painter->fillRect(cell, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(brandTint(0.6), 1));
        painter->drawRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->setPen(t.outline());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());

    paintCheckbox(painter, checkboxRect(cell), selected, widget);
    const int x = checkboxRect(cell).right() + 12;
    const int iconSize = folder ? 18 : 22;
    paintIcon(painter, QRectF(x + (22 - iconSize) / 2.0, cell.center().y() - iconSize / 2.0, iconSize, iconSize), index,
              widget);

    const auto [name, owner, date, size] = columns(cell);

    QFont nameFont = theme::font(t.text.bodyMedium.withSize(13).withWeight(500));
    painter->setFont(nameFont);
    painter->setPen(t.color(t.colors.onSurface));
    // Each marker takes 18 pixels, 12 for the icon and 6 before it, off the room for the name.
    // With both markers in a column of 358 the text gets at most 322, and the lock then ends
    // exactly at the column's edge.
    int markers = 0;
    const bool starred = index.data(FilesModel::StarredRole).toBool();
    const bool restricted = index.data(FilesModel::RestrictedRole).toBool();
    markers += starred ? 18 : 0;
    markers += restricted ? 18 : 0;
    const QString text = painter->fontMetrics().elidedText(index.data(FilesModel::NameRole).toString(), Qt::ElideRight,
                                                           std::max(0, name.width() - markers));
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft, text);
    // Measured while the painter still has the name's font; after the switch to the smaller font
    // below, the markers would land too far left.
    int markerX = name.left() + painter->fontMetrics().horizontalAdvance(text) + 6;
    if (starred) {
        icons::paint(*painter, icons::kStarFilled, QRectF(markerX, cell.center().y() - 6, 12, 12),
                     QColor::fromRgba(kFolderColor));
        markerX += 18;
    }
    if (restricted) icons::paint(*painter, icons::kLock, QRectF(markerX, cell.center().y() - 6, 12, 12), t.muted());

    painter->setFont(theme::font(t.text.bodySmall.withSize(12)));
    painter->setPen(t.muted());
    const auto column = [painter](const QRect &box, const QString &value, Qt::Alignment align) {
        painter->drawText(box, Qt::AlignVCenter | align,
                          painter->fontMetrics().elidedText(value, Qt::ElideRight, box.width()));
    };
    column(owner, index.data(FilesModel::OwnerRole).toString(), Qt::AlignLeft);
    column(date, index.data(FilesModel::DateTextRole).toString(), Qt::AlignLeft);
    column(size, index.data(FilesModel::SizeTextRole).toString(), Qt::AlignRight);
    icons::paint(*painter, icons::kMore, QRectF(moreRect(cell)).adjusted(6, 6, -6, -6),
                 _controlsEnabled ? t.muted() : t.outline());
}

void FilesDelegate::paintTile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *widget = option.widget;
    const auto &t = theme::of(widget);
    // The card is 6 pixels in from the item on each side, 188 by 160 for a 200 by 172 tile.
    // helpEvent() and FilesView repeat this inset for hit testing, so a change here has to be made
    // there too.
    const QRect cell = option.rect.adjusted(6, 6, -6, -6);
    const bool selected = index.data(FilesModel::SelectedRole).toBool();
    const bool folder = index.data(FilesModel::FolderRole).toBool();
    painter->setPen(option.state & QStyle::State_HasFocus ? brandTint(0.6) : t.outline());
    painter->setBrush(selected ? brandTint(0.07) : t.color(t.colors.surface));
    painter->drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    paintCheckbox(painter, checkboxRect(cell), selected, widget);
    icons::paint(*painter, icons::kMore, QRectF(moreRect(cell)).adjusted(6, 6, -6, -6),
                 _controlsEnabled ? t.muted() : t.outline());
    const int iconSize = folder ? 28 : 36;
    paintIcon(painter, QRectF(cell.center().x() - iconSize / 2.0, cell.top() + 44, iconSize, iconSize), index, widget);
    painter->setFont(theme::font(t.text.bodyMedium.withSize(13).withWeight(500)));
    painter->setPen(t.color(t.colors.onSurface));
    const QRect name(cell.left() + 10, cell.top() + 92, cell.width() - 20, 40);
    const QString text = index.data(FilesModel::NameRole).toString();
    // The name may wrap onto two lines: an area 168 wide allows 316 pixels, 20 less than two full
    // lines, as slack for the space lost where the first line breaks.
    QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, name.width() * 2 - 20);
    painter->drawText(name, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, shown);
    painter->setFont(theme::font(t.text.bodySmall.withSize(11)));
    painter->setPen(t.muted());
    painter->drawText(QRect(cell.left(), cell.bottom() - 28, cell.width(), 20), Qt::AlignCenter,
                      folder ? QStringLiteral("Folder") : index.data(FilesModel::SizeTextRole).toString());
}

// ---- FilesView ---------------------------------------------------------------------------------

FilesView::FilesView(QWidget *parent)
    : QListView(parent)
    , _delegate(new FilesDelegate(this)) {
    setObjectName(QStringLiteral("filesList"));
    setAccessibleName(QStringLiteral("Files"));
    setItemDelegate(_delegate);
    // One item's size hint is used for the rest, which works because sizeHint() does not look at
    // the index.
    setUniformItemSizes(true);
    // Selection is kept in the model and painted from SelectedRole, so the view's own is switched
    // off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays out 500 items at a time and handles events in between, so a long list does not block
    // the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
}

void FilesView::setGrid(bool grid) {
    // The delegate switches first, since the new layout asks it for the size of the items.
    _delegate->setGrid(grid);
    if (grid) {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setGridSize(FilesDelegate::kTile + QSize(12, 12));
        setSpacing(0);
        setViewportMargins(10, 10, 10, 10);
    } else {
        // Flow and wrapping set for the grid would survive the change of view mode, so they are
        // put back by hand; the empty grid size makes rows use the size hint again.
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setGridSize(QSize());
        setViewportMargins(0, 0, 0, 0);
    }
    scheduleDelayedItemsLayout();
}

QRect FilesView::cellRect(const QModelIndex &index) const {
    const QRect cell = visualRect(index);
    return _delegate->grid() ? cell : FilesDelegate::rowCell(cell, viewport()->width());
}

QRect FilesView::checkboxRect(const QModelIndex &index) const {
    QRect cell = cellRect(index);
    if (_delegate->grid()) cell = cell.adjusted(6, 6, -6, -6);
    return _delegate->checkboxRect(cell);
}

QRect FilesView::moreRect(const QModelIndex &index) const {
    QRect cell = cellRect(index);
    if (_delegate->grid()) cell = cell.adjusted(6, 6, -6, -6);
    return _delegate->moreRect(cell);
}

// Notes the pressed item and part for mouseReleaseEvent(). The base class is not called, so the
// current row and the focus are set here. The persistent index follows its row if the model
// changes before the release, and turns invalid if the row goes.
void FilesView::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    _pressed = index;
    QRect cell = cellRect(index);
    if (_delegate->grid()) cell = cell.adjusted(6, 6, -6, -6);
    _pressedPart = index.isValid() ? _delegate->partAt(cell, event->position().toPoint()) : FilesDelegate::Part::None;
    if (index.isValid()) setCurrentIndex(index);
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// A click counts when the left button comes up over the item it was pressed on. The part pressed
// decides what happens: pressed on the checkbox and released on the name of the same row, it still
// toggles.
void FilesView::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid() || index != _pressed) return;
    const FilesDelegate::Part part = _pressedPart;
    // Cleared before any signal, since a receiver may change the model, and so that a second
    // release finds nothing to act on.
    _pressed = QPersistentModelIndex();
    switch (part) {
    case FilesDelegate::Part::Checkbox:
        if (_delegate->controlsEnabled()) Q_EMIT toggleRequested(index);
        break;
    case FilesDelegate::Part::More:
        if (_delegate->controlsEnabled())
            Q_EMIT menuRequested(index, viewport()->mapToGlobal(moreRect(index).bottomLeft()));
        break;
    case FilesDelegate::Part::Row:
        // Sent even while controls are off, unlike the other two requests, so a receiver that
        // writes has to check for itself.
        Q_EMIT activateRequested(index);
        break;
    case FilesDelegate::Part::None:
        break;
    }
}

// The second press of a double click arrives here and not in mousePressEvent(). The first release
// has emptied _pressed and it stays empty, so the second release matches no item and the row is
// opened once.
void FilesView::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
}

// Repaints the whole viewport because the row the pointer came from must lose its highlight too.
// Over empty space the index is invalid and no row is highlighted. Without the base class, moving
// with the button down starts no drag.
void FilesView::mouseMoveEvent(QMouseEvent *event) {
    const QPersistentModelIndex index = indexAt(event->position().toPoint());
    _delegate->setHovered(index);
    viewport()->update();
}

// No move event reports that the pointer has left, so without this the last row would stay
// highlighted.
void FilesView::leaveEvent(QEvent *event) {
    _delegate->setHovered(QPersistentModelIndex());
    viewport()->update();
    QListView::leaveEvent(event);
}

// The keys handled here return before the base class sees them, even while controls are off, so
// Space and the menu key then do nothing. Arrows go to the base class, which moves the current
// row; without a current row every key goes there.
void FilesView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if (index.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT activateRequested(index);
            return;
        case Qt::Key_Space:
            if (_delegate->controlsEnabled()) Q_EMIT toggleRequested(index);
            return;
        case Qt::Key_Menu:
            if (_delegate->controlsEnabled())
                Q_EMIT menuRequested(index, viewport()->mapToGlobal(moreRect(index).bottomLeft()));
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

// A right click takes the item under the pointer, the keyboard the current one. Over empty space
// no menu is asked for.
void FilesView::contextMenuEvent(QContextMenuEvent *event) {
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || !_delegate->controlsEnabled()) return;
    setCurrentIndex(index);
    const QPoint where = event->reason() == QContextMenuEvent::Mouse
                             ? event->globalPos()
                             : viewport()->mapToGlobal(moreRect(index).bottomLeft());
    Q_EMIT menuRequested(index, where);
}
