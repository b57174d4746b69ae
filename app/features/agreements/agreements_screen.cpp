/*
 * Lists the agreements and opens them one at a time as pages. AgreementsList holds the rows, the
 * error and the loading state; its changed signal leads to redraw, which decides which of
 * progress, notice, empty state, rows and "Load more" are visible. The view reads the list's model
 * directly, so redraw does not touch single rows. A click or Enter reaches open, which waits for
 * the page to close and then starts a new load.
 */
#include "features/agreements/agreements_screen.h"

#include "core/account/session.h"
#include "core/agreements/agreements_list.h"
#include "core/agreements/agreements_model.h"
#include "core/base/async.h"
#include "features/agreements/agreement_rows_view.h"
#include "features/agreements/agreement_screen.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"

#include <QHBoxLayout>
#include <QListView>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int kListMaxWidth = 1100;

} // namespace

AgreementsScreen::AgreementsScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _list(new AgreementsList(session, this)) {
    setObjectName(QStringLiteral("agreementsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh"));
    _refresh->setObjectName(QStringLiteral("refreshAgreements"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_list->load()); });
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Agreements"),
                                              {.actions = {_refresh}, .ancestors = std::move(breadcrumbs), .tabRoot = true}));

    // One column at most 1100 wide, centred.
    auto *band = new QHBoxLayout;
    band->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kListMaxWidth);
    band->addWidget(columnWidget);
    outer->addLayout(band, 1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(24, 16, 24, 8);
    top->setSpacing(12);
    top->addWidget(employee_workflow::workflowHeading(
        QStringLiteral("REVIEW & SIGN"), QStringLiteral("Your agreements"),
        QStringLiteral("Review documents assigned to you and keep track of what you’ve signed."), icons::kDocument));
    column->addLayout(top);
    _progress = busyLine(this, QStringLiteral("Loading agreements"));
    column->addWidget(_progress);
    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(24, 8, 24, 0);
    column->addLayout(_noticeSlot);
    _emptySlot = new QVBoxLayout;
    _emptySlot->setContentsMargins(24, 0, 24, 0);
    column->addLayout(_emptySlot);

    _view = new AgreementRowsView;
    _view->setModel(_list->rows());
    connect(_view, &AgreementRowsView::opened, this, [this](const QModelIndex &index) {
        // The id is read from the index at once, so no model index is held while the page is open
        // and the rows may change.
        if (index.isValid()) async::spawn(open(index.data(AgreementsModel::IdRole).toLongLong()));
    });
    column->addWidget(_view, 1);

    _loadMore = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Load more"));
    _loadMore->setObjectName(QStringLiteral("loadMoreAgreements"));
    // The argument true tells this load from the plain load() of refresh and retry, which starts
    // again from the first page.
    connect(_loadMore, &QAbstractButton::clicked, this, [this] { async::spawn(_list->load(true)); });
    auto *more = new QHBoxLayout;
    more->setContentsMargins(24, 8, 24, 16);
    more->addWidget(_loadMore, 0, Qt::AlignHCenter);
    column->addLayout(more);

    // The connection comes before the first load, so that no change it reports is missed.
    connect(_list, &AgreementsList::changed, this, &AgreementsScreen::redraw);
    redraw();
    async::spawn(_list->load());
}

// The list is a child and outlives this body; dispose is called before the base destructor deletes
// it.
AgreementsScreen::~AgreementsScreen() { _list->dispose(); }

void AgreementsScreen::redraw() {
    const bool loading = _list->loading();
    _refresh->setEnabled(!loading);
    _progress->setVisible(loading);

    const QString error = _list->error();
    const bool retry = !loading;
    // The notice is replaced only when its text or its retry changes. If a load starts while the
    // error is still set, the notice is built again without a callback.
    if (_notice && (error != _noticeText || retry != _noticeRetry)) {
        delete _notice;
        _notice = nullptr;
    }
    if (!_notice && !error.isEmpty()) {
        std::function<void()> onRetry;
        if (retry) onRetry = [this] { async::spawn(_list->load()); };
        _notice = new Notice(error, std::move(onRetry));
        _notice->setObjectName(QStringLiteral("agreementsNotice"));
        _noticeSlot->addWidget(_notice);
    }
    _noticeText = error;
    _noticeRetry = retry;

    // All three conditions matter: with no rows but an error, the notice stands alone, and during
    // a load the progress line does. The empty state appears only for a finished, successful,
    // empty result.
    const bool nothing = !loading && error.isEmpty() && _list->rows()->rowCount() == 0;
    if (_empty && !nothing) {
        delete _empty;
        _empty = nullptr;
    }
    if (nothing && !_empty) {
        _empty = new EmptyState(QStringLiteral("No agreements to review"),
                                QStringLiteral("Documents assigned to you will appear here when they are issued."),
                                icons::kDocument);
        _empty->setObjectName(QStringLiteral("agreementsEmpty"));
        _emptySlot->addWidget(_empty);
    }
    // The row count alone decides, so rows the list still holds stay on screen during a load or
    // beside an error.
    _view->setVisible(_list->rows()->rowCount() > 0);
    _loadMore->setVisible(_list->hasMore());
    _loadMore->setEnabled(!loading);
}

QCoro::Task<> AgreementsScreen::open(int64_t agreementId) {
    QPointer self(this);
    // Copied into the coroutine and checked before use: with the session gone, or with no
    // navigator around this widget, nothing opens.
    QPointer<Session> session = _session;
    Navigator *navigator = Navigator::of(this);
    if (!session || !navigator) co_return;
    co_await navigator->pushPage(new AgreementScreen(*session, agreementId));
    // The wait lasts as long as the page is open, and this screen may be destroyed in that time.
    if (!self) co_return;
    // Started without waiting for it, so open finishes while the rows are still being read.
    async::spawn(_list->load());
}
