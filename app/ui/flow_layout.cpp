/*
 * Measures and places wrapped lines with a single routine, arrange(): heightForWidth() runs it
 * without moving anything and setGeometry() runs it to place the items, so the promised height and
 * the real lines agree. The layout owns its items from addItem() until takeAt() hands them out.
 */
#include "ui/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, Options options) : QLayout(parent), _options(options) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt() returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { _items.append(item); }

int FlowLayout::count() const { return int(_items.size()); }

// Null for an index out of range, which Qt relies on when it walks a layout's items until none is
// left.
QLayoutItem *FlowLayout::itemAt(int index) const { return _items.value(index); }

// The caller owns the returned item.
QLayoutItem *FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
    if (!_options.preferOneLine) return minimumSize();
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        // The gap counts only between items: widths 40 and 60 with a gap of 6 give 106.
        width += (width > 0 ? _options.gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

// Widest and tallest minimum taken separately, without wrapping; the height for several lines
// comes from heightForWidth().
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem *item : _items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect) {
    // Records the rectangle that geometry() reports.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Lines are collected first because centring needs a line's full height. In a width of 100 with
// gaps of 6, items 40, 50 and 30 wide give 96 for the first two; the third would reach 132 and
// starts a new line.
int FlowLayout::arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QList<QLayoutItem *>> lines(1);
    int x = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) continue;
        const int width = item->sizeHint().width();
        // The first item of a line is accepted even when too wide, so no empty line arises; its
        // width is cut to the area below.
        if (x > 0 && x + _options.gap + width > area.width()) {
            lines.append(QList<QLayoutItem *>());
            x = 0;
        }
        x += (x > 0 ? _options.gap : 0) + width;
        lines.last().append(item);
    }
    int y = area.top();
    for (const QList<QLayoutItem *> &line : lines) {
        if (line.isEmpty()) continue;
        int height = 0;
        for (QLayoutItem *item : line) height = std::max(height, item->sizeHint().height());
        int left = area.left();
        for (QLayoutItem *item : line) {
            const QSize hint = item->sizeHint();
            const int width = std::min(hint.width(), area.width());
            if (apply) item->setGeometry(QRect(left, y + (height - hint.height()) / 2, width, hint.height()));
            left += width + _options.gap;
        }
        y += height + _options.lineGap;
    }
    const QMargins margins = contentsMargins();
    // Takes off the gap added after the last line: two lines of 20 with a gap of 6 leave y at 52,
    // hence 46. Without visible items the result would be negative, so it is held at 0.
    return std::max(0, y - _options.lineGap - area.top()) + margins.top() + margins.bottom();
}
