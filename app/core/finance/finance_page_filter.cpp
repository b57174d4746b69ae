/*
 * Narrows the catalog model to the rows one grid shows. setShows picks the mode and setMatching
 * stores the area and the search text; both ask the proxy to filter again when the outcome can
 * change, and filterAcceptsRow then reads the source rows directly through _pages. No sorting is
 * set up, so the rows keep the source's order.
 */
#include "core/finance/finance_page_filter.h"

#include "core/finance/finance_pages_model.h"

const QSet<QString> &FinancePageFilter::everydayPaths() {
    static const QSet<QString> paths{QStringLiteral("/accounting/journal-entries"),
                                     QStringLiteral("/accounting/payments"),
                                     QStringLiteral("/accounting/payments/payroll-batch"),
                                     QStringLiteral("/accounting/receipts"),
                                     QStringLiteral("/sales/invoices"),
                                     QStringLiteral("/procurement/purchase-invoices")};
    return paths;
}

FinancePageFilter::FinancePageFilter(FinancePagesModel *pages, QObject *parent)
    : QSortFilterProxyModel(parent), _pages(pages) {
    setSourceModel(pages);
    // Pins change a role of the rows they touch; only the pinned grid needs to look again.
    setDynamicSortFilter(true);
    setFilterRole(FinancePagesModel::PinnedRole);
}

void FinancePageFilter::setShows(Shows shows) {
    if (shows == _shows) return;
    _shows = shows;
    invalidateFilter();
}

void FinancePageFilter::setMatching(const QString &area, const QString &query) {
    // Trimmed and lower-cased once here, because the model's search texts are lower-cased too; "
    // Pay " and "pay" give the same needle, so the second call changes nothing.
    const QString needle = query.trimmed().toLower();
    if (area == _area && needle == _needle) return;
    _area = area;
    _needle = needle;
    // In the other modes the values are only stored; setShows filters again when the grid turns to
    // Matching.
    if (_shows == Shows::Matching) invalidateFilter();
}

bool FinancePageFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    switch (_shows) {
    case Shows::Pinned:
        return _pages->pinned(sourceRow);
    case Shows::Everyday:
        return everydayPaths().contains(_pages->page(sourceRow).path);
    case Shows::Matching:
        break;
    }
    if (!_area.isEmpty() && _pages->page(sourceRow).group != _area) return false;
    return _needle.isEmpty() || _pages->searchText(sourceRow).contains(_needle);
}
