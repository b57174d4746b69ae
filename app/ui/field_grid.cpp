/*
 * Arranges child widgets in columns of equal width, each row as high as its tallest item. The
 * caller's options decide the number of columns from the width and the count of visible items.
 * Measuring and placing both go through place(), so the height reported for a width matches what
 * is laid out at that width. FieldGrid itself only installs the layout and passes questions on to
 * it.
 */
#include "ui/field_grid.h"

#include <QLayout>
#include <QWidgetItem>
#include <algorithm>

namespace field_grid {
// 620 wide with 3 columns and a gap of 10 gives (620 - 20) / 3 = 200. Division drops the
// remainder, so 625 gives 201 with 2 px left over at the right. Too little room gives 0, not a
// negative width.
int cellWidth(int width, int columns, int gap) { return std::max(0, (width - gap * (columns - 1)) / std::max(1, columns)); }
} // namespace field_grid

namespace {

class FieldGridLayout : public QLayout {
public:
    FieldGridLayout(QWidget *parent, FieldGrid::Options options) : QLayout(parent), _options(std::move(options)) {
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items and must delete them itself; takeAt gives null once the list is
    // empty, which ends the loop.
    ~FieldGridLayout() override {
        while (QLayoutItem *item = takeAt(0)) delete item;
    }

    int columnsAt(int width) const {
        const int shown = visibleCount();
        const int columns = _options.columns ? _options.columns(width, shown) : 1;
        // At least 1, because place() starts a new row when its counter equals this number and
        // would never wrap at 0.
        return std::max(1, columns);
    }
    int cellAt(int width) const { return field_grid::cellWidth(width, columnsAt(width), _options.gap); }

    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    // Gives null past the end, which Qt relies on when it walks a layout's items.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override { return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        int width = 0;
        for (QLayoutItem *item : _items) width = std::max(width, item->sizeHint().width());
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override {
        int width = 0;
        for (QLayoutItem *item : _items) width = std::max(width, item->minimumSize().width());
        // Capped at 120 so that one wide field does not keep the window from narrowing; the height
        // is left to heightForWidth.
        return {std::min(width, 120), 0};
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    int visibleCount() const {
        return int(std::count_if(_items.begin(), _items.end(), [](QLayoutItem *item) { return !item->isEmpty(); }));
    }

    // Lays the items out in the rectangle's width and gives the height they take.
    int place(const QRect &rect, bool apply) const {
        const int columns = columnsAt(rect.width());
        const int cell = field_grid::cellWidth(rect.width(), columns, _options.gap);
        int y = rect.top();
        int bottom = rect.top();
        int column = 0;
        int runHeight = 0;
        for (QLayoutItem *item : _items) {
            // Skipped without using up a column, so a hidden field leaves no hole.
            if (item->isEmpty()) continue;
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
            const int x = rect.left() + column * (cell + _options.gap);
            if (apply) item->setGeometry(QRect(x, y, cell, height));
            runHeight = std::max(runHeight, height);
            // Kept apart from y, which already includes the gap to a next row. Two columns,
            // heights 40, 60 and 50 and a row gap of 10: the third item starts at 70 and the
            // result is 120; without it the result is 60, not 70.
            bottom = y + runHeight;
            if (++column == columns) {
                column = 0;
                y += runHeight + _options.runGap;
                runHeight = 0;
            }
        }
        return bottom - rect.top();
    }

    QList<QLayoutItem *> _items;
    FieldGrid::Options _options;
};

} // namespace

FieldGrid::FieldGrid(Options options, const QList<QWidget *> &children, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fieldGrid"));
    auto *grid = new FieldGridLayout(this, std::move(options));
    for (QWidget *child : children) grid->addWidget(child);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The cast holds because the constructor installs this layout. The width may be hypothetical:
// nothing is moved.
int FieldGrid::columnsAt(int width) const { return static_cast<FieldGridLayout *>(layout())->columnsAt(width); }

int FieldGrid::cellWidth(int width) const { return static_cast<FieldGridLayout *>(layout())->cellAt(width); }

// For changes the layout cannot notice, such as the column function now answering differently for
// the same width.
void FieldGrid::relayout() {
    layout()->invalidate();
    updateGeometry();
}
