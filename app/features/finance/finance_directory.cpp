/*
 * Builds a searchable directory of Finance pages with two faces: an overview of pinned, recent and
 * area sections, and a results page for a search text or a chosen area. The constructor makes the
 * widgets; redraw() fills them from the catalog and the page filters and picks the face by
 * filtering(). Typing, chips, cards and grid clicks only emit signals, so a typed text takes
 * effect at the owner's next redraw(). Chips and cards are kept between redraws while the lists
 * behind them stay the same. One empty-state widget serves both faces.
 */
#include "features/finance/finance_directory.h"

#include "core/finance/finance_catalog.h"
#include "core/finance/finance_icon.h"
#include "core/finance/finance_page_filter.h"
#include "core/finance/finance_pages_model.h"
#include "features/finance/finance_area_card.h"
#include "features/finance/finance_page_grid.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/plain_label.h"
#include "ui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Also used by layoutAreaCards() to estimate the room for the cards while their own widget has no
// width.
constexpr int kDirectoryMargin = 24;
constexpr int kAreaGap = 14;

QLabel *label(const QString &text, std::function<theme::TextStyle(const theme::Theme &)> style) {
    return plain_label::make(text, std::move(style));
}

QLabel *sectionTitle(const QString &text) {
    return label(text, [](const theme::Theme &t) { return t.text.titleMedium.withColor(t.color(t.colors.onSurface)); });
}

