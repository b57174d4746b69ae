#pragma once
// The responsive field grid of the business and finance forms: its children, in reading order, in
// as many equal columns as a rule gives for the width it has, flowing left to right and wrapping
// to a new run. Every cell is (width − gap × (columns − 1)) / columns wide, also in a last run that
// is not full; a child never spans columns. Each run is as high as its tallest child, so the
// grid's height follows its width (heightForWidth).
//
//     auto *grid = new FieldGrid({.columns = [](int width, int count) { return ...; }}, fields);

#include <QList>
#include <QWidget>
#include <functional>

class FieldGrid : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The columns for an inner width and the number of children (clamped to at least 1).
        std::function<int(int width, int children)> columns;
        int gap = 16;     // between two cells of a run
        int runGap = 16;  // between two runs
    };

    FieldGrid(Options options, const QList<QWidget *> &children, QWidget *parent = nullptr);

    // The columns and the cell width at a width.
    int columnsAt(int width) const;
    int cellWidth(int width) const;
    // The columns at the grid's current width.
    int columnCount() const { return columnsAt(width()); }

    // Asks the rule again at the current width (a change of text scale or layout).
    void relayout();
};

namespace field_grid {
// The width of each of `columns` cells sharing `width` with `gap` between neighbours.
int cellWidth(int width, int columns, int gap);
} // namespace field_grid
