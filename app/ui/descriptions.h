#pragma once
// A bordered grid of label and value pairs that fits one to three pairs per row into the width.

#include <QList>
#include <QWidget>

struct OrvelDescription {
    QString label;
    QWidget *value = nullptr; // the control showing the value (the grid takes it)
    bool fullWidth = false;   // the entry takes a whole row
};

namespace descriptions {
// Columns for a width and text scale: width / (300 x scale), rounded down, kept between 1 and 3.
int columns(qreal width, qreal textScale);
// The entries grouped into rows (indices), in order.
QList<QList<int>> rows(const QList<OrvelDescription> &items, int columns);
} // namespace descriptions

class OrvelDescriptions : public QWidget {
    Q_OBJECT
public:
    explicit OrvelDescriptions(QList<OrvelDescription> items, QWidget *parent = nullptr);

    int columnCount() const { return _columns; }
    // The geometry of entry i (label and value cells together) in this widget.
    QRect entryGeometry(int index) const;
    qreal labelWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !_items.isEmpty(); }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Cell {
        QWidget *label;
        QRect entry;
    };
    int layoutFor(int width, bool apply) const;

    QList<OrvelDescription> _items;
    QList<QWidget *> _labels;
    mutable int _columns = 1;
    mutable QList<QRect> _entries;
    mutable QList<int> _rowBottoms;
};
