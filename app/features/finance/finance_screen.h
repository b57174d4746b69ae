#pragma once
// The root screen of the desktop Finance app: the directory of the workspace's finance pages
// (FinanceDirectory) and, in the same place, the pane in which opened pages stay alive
// (FinanceNativePane); the user switches between them without losing the pane's pages. Beside
// them the side rail when the screen is at least 800 wide, else a strip of buttons above; above
// the content a thin progress line while the catalog loads and a banner with "Try again" when it
// failed.
//
// Opening a page (open) remembers it among the recent pages; a second open while one runs, a
// closed session or a page whose path is not a safe address inside the workspace do nothing. The
// pane is made with the first page opened and kept while the catalog has pages. The focus starts
// in the search field.

#include "core/finance/finance_page.h"
#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class FinanceCatalog;
class FinanceDirectory;
class FinanceNativePane;
class FinanceNavigation;
class FinancePagesModel;
class IconButton;
class IconView;
class OrvelButton;
class QLabel;
class QProgressBar;
class QStackedWidget;
class Session;

class FinanceScreen : public QWidget {
    Q_OBJECT
public:
    // From this width of the screen the rail stands at the left; below it the strip above.
    static constexpr int kRailFrom = 800;

    FinanceScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs = {}, QWidget *parent = nullptr);
    ~FinanceScreen() override;

    // Opens the page in the pane and brings the pane to the front.
    QCoro::Task<> open(FinancePage page);
    // Shows the directory for one area (empty: the overview) and clears the search.
    void browse(const QString &area);
    // Brings the directory back to the front; the pane and its pages stay alive behind it.
    void closePage();
    // Brings the pane back to the front with the page that was in front.
    void resume();

    FinanceCatalog *catalog() const { return _catalog; }
    FinancePagesModel *pages() const { return _pages; }
    FinanceDirectory *directory() const { return _directory; }
    // Null until a page has been opened (and while the catalog has no pages).
    FinanceNativePane *pane() const { return _pane; }
    bool directoryShown() const { return _directoryShown; }
    const QString &selectedArea() const { return _area; }
    FinanceNavigation *rail() const { return _rail; }
    FinanceNavigation *strip() const { return _strip; }
    IconButton *refreshButton() const { return _refresh; }
    IconButton *backButton() const { return _back; }
    IconButton *closeButton() const { return _close; }
    QWidget *banner() const { return _banner; }
    QLabel *bannerText() const { return _bannerText; }
    OrvelButton *tryAgainButton() const { return _tryAgain; }
    QLabel *pageTitle() const { return _pageTitle; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The catalog changed: the model follows, then the screen.
    void catalogChanged();
    void redraw();
    void load();

    QPointer<Session> _session;
    FinanceCatalog *_catalog;
    FinancePagesModel *_pages;
    QString _area;
    QString _openedTitle;
    std::optional<FinancePage> _firstPage;
    bool _directoryShown = true;
    bool _opening = false;

    IconButton *_refresh = nullptr;
    IconButton *_back = nullptr;
    IconButton *_close = nullptr;
    IconView *_chevron = nullptr;
    QLabel *_pageTitle = nullptr;
    FinanceNavigation *_rail = nullptr;
    FinanceNavigation *_strip = nullptr;
    QWidget *_stripArea = nullptr;
    QProgressBar *_progress = nullptr;
    QWidget *_banner = nullptr;
    QLabel *_bannerText = nullptr;
    OrvelButton *_tryAgain = nullptr;
    QStackedWidget *_content = nullptr;
    FinanceDirectory *_directory = nullptr;
    FinanceNativePane *_pane = nullptr;
};
