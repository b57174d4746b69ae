#pragma once
// Which of the catalog's pages a grid of the Finance directory shows, in catalog order: the pages
// of an area matching a search (FinancePage::matches; any area when none is chosen), the pinned
// pages, or the everyday pages. Filtering runs on the pages in memory, at once.

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

class FinancePagesModel;

class FinancePageFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Shows { Matching, Pinned, Everyday };

    // The everyday pages' paths, offered when nothing is pinned.
    static const QSet<QString> &everydayPaths();

    explicit FinancePageFilter(FinancePagesModel *pages, QObject *parent = nullptr);

    void setShows(Shows shows);
    // The area key (empty: any area) and the search text of Matching.
    void setMatching(const QString &area, const QString &query);
    Shows shows() const { return _shows; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    FinancePagesModel *_pages;
    Shows _shows = Shows::Matching;
    QString _area;
    QString _needle;
};
