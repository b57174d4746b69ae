#include "features/activity/activity_list_view.h"

#include "core/activity/activity_list_model.h"
#include "ui/accessible_list_row.h"
#include "ui/scope.h"
#include "ui/theme.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QPointer>
#include <QWindow>
#include <algorithm>

namespace {

const QString kMarkRead = QStringLiteral("Mark read");

// One row as assistive technology sees it: a list item named by the row's accessible text; its
// default action opens the row, and an unread row can be marked read.
class RowAccessible : public AccessibleListRow<ActivityListView> {
public:
    using AccessibleListRow::AccessibleListRow;

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        switch (kind) {
        case QAccessible::Name:
            return _index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description: {
            QStringList parts;
            for (int role : {int(ActivityListModel::BodyRole), int(ActivityListModel::TimeRole)}) {
                const QString part = _index.data(role).toString();
                if (!part.isEmpty()) parts << part;
            }
            return parts.join(QLatin1Char('\n'));
        }
        default:
            return {};
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = rowState();
        if (state.invalid) return state;
        return state;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        QStringList names{pressAction()};
        if (_index.data(ActivityListModel::UnreadRole).toBool()) names << kMarkRead;
        return names;
    }
    void doAction(const QString &name) override {
        if (!isValid()) return;
        if (name == pressAction()) {
            _view->openRow(_index);
        } else if (name == kMarkRead) {
            _view->markRow(_index);
        }
    }
    QStringList keyBindingsForAction(const QString &name) const override {
        if (name == pressAction()) return {QStringLiteral("Return")};
        return {};
    }
};

} // namespace

ActivityListView::ActivityListView(QWidget *parent) : QListView(parent), _delegate(new ActivityDelegate(this)) {
    AccessibleList<ActivityListView, RowAccessible>::install();
    setObjectName(QStringLiteral("activityList"));
    setAccessibleName(QStringLiteral("Activity"));
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards are laid out again when the width changes (see resizeEvent), not the height.
    setResizeMode(QListView::Fixed);
    setUniformItemSizes(false);
    setBatchSize(100);
    setMouseTracking(true);
    // The page below shows between the cards.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_Hover);
}

ActivityListView::~ActivityListView() = default;

void ActivityListView::setModel(QAbstractItemModel *model) {
    QListView::setModel(model);
    // Accessible rows are numbered by position: any change of the rows renumbers them.
    _accessibleRows.follow(model, this);
}