// Returned without a parent; the headings stack becomes its owner when it is added there. The text
// column has the stretch, so spare width goes to it and the glyph stays at the right edge.
QWidget *welcomeCard() {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("financeWelcome"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(label(QStringLiteral("Your financial workspace"), [](const theme::Theme &t) {
        return t.text.headlineSmall.withColor(t.color(t.colors.onSurface));
    }));
    texts->addWidget(label(QStringLiteral("From daily payments to period close.\nOpen your tools, keep your place and get back to work."),
                           [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
    row->addLayout(texts, 1);
    row->addWidget(new IconView(finance::kFinanceGlyph, 56), 0, Qt::AlignVCenter);
    return card;
}

// The model is a FinancePageFilter here, and the signal handlers in the constructor cast
// grid->model() back to that type without a check. A grid given another kind of model must not be
// wired up by that loop.
FinancePageGrid *pageGrid(FinancePageFilter *filter, const QString &name, bool fit) {
    auto *grid = new FinancePageGrid;
    grid->setObjectName(name);
    grid->setModel(filter);
    grid->setFitContent(fit);
    return grid;
}

} // namespace

QString FinanceDirectory::areaDescription(const QString &key) {
    static const QHash<QString, QString> kDescriptions{
        {QStringLiteral("accounting"), QStringLiteral("Journals and the general ledger")},
        {QStringLiteral("receivables"), QStringLiteral("Customers, invoices and collections")},
        {QStringLiteral("payables"), QStringLiteral("Bills, supplier payments and payroll")},
        {QStringLiteral("banking"), QStringLiteral("Bank accounts, reconciliation and cash")},
        {QStringLiteral("budgets"), QStringLiteral("Programs, budgets and committed spend")},
        {QStringLiteral("close"), QStringLiteral("Recurring entries, prepayments and FX")},
        {QStringLiteral("reports"), QStringLiteral("Financial statements and analysis")},
        {QStringLiteral("assets"), QStringLiteral("Asset registers and depreciation")},
        {QStringLiteral("settings"), QStringLiteral("Accounts, periods, currencies and controls")},
    };
    // An unknown or empty key gives an empty string, which redraw() takes as the sign to show its
    // general line instead.
    return kDescriptions.value(key);
}

// Both filters sit on the same pages model, so the pinned grid and the results grid can show
// different rows of it independently. The headings and sections hold no catalog data until
// redraw() is called.
FinanceDirectory::FinanceDirectory(FinanceCatalog &catalog, FinancePagesModel &pages, QWidget *parent)
    : QWidget(parent), _catalog(catalog), _pages(pages), _pinned(new FinancePageFilter(&pages, this)),
      _results(new FinancePageFilter(&pages, this)) {
    setObjectName(QStringLiteral("financeDirectory"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kDirectoryMargin, 16, kDirectoryMargin, 0);
    outer->setSpacing(12);

    _headings = new QStackedWidget;
    // Maximum keeps the headings from growing past their size hint, so the spare height goes to
    // the content stack below.
    _headings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _welcome = welcomeCard();
    _headings->addWidget(_welcome);
    auto *searchHeading = new QWidget;
    auto *headingColumn = new QVBoxLayout(searchHeading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(4);
    _heading = label({}, [](const theme::Theme &t) { return t.text.headlineSmall.withColor(t.color(t.colors.onSurface)); });
    _heading->setObjectName(QStringLiteral("financeHeading"));
    _headingLine = label({}, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    headingColumn->addWidget(_heading);
    headingColumn->addWidget(_headingLine);
    // This is index 1 and the welcome card is index 0. redraw() picks them by number, so the order
    // of the two addWidget() calls matters.
    _headings->addWidget(searchHeading);
    outer->addWidget(_headings);

    _search = new OrvelInput({.label = QStringLiteral("Search Finance"),
                              .hint = QStringLiteral("Search Finance — payments, payroll, reconciliation…"),
                              .showLabel = false,
                              .prefixIcon = icons::kSearch,
                              .onChanged = [this](const QString &) { Q_EMIT searchChanged(); }});
    _search->setObjectName(QStringLiteral("financeSearch"));
    outer->addWidget(_search);

    _content = new QStackedWidget;
    outer->addWidget(_content, 1);

    // The overview scrolls as one page; its grid grows to its rows.
    _overview = new QScrollArea;
    _overview->setObjectName(QStringLiteral("financeOverviewPage"));
    _overview->setWidgetResizable(true);
    _overview->setFrameShape(QFrame::NoFrame);
    _overview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *overviewBody = new QWidget;
    auto *column = new QVBoxLayout(overviewBody);
    column->setContentsMargins(0, 4, 0, 24);
    column->setSpacing(20);

    _pinnedSection = new QWidget;
    auto *pinnedColumn = new QVBoxLayout(_pinnedSection);
    pinnedColumn->setContentsMargins(0, 0, 0, 0);
    pinnedColumn->setSpacing(4);
    _pinnedTitle = sectionTitle(QStringLiteral("Everyday finance"));
    _pinnedTitle->setObjectName(QStringLiteral("financePinnedTitle"));
    pinnedColumn->addWidget(_pinnedTitle);
    _pinnedGrid = pageGrid(_pinned, QStringLiteral("financePinnedPages"), true);
    pinnedColumn->addWidget(_pinnedGrid);
    column->addWidget(_pinnedSection);

    _recentSection = new QWidget;
    auto *recentColumn = new QVBoxLayout(_recentSection);
    recentColumn->setContentsMargins(0, 0, 0, 0);
    recentColumn->setSpacing(8);
    recentColumn->addWidget(sectionTitle(QStringLiteral("Recently opened")));
    _recent = new QWidget;
    _recent->setObjectName(QStringLiteral("financeRecent"));
    new FlowLayout(_recent, {.gap = 8, .lineGap = 8});
    recentColumn->addWidget(_recent);
    column->addWidget(_recentSection);

    _areasSection = new QWidget;
    auto *areasColumn = new QVBoxLayout(_areasSection);
    areasColumn->setContentsMargins(0, 0, 0, 0);
    areasColumn->setSpacing(8);
    areasColumn->addWidget(sectionTitle(QStringLiteral("Browse Finance")));
    _areas = new QWidget;
    _areas->setObjectName(QStringLiteral("financeAreas"));
    _areasGrid = new QGridLayout(_areas);
    _areasGrid->setContentsMargins(0, 0, 0, 0);
    _areasGrid->setSpacing(kAreaGap);
    areasColumn->addWidget(_areas);
    column->addWidget(_areasSection);

    auto *overviewEmpty = new QVBoxLayout;
    // An empty layout that marks where showEmpty() puts its widget on this page. The results page
    // has a slot of its own under another parent widget, and that parent is how showEmpty() tells
    // the two apart.
    _overviewEmptySlot = overviewEmpty;
    column->addLayout(overviewEmpty);
    column->addStretch(1);
    _overview->setWidget(overviewBody);
    _content->addWidget(_overview);

    _resultsPage = new QWidget;
    auto *results = new QVBoxLayout(_resultsPage);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    auto *resultsEmpty = new QVBoxLayout;
    _resultsEmptySlot = resultsEmpty;
    results->addLayout(resultsEmpty);
    _resultsGrid = pageGrid(_results, QStringLiteral("financeResults"), false);
    results->addWidget(_resultsGrid, 1);
    _content->addWidget(_resultsPage);

    for (FinancePageGrid *grid : {_pinnedGrid, _resultsGrid}) {
        grid->setAccessibleName(grid == _pinnedGrid ? QStringLiteral("Pinned Finance applications")
                                                    : QStringLiteral("Finance applications"));
        connect(grid, &FinancePageGrid::opened, this, [this, grid](const QModelIndex &index) {
            // The index counts the filter's rows, not the model's: the first tile shown may be row
            // 7 of the pages model. It has to be mapped back before page() is asked, and an index
            // that maps to nothing is dropped.
            const QModelIndex source = static_cast<FinancePageFilter *>(grid->model())->mapToSource(index);
            if (source.isValid()) Q_EMIT openRequested(_pages.page(source.row()));
        });
        connect(grid, &FinancePageGrid::pinRequested, this, [this, grid](const QModelIndex &index) {
            const QModelIndex source = static_cast<FinancePageFilter *>(grid->model())->mapToSource(index);
            if (source.isValid()) Q_EMIT pinRequested(_pages.page(source.row()));
        });
    }
    // Giving the directory the focus puts the cursor in the search field.
    setFocusProxy(_search->field());
}

EmptyState *FinanceDirectory::emptyState() const { return _empty; }

QString FinanceDirectory::searchText() const { return _search->text(); }

void FinanceDirectory::clearSearch() {
    if (!_search->text().isEmpty()) _search->setText({});
}

// Either a chosen area or a text that is more than blanks is enough. The area "banking" with no
// text filters; no area with three spaces does not, and the overview stays.
bool FinanceDirectory::filtering() const { return !_area.isEmpty() || !_search->text().trimmed().isEmpty(); }

// Null when the catalog lists no page with this id. The result points at the element found in
// pages(), so it must not be kept across a change of that list.
const FinancePage *FinanceDirectory::pageOf(const QString &id) const {
    for (const FinancePage &page : _catalog.pages())
        if (page.id == id) return &page;
    return nullptr;
}

void FinanceDirectory::showEmpty(const QString &title, const QString &message, bool search, QLayout *slot) {
    // The present widget goes when the title differs or when it sits on the other page. An empty
    // title differs from that of a shown widget, so passing one is how callers remove it. The
    // message is not compared: a new message under the same title would not appear.
    if (_empty && (_emptyTitle != title || _empty->parentWidget() != slot->parentWidget())) delete _empty;
    _emptyTitle = title;
    // Here either nothing is wanted, or the widget already shown fits and is kept, so repeated
    // redraws do not build it anew.
    if (title.isEmpty() || _empty) return;
    _empty = new EmptyState(title, message, search ? icons::kSearch : finance::kFinanceGlyph, search);
    _empty->setObjectName(QStringLiteral("financeEmpty"));
    slot->addWidget(_empty);
}

void FinanceDirectory::redraw(const QString &area) {
    // Stored before filtering() is called, because that reads _area; the other way round the page
    // would be chosen by the previous area.
    _area = area;
    const bool filter = filtering();
    _headings->setCurrentIndex(filter ? 1 : 0);
    _content->setCurrentWidget(filter ? static_cast<QWidget *>(_resultsPage) : _overview);
    if (filter) {
        // With a text but no area the heading is the general one. An area the catalog has no title
        // for is shown by its key.
        _heading->setText(area.isEmpty() ? QStringLiteral("Search Finance") : _catalog.groupTitle(area).value_or(area));
        const QString description = areaDescription(area);
        _headingLine->setText(description.isEmpty() ? QStringLiteral("Find a page across your Finance applications.")
                                                    : description);
        // The filter must be set before the rows are counted below, or the empty state would
        // answer the previous search.
        _results->setMatching(area, _search->text());
        // No rows while the catalog is still loading does not mean there is no match, so the
        // message waits for the load to end.
        if (_results->rowCount() == 0 && !_catalog.loading())
            showEmpty(QStringLiteral("No matching Finance applications"),
                      QStringLiteral("Try another search or choose a different category."), true, _resultsEmptySlot);
        else
            showEmpty({}, {}, true, _resultsEmptySlot);
        _resultsGrid->setVisible(_results->rowCount() > 0);
        // The overview is left as it was while results are shown; the next redraw without a filter
        // brings it up to date.
        return;
    }
    redrawOverview();
}

void FinanceDirectory::redrawOverview() {
    // The pinned pages, or the everyday ones while nothing the catalog lists is pinned.
    _pinned->setShows(FinancePageFilter::Shows::Pinned);
    // Counted while the filter shows pinned pages, as the switch on the next line changes what
    // rowCount() returns. With one pinned page the title is "Pinned applications"; with none the
    // everyday pages take over, and if those are missing too the section is hidden.
    const bool anyPinned = _pinned->rowCount() > 0;
    if (!anyPinned) _pinned->setShows(FinancePageFilter::Shows::Everyday);
    _pinnedTitle->setText(anyPinned ? QStringLiteral("Pinned applications") : QStringLiteral("Everyday finance"));
    _pinnedSection->setVisible(_pinned->rowCount() > 0);
    // The grid's height follows its rows, so the layout has to ask for its size again after the
    // filter changed.
    _pinnedGrid->updateGeometry();

    // Recently opened, newest first, as chips.
    QStringList shown;
    QList<const FinancePage *> recent;
    // The outer loop runs over the recent ids, so the chips keep that order and not the catalog's.
    // An id the catalog does not list gets no chip.
    for (const QString &id : _catalog.recent()) {
        for (const FinancePage &page : _catalog.pages()) {
            if (page.id != id) continue;
            recent.append(&page);
            shown << page.id + QLatin1Char('\n') + page.title;
        }
    }
    // The chips are rebuilt when an id, a title or the order changed. Otherwise the same widgets
    // stay, and with them the keyboard focus.
    if (shown != _recentShown) {
        _recentShown = shown;
        // takeAt() hands over the layout item, and deleting that item does not delete its widget,
        // so both are deleted here, the widget first while the item can still name it.
        while (QLayoutItem *item = _recent->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const FinancePage *page : std::as_const(recent)) {
            auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, page->title);
            chip->setObjectName(QStringLiteral("financeRecent-") + page->id);
            // The page is captured by value, because the pointer leads into the catalog's list and
            // a click may come after that list has changed.
            connect(chip, &QAbstractButton::clicked, this, [this, page = *page] { Q_EMIT openRequested(page); });
            _recent->layout()->addWidget(chip);
        }
    }
    _recentSection->setVisible(!recent.isEmpty());

    // One card per area that has pages, in catalog order.
    QList<std::pair<QString, QString>> areas;
    for (const auto &[key, title] : _catalog.groups()) {
        for (const FinancePage &page : _catalog.pages()) {
            if (page.group != key) continue;
            areas.append({key, title});
            // One page is enough to list the area; without the break an area with five pages would
            // get five cards.
            break;
        }
    }
    if (areas != _areasShown) {
        _areasShown = areas;
        while (QLayoutItem *item = _areasGrid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto &[key, title] : std::as_const(areas)) {
            auto *card = new FinanceAreaCard(key, title, areaDescription(key));
            // The handler takes its own copy of the key, since the local list it comes from is
            // gone by the time of a click.
            connect(card, &QAbstractButton::clicked, this, [this, key = key] { Q_EMIT browseRequested(key); });
            _areasGrid->addWidget(card);
        }
        // addWidget() without a position does not follow the column count for the present width,
        // and no resize need come after a rebuild, so the cards are placed at once.
        layoutAreaCards();
    }
    _areasSection->setVisible(!areas.isEmpty());

    // Shown only once loading has ended with neither pages nor an error. During a load or after an
    // error, an empty list does not prove that the account has no applications.
    if (!_catalog.loading() && _catalog.pages().isEmpty() && _catalog.error().isEmpty())
        showEmpty(QStringLiteral("No Finance applications available"),
                  QStringLiteral("Finance applications enabled for your account will appear here."), false,
                  _overviewEmptySlot);
    else
        showEmpty({}, {}, false, _overviewEmptySlot);
}

// Places the existing cards again in as many columns as the width allows, without creating or
// deleting one. It runs after a rebuild and on each resize.
void FinanceDirectory::layoutAreaCards() {
    const int count = FinancePageGrid::columns(_areas->width() > 0 ? _areas->width() : width() - 2 * kDirectoryMargin);
    QList<QWidget *> cards;
    // The cards are gathered before the first one is removed, since each removal shifts the
    // indexes that itemAt() uses. removeWidget() leaves the widget itself alive.
    for (int i = 0; i < _areasGrid->count(); ++i) cards << _areasGrid->itemAt(i)->widget();
    for (QWidget *card : std::as_const(cards)) _areasGrid->removeWidget(card);
    // Fills row by row: with 2 columns, card 4 goes to row 2, column 0. The count must be at least
    // 1 for the division.
    for (int i = 0; i < cards.size(); ++i) _areasGrid->addWidget(cards.at(i), i / count, i % count);
    // A column no longer used must give up its stretch, or it would go on taking width while
    // empty. Going from 3 columns to 2 sets the stretches to 1, 1 and 0.
    for (int c = 0; c < 3; ++c) _areasGrid->setColumnStretch(c, c < count ? 1 : 0);
}

void FinanceDirectory::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutAreaCards();
}
