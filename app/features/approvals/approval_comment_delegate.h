#pragma once
// Paints one comment of a request's discussion: the author's avatar, a head line of the name and
// its marks ("You", "Approvers only", "Edited"), the body wrapped to the width (muted when the
// comment was deleted) and its time. Row heights follow the width; rows stand 16 px apart.
//
// The body of one row at a time can be selected: the list opens this delegate's editor, a
// read-only text view laid out exactly as the painted body, over the row the pointer is on.

#include <QStyledItemDelegate>

class QTextDocument;

class ApprovalCommentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ApprovalCommentDelegate(QWidget *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The height of the row laid out at the width.
    int heightFor(const QModelIndex &index, int width) const;

    // The selectable body: made, filled and placed over the painted one.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Layout;
    Layout layout(const QModelIndex &index, const QRect &rect) const;
    // The body's text set as both the painted row and the editor lay it out.
    void prepareBody(QTextDocument &document, const QModelIndex &index, const QFont &font) const;

    QWidget *_view;
};
