/*
 * Sets up a list view that draws its rows through AgreementRowDelegate and turns both a click and
 * Enter on the current row into the opened signal.
 */
#include "features/agreements/agreement_rows_view.h"

#include "features/agreements/agreement_row_delegate.h"

#include <QKeyEvent>

AgreementRowsView::AgreementRowsView(QWidget *parent) : QListView(parent) {
    setObjectName(QStringLiteral("agreementRows"));
    setAccessibleName(QStringLiteral("Agreements"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new AgreementRowDelegate(this));
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractItemView::clicked, this, &AgreementRowsView::opened);
}

void AgreementRowsView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT opened(currentIndex());
        // Returning here keeps Enter from the base class; without a valid current row the key goes
        // there as usual.
        return;
    }
    QListView::keyPressEvent(event);
}
