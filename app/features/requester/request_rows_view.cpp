#include "features/requester/request_rows_view.h"

#include "features/requester/request_row_delegate.h"

#include <QKeyEvent>
#include <QScrollBar>

RequestRowsView::RequestRowsView(QWidget *parent) : QListView(parent) {
    setObjectName(QStringLiteral("requestRows"));
    setAccessibleName(QStringLiteral("Requests"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RequestRowDelegate(this));
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    setBatchSize(100);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractItemView::clicked, this, &RequestRowsView::opened);
}

void RequestRowsView::doItemsLayout() {
    // Measuring a card lays out its ladder, which over thousands of requests delays the first
    // show. At the top the first cards are measured and shown at once and the rest follow in
    // batches; scrolled down, everything is measured in one go, since while batches run the scroll
    // range covers only the cards measured so far and the place the user scrolled to would be lost.
    setLayoutMode(verticalScrollBar()->value() == 0 ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

void RequestRowsView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT opened(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}
