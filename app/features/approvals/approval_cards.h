#pragma once
// The phone inbox's body: how many requests await a decision, a type filter, and the requests as
// cards (number, type, level, title, summary, requester and date, Reject and Approve), or an empty
// state. A tap on a card opens it; its buttons start a quick decision; pulling the list down
// reloads the requests.

#include "core/base/json.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class ApprovalQueueModel;
class ApprovalQueueProxy;
class EmptyState;
class OrvelSelect;
class PullToReload;
class QLabel;

class ApprovalCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { Card, Reject, Approve };
    using QStyledItemDelegate::QStyledItemDelegate;

    void setActionsEnabled(bool enabled) { _enabled = enabled; }
    bool actionsEnabled() const { return _enabled; }
    QRect rejectRect(const QRect &cell) const;
    QRect approveRect(const QRect &cell) const;
    Part partAt(const QRect &cell, const QPoint &position) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool _enabled = true;
};

class ApprovalCards : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const Json &item, bool approve)> quick = {};
        std::function<void(const Json &item)> open = {};
        std::function<void()> reload = {};
    };
    struct Inputs {
        Json items = Json::array();
        bool loading = false;
        bool actionsEnabled = true;
        // Cards do not open while a quick decision runs.
        bool opening = true;
        QString error = {};
    };

    explicit ApprovalCards(Actions actions, QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    void setTypeFilter(const QString &type);

    QLabel *header() const { return _header; }
    OrvelSelect *typeFilter() const { return _types; }
    QListView *list() const { return _list; }
    ApprovalCardDelegate *cardDelegate() const { return _delegate; }
    EmptyState *emptyState() const { return _empty; }
    ApprovalQueueProxy *proxy() const { return _proxy; }
    PullToReload *pull() const { return _pull; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void settle();

    Actions _actions;
    Inputs _inputs;
    ApprovalQueueModel *_model;
    ApprovalQueueProxy *_proxy;
    QLabel *_header;
    OrvelSelect *_types;
    QListView *_list;
    ApprovalCardDelegate *_delegate;
    PullToReload *_pull;
    EmptyState *_empty = nullptr;
    QString _emptyKey;
};
