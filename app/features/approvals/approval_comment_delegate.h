#pragma once
// Paints one comment of a request's discussion: the author's avatar, a head line of the name and
// its marks ("You", "Approvers only", "Edited"), the body wrapped to the width (muted when the
// comment was deleted) and its time. Row heights follow the width; rows stand 16 px apart.

#include <QStyledItemDelegate>

class ApprovalCommentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ApprovalCommentDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The height of the row laid out at the width.
    int heightFor(const QModelIndex &index, int width) const;

private:
    struct Layout;
    Layout layout(const QModelIndex &index, const QRect &rect) const;

    QWidget *_view;
};
