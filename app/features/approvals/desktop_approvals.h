#pragma once
// The approver's work queue of the desktop inbox: a toolbar (count, search, type filter, refresh),
// the pending requests as a sortable table whose columns follow the width, and the selected
// request's details in a review pane beside the table or, in a narrower window, over it. The inbox
// owns the data, the quick decision and the confirmation; the queue owns its view: search, type
// filter, sort, selection and whether a refresh runs. After a decision in the pane the neighbour
// of the decided request is selected.

#include "core/approvals/approval_queue_model.h"
#include "core/base/json.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ApprovalQueueView;
class ApprovalScreen;
class EmptyState;
class IconButton;
class OrvelButton;
class QAbstractButton;
class QueueHeaderCell;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QScrollArea;
class Session;

class DesktopApprovals : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // The inbox's quick decision of an item.
        std::function<void(const Json &item, bool approve)> quick = {};
        // Reloads the pending approvals; completes when the reload has finished.
        std::function<QCoro::Task<>()> refresh = {};
        // Receives the confirmation of a decision taken in the review pane.
        std::function<void(const QString &feedback)> decided = {};
    };

    struct Inputs {
        Json items = Json::array();
        bool loading = false;
        bool actionsEnabled = true;
        std::optional<QString> initialKey = std::nullopt;
    };

    DesktopApprovals(Session &session, Actions actions, QWidget *parent = nullptr);
    ~DesktopApprovals() override;

    // A new reply, or a change of the inbox's state.
    void setInputs(Inputs inputs);

    // The visible items' keys, in order.
    QStringList visibleKeys() const;
    const std::optional<QString> &selected() const { return _selected; }
    void select(std::optional<QString> key);
    // Changes the sort as a click on a sortable column's header does.
    void order(ApprovalQueueProxy::Sort sort);
    // After a decision in the pane: selects the neighbour of the decided item and reports.
    void complete(const QString &feedback, const QStringList &visible, int index);
    QCoro::Task<> refresh();

    // Whether the pane stands beside the table (else over it, when a request is selected).
    bool paneBeside() const { return _beside; }
    QWidget *reviewPane() const { return _pane; }
    ApprovalScreen *review() const { return _review; }
    ApprovalQueueView *view() const { return _view; }
    ApprovalQueueModel *model() const { return _model; }
    ApprovalQueueProxy *proxy() const { return _proxy; }
    OrvelInput *search() const { return _search; }
    OrvelSelect *typeFilter() const { return _types; }
    IconButton *refreshButton() const { return _refresh; }
    QLabel *countLabel() const { return _count; }
    QLabel *matchingLabel() const { return _matching; }
    QLabel *footer() const { return _footer; }
    EmptyState *emptyState() const { return _empty; }
    QWidget *header() const { return _header; }
    // The header's button of a column ("Request", "Submitted", ...), or null.
    QAbstractButton *headerButton(const QString &label) const;
    QWidget *scrim() const { return _scrim; }
    OrvelButton *previousButton() const { return _previous; }
    OrvelButton *nextButton() const { return _next; }
    OrvelButton *closeButton() const { return _close; }
    QLabel *positionLabel() const { return _position; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void settle();
    void placeBody();
    void rebuildHeader();
    void updateTypeOptions();
    void updatePane();
    void updateEmpty();
    qreal scale() const;

    Session *_session = nullptr;
    Actions _actions;
    Inputs _inputs;
    std::optional<QString> _givenKey;
    std::optional<QString> _selected;
    bool _refreshing = false;
    bool _beside = false;

    ApprovalQueueModel *_model = nullptr;
    ApprovalQueueProxy *_proxy = nullptr;
    QLabel *_count = nullptr;
    OrvelInput *_search = nullptr;
    IconButton *_clear = nullptr;
    OrvelSelect *_types = nullptr;
    IconButton *_refresh = nullptr;
    QLabel *_matching = nullptr;
    QWidget *_body = nullptr;
    QScrollArea *_tableScroll = nullptr;
    QWidget *_table = nullptr;
    QWidget *_header = nullptr;
    QHash<int, QueueHeaderCell *> _headerButtons;
    ApprovalQueueView *_view = nullptr;
    EmptyState *_empty = nullptr;
    QString _emptyTitle;
    QString _emptyMessage;
    QLabel *_footer = nullptr;
    QWidget *_scrim = nullptr;
    QWidget *_pane = nullptr;
    QLabel *_paneNumber = nullptr;
    QLabel *_position = nullptr;
    OrvelButton *_previous = nullptr;
    OrvelButton *_next = nullptr;
    OrvelButton *_close = nullptr;
    ApprovalScreen *_review = nullptr;
    QString _reviewKey;
    // The visible keys and the selected index of the pane's build, for the neighbour after a decision.
    QStringList _paneKeys;
    int _paneIndex = -1;
};
