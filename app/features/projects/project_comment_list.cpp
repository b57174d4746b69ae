/*
 * Shows the discussion at its full height, without scroll bars of its own, so that a scroll area
 * around it does the scrolling. sizeHint adds up the row heights the delegate has so far, and new
 * layouts or a new width make the parent ask for it again. Mouse and keyboard both pick a target
 * from the delegate's layout of the row and go through activate, which emits targetActivated. The
 * focused target is an index into the current row's targets, kept in the delegate and cleared when
 * the current row changes.
 */
#include "features/projects/project_comment_list.h"

#include "core/projects/project_comment_model.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

ProjectCommentList::ProjectCommentList(ProjectCommentModel *model, QWidget *parent)
    : QListView(parent), _model(model), _delegate(new ProjectCommentDelegate(this)) {
    setObjectName(QStringLiteral("discussionList"));
    setAccessibleName(QStringLiteral("Discussion"));
    setItemDelegate(_delegate);
    setModel(model);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // A long discussion is laid out a batch of rows per turn of the event loop, so the first rows
    // show at once and the user-interface thread never stalls on all of them.
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    // Moves must arrive without a button held, for the pointing hand over targets.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    const auto changed = [this] { relayout(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    // The rows are laid out by then. Only the estimates in sizeHint give way to real heights, so
    // it is enough that the parent asks again.
    connect(_delegate, &ProjectCommentDelegate::laidOut, this, [this] { updateGeometry(); });
}

void ProjectCommentList::relayout() {
    updateGeometry();
    scheduleDelayedItemsLayout();
}

// The width is held to at least 200 as in the delegate's paint, so this finds the layout that was
// painted. The reference lasts only as long as the delegate keeps that layout.
const std::vector<ProjectCommentDelegate::Target> &ProjectCommentList::targets(int row) const {
    return _delegate->layoutFor(_model->index(row), std::max(viewport()->width(), 200)).targets;
}

QRect ProjectCommentList::targetRect(int row, int target) const {
    const auto &all = targets(row);
    if (target < 0 || target >= int(all.size())) return {};
    return all[size_t(target)].rect.translated(visualRect(_model->index(row)).topLeft());
}

QSize ProjectCommentList::sizeHint() const {
    const int width = std::max(viewport()->width(), 200);
    int height = 0;
    // Rows not laid out yet count at an estimate; the list grows as the batches lay them out.
    constexpr int kEstimate = 140;
    // With rows of 84 and 120 px laid out and a third one not yet, this gives 344.
    for (int row = 0; row < _model->rowCount(); ++row) height += _delegate->laidOutHeight(_model->index(row), width).value_or(kEstimate);
    return {width, height + 2 * frameWidth()};
}

void ProjectCommentList::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Rows are as tall as their text at this width.
    if (viewport()->width() != _width) {
        // A change of height alone does not get here: the list grows as batches are laid out, and
        // starting the layout again each time would be wasted work.
        _width = viewport()->width();
        relayout();
    }
}

// Where rectangles overlap, the first target in reading order wins; -1 means the point is on none.
int ProjectCommentList::targetAt(int row, const QPoint &viewportPoint) const {
    const QPoint inRow = viewportPoint - visualRect(_model->index(row)).topLeft();
    const auto &all = targets(row);
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[size_t(i)].rect.contains(inRow)) return i;
    }
    return -1;
}

void ProjectCommentList::activate(int row, int target) {
    const auto &all = targets(row);
    if (target < 0 || target >= int(all.size())) return;
    // A copy, because a listener may make the delegate drop the layout this target lives in.
    const ProjectCommentDelegate::Target chosen = all[size_t(target)];
    if (!chosen.enabled) return;
    const QRect rect = targetRect(row, target);
    Q_EMIT targetActivated(row, chosen, viewport()->mapToGlobal(rect.bottomLeft()));
}

void ProjectCommentList::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const int target = targetAt(index.row(), event->position().toPoint());
    if (target < 0) return;
    // Set on release, since the press can change the current row, which clears the focused target.
    _delegate->setFocusedTarget(target);
    activate(index.row(), target);
}

void ProjectCommentList::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool over = index.isValid() && targetAt(index.row(), event->position().toPoint()) >= 0;
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ProjectCommentList::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const int target = index.isValid() ? targetAt(index.row(), help->pos()) : -1;
        if (target >= 0) {
            // The name is given in full, also where the painted file name was elided.
            QToolTip::showText(help->globalPos(), targets(index.row())[size_t(target)].name, viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void ProjectCommentList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    _delegate->setFocusedTarget(-1);
    if (!current.isValid()) return;
    // The details around the list scroll, not the list.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            if (!area->widget()) break;
            const QRect rect = visualRect(current);
            const QPoint top = viewport()->mapTo(area->widget(), rect.topLeft());
            // Aims at the middle of the row with half its height plus 8 px as the margin: a row of
            // 100 px at y 500 asks for 492 to 608.
            area->ensureVisible(top.x(), top.y() + rect.height() / 2, 0, rect.height() / 2 + 8);
            break;
        }
    }
}

void ProjectCommentList::announceTarget() {
    const QModelIndex current = currentIndex();
    const int target = _delegate->focusedTarget();
    if (!current.isValid() || target < 0) return;
    const auto &all = targets(current.row());
    if (target >= int(all.size())) return;
    // A target is neither a widget nor an item of the model, so its name becomes the list's
    // description for a screen reader to speak.
    setAccessibleDescription(all[size_t(target)].name);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ProjectCommentList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = current.row();
    const int count = int(targets(row).size());
    const int focused = _delegate->focusedTarget();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (count == 0) break;
        const int step = event->key() == Qt::Key_Right ? 1 : -1;
        // Adding count keeps the remainder from going negative: with 4 targets, Left from 0 gives
        // (0 - 1 + 4) % 4 = 3, and Right from 3 gives 0. With none focused, Right starts at the
        // first and Left at the last.
        _delegate->setFocusedTarget(focused < 0 ? (step > 0 ? 0 : count - 1) : (focused + step + count) % count);
        // Setting the focused target repaints nothing by itself.
        viewport()->update(visualRect(current));
        announceTarget();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The last target is the comment menu, so these keys activate it while no target is
        // focused.
        activate(row, focused >= 0 ? focused : count - 1);
        return;
    case Qt::Key_Menu:
        activate(row, count - 1);
        return;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier) {
            activate(row, count - 1);
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}
