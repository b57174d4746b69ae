/*
 * Puts the title bar, navigation, loading line, error banner, directory and page pane together and
 * keeps them in step. The handlers change a few fields (the area, whether the directory is shown,
 * the first page and the title opened last) and then call redraw, which derives what is visible
 * from them and the catalog. Catalog notices go into the pages model before the redraw. Closing a
 * page only brings the directory forward; the pane stays behind it, ready to resume.
 */
#include "features/finance/finance_screen.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/finance/finance_address.h"
#include "core/finance/finance_catalog.h"
#include "core/finance/finance_icon.h"
#include "core/finance/finance_pages_model.h"
#include "features/finance/finance_directory.h"
#include "features/finance/finance_native_pane.h"
#include "features/finance/finance_navigation.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *titleLabel(const QString &text) {
    auto *label = new QLabel(text);
    // Titles of opened pages pass through this label too, so markup in them is shown as typed.
    label->setTextFormat(Qt::PlainText);
    theme::styleLabel(label, [](const theme::Theme &t) { return t.text.titleMedium.withColor(t.color(t.colors.onSurface)); });
    return label;
}

} // namespace

FinanceScreen::FinanceScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _catalog(new FinanceCatalog(session, this)),
      _pages(new FinancePagesModel(this)) {
    setObjectName(QStringLiteral("financeScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The title: the Finance glyph and "Finance", and while the pane is in front a chevron and the
    // opened page's title.
    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(new IconView(finance::kFinanceGlyph, 20));
    titleRow->addWidget(titleLabel(QStringLiteral("Finance")));
    _chevron = new IconView(icons::kChevronRight, 16);
    titleRow->addWidget(_chevron);
    _pageTitle = titleLabel({});
    _pageTitle->setObjectName(QStringLiteral("financePageTitle"));
    titleRow->addWidget(_pageTitle);
    titleRow->addStretch(1);

    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh Finance applications"));
    _refresh->setObjectName(QStringLiteral("financeRefresh"));
    connect(_refresh, &QAbstractButton::clicked, this, &FinanceScreen::load);
    _back = new IconButton(icons::kBack, QStringLiteral("Back in Finance"));
    _back->setObjectName(QStringLiteral("financeBack"));
    connect(_back, &QAbstractButton::clicked, this, &FinanceScreen::closePage);
    _close = new IconButton(icons::kClose, QStringLiteral("Close Finance page"));
    _close->setObjectName(QStringLiteral("financeClosePage"));
    connect(_close, &QAbstractButton::clicked, this, &FinanceScreen::closePage);
    outer->addWidget(navigation::orvelPageBar(
        this, title, {.actions = {_refresh, _back, _close}, .ancestors = std::move(breadcrumbs), .tabRoot = true}));

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);
    _rail = new FinanceNavigation(FinanceNavigation::Form::Rail);
    body->addWidget(_rail);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    body->addLayout(column, 1);

    _strip = new FinanceNavigation(FinanceNavigation::Form::Strip);
    auto *stripScroll = new QScrollArea;
    _stripArea = stripScroll;
    stripScroll->setObjectName(QStringLiteral("financeStripArea"));
    stripScroll->setWidget(_strip);
    // The strip stretches to the area's width and scrolls sideways when its buttons need more.
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Measured once, before the area buttons exist. Those are made by the same function as the
    // buttons already there, so they add width rather than another row.
    stripScroll->setFixedHeight(_strip->sizeHint().height() + 8);
    column->addWidget(stripScroll);
    // Rail and strip are wired alike, so it makes no difference to the handlers which one is
    // showing.
    for (FinanceNavigation *navigation : {_rail, _strip}) {
        // An empty area stands for the overview.
        connect(navigation, &FinanceNavigation::overview, this, [this] { browse({}); });
        connect(navigation, &FinanceNavigation::resume, this, &FinanceScreen::resume);
        connect(navigation, &FinanceNavigation::browse, this, &FinanceScreen::browse);
    }

    _progress = busyLine(this, QStringLiteral("Loading Finance applications"));
    column->addWidget(_progress);

    _banner = new QFrame;
    _banner->setObjectName(QStringLiteral("financeBanner"));
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(24, 10, 24, 10);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(new IconView(icons::kWarning, 20));
    _bannerText = new QLabel;
    _bannerText->setTextFormat(Qt::PlainText);
    _bannerText->setWordWrap(true);
    _bannerText->setObjectName(QStringLiteral("financeBannerText"));
    theme::styleLabel(_bannerText, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.error)); });
    bannerRow->addWidget(_bannerText, 1);
    _tryAgain = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Try again"));
    _tryAgain->setObjectName(QStringLiteral("financeTryAgain"));
    connect(_tryAgain, &QAbstractButton::clicked, this, &FinanceScreen::load);
    bannerRow->addWidget(_tryAgain);
    column->addWidget(_banner);

    _content = new QStackedWidget;
    _directory = new FinanceDirectory(*_catalog, *_pages);
    _content->addWidget(_directory);
    column->addWidget(_content, 1);
    // open takes its page by value, because the signal's reference may be gone once the coroutine
    // has suspended.
    connect(_directory, &FinanceDirectory::openRequested, this, [this](const FinancePage &page) { async::spawn(open(page)); });
    connect(_directory, &FinanceDirectory::browseRequested, this, &FinanceScreen::browse);
    connect(_directory, &FinanceDirectory::searchChanged, this, &FinanceScreen::redraw);
    connect(_directory, &FinanceDirectory::pinRequested, this, [this](const FinancePage &page) {
        // The lambda captures nothing and takes what it needs as parameters: those are copied into
        // the coroutine's frame, whereas captures would die with the temporary lambda at the first
        // suspension.
        async::spawn([](QPointer<FinanceScreen> self, FinancePage page) -> QCoro::Task<> {
            try {
                co_await self->_catalog->pin(std::move(page));
            } catch (...) {
                // The screen may have been destroyed while the pin was being stored, so the
                // guarded pointer is tested before it is used.
                if (self) theme::showError(self, std::current_exception());
            }
        }(this, page));
    });

    // A change notice ends in redraw, which touches the widgets built above, so the connection
    // comes after them. It comes before load, so that the first load's notices are heard.
    connect(_catalog, &Notifier::changed, this, &FinanceScreen::catalogChanged);
    setFocusProxy(_directory);
    redraw();
    load();
}

