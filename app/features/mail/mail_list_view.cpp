/*
 * Turns pointer, keyboard and menu input on the mail list into one signal, partActivated, which
 * names a row and the part of it that was used. Clicks, long presses, keys and menu entries all
 * end in activate(), which drops what the busy and loading states forbid. Those states and the
 * hovered row live in the tile, so painting and hit testing read the same values, and the view
 * repaints after changing them. A click needs press and release on the same part of the same row,
 * remembered between the two events in _pressed and _pressedPart.
 */
#include "features/mail/mail_list_view.h"

#include "core/mail/mail_list_model.h"
#include "features/mail/mail_row_controls.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

namespace {

using Part = MailMessageTile::Part;
using Kind = MailListModel::Kind;

constexpr int kLongPressMs = 500;

// An invalid index has no data and would read as kind 0, so callers check validity first.
Kind rowKind(const QModelIndex &index) { return Kind(index.data(MailListModel::KindRole).toInt()); }

bool isMessageRow(const QModelIndex &index) {
    const Kind kind = rowKind(index);
    return kind == Kind::Message || kind == Kind::ThreadChild;
}

} // namespace

MailListView::MailListView(QWidget *parent) : QListView(parent), _tile(new MailMessageTile(this)), _longPress(new QTimer(this)) {
    mail_row_controls::installAccessibility();
    setItemDelegate(_tile);
    setMouseTracking(true);
    // Heights depend on the row's kind, for example 28 for a day label and 76 or 96 for a message,
    // so one size cannot stand for all.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The ticked state comes from the model's CheckedRole, so Qt's own selection is off and cannot
    // disagree with it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Messages"));
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    // _longPressed makes the later release do nothing, so one hold does not both select and open.
    // It is set even if activate() then drops the request because the tile is busy. On rows that
    // are not messages the timeout changes nothing and the release still counts as a click.
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (!_pressed.isValid() || !isMessageRow(_pressed)) return;
        _longPressed = true;
        activate(_pressed, Part::Select);
    });
}

void MailListView::setModel(QAbstractItemModel *model) {
    QListView::setModel(model);
    // Accessible rows are numbered by position: any change of the rows renumbers them.
    _accessibleRows.follow(model, this);
}

QAccessibleInterface *MailListView::rowAccessible(int row) const {
    return mail_row_controls::rowAccessible(_accessibleRows, this, row);
}

void MailListView::setBusy(bool busy) {
    if (_tile->busy() == busy) return;
    _tile->setBusy(busy);
    viewport()->update();
}

void MailListView::setLoading(bool loading) {
    if (_tile->loading() == loading) return;
    _tile->setLoading(loading);
    viewport()->update();
}

void MailListView::setSelecting(bool selecting) {
    _tile->setSelecting(selecting);
    viewport()->update();
}

// The flag moves the columns inside a row but not its height, since sizeHint ignores it, so a
// repaint is enough and no new layout is needed.
void MailListView::setThreaded(bool threaded) {
    _tile->setThreaded(threaded);
    viewport()->update();
}

// The tile lays a row out from option.rect alone, so passing the row's visual rectangle makes hit
// areas fall where the parts are painted.
QStyleOptionViewItem MailListView::optionFor(const QModelIndex &index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.widget = this;
    return option;
}

MailMessageTile::Part MailListView::partAt(const QPoint &point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return Part::None;
    return _tile->hitTest(optionFor(index), index, point);
}

QRect MailListView::partRect(const QModelIndex &index, MailMessageTile::Part part) const {
    if (!index.isValid()) return {};
    if (part == Part::Row) return visualRect(index);
    return _tile->partRect(optionFor(index), index, part);
}

void MailListView::activate(const QModelIndex &index, MailMessageTile::Part part) {
    if (!index.isValid() || part == Part::None) return;
    const Kind kind = rowKind(index);
    // "Load more" depends on the loading state only, not on busy. For other rows busy blocks the
    // controls but still lets a row open and a queued message move to Drafts.
    if (kind == Kind::LoadMore) {
        if (part != Part::LoadMore || _tile->loading()) return;
    } else if (_tile->busy() && part != Part::Row && part != Part::MoveToDrafts) {
        return;
    }
    Q_EMIT partActivated(QPersistentModelIndex(index), part);
}

void MailListView::hoverAt(const QPoint &point) {
    const QModelIndex index = indexAt(point);
    if (QPersistentModelIndex(index) == _tile->hovered()) return;
    // The old row is copied out before setHovered replaces it, because both rows need a repaint:
    // one loses its archive and trash buttons, the other gains them.
    const QPersistentModelIndex previous = _tile->hovered();
    _tile->setHovered(index);
    if (previous.isValid()) viewport()->update(visualRect(previous));
    if (index.isValid()) viewport()->update(visualRect(index));
}

void MailListView::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    _pressed = index;
    _pressedPart = partAt(event->position().toPoint());
    _longPressed = false;
    // The base class is not called for a press, so the current row must be set here. The timer
    // starts whichever part was pressed, so holding on the star selects too.
    if (event->button() == Qt::LeftButton && mail_row_controls::takesFocus(index)) {
        setCurrentIndex(index);
        _longPress->start();
    }
    event->accept();
}

void MailListView::mouseMoveEvent(QMouseEvent *event) {
    hoverAt(event->position().toPoint());
    // Leaving the row ends the long press for good, but _pressed stays, so coming back to the same
    // part and releasing there is still a click.
    if (_pressed.isValid() && indexAt(event->position().toPoint()) != QModelIndex(_pressed)) _longPress->stop();
    QListView::mouseMoveEvent(event);
}

