#pragma once
// The list under every project table: on the desktop layout a heading row of named columns over
// rows painted cell by cell (the table scrolls sideways with its heading when its columns need more
// than the width), elsewhere three-line tiles. One QListView over a model of project records (a
// ProjectRecordsModel, possibly behind filters): rows are painted, never widgets, so 10,000 of
// them cost what the visible ones cost. A click or Enter on a row activates it; rows never stay
// selected. The subclasses paint the cells and tiles. A footer (the directory's "Load more
// projects") may follow the last row inside the same scroll, centred in the visible width.

#include "core/base/json.h"

#include <QListView>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

class QAbstractItemModel;

class ProjectListView : public QWidget {
    Q_OBJECT
public:
    struct Column {
        QString title; // "" for an unnamed column
        int width = 100;
    };
    static constexpr int kColumnGap = 24;
    static constexpr int kSidePadding = 16;
    static constexpr int kHeadingHeight = 38;

    ProjectListView(std::vector<Column> columns, int rowHeight, int tileHeight, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);
    // The widget after the last row (the view takes it); it takes room in the scroll only while it
    // is not hidden, and scrolls into sight when it takes the keyboard focus.
    void setFooter(QWidget *footer);
    QWidget *footer() const;
    QListView *view() const;
    QWidget *heading() const { return _heading; }
    bool desktop() const { return _desktop; }
    const std::vector<Column> &columns() const { return _columns; }
    // The x of a column's left edge within a row, and the table's whole width.
    int columnLeft(int column) const;
    int tableWidth() const;
    // The record behind a row of the view's model (through any filters).
    static const Json &recordAt(const QModelIndex &index);
    // The rectangle of a row in the view's viewport (tests click there).
    QRect rowRect(int row) const;

Q_SIGNALS:
    void activated(const QModelIndex &index);

protected:
    // Paints one row of the desktop table, or one tile of the narrow list, into the rectangle.
    virtual void paintRow(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const = 0;
    virtual void paintTile(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const = 0;
    // A press inside a row at a point in row coordinates; true when the subclass took it (a star).
    virtual bool pressedAt(const QModelIndex &index, const QPoint &inRow) {
        Q_UNUSED(index) Q_UNUSED(inRow) return false;
    }
    // The tooltip of a painted control inside a row at a point in row coordinates (the star), and
    // the control's rectangle in row coordinates; no text leaves the row's own tooltip.
    struct RowTip {
        QString text;
        QRect area;
    };
    virtual RowTip toolTipAt(const QModelIndex &index, const QPoint &inRow) const {
        Q_UNUSED(index) Q_UNUSED(inRow) return {};
    }
    // A key on the current row the subclass takes (Space stars a project); true when taken.
    virtual bool keyOnRow(const QModelIndex &index, int key) {
        Q_UNUSED(index) Q_UNUSED(key) return false;
    }
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Delegate;
    class Heading;
    class Rows;
    void settleLayout();

    std::vector<Column> _columns;
    int _rowHeight;
    int _tileHeight;
    bool _desktop = true;
    Rows *_view;
    QWidget *_heading;
};
