#pragma once
// The agreements issued to the employee: a page bar "Agreements" with refresh, the heading, the
// error notice, the empty state, one card per agreement on a list view (awaiting the signature,
// or signed and when), and "Load more" while the server has further pages. An agreement opens as
// a full page on the current navigator; once it closes the first page is read again, so a
// signature just made shows.

#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <qcoro/qcorotask.h>

class AgreementRowsView;
class AgreementsList;
class EmptyState;
class IconButton;
class Notice;
class OrvelButton;
class QProgressBar;
class QVBoxLayout;
class Session;

class AgreementsScreen : public QWidget {
    Q_OBJECT
public:
    AgreementsScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs = {}, QWidget *parent = nullptr);
    ~AgreementsScreen() override;

    AgreementsList *list() const { return _list; }
    AgreementRowsView *view() const { return _view; }
    Notice *notice() const { return _notice; }
    EmptyState *emptyState() const { return _empty; }
    OrvelButton *loadMoreButton() const { return _loadMore; }
    IconButton *refreshButton() const { return _refresh; }

    // Shows the agreement as a full page; reads the first page again once it has closed.
    QCoro::Task<> open(int64_t agreementId);

private:
    void redraw();

    QPointer<Session> _session;
    AgreementsList *_list;
    IconButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    Notice *_notice = nullptr;
    QString _noticeText;
    bool _noticeRetry = false;
    QVBoxLayout *_emptySlot = nullptr;
    EmptyState *_empty = nullptr;
    AgreementRowsView *_view = nullptr;
    OrvelButton *_loadMore = nullptr;
};