void MailListView::mouseReleaseEvent(QMouseEvent *event) {
    _longPress->stop();
    const QPersistentModelIndex pressed = _pressed;
    // Cleared before any early return, so a later move or timeout cannot act on a finished press.
    _pressed = QPersistentModelIndex();
    if (event->button() != Qt::LeftButton || _longPressed) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || QPersistentModelIndex(index) != pressed) return;
    const Part part = partAt(point);
    if (part != _pressedPart) return;
    activate(index, part);
}

void MailListView::leaveEvent(QEvent *event) {
    // This point lies outside the viewport and matches no row, so it clears the hover.
    hoverAt(QPoint(-1, -1));
    QListView::leaveEvent(event);
}

void MailListView::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // The rows' heights do not depend on the width, but their parts do.
    viewport()->update();
}

bool MailListView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        // The painted controls are named where the pointer rests; the row itself has no tooltip.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const MailMessageTile::Part part = partAt(help->pos());
        const QString text = mail_row_controls::name(index, part);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The part's rectangle bounds the tooltip: it goes away once the pointer leaves that
            // part.
            QToolTip::showText(help->globalPos(), text, viewport(), partRect(index, part));
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

// Lets the base class choose a row, then skips rows that take no focus. With a label at 0, a
// message at 1, a label at 2 and a message at 3, Up from 3 lands on 2 and the search returns 1; Up
// from 1 lands on 0, finds nothing above and stays on 1.
QModelIndex MailListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    QModelIndex next = QListView::moveCursor(cursorAction, modifiers);
    if (!model() || !next.isValid() || mail_row_controls::takesFocus(next)) return next;
    // A day label (or a loading row) was reached: go on to the nearest row in the same direction,
    // or stay where the cursor was when there is none.
    bool forward = true;
    switch (cursorAction) {
    case MoveUp:
    case MovePageUp:
    case MovePrevious:
    case MoveLeft:
    // End searches upwards, since nothing lies below the last row; Home takes the default and
    // searches downwards from the first.
    case MoveEnd: forward = false; break;
    default: break;
    }
    for (int row = next.row() + (forward ? 1 : -1); row >= 0 && row < model()->rowCount(rootIndex()); row += forward ? 1 : -1) {
        const QModelIndex candidate = model()->index(row, 0, rootIndex());
        if (mail_row_controls::takesFocus(candidate)) return candidate;
    }
    return mail_row_controls::takesFocus(current) ? current : QModelIndex();
}

void MailListView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if (index.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // activate() refuses Part::Row on a "Load more" row, so Enter must name the button
            // itself.
            activate(index, rowKind(index) == Kind::LoadMore ? Part::LoadMore : Part::Row);
            return;
        case Qt::Key_Space:
            // Space is used up on other rows too and does not reach the base class.
            if (isMessageRow(index)) activate(index, Part::Select);
            return;
        case Qt::Key_Menu:
            showMenu(index, viewport()->mapToGlobal(visualRect(index).center()));
            return;
        case Qt::Key_F10:
            if (event->modifiers() & Qt::ShiftModifier) {
                showMenu(index, viewport()->mapToGlobal(visualRect(index).center()));
                return;
            }
            break;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void MailListView::contextMenuEvent(QContextMenuEvent *event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    showMenu(index, event->globalPos());
}

void MailListView::showMenu(const QModelIndex &index, const QPoint &globalPosition) {
    // exec() runs its own event loop, so the model can change while the menu is open. The
    // persistent index follows the row, and if the row is removed it turns invalid and activate()
    // ignores the choice.
    const QPersistentModelIndex row(index);
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Message actions"));
    const auto add = [&](const QString &text, Part part, bool enabled = true) {
        QAction *action = menu.addAction(text);
        action->setEnabled(enabled && !_tile->busy());
        connect(action, &QAction::triggered, this, [this, row, part] { activate(row, part); });
    };
    const Kind kind = rowKind(index);
    if (kind == Kind::Outbox) {
        // The entry's own menu, "Outbox actions", from the page.
        activate(index, Part::Menu);
        return;
    }
    if (kind == Kind::LocalOutbox) {
        // Added without the helper so that it stays enabled while busy, matching the exception in
        // activate().
        QAction *move = menu.addAction(QStringLiteral("Move to Drafts"));
        connect(move, &QAction::triggered, this, [this, row] { activate(row, Part::MoveToDrafts); });
    } else if (kind == Kind::Draft) {
        add(QStringLiteral("Open draft"), Part::Row);
        add(QStringLiteral("Discard draft"), Part::Discard);
    } else if (isMessageRow(index)) {
        add(QStringLiteral("Open"), Part::Row);
        add(index.data(MailListModel::CheckedRole).toBool() ? QStringLiteral("Deselect") : QStringLiteral("Select"), Part::Select);
        add(index.data(MailListModel::FlaggedRole).toBool() ? QStringLiteral("Unstar message") : QStringLiteral("Star message"),
            Part::Star);
        add(QStringLiteral("Archive message"), Part::Archive);
        add(QStringLiteral("Trash message"), Part::Trash);
        if (kind == Kind::Message && index.data(MailListModel::ThreadCountRole).toInt() > 1) {
            add(index.data(MailListModel::ExpandedRole).toBool() ? QStringLiteral("Collapse conversation")
                                                                 : QStringLiteral("Expand conversation"),
                Part::Thread);
        }
    } else {
        return;
    }
    menu.exec(globalPosition);
}
