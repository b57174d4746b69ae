#pragma once
// The discussion under a request in its details: the comments as a list, and for salary
// increments the user may comment on, the field to add one, visible to all participants or, where
// the user may, to approvers only.
//
// The details rebuild their views on every reload; this view is kept across them (setRecord) so
// that the draft, the chosen visibility and a post whose outcome is unknown stay with the request.
// Its key() names the request it belongs to.
//
// The visibility select shows while the record allows approvers-only comments, and also while the
// view holds "Approvers only" after that right went: the user can then pick "All participants"
// rather than be left with a draft that cannot be posted.

#include "core/base/json.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class ApprovalCommentDelegate;
class ApprovalCommentSender;
class ApprovalCommentsModel;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QLabel;
class Session;

// The comments, one under the other, as tall as they are: the details scroll, not the list.
class ApprovalCommentList : public QListView {
    Q_OBJECT
public:
    explicit ApprovalCommentList(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ApprovalCommentDelegate *commentDelegate() const { return _delegate; }
    // Opens the body of the row for selection (the pointer's row, or the current one from the
    // keyboard), unless the open one holds a selection the user is working on.
    void offerSelection(const QModelIndex &index);
    // The row whose body is open for selection, or an invalid index.
    QModelIndex selectableRow() const { return _selectable; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    ApprovalCommentDelegate *_delegate;
    QPersistentModelIndex _selectable;
};

class ApprovalComments : public QWidget {
    Q_OBJECT
public:
    ApprovalComments(Session &session, const Json &record, std::function<void()> refresh, bool enabled,
                     QWidget *parent = nullptr);

    // "comments-" followed by the record's type, ":" and its id.
    static QString keyOf(const Json &record);
    QString key() const { return objectName(); }
    // The reloaded record and whether the details allow posting now.
    void setRecord(const Json &record, bool enabled);
    // Whether there is anything to show: the user can comment, or there are comments.
    bool wanted() const;

    QCoro::Task<> post();

    ApprovalCommentsModel *model() const { return _model; }
    ApprovalCommentSender *sender() const { return _sender; }
    ApprovalCommentList *list() const { return _list; }
    QLabel *titleLabel() const { return _title; }
    Notice *errorNotice() const { return _notice; }
    QLabel *successLabel() const { return _success; }
    OrvelInput *input() const { return _input; }
    // Null until the record allows approvers-only comments.
    OrvelSelect *visibilitySelect() const { return _select; }
    OrvelButton *postButton() const { return _button; }

private:
    void refreshView();
    bool editable() const;

    Session *_session;
    Json _record;
    std::function<void()> _refresh;
    bool _enabled;
    ApprovalCommentsModel *_model;
    ApprovalCommentSender *_sender;
    QLabel *_title;
    QLabel *_start;
    ApprovalCommentList *_list;
    Notice *_notice;
    QLabel *_success;
    QWidget *_composer;
    OrvelInput *_input;
    OrvelSelect *_select = nullptr;
    OrvelButton *_button;
    QString _announced;
};
