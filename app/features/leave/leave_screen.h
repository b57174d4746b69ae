#pragma once
// The employee's leave for the year: a page bar "Leave" with "Refresh", the green feedback of the
// last success, the notice of a failed cancellation, the notice of a failed load with "Retry", the
// heading "My leave · <year>" with "Request leave", the balance tiles, and the request history on a
// list view with each cancellable request's "Cancel request". The record is the live document of
// the account's leave, read while the page is visible; "Request leave" opens the leave form as the
// application's modal and reads the record again once it closes. Cancelling is confirmed first and
// sent through the account's held write of that request, so a retry after an outcome in doubt is
// the same action under the same key.

#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApprovalFeedback;
class BusinessSection;
class EmptyState;
class IconButton;
class LeaveBalanceTiles;
class LeaveHistoryModel;
class LeaveHistoryView;
class LeaveSubmissions;
class Notice;
class OrvelButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Resource;
class Session;

class LeaveScreen : public QWidget {
    Q_OBJECT
public:
    LeaveScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs = {}, QWidget *parent = nullptr);
    ~LeaveScreen() override;

    // Opens the leave form; sets the feedback when it filed a request; reads the record again.
    QCoro::Task<> requestLeave();
    // Confirms and cancels the request of that id (when the record offers cancelling it).
    QCoro::Task<> cancel(int64_t requestId);

    Resource *resource() const { return _resource; }
    LeaveHistoryModel *history() const { return _history; }
    LeaveHistoryView *historyView() const { return _view; }
    LeaveBalanceTiles *balanceTiles() const { return _tiles; }
    BusinessSection *balancesSection() const { return _balances; }
    ApprovalFeedback *feedback() const { return _feedback; }
    Notice *errorNotice() const { return _errorNotice; }
    Notice *loadNotice() const { return _loadNotice; }
    OrvelButton *requestButton() const { return _request; }
    IconButton *refreshButton() const { return _refresh; }
    QLabel *heading() const { return _heading; }
    QLabel *historyHeading() const { return _historyHeading; }
    EmptyState *emptyState() const { return _empty; }
    std::optional<int64_t> cancelling() const { return _cancelling; }

private:
    void redraw();
    QList<OrvelBreadcrumb> formBreadcrumbs() const;

    QPointer<Session> _session;
    QList<OrvelBreadcrumb> _breadcrumbs;
    LeaveSubmissions *_submissions;
    Resource *_resource = nullptr;
    LeaveHistoryModel *_history;
    QString _feedbackText;
    QString _error;
    std::optional<int64_t> _cancelling;

    IconButton *_refresh;
    ApprovalFeedback *_feedback;
    Notice *_errorNotice;
    Notice *_loadNotice;
    QProgressBar *_progress;
    QLabel *_heading;
    OrvelButton *_request;
    BusinessSection *_balances;
    LeaveBalanceTiles *_tiles;
    QLabel *_historyHeading;
    QVBoxLayout *_emptySlot;
    EmptyState *_empty = nullptr;
    LeaveHistoryView *_view;
};