// As a child object the catalog is deleted only in the base destructor; it is disposed here, while
// the screen's own members still exist.
FinanceScreen::~FinanceScreen() { _catalog->dispose(); }

void FinanceScreen::load() { async::spawn(_catalog->load()); }

void FinanceScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // An opened page keeps its own focus, and a search field that already has it is left alone.
    if (_directoryShown && !_directory->search()->hasFocus()) _directory->setFocus(Qt::OtherFocusReason);
}

void FinanceScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The choice between rail and strip depends on the width and is made in redraw.
    redraw();
}

QCoro::Task<> FinanceScreen::open(FinancePage page) {
    // Further requests are dropped, not queued, until the previous page has been remembered. A
    // closed or vanished session opens nothing, and neither does a path from which no address can
    // be formed for the workspace.
    if (_opening || !_session || _session->isClosed()) co_return;
    if (!finance::financeUri(workspace_address::of(*_session), page.path)) co_return;
    QPointer self(this);
    _opening = true;
    // An existing pane opens the page now. Otherwise redraw makes the pane, whose constructor
    // opens the first page, so that field must be set before the redraw below.
    if (_pane) _pane->open(page);
    if (!_firstPage) _firstPage = page;
    _openedTitle = page.title;
    _directoryShown = false;
    redraw();
    try {
        // The page is already on screen by now, so a failure to remember it shows an error but
        // does not close it.
        co_await _catalog->remember(page);
    } catch (...) {
        // Test self before calling isVisible: after the wait this object may no longer exist.
        if (self && isVisible()) theme::showError(this, std::current_exception());
    }
    // Reached after success and failure alike; otherwise one failed store would block later pages
    // from opening.
    if (self) _opening = false;
}

