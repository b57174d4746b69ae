#include "features/requester/request_rows_view.h"

#include "features/requester/request_row_delegate.h"

#include <QKeyEvent>

RequestRowsView::RequestRowsView(QWidget *parent) : QListView(parent) {
    setObjectName(QStringLiteral("requestRows"));
    setAccessibleName(QStringLiteral("Requests"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RequestRowDelegate(this));
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractItemView::clicked, this, &RequestRowsView::opened);
}

void RequestRowsView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT opened(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}
