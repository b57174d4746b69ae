#pragma once
// The directory layer of the Finance screen. Without filtering: the welcome card, the search, the
// pinned pages (or, with none pinned, the everyday pages under "Everyday finance"), the recently
// opened pages as chips, and one card per area under "Browse Finance". With an area chosen or a
// search typed: the area's heading (or "Search Finance"), the search, and the grid of the pages
// that match, filtered in memory at every keystroke. The search field stays the same widget in
// both, so typing never loses the focus.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <utility>

class EmptyState;
class FinanceCatalog;
class FinancePageFilter;
class FinancePageGrid;
class FinancePagesModel;
class OrvelInput;
class QGridLayout;
class QLabel;
class QLayout;
class QScrollArea;
class QStackedWidget;
struct FinancePage;

class FinanceDirectory : public QWidget {
    Q_OBJECT
public:
    // The line under an area's title; empty for an area the table does not name.
    static QString areaDescription(const QString &key);

    FinanceDirectory(FinanceCatalog &catalog, FinancePagesModel &pages, QWidget *parent = nullptr);

    // Shows the catalog's state for the chosen area (empty: none) and the search text.
    void redraw(const QString &area);

    OrvelInput *search() const { return _search; }
    QString searchText() const;
    void clearSearch();
    bool filtering() const;

    QLabel *heading() const { return _heading; }
    QLabel *pinnedTitle() const { return _pinnedTitle; }
    FinancePageGrid *pinnedGrid() const { return _pinnedGrid; }
    FinancePageGrid *resultsGrid() const { return _resultsGrid; }
    FinancePageFilter *pinnedFilter() const { return _pinned; }
    FinancePageFilter *resultsFilter() const { return _results; }
    QWidget *recentChips() const { return _recent; }
    QWidget *areaCards() const { return _areas; }
    // The empty state shown now, or null.
    EmptyState *emptyState() const;

Q_SIGNALS:
    void openRequested(const FinancePage &page);
    void pinRequested(const FinancePage &page);
    void browseRequested(const QString &area);
    // The search text changed (the screen redraws at once).
    void searchChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showEmpty(const QString &title, const QString &message, bool search, QLayout *slot);
    void redrawOverview();
    void layoutAreaCards();
    const FinancePage *pageOf(const QString &id) const;

    FinanceCatalog &_catalog;
    FinancePagesModel &_pages;
    FinancePageFilter *_pinned;
    FinancePageFilter *_results;
    QString _area;

    QStackedWidget *_headings = nullptr;
    QWidget *_welcome = nullptr;
    QLabel *_heading = nullptr;
    QLabel *_headingLine = nullptr;
    OrvelInput *_search = nullptr;
    QStackedWidget *_content = nullptr;
    QScrollArea *_overview = nullptr;
    QWidget *_pinnedSection = nullptr;
    QLabel *_pinnedTitle = nullptr;
    FinancePageGrid *_pinnedGrid = nullptr;
    QWidget *_recentSection = nullptr;
    QWidget *_recent = nullptr;
    QStringList _recentShown;
    QWidget *_areasSection = nullptr;
    QWidget *_areas = nullptr;
    QGridLayout *_areasGrid = nullptr;
    QList<std::pair<QString, QString>> _areasShown;
    QLayout *_overviewEmptySlot = nullptr;
    QWidget *_resultsPage = nullptr;
    QLayout *_resultsEmptySlot = nullptr;
    FinancePageGrid *_resultsGrid = nullptr;
    QPointer<EmptyState> _empty;
    QString _emptyTitle;
};
