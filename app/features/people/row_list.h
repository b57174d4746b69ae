#pragma once
// The list of the people screens: one row per record of a JsonRowsModel (or a proxy over one),
// painted by RowDelegate: an avatar when the row has one, a title, a subtitle of a few lines, and
// at the end a word, a glyph, a check box or a small button. Rows are Tab-reachable through the
// view; Enter, Return or a click opens a row; a click on the end button, or Shift+F10 / the menu
// key on the current row, asks for the row's own action (a menu, "Link", "Unlink").

#include <QListView>
#include <QStyledItemDelegate>

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowDelegate(int avatarSize = 36, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the end button of a row sits, in the row's rectangle (empty when the row has none).
    QRect trailingRect(const QRect &row, const QModelIndex &index) const;
    QRect avatarRect(const QRect &row) const;
    // The avatar's side and the least height of a row (the view lays its rows out again after).
    void setRowMetrics(int avatarSize, int minHeight);
    // The width a row asks for when the view lays rows side by side (0: the view's own width).
    void setCellWidth(int width) { _cellWidth = width; }
    int cellWidth() const { return _cellWidth; }

private:
    int _avatarSize;
    int _minHeight = 56;
    int _cellWidth = 0;
};

class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(int avatarSize = 36, QWidget *parent = nullptr);

    RowDelegate *rowDelegate() const { return _delegate; }
    // Rows side by side in this many columns of equal width, filled row by row (1: one column).
    void setColumns(int columns);
    int columns() const { return _columns; }
    // The centre of a row's end button in viewport coordinates (tests click there).
    QPoint trailingCenter(const QModelIndex &index) const;
    // The tool tip of the rows' end button when it is an icon ("Member actions"): shown over it.
    void setTrailingTip(QString tip) { _trailingTip = std::move(tip); }
    const QString &trailingTip() const { return _trailingTip; }

Q_SIGNALS:
    void rowActivated(const QModelIndex &index);
    void trailingActivated(const QModelIndex &index);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCells();

    RowDelegate *_delegate;
    int _columns = 1;
    QString _trailingTip;
};