void FinanceScreen::browse(const QString &area) {
    // Both fields are set before the search is cleared, because a searchChanged signal runs
    // redraw, which reads them.
    _area = area;
    _directoryShown = true;
    _directory->clearSearch();
    redraw();
}

void FinanceScreen::closePage() {
    // The area and search text are left alone, so the user returns to the same directory view.
    _directoryShown = true;
    redraw();
}

void FinanceScreen::resume() {
    // Before a page has been opened there is nothing to resume.
    if (!_firstPage) return;
    _directoryShown = false;
    redraw();
}

void FinanceScreen::catalogChanged() {
    // Pages and pins both go into the model before the redraw, so the directory is not drawn from
    // a mix of old and new.
    _pages->setPages(_catalog->pages());
    _pages->setPins(_catalog->pins());
    redraw();
}

void FinanceScreen::redraw() {
    const bool loading = _catalog->loading();
    const bool hasPages = !_catalog->pages().isEmpty();

    // The pane lives while the catalog has pages, made with the first page opened.
    if (_pane && !hasPages) {
        // This also deletes the views kept in the pane, with their state. If a page was in front,
        // the directory takes its place below.
        delete _pane;
        _pane = nullptr;
    }
    if (!_pane && _firstPage && hasPages && _session) {
        _pane = new FinanceNativePane(*_session, *_firstPage);
        _content->addWidget(_pane);
    }
    // Wanting a page is not enough: while no pane exists, the directory stays in front.
    const bool paneInFront = !_directoryShown && _pane;
    _content->setCurrentWidget(paneInFront ? static_cast<QWidget *>(_pane) : _directory);
    _directory->redraw(_area);

    _chevron->setVisible(paneInFront);
    _pageTitle->setVisible(paneInFront);
    _pageTitle->setText(_openedTitle);
    // Refresh gives way to Back and Close while a page is in front. It and "Try again" are
    // disabled during a load, so neither can start a second one.
    _refresh->setVisible(!paneInFront);
    _refresh->setEnabled(!loading);
    _back->setVisible(paneInFront);
    _close->setVisible(paneInFront);

    _progress->setVisible(loading);
    _banner->setVisible(!_catalog->error().isEmpty());
    _bannerText->setText(_catalog->error());
    _tryAgain->setEnabled(!loading);

    FinanceNavigation::State state;
    // Lists an area once, in group order, if at least one page belongs to it. The break stops at
    // the first match, so an area with three pages is not added three times.
    for (const auto &[key, title] : _catalog->groups()) {
        for (const FinancePage &page : _catalog->pages()) {
            if (page.group != key) continue;
            state.areas.append({key, title});
            break;
        }
    }
    state.selectedArea = _area;
    // Typing a search unmarks the overview, but a search of spaces alone counts as none.
    state.overviewSelected = !paneInFront && _area.isEmpty() && _directory->searchText().trimmed().isEmpty();
    // The first page serves here only as the sign that something was opened; the title is that of
    // the page opened last.
    if (_firstPage) state.resumeTitle = _openedTitle;
    state.resumeSelected = paneInFront;
    // Without a session the name and host stay empty.
    if (_session) {
        state.userName = JsonValues(_session->user()).text("name");
        state.host = QUrl(workspace_address::of(*_session)).host();
    }
    // Both forms get the state, hidden or not, so the one that appears after a resize is already
    // up to date.
    _rail->setState(state);
    _strip->setState(state);
    const bool wide = width() >= kRailFrom;
    _rail->setVisible(wide);
    // The scroll area is hidden rather than the strip inside it, since the area has a fixed height
    // and would leave an empty band.
    _stripArea->setVisible(!wide);
}
