/*
 * Lays page cards out in rows that fill the width and turns mouse and keys into open and pin
 * requests. A resize picks the column count and from it the cell size, which the delegate reads
 * back as the card's width. When the grid fits its content, its height follows from rows and
 * columns, so changes to either must announce a new geometry. A click is judged from press and
 * release together.
 */
#include "features/finance/finance_page_grid.h"

#include "features/finance/finance_page_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

constexpr int kCardGap = 2 * FinancePageDelegate::kInset;
constexpr int kGridCellHeight = FinancePageDelegate::kCardHeight + kCardGap;

} // namespace

int FinancePageGrid::columns(int availableWidth) { return availableWidth >= 660 ? 3 : availableWidth >= 420 ? 2 : 1; }

int FinancePageGrid::cardWidth(int availableWidth) {
    const int count = columns(availableWidth);
    // At 700 there are 3 columns and two gaps, so a card is (700 − 28) / 3 = 224 wide.
    return std::max(0, (availableWidth - kCardGap * (count - 1)) / count);
}

FinancePageGrid::FinancePageGrid(QWidget *parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new FinancePageDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    // Without selection the list still keeps a current index, which is what the keys act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A starting size that holds until the first resize computes the real one.
    setGridSize(QSize(240, kGridCellHeight));
}

void FinancePageGrid::setFitContent(bool fit) {
    _fit = fit;
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // With the fixed policy the surrounding layout takes the height from sizeHint, so the grid has
    // nothing left to scroll.
    setSizePolicy(QSizePolicy::Preferred, fit ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
}

int FinancePageGrid::columnCount() const { return columns(viewport()->width() - kCardGap); }

int FinancePageGrid::contentHeight() const {
    const int rows = model() ? model()->rowCount() : 0;
    const int count = std::max(1, columnCount());
    // Rounds up to whole rows: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, 330 high. No model
    // or no cards gives 0.
    return ((rows + count - 1) / count) * kGridCellHeight;
}

QSize FinancePageGrid::sizeHint() const {
    if (!_fit) return QListView::sizeHint();
    return {QListView::sizeHint().width(), contentHeight() + 2 * frameWidth()};
}

// A minimum width of 0 lets the grid shrink to fewer columns, while the full height keeps a layout
// from squeezing rows out of sight.
QSize FinancePageGrid::minimumSizeHint() const { return _fit ? QSize(0, sizeHint().height()) : QListView::minimumSizeHint(); }

void FinancePageGrid::relayout() {
    // Cells of (width / columns) hold cards 14 narrower, so cards and gaps fill the row. The list
    // wraps a row whose cells reach its last pixel, so the cells leave that one free.
    const int cell = std::max((viewport()->width() - 1) / std::max(1, columnCount()), kCardGap + 1);
    // Setting the grid size lays the items out again, so it is skipped when a resize leaves the
    // cell unchanged.
    if (gridSize() != QSize(cell, kGridCellHeight)) setGridSize(QSize(cell, kGridCellHeight));
    if (_fit) updateGeometry();
}

void FinancePageGrid::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    relayout();
}

void FinancePageGrid::rowsInserted(const QModelIndex &parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    if (_fit) updateGeometry();
}

void FinancePageGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // At this point the model still counts the rows that are going, so the height is asked for
    // again from the event loop, after they are gone. The timer is bound to the grid and does not
    // fire once it is destroyed.
    if (_fit) QTimer::singleShot(0, this, [this] { updateGeometry(); });
}

void FinancePageGrid::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT opened(current);
        return;
    }
    // The keypad flag is ignored, but P with Ctrl, Shift or another modifier goes to the list as
    // usual.
    if (current.isValid() && event->key() == Qt::Key_P && !(event->modifiers() & ~Qt::KeypadModifier)) {
        Q_EMIT pinRequested(current);
        return;
    }
    QListView::keyPressEvent(event);
}

void FinancePageGrid::mousePressEvent(QMouseEvent *event) {
    // The index is persistent, so it follows its card if rows move before the release and turns
    // invalid if the card is removed.
    _pressed = indexAt(event->position().toPoint());
    _pressedPin = _pressed.isValid() && FinancePageDelegate::pinRect(visualRect(_pressed)).contains(event->position());
    QListView::mousePressEvent(event);
}

void FinancePageGrid::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Judged before the base class handles the release; the signals go out last, since a listener
    // may change the model the index belongs to.
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == _pressed;
    const bool onPin = index.isValid() && FinancePageDelegate::pinRect(visualRect(index)).contains(event->position());
    QListView::mouseReleaseEvent(event);
    if (!click) return;
    // Press and release must both be on the pin or both off it. Pressing the pin and letting go
    // elsewhere on the card does nothing, so a slip does not open the page.
    if (onPin && _pressedPin)
        Q_EMIT pinRequested(index);
    else if (!onPin && !_pressedPin)
        Q_EMIT opened(index);
}
