#pragma once
// Paints one comment of a task's discussion (a row of ProjectCommentModel) without widgets: the
// box indented by its depth, the author and time with the comment menu button, the quote, the
// Markdown body, "Edited", the files and the reactions with the "React" button. The layout of a
// row is kept by (revision, width), so painting and hit tests after the first cost no layout.
//
// What a row offers the user (links of the body, files, reactions, "React", the menu) are its
// targets, in reading order: the list activates one on a click, or by keyboard on the focused row.
// Markup in a body stays text; pictures show only from the workspace's own address, any other one
// shows as a link to it.

#include "ui/markdown/markdown_paint.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>
#include <vector>

class ImageCache;

class ProjectCommentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Target {
        enum class Kind { link, file, reaction, react, menu };
        Kind kind = Kind::menu;
        QRect rect;   // in row coordinates
        QString value; // the link's target, the file's index, the reaction's emoji
        QString name;  // what a reader says for it
        bool enabled = true;
    };
    struct Layout {
        int height = 0;
        QRect box;
        QRect menu;
        QRect quote;
        QString quoteText;
        QPoint bodyAt;
        std::shared_ptr<markdown::Document> document;
        std::unique_ptr<markdown::PaintedMarkdown> body;
        QRect edited;
        std::vector<Target> targets;
    };
    // Boxes of nested comments stop moving right at this depth, so no nesting pushes text away.
    static constexpr int kMaxIndentDepth = 8;
    static constexpr int kIndent = 24;

    explicit ProjectCommentDelegate(QWidget *view);
    ~ProjectCommentDelegate() override;

    // The workspace whose pictures a body may show.
    void setWorkspace(const QString &base);
    // Whether the user may comment (the reactions and "React") and whether the screen lets them now.
    void setPermissions(bool canComment, bool enabled);
    bool canComment() const { return _canComment; }

    // The layout of the row at the width of the list's viewport.
    const Layout &layoutFor(const QModelIndex &index, int width) const;
    // The row's height when it is laid out at this width already, else none (nothing is laid out).
    std::optional<int> laidOutHeight(const QModelIndex &index, int width) const;

Q_SIGNALS:
    // Rows were laid out for the first time at some width: heights summed before may have changed.
    void laidOut() const;

public:
    // The focused target of the current row, -1 for none.
    void setFocusedTarget(int target) { _focused = target; }
    int focusedTarget() const { return _focused; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::unique_ptr<Layout> makeLayout(const QModelIndex &index, int width) const;

    QPointer<QWidget> _view;
    QString _workspace;
    bool _canComment = false;
    bool _enabled = true;
    int _focused = -1;
    ImageCache *_images;
    mutable QHash<QPair<quint64, int>, std::shared_ptr<Layout>> _layouts;
    mutable bool _laidOutPosted = false;
};
