#pragma once
// The signed-in employee's requests of one area: a page bar with refresh, the heading, "New
// request" when a request can be started, the search box and the tabs "All", "Drafts", "In
// progress", "Completed" (both only filter what was loaded), the error notice, the empty state, the
// requests as cards on a list view, and "Load more requests" while an older page exists. A request
// opens as the profile-change detail (profile area) or the request form (the other areas, and every
// new request); once that page closes the first page is read again.

#include "core/requester/requester_area.h"
#include "ui/navigation.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class IconButton;
class OrvelButton;
class OrvelInput;
class RequestRowsView;
class QProgressBar;
class QTabBar;
class QVBoxLayout;
class RequestNotice;
class RequesterList;
class RequesterRowsFilter;
class Session;

class RequesterScreen : public QWidget {
    Q_OBJECT
public:
    RequesterScreen(Session &session, RequesterArea area, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);
    ~RequesterScreen() override;

    RequesterArea area() const { return _area; }
    RequesterList *list() const { return _list; }
    RequesterRowsFilter *visibleRows() const { return _visible; }
    RequestRowsView *view() const { return _view; }
    OrvelInput *search() const { return _search; }
    QTabBar *tabs() const { return _tabs; }
    // The shown notice, empty state, "New request" button (desktop or floating), "Load more requests".
    RequestNotice *notice() const { return _notice; }
    EmptyState *emptyState() const { return _empty; }
    OrvelButton *newRequestButton() const;
    OrvelButton *loadMoreButton() const { return _loadMore; }
    IconButton *refreshButton() const { return _refresh; }

    // Opens a new request (no row) or the visible row; reloads the first page once its page closed.
    QCoro::Task<> open(std::optional<int> visibleRow = std::nullopt);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void placeFloating();

    QPointer<Session> _session;
    RequesterArea _area;
    RequesterList *_list;
    RequesterRowsFilter *_visible;
    IconButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    OrvelButton *_newRequest = nullptr;
    OrvelButton *_floatingNew = nullptr;
    OrvelInput *_search = nullptr;
    QTabBar *_tabs = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    RequestNotice *_notice = nullptr;
    QVBoxLayout *_emptySlot = nullptr;
    EmptyState *_empty = nullptr;
    RequestRowsView *_view = nullptr;
    OrvelButton *_loadMore = nullptr;
    bool _shown = false;
};