void ActivityListView::doItemsLayout() {
    // At the top, the first cards are measured and shown at once and the rest follow in batches.
    // Scrolled down, everything is measured in one go: while batches run the scroll range covers
    // only the cards measured so far, which would lose the place the user scrolled to.
    setLayoutMode(verticalScrollBar()->value() == 0 ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

void ActivityListView::setOpenEnabled(bool enabled) {
    if (enabled == _delegate->openEnabled()) return;
    _delegate->setOpenEnabled(enabled);
    viewport()->update();
}

void ActivityListView::setMarkReadEnabled(bool enabled) {
    if (enabled == _delegate->markReadEnabled()) return;
    _delegate->setMarkReadEnabled(enabled);
    viewport()->update();
}

ActivityDelegate::RowLayout ActivityListView::rowLayout(const QModelIndex &index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return _delegate->rowLayout(option, index);
}

void ActivityListView::openRow(const QModelIndex &index) {
    if (!index.isValid() || !openEnabled()) return;
    Q_EMIT openRequested(index);
}

void ActivityListView::markRow(const QModelIndex &index) {
    if (!index.isValid() || !markReadEnabled() || !index.data(ActivityListModel::UnreadRole).toBool()) return;
    Q_EMIT markReadRequested(index);
}

// --- pointer and keyboard ------------------------------------------------------------------------

void ActivityListView::hoverAt(const QPoint &position, bool pressed) {
    const QModelIndex index = indexAt(position);
    const bool onButton = index.isValid() && rowLayout(index).markRead.contains(position);
    const QPersistentModelIndex button = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
    const bool buttonPressed = pressed && onButton;
    if (button != _hoveredButton || buttonPressed != _buttonPressed) {
        if (_hoveredButton.isValid()) viewport()->update(visualRect(_hoveredButton));
        _hoveredButton = button;
        _buttonPressed = buttonPressed;
        _delegate->setHoveredButton(button, buttonPressed);
        if (onButton) viewport()->update(visualRect(index));
    }
    const bool actionable = onButton ? markReadEnabled() : index.isValid() && openEnabled();
    viewport()->setCursor(actionable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ActivityListView::mousePressEvent(QMouseEvent *event) {
    const QPoint position = event->position().toPoint();
    _pressed = indexAt(position);
    _pressedOnButton = _pressed.isValid() && rowLayout(_pressed).markRead.contains(position);
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) hoverAt(position, true);
}

void ActivityListView::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    hoverAt(event->position().toPoint(), event->buttons().testFlag(Qt::LeftButton));
}

void ActivityListView::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint position = event->position().toPoint();
    const QPersistentModelIndex index = indexAt(position);
    const bool onButton = index.isValid() && rowLayout(index).markRead.contains(position);
    // A tap is a press and a release on the same row, and on the same part of it.
    const bool tapped = event->button() == Qt::LeftButton && index.isValid() && index == _pressed &&
                        onButton == _pressedOnButton;
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    hoverAt(position, false);
    if (!tapped) return;
    if (onButton) {
        markRow(index);
    } else {
        openRow(index);
    }
}

void ActivityListView::leaveEvent(QEvent *event) {
    if (_hoveredButton.isValid()) viewport()->update(visualRect(_hoveredButton));
    _hoveredButton = QPersistentModelIndex();
    _buttonPressed = false;
    _delegate->setHoveredButton({}, false);
    QListView::leaveEvent(event);
}

void ActivityListView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!current.isValid() || (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier) break;
        openRow(current);
        event->accept();
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (!current.isValid() || (event->key() == Qt::Key_F10 && event->modifiers() != Qt::ShiftModifier)) break;
        scrollTo(current);
        showMenu(current, viewport()->mapToGlobal(visualRect(current).center()));
        event->accept();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ActivityListView::contextMenuEvent(QContextMenuEvent *event) {
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    const QPoint global = event->reason() == QContextMenuEvent::Mouse
                              ? event->globalPos()
                              : viewport()->mapToGlobal(visualRect(index).center());
    showMenu(index, global);
}

void ActivityListView::showMenu(const QModelIndex &index, const QPoint &globalPosition) {
    // A read row has nothing more to offer than opening it.
    if (!index.data(ActivityListModel::UnreadRole).toBool()) return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("activityRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPersistentModelIndex row(index);
    QAction *mark = menu->addAction(kMarkRead, this, [this, row] { markRow(row); });
    mark->setEnabled(markReadEnabled());
    menu->popup(globalPosition);
}

// --- changes -------------------------------------------------------------------------------------

bool ActivityListView::event(QEvent *event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) followTheme();
    return QListView::event(event);
}

void ActivityListView::followTheme() {
    // A palette or font set on the window does not reliably reach a view whose font is resolved
    // through the style: the scope itself says when the theme or the text scale changes.
    auto *scope = scope::provided<theme::ThemeScope>(this);
    if (scope == _themeScope) return;
    if (_themeScope) disconnect(_themeScope, nullptr, this, nullptr);
    _themeScope = scope;
    if (scope) connect(scope, &theme::ThemeScope::changed, this, &ActivityListView::themeChanged);
}

void ActivityListView::themeChanged() {
    // Another theme or text scale can change every card's height; the colours are read at paint.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void ActivityListView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        themeChanged();
    }
    QListView::changeEvent(event);
}

void ActivityListView::resizeEvent(QResizeEvent *event) {
    // The viewport's size: a scroll bar that comes or goes changes the width too.
    QListView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void ActivityListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // What sizes a card: its texts, and its read state (the title's weight, the button's room).
    static const QList<int> sizing = {Qt::DisplayRole, ActivityListModel::TitleRole, ActivityListModel::BodyRole,
                                      ActivityListModel::TimeRole, ActivityListModel::UnreadRole};
    const bool resized = roles.isEmpty() || std::any_of(roles.begin(), roles.end(), [](int role) {
                             return sizing.contains(role);
                         });
    if (resized) scheduleDelayedItemsLayout();
}

// --- accessibility -------------------------------------------------------------------------------

QAccessibleInterface *ActivityListView::rowAccessible(int row) const {
    return _accessibleRows.at<RowAccessible>(this, row);
}
