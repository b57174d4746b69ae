/*
 * Builds the request list screen of one area and keeps it in step with its data. The list object
 * loads pages and reports changes, a filter model over its rows applies the search text and the
 * chosen tab, and the view shows what passes. List changes, search edits, tab changes and the
 * first show all end in one redraw, which works out the state of the controls, the error notice
 * and the empty state from the list and the filter. Opening a row or starting a new request runs
 * as a coroutine that waits for the page to close and then loads the list again.
 */
#include "features/requester/requester_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/requester/requester_list.h"
#include "core/requester/requester_rows_model.h"
#include "features/requester/profile_request_detail.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_page.h"
#include "features/requester/request_rows_view.h"
#include "features/requester/requester_form_screen.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/plain_label.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The tab captions double as the filter values: the position of a tab picks the string handed to
// the filter, so the order here is the order on screen.
const QStringList kTabs{QLatin1String(requester::kAll), QLatin1String(requester::kDrafts),
                        QLatin1String(requester::kInProgress), QLatin1String(requester::kCompleted)};

QLabel *styled(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style) {
    return plain_label::make(text, std::move(style), name);
}

} // namespace

// The list and the filter are children of the screen, so Qt deletes them with it. The session is
// not owned; it is held through a guarded pointer that turns null once the session is destroyed.
RequesterScreen::RequesterScreen(Session &session, RequesterArea area, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(&session), _area(area), _list(new RequesterList(session, area, this)),
      _visible(new RequesterRowsFilter(this)) {
    setObjectName(QStringLiteral("requesterScreen"));
    _visible->setSourceModel(_list->rows());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh requests"));
    _refresh->setObjectName(QStringLiteral("refreshRequests"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_list->load()); });
    outer->addWidget(navigation::orvelPageBar(this, requester::title(area),
                                              {.actions = {_refresh}, .ancestors = std::move(ancestors), .tabRoot = true}));
    _progress = busyLine(this, QStringLiteral("Loading requests"));
    outer->addWidget(_progress);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(styled(QStringLiteral("Your requests, in one place"), QStringLiteral("heading"), [](const theme::Theme &t) {
        return t.text.titleLarge.withColor(t.color(t.colors.onSurface));
    }));
    texts->addWidget(styled(area == RequesterArea::Profile
                                ? QStringLiteral("Request a profile update and follow each field’s review.")
                                : QStringLiteral("Create a draft, send it for approval and follow its progress."),
                            QStringLiteral("subheading"),
                            [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
    heading->addLayout(texts, 1);
    _newRequest = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New request"));
    _newRequest->setObjectName(QStringLiteral("newRequest"));
    _newRequest->setGlyph(icons::kAdd);
    connect(_newRequest, &QAbstractButton::clicked, this, [this] { async::spawn(open()); });
    heading->addWidget(_newRequest, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    // The filter works on the device and does not go through the list's change signal, so the
    // redraw has to be called here, or the empty state would lag behind the typed text.
    _search = new OrvelInput({.hint = QStringLiteral("Search requests"), .prefixIcon = icons::kSearch,
                              .onChanged = [this](const QString &text) {
                                  _visible->setSearch(text);
                                  redraw();
                              }});
    _search->setObjectName(QStringLiteral("searchRequests"));
    _search->lineEdit()->setAccessibleName(QStringLiteral("Search requests"));
    column->addWidget(_search);

    _tabs = new QTabBar;
    _tabs->setObjectName(QStringLiteral("requestTabs"));
    for (const QString &tab : kTabs) _tabs->addTab(tab);
    _tabs->setDrawBase(false);
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    column->addWidget(_tabs, 0, Qt::AlignLeft);

    // These two slots stay empty until redraw puts a notice or an empty state into them, which
    // keeps their place above the rows fixed.
    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_noticeSlot);
    _emptySlot = new QVBoxLayout;
    _emptySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_emptySlot);
    outer->addLayout(column);

    _view = new RequestRowsView;
    _view->setModel(_visible);
    // The view reports an index of the filtered model, so this row number counts visible rows;
    // open turns it into a row of the loaded list.
    connect(_view, &RequestRowsView::opened, this, [this](const QModelIndex &index) { async::spawn(open(index.row())); });
    outer->addWidget(_view, 1);

    _loadMore = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Load more requests"));
    _loadMore->setObjectName(QStringLiteral("loadMore"));
    connect(_loadMore, &QAbstractButton::clicked, this, [this] { async::spawn(_list->load(true)); });
    auto *more = new QHBoxLayout;
    more->setContentsMargins(24, 8, 24, 16);
    more->addWidget(_loadMore, 0, Qt::AlignHCenter);
    outer->addLayout(more);

    // This button belongs to no layout: it floats over the content and is positioned by
    // placeFloating. Being created last, it also tells redraw that the controls are complete.
    _floatingNew = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New request"), this);
    _floatingNew->setObjectName(QStringLiteral("newRequestFloating"));
    _floatingNew->setGlyph(icons::kAdd);
    connect(_floatingNew, &QAbstractButton::clicked, this, [this] { async::spawn(open()); });

    // Connected once every control exists: adding the first tab already reports a change.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // An index outside the list, such as the -1 of a tab bar without a current tab, falls back
        // to the first tab's filter.
        _visible->setFilter(kTabs.value(index, kTabs.first()));
        redraw();
    });
    // Connected before the first load starts, so that no change it reports is missed.
    connect(_list, &RequesterList::changed, this, &RequesterScreen::redraw);
    redraw();
    async::spawn(_list->load());
}

