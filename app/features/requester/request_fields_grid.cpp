/*
 * Places a widget's children in one or two equal columns, depending on the width at hand, and
 * reports the height that width needs. Both answers come from a single placement walk: asked for a
 * height it only measures, and given a geometry it also moves the items, so the two follow the
 * same arithmetic. The widget at the end hands its children to this layout and marks its size
 * policy as height-for-width, so that a parent layout asks for the height matching the width.
 */
#include "features/requester/request_fields_grid.h"

#include <QLayout>
#include <QWidgetItem>
#include <algorithm>

namespace request_fields_grid {
int columns(int width) { return width >= kTwoColumns ? 2 : 1; }
} // namespace request_fields_grid

namespace {

class FieldsGridLayout : public QLayout {
public:
    explicit FieldsGridLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~FieldsGridLayout() override {
        while (QLayoutItem *item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    // The range check matters because QList::takeAt needs a valid index; the null it gives on an
    // empty list is what ends the destructor's loop.
    QLayoutItem *takeAt(int index) override {
        return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
    }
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
        return {width, 0};
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    // Lays the items out in the rectangle's width and gives the height they take.
    int place(const QRect &rect, bool apply) const {
        const int columns = request_fields_grid::columns(rect.width());
        // At 700 wide a cell is (700 − 24) / 2 = 338 and the second column starts at 338 + 24 =
        // 362; at 679 the one cell takes all 679.
        const int cell = columns == 2 ? (rect.width() - request_fields_grid::kGap) / 2 : rect.width();
        int y = rect.top();
        int bottom = rect.top();
        int column = 0;
        int rowHeight = 0;
        for (QLayoutItem *item : _items) {
            // A hidden widget's item counts as empty, so it takes no cell and the next item moves
            // up into its place.
            if (item->isEmpty()) continue;
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
            const int x = rect.left() + column * (cell + request_fields_grid::kGap);
            if (apply) item->setGeometry(QRect(x, y, cell, height));
            rowHeight = std::max(rowHeight, height);
            // Taken before y moves on, so no gap is counted after the last row: single-column
            // items 50 and 70 high end at 50 + 24 + 70 = 144. Without items the height is 0.
            bottom = y + rowHeight;
            if (++column == columns) {
                column = 0;
                y += rowHeight + request_fields_grid::kGap;
                rowHeight = 0;
            }
        }
        return bottom - rect.top();
    }

    QList<QLayoutItem *> _items;
};

} // namespace

RequestFieldsGrid::RequestFieldsGrid(const QList<QWidget *> &children, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("requestFieldsGrid"));
    auto *grid = new FieldsGridLayout(this);
    for (QWidget *child : children) grid->addWidget(child);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}
