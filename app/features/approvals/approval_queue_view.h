#pragma once
// The rows of the desktop approval queue: a list view over the queue's proxy whose delegate paints
// each request as a table row (request, type, requester, summary, submitted, level, and the Reject
// and Approve buttons), with the columns shown by width class.
//
// A click on a row selects its request; a click on a row's Reject or Approve starts a quick
// decision without changing the selection. From the keyboard, Return or Space selects the current
// row and the menu key (or a right click) offers Approve and Reject for it.

#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>
#include <tuple>

namespace theme {
struct Theme;
}

namespace approval_queue {

enum class WidthClass { Narrow, Medium, Wide };
enum class Column { Request, Type, Requester, Summary, Submitted, Level, Actions };

// The class of a table T pixels wide at text scale a (13 px text drawn at 13·a px, a in 1..2.5).
WidthClass widthClass(qreal tableWidth, qreal scale);
// The columns shown in a class, in order.
QList<Column> columns(WidthClass widthClass);
QString label(Column column);
// The fixed width of a column at scale 1 (0 for the flexible Request column).
int fixedWidth(Column column);
// 210·a plus the fixed widths of the shown columns.
int minimumWidth(WidthClass widthClass, qreal scale);
// Where each shown column lies in a row `width` wide: (column, left, width).
// The padding inside every cell, on each side.
constexpr int kPad = 10;

struct Cell {
    Column column;
    int left;
    int width;
};
QList<Cell> layout(WidthClass widthClass, int width, qreal scale);
int rowHeight(WidthClass widthClass, qreal scale);

} // namespace approval_queue

class ApprovalQueueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { Row, Reject, Approve };

    explicit ApprovalQueueDelegate(QObject *parent = nullptr);

    void setWidthClass(approval_queue::WidthClass widthClass) { _class = widthClass; }
    approval_queue::WidthClass widthClass() const { return _class; }
    void setScale(qreal scale) { _scale = scale; }
    qreal scale() const { return _scale; }
    void setActionsEnabled(bool enabled) { _actionsEnabled = enabled; }
    bool actionsEnabled() const { return _actionsEnabled; }
    void setSelectedKey(std::optional<QString> key) { _selected = std::move(key); }
    void setHovered(const QPersistentModelIndex &index) { _hovered = index; }

    QRect rejectRect(const QRect &row) const;
    QRect approveRect(const QRect &row) const;
    Part partAt(const QRect &row, const QPoint &position) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    const QList<approval_queue::Cell> &cells(int rowWidth) const;
    const QPixmap &typeIcon(char32_t glyph, qreal size, QRgb color, qreal ratio) const;
    const QPixmap &actions(const QSize &size, const theme::Theme &theme, qreal ratio) const;

    approval_queue::WidthClass _class = approval_queue::WidthClass::Wide;
    qreal _scale = 1.0;
    bool _actionsEnabled = true;
    std::optional<QString> _selected;
    QPersistentModelIndex _hovered;
    // What every row paints alike, made once: the columns of the last width, the type icons and
    // the Approve and Reject buttons, each image kept under what it was made from.
    mutable QList<approval_queue::Cell> _cells;
    mutable std::tuple<approval_queue::WidthClass, int, qreal> _cellsFor{approval_queue::WidthClass::Wide, -1, 0.0};
    mutable QHash<QString, QPixmap> _images;
};

class ApprovalQueueView : public QListView {
    Q_OBJECT
public:
    explicit ApprovalQueueView(QWidget *parent = nullptr);

    ApprovalQueueDelegate *queueDelegate() const { return _delegate; }
    QRect rowRect(const QModelIndex &index) const { return visualRect(index); }

Q_SIGNALS:
    void rowChosen(const QModelIndex &index);
    void quickDecision(const QModelIndex &index, bool approve);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void offerActions(const QModelIndex &index, const QPoint &globalPosition);

    ApprovalQueueDelegate *_delegate;
    QPersistentModelIndex _pressed;
    ApprovalQueueDelegate::Part _pressedPart = ApprovalQueueDelegate::Part::Row;
};
