#include "features/leave/leave_history_view.h"

#include "core/employee/leave_history_model.h"
#include "features/leave/leave_request_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

LeaveHistoryView::LeaveHistoryView(QWidget *parent) : QListView(parent), _delegate(new LeaveRequestDelegate(this)) {
    setObjectName(QStringLiteral("leaveHistory"));
    setAccessibleName(QStringLiteral("Request history"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(_delegate);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    setBatchSize(100);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LeaveHistoryView::setCancelState(std::optional<int64_t> cancelling, bool enabled) {
    if (cancelling == _cancelling && enabled == _cancelEnabled) return;
    _cancelling = cancelling;
    _cancelEnabled = enabled;
    // The buttons' texts and widths change with the state; the heights do not.
    viewport()->update();
}

QRect LeaveHistoryView::cancelButtonRect(const QModelIndex &index) const {
    if (!index.isValid()) return {};
    return _delegate->cancelRect(visualRect(index), index).toAlignedRect();
}

void LeaveHistoryView::requestCancel(const QModelIndex &index) {
    if (!_cancelEnabled || _cancelling || !index.isValid()) return;
    if (!index.data(LeaveHistoryModel::CanCancelRole).toBool()) return;
    Q_EMIT cancelRequested(index);
}

void LeaveHistoryView::doItemsLayout() {
    // At the top the first cards are measured and shown at once and the rest follow in batches;
    // scrolled down, everything is measured in one go so the place scrolled to is kept.
    setLayoutMode(verticalScrollBar()->value() == 0 ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

void LeaveHistoryView::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        requestCancel(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void LeaveHistoryView::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && cancelButtonRect(index).contains(event->position().toPoint())) {
        requestCancel(index);
    }
}
