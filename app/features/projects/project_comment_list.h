#pragma once
// The list of a task's discussion: a QListView over ProjectCommentModel painted by
// ProjectCommentDelegate. It stands inside the task screen's scrolling details, so it is as tall
// as its rows and never scrolls itself; the row that takes the focus is scrolled into view by the
// details around it.
//
// Keyboard: Up and Down move between comments; Left and Right move between the focused comment's
// links, files, reactions, "React" and its menu button; Enter or Space uses the one chosen (the menu
// when none is); the Menu key or Shift+F10 opens the comment's menu.

#include "features/projects/project_comment_delegate.h"

#include <QListView>

class ProjectCommentModel;

class ProjectCommentList : public QListView {
    Q_OBJECT
public:
    explicit ProjectCommentList(ProjectCommentModel *model, QWidget *parent = nullptr);

    ProjectCommentDelegate *commentDelegate() const { return _delegate; }
    ProjectCommentModel *comments() const { return _model; }
    // The targets of a row, in row coordinates.
    const std::vector<ProjectCommentDelegate::Target> &targets(int row) const;
    // The target rectangle in viewport coordinates (tests click it).
    QRect targetRect(int row, int target) const;
    // Uses one target of a row, as a click or Enter would.
    void activate(int row, int target);

    // Every row's height at the current width, summed (an estimate for rows not laid out yet).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

Q_SIGNALS:
    // A target of a row was used; `anchor` is where a menu opens (global coordinates).
    void targetActivated(int row, const ProjectCommentDelegate::Target &target, const QPoint &anchor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool viewportEvent(QEvent *event) override;

private:
    int targetAt(int row, const QPoint &viewportPoint) const;
    void relayout();
    void announceTarget();

    ProjectCommentModel *_model;
    ProjectCommentDelegate *_delegate;
    int _width = -1;
};