// Runs while the list still exists: child objects are deleted later, by the base class destructor.
RequesterScreen::~RequesterScreen() { _list->dispose(); }

// Asks whether a button would show if the screen did, so the answer also holds before the screen
// itself is visible. Returns null when no request can be created, as redraw then hides both
// buttons.
OrvelButton *RequesterScreen::newRequestButton() const {
    if (_newRequest->isVisibleTo(const_cast<RequesterScreen *>(this))) return _newRequest;
    if (_floatingNew->isVisibleTo(const_cast<RequesterScreen *>(this))) return _floatingNew;
    return nullptr;
}

void RequesterScreen::redraw() {
    // The search box reports its first text while the screen is still being built.
    if (!_floatingNew) return;
    const bool loading = _list->loading();
    _refresh->setEnabled(!loading);
    _progress->setVisible(loading);
    const bool desktop = theme::desktopLayout(this);
    const bool canCreate = _list->canCreate();
    _newRequest->setVisible(desktop && canCreate);
    _floatingNew->setVisible(!desktop && canCreate);
    if (_floatingNew->isVisible()) placeFloating();

    const QString error = _list->error();
    // The notice is replaced only when the text differs, so an unchanged error keeps its widget
    // across redraws. An error that became empty differs too, which removes the notice.
    if (_notice && _notice->text() != error) {
        delete _notice;
        _notice = nullptr;
    }
    if (!_notice && !error.isEmpty()) {
        _notice = new RequestNotice(error, true);
        _noticeSlot->addWidget(_notice);
    }

    // Having no rows counts as empty only after loading ended without an error; otherwise the
    // progress line or the notice speaks for the screen.
    const bool nothing = !loading && error.isEmpty() && _visible->rowCount() == 0;
    const QString title = _visible->narrowed() ? QStringLiteral("No matching requests") : QStringLiteral("No requests yet");
    // The title kept as a property tells which variant is on screen. With nothing loaded, once a
    // search makes the filter narrowed, "No requests yet" no longer matches "No matching requests"
    // and the widget is rebuilt.
    if (_empty && (!nothing || _empty->property("title").toString() != title)) {
        delete _empty;
        _empty = nullptr;
    }
    if (nothing && !_empty) {
        _empty = new EmptyState(title, QStringLiteral("Your drafts and approval updates will appear here."), icons::kDocument,
                                _visible->narrowed());
        _empty->setObjectName(QStringLiteral("requestsEmpty"));
        _empty->setProperty("title", title);
        _emptySlot->addWidget(_empty);
    }
    _view->setVisible(_visible->rowCount() > 0);
    _loadMore->setVisible(_list->next() > 0);
    _loadMore->setEnabled(!loading);
}

// The screen may be destroyed while the opened page is up, so a guarded pointer to it is taken
// before the first wait.
QCoro::Task<> RequesterScreen::open(std::optional<int> visibleRow) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    std::optional<Json> request;
    if (visibleRow) {
        const QModelIndex index = _visible->index(*visibleRow, 0);
        if (!index.isValid()) co_return;
        // Visible and loaded rows are numbered differently: if the filter hides just the first
        // loaded row and keeps the order, visible row 0 is loaded row 1.
        request = _list->rows()->request(_visible->mapToSource(index).row());
    }
    // Only an existing profile request opens the detail; a new one has no row and takes the form
    // branch below.
    if (_area == RequesterArea::Profile && request) {
        const Json shown = *request;
        std::function<QWidget *()> builder = [session, shown]() -> QWidget * { return new ProfileRequestDetail(*session, shown); };
        const navigation::ModalOptions size{};
        co_await requester::showRequestPage(this, std::move(builder), size);
    } else {
        const RequesterArea area = _area;
        // Left unset for a new request, which is how the form tells it from an existing one.
        std::optional<int64_t> recordId;
        if (request) {
            // A listed request without an id has no form to open.
            recordId = JsonValues(*request).number("id");
            if (*recordId < 1) co_return;
        }
        std::function<QWidget *()> builder = [session, area, recordId]() -> QWidget * {
            // The session is checked when the page is built, not when it was asked for; a blank
            // widget stands in if the session has gone by then.
            if (!session) return new QWidget;
            return new RequesterFormScreen(*session, area, recordId);
        };
        co_await requester::showRequestPage(this, std::move(builder), requester::kFormSize);
    }
    // Nothing of the screen may be touched after the wait until this check has passed. The reload
    // is started without waiting for it, so open finishes first.
    if (!self) co_return;
    async::spawn(_list->load());
}

void RequesterScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The layout choice and the floating button's place depend on the shown size, so what was
    // drawn during construction is worked out again.
    redraw();
    // The user comes here to find a request: the search takes the focus when the screen first shows.
    if (std::exchange(_shown, true)) return;
    _search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void RequesterScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeFloating();
}

void RequesterScreen::placeFloating() {
    // The size must be settled first, since the position is counted from it: on a 400 by 700
    // screen a 140 by 40 button lands at 244, 644, which leaves 16 pixels to the right and bottom
    // edges.
    _floatingNew->adjustSize();
    _floatingNew->move(width() - _floatingNew->width() - 16, height() - _floatingNew->height() - 16);
    _floatingNew->raise();
}
