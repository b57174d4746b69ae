// The Finance screen as a finance user meets it, over the test workspace's catalog: the directory with
// its everyday pages, areas and hostile paths never shown, the focus in the search, a search and
// an area filtering at once, pins kept over a restart, pages opened in the pane and kept alive
// there ("Back in Finance", "Resume"), a page a module offers by path, a second open refused while
// the first runs, the workspace without the finance catalog, and the rail or the strip by width.

#include "core/account/session.h"
#include "core/finance/finance_catalog.h"
#include "core/finance/finance_module.h"
#include "core/finance/finance_page_filter.h"
#include "core/finance/finance_pages_model.h"
#include "features/finance/finance_area_card.h"
#include "features/finance/finance_directory.h"
#include "features/finance/finance_native_pane.h"
#include "features/finance/finance_navigation.h"
#include "features/finance/finance_page_delegate.h"
#include "features/finance/finance_page_grid.h"
#include "features/finance/finance_screen.h"
#include "features/finance/finance_unavailable.h"
#include "features/finance_documents/finance_documents_page.h"
#include "features/finance_payroll/finance_payroll_page.h"
#include "features/home/module_registry.h"
#include "finance_catalog_routes.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Both the fixture's constructor and the failure tests register this path, so a later route() call
// replaces the working catalog with the reply a test wants.
const QString kCatalog = QString::fromLatin1(finance::kCatalogPath);

// A signed-in window with the catalog route in place before a screen exists, which leaves a test
// free to replace that route first. The screen pointer stays null until opened() or the test
// itself sets it, and directory(), page() and the other helpers dereference it unchecked.
struct FinanceWindow : SignedInRequester {
    FinanceScreen *screen = nullptr;

    explicit FinanceWindow(int width = 1280) : SignedInRequester(requester_testing::allGates(), width) {
        workspace.server.route("GET", kCatalog, FakeReply::json(finance_catalog_routes::catalog()));
    }

    // Builds a new screen and waits for its catalog. Both conditions count: an idle catalog may
    // still be an empty one, so a failed load ends here as a timeout, not as success. It can be
    // called again for a second screen, as pinsKept() does after deleting the first.
    bool opened() {
        screen = show(new FinanceScreen(*session));
        return waitUntil([this] { return !screen->catalog()->loading() && !screen->catalog()->pages().isEmpty(); },
                         "the catalog");
    }
    FinanceDirectory *directory() const { return screen->directory(); }
    // An unknown id gives a default page with an empty id, which is how directory() proves that a
    // page was left out. A mistyped id therefore shows up as an empty page and not as an error
    // here.
    FinancePage page(const QString &id) const {
        for (const FinancePage &page : screen->catalog()->pages())
            if (page.id == id) return page;
        return {};
    }
    // Reads the titles from the model in row order and not from the painted cards, so cards
    // scrolled out of view are included and the comparison covers order as well as content.
    QStringList shown(FinancePageGrid *grid) const {
        QStringList titles;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            titles << grid->model()->index(row, 0).data(FinancePagesModel::TitleRole).toString();
        return titles;
    }
    // Replaces the whole search text, as the selection is overwritten by the first key. Empty text
    // needs its own key, since keyClicks() with an empty string sends no event and the old text
    // would stay.
    void type(const QString &text) {
        QLineEdit *field = directory()->search()->lineEdit();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
};

} // namespace

class FinanceScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void directory() {
        FinanceWindow f;
        QVERIFY(f.opened());
        FinanceDirectory *directory = f.directory();
        // Asks the window for its focus child and not the application for its focus widget, so the
        // check holds even when the test window is not the active one.
        QTRY_COMPARE(f.window.focusWidget(), directory->search()->lineEdit());
        QVERIFY(!directory->filtering());
        QVERIFY(f.screen->findChild<QWidget *>(QStringLiteral("financeWelcome"))->isVisible());
        QCOMPARE(directory->pinnedTitle()->text(), QStringLiteral("Everyday finance"));
        // With nothing pinned, this grid falls back to the everyday pages. Their order matters
        // beyond this test: pinsKept() picks Receipts by its row, 3.
        QCOMPARE(f.shown(directory->pinnedGrid()),
                 (QStringList{"Journal entries", "Payments", "Payroll payments", "Receipts", "Sales invoices",
                              "Purchase invoices"}));
        // The tester checks the model's consistency now and again on the model's signals for as
        // long as it lives, and reports a broken rule as a failure of this test.
        QAbstractItemModelTester tester(directory->pinnedGrid()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Paths that are no safe address inside the workspace are never listed.
        for (const char *id : {"relative", "other-host", "blank", "backslash", "stray-percent"})
            QVERIFY2(f.page(QString::fromLatin1(id)).id.isEmpty(), id);
        // The counterpart of the loop above: a listed page is found by the same lookup, so the
        // empty ids there mean dropped pages and not a lookup that finds nothing.
        QVERIFY(!f.page(QStringLiteral("sales-credit-memos")).id.isEmpty());
        // One card per area with pages; the recent pages not yet.
        QCOMPARE(directory->areaCards()->findChildren<FinanceAreaCard *>().size(), 9);
        auto *banking = directory->areaCards()->findChild<FinanceAreaCard *>(QStringLiteral("financeAreaCard-banking"));
        QCOMPARE(banking->description(), QStringLiteral("Bank accounts, reconciliation and cash"));
        // The widget around the chips is checked, so the whole section has to be hidden while no
        // page has been opened, not just an empty row of chips.
        QVERIFY(!directory->recentChips()->parentWidget()->isVisible());
        QVERIFY(!f.screen->banner()->isVisible());
        QVERIFY(f.screen->refreshButton()->isVisible());
        QVERIFY(!f.screen->backButton()->isVisible());
        QCOMPARE(f.screen->rail()->findChild<QLabel *>(QStringLiteral("financeUser"))->text(), QStringLiteral("Demo User"));
        QCOMPARE(f.screen->rail()->findChild<QLabel *>(QStringLiteral("financeHost"))->text(), QStringLiteral("127.0.0.1"));
    }

    // Every keystroke filters the pages in memory, without asking the server; an area narrows the
    // search; "Overview" clears both.
    void searchAndAreas() {
        FinanceWindow f;
        QVERIFY(f.opened());
        FinanceDirectory *directory = f.directory();
        // The baseline includes what the start-up already asked. The same count is compared after
        // the typing and the area click, so a single request sent by a filter would show.
        const qsizetype asked = f.workspace.server.requests().size();
        f.type(QStringLiteral("memo"));
        QVERIFY(directory->filtering());
        QCOMPARE(directory->heading()->text(), QStringLiteral("Search Finance"));
        QCOMPARE(f.shown(directory->resultsGrid()),
                 (QStringList{"Sales credit memos", "Sales debit memos", "Supplier credit memos", "Supplier debit memos"}));
        // Typing swaps the overview for the results grid; if that swap took the focus along, the
        // next keystroke would miss the search field.
        QCOMPARE(f.window.focusWidget(), directory->search()->lineEdit());

        // Choosing an area starts it afresh: the "memo" typed before is cleared, and the heading
        // changes from the search to the area's name. Text typed afterwards then narrows within
        // the area.
        QTest::mouseClick(f.screen->rail()->areaButton(QStringLiteral("payables")), Qt::LeftButton);
        QCOMPARE(f.screen->selectedArea(), QStringLiteral("payables"));
        QCOMPARE(directory->searchText(), QString());
        QCOMPARE(directory->heading()->text(), QStringLiteral("Payables"));
        QCOMPARE(f.shown(directory->resultsGrid()).size(), 8);
        // "Suppliers" does not contain the word "vendor", so the match has to come from something
        // other than the title.
        f.type(QStringLiteral("vendor"));
        QCOMPARE(f.shown(directory->resultsGrid()), QStringList{"Suppliers"});
        f.type(QStringLiteral("nothing at all"));
        // The empty state can be null, as catalogFailures() expects it to be, so it is checked
        // before the next line uses it. Its visibility is waited for, because it may follow the
        // filter a little later.
        QVERIFY(directory->emptyState());
        QTRY_VERIFY(directory->emptyState()->isVisible());
        QVERIFY(!directory->resultsGrid()->isVisible());
        QCOMPARE(f.workspace.server.requests().size(), asked);

        QTest::mouseClick(f.screen->rail()->overviewButton(), Qt::LeftButton);
        QVERIFY(!directory->filtering());
        QCOMPARE(directory->searchText(), QString());
        QVERIFY(f.screen->rail()->overviewButton()->isChecked());
    }

    // Pinning from the keyboard moves the section to "Pinned applications"; a new screen of the
    // same account (a restart) reads the pins back; unpinning the last brings the everyday pages.
    void pinsKept() {
        FinanceWindow f;
        QVERIFY(f.opened());
        FinancePageGrid *grid = f.directory()->pinnedGrid();
        grid->setFocus();
        // Row 3 of the everyday pages listed in directory(). P acts on the grid's current card, so
        // both the focus and the current index have to be set before the key is sent.
        grid->setCurrentIndex(grid->model()->index(3, 0)); // Receipts
        QTest::keyClick(grid, Qt::Key_P);
        QTRY_COMPARE(f.directory()->pinnedTitle()->text(), QStringLiteral("Pinned applications"));
        QCOMPARE(f.shown(grid), QStringList{"Receipts"});
        // The pin has to be written before the screen goes away; a restart with a write still
        // pending could read the account's state from before the pin.
        QTRY_COMPARE(f.session->pendingWriteCount(), 0);

        // Only the widgets go; the session lives on, which makes the next screen one of the same
        // account. The old screen and grid pointers are dead from here on, so opened() sets the
        // screen anew and the grid is fetched again.
        delete f.root;
        f.root = nullptr;
        QVERIFY(f.opened());
        grid = f.directory()->pinnedGrid();
        QCOMPARE(f.screen->catalog()->pins(), QStringList{"receipts"});
        QCOMPARE(f.shown(grid), QStringList{"Receipts"});
        // A click on the card's pin button unpins it.
        QTRY_VERIFY(grid->isVisible() && grid->visualRect(grid->model()->index(0, 0)).isValid());
        // The cell's rectangle is in viewport coordinates, so the click below goes to the
        // viewport. The pin is an area of the card worked out by the delegate, not a widget that
        // could be clicked directly, and asking the delegate for it keeps the test right if the
        // card's layout changes.
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, FinancePageDelegate::pinRect(cell).center().toPoint());
        QTRY_COMPARE(f.directory()->pinnedTitle()->text(), QStringLiteral("Everyday finance"));
        // The click landed on the pin alone: had the card taken it as well, the page would have
        // opened and the directory would be gone.
        QVERIFY(f.screen->directoryShown());
    }

    // Opened pages keep their views in the pane; the directory comes back in front without them
    // going, and "Resume" shows the same pane again.
    void paneKeepsViews() {
        FinanceWindow f;
        QVERIFY(f.opened());
        wait(f.screen->open(f.page(QStringLiteral("payments"))));
        QVERIFY(!f.screen->directoryShown());
        FinanceNativePane *pane = f.screen->pane();
        QVERIFY(pane && pane->isVisible());
        QCOMPARE(f.screen->pageTitle()->text(), QStringLiteral("Payments"));
        QVERIFY(f.screen->backButton()->isVisible() && f.screen->closeButton()->isVisible());
        QVERIFY(!f.screen->refreshButton()->isVisible());
        // The pane files a catalog page's view under the page's path. The pointer is kept to prove
        // further down that the very same widget comes back.
        QWidget *payments = pane->view(QStringLiteral("/accounting/payments"));
        QCOMPARE(int(qobject_cast<FinanceDocumentsPage *>(payments)->kind()), int(FinanceDocument::Payments));
        QVERIFY(payments->isVisible());

        QTest::mouseClick(f.screen->backButton(), Qt::LeftButton);
        QVERIFY(f.screen->directoryShown());
        // The pane is hidden, not destroyed, so the pointer stays good and the same pane can be
        // compared after the next open.
        QVERIFY(!pane->isVisible());
        QTRY_VERIFY(f.directory()->recentChips()->isVisible());
        auto *chip = f.directory()->recentChips()->findChild<OrvelButton *>(QStringLiteral("financeRecent-payments"));
        QVERIFY(chip);

        // Opened from the directory while the pane is hidden: the existing pane is brought back
        // and gets a second view, instead of a new pane replacing it.
        wait(f.screen->open(f.page(QStringLiteral("receipts"))));
        QCOMPARE(f.screen->pane(), pane);
        QCOMPARE(pane->selected(), QStringLiteral("/accounting/receipts"));
        wait(f.screen->open(f.page(QStringLiteral("payments"))));
        // Three opens of two pages leave two keys and two recent entries. Reopening Payments adds
        // no duplicate, and the equal pointer shows that its view was not built again, which would
        // have lost whatever the user had entered there.
        QCOMPARE(pane->view(QStringLiteral("/accounting/payments")), payments);
        QCOMPARE(pane->keys(), (QStringList{"/accounting/payments", "/accounting/receipts"}));
        QCOMPARE(f.screen->catalog()->recent(), (QStringList{"payments", "receipts"}));

        // Closing, like going back, only brings the directory to the front. The page shown last
        // gives the resume button its name, and its view is still there when that button is
        // clicked.
        QTest::mouseClick(f.screen->closeButton(), Qt::LeftButton);
        QVERIFY(f.screen->directoryShown());
        QCOMPARE(f.screen->rail()->resumeButton()->text(), QStringLiteral("Resume Payments"));
        QTest::mouseClick(f.screen->rail()->resumeButton(), Qt::LeftButton);
        QVERIFY(!f.screen->directoryShown());
        QCOMPARE(f.screen->pane(), pane);
        QVERIFY(payments->isVisible());

        // The payroll batch and a payment from it keep their views under their own keys.
        pane->openPayment(41);
        // A single payment has no catalog path of its own here; its key is made from its number,
        // so payment 41 is one view however often it is opened.
        QWidget *payment = pane->view(QStringLiteral("payment-41"));
        QVERIFY(qobject_cast<FinanceDocumentsPage *>(payment));
        pane->openPayroll();
        QVERIFY(qobject_cast<FinancePayrollPage *>(pane->view(QString::fromLatin1(FinanceNativePane::kPayrollPath))));
        // Asked for again with the payroll page in front: the first view is selected once more and
        // not duplicated.
        pane->openPayment(41);
        QCOMPARE(pane->view(QStringLiteral("payment-41")), payment);
        QCOMPARE(pane->selected(), QStringLiteral("payment-41"));
    }

    // A page whose path is not a safe address is never opened; a second open while one runs does
    // nothing.
    void openRefusals() {
        FinanceWindow f;
        QVERIFY(f.opened());
        // Built by hand, because the catalog would have dropped such a page; this way the check in
        // open() itself is tested. The path starts with a slash, yet two slashes name another
        // host. The refusal comes early enough that not even a pane is created.
        wait(f.screen->open({.id = QStringLiteral("x"), .title = QStringLiteral("X"), .path = QStringLiteral("//evil.example/x")}));
        QVERIFY(f.screen->directoryShown());
        QVERIFY(!f.screen->pane());

        // A QCoro task starts running when it is called, up to its first suspension, so this open
        // is already under way when the second is asked for. The second returns without effect,
        // and only then is the first waited for.
        QCoro::Task<> first = f.screen->open(f.page(QStringLiteral("payments")));
        wait(f.screen->open(f.page(QStringLiteral("receipts"))));
        wait(std::move(first));
        QCOMPARE(f.screen->pane()->keys(), QStringList{"/accounting/payments"});
        // The refused page leaves no trace among the recent pages either.
        QCOMPARE(f.screen->catalog()->recent(), QStringList{"payments"});
    }

    // Paths are matched whole, query included. The memos path counts only with its direction, and
    // Payments with a query it was not registered with is unavailable. The payroll batch lies
    // below the payments path, so matching by prefix would confuse the two.
    void routeTable_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("route");
        QTest::newRow("payroll batch") << "/accounting/payments/payroll-batch" << int(FinanceRoute::PayrollBatch);
        QTest::newRow("journal entries") << "/accounting/journal-entries" << int(FinanceRoute::Journals);
        QTest::newRow("payments") << "/accounting/payments" << int(FinanceRoute::Payments);
        QTest::newRow("receipts") << "/accounting/receipts" << int(FinanceRoute::Receipts);
        QTest::newRow("transfers") << "/accounting/inter-bank-transfers" << int(FinanceRoute::Transfers);
        QTest::newRow("offered with its query") << "/sales/memos?direction=credit" << int(FinanceRoute::ModulePage);
        QTest::newRow("query missing") << "/sales/memos" << int(FinanceRoute::Unavailable);
        QTest::newRow("payments with a query") << "/accounting/payments?x=1" << int(FinanceRoute::Unavailable);
        QTest::newRow("elsewhere") << "/reports/balance-sheet" << int(FinanceRoute::Unavailable);
    }
    // A page a module offers by path opens that module's page in the pane, the payroll batch its
    // page; others the notice.
    void routeTable() {
        QFETCH(QString, path);
        QFETCH(int, route);
        // Registered for each row of the table, before the window is built, so the rows for
        // built-in pages also run with a module's offer present.
        module_registry::add({.name = QStringLiteral("test-registers"),
                              .pathPages = {{QStringLiteral("/sales/memos?direction=credit"), [](Session &) -> QWidget * {
                                                 auto *offered = new QLabel(QStringLiteral("Sales credit memos register"));
                                                 offered->setObjectName(QStringLiteral("offeredRegister"));
                                                 return offered;
                                             }}}});
        // QCOMPARE and QVERIFY leave the function on failure, so the module is removed by a guard
        // and not by a last line; otherwise the next row would add it twice. The guard is declared
        // before the window and so runs after the window is gone.
        const auto registered = qScopeGuard([] { module_registry::remove(QStringLiteral("test-registers")); });
        QCOMPARE(int(FinanceNativePane::financeRoute(path)), route);

        FinanceWindow f;
        QVERIFY(f.opened());
        // The page is made from the row and need not be in the catalog. Its view is looked up by
        // the full path, query included, and an unavailable page has a view under its path too.
        wait(f.screen->open({.id = QStringLiteral("p"), .title = QStringLiteral("The page"), .path = path}));
        QWidget *view = f.screen->pane()->view(path);
        QVERIFY(view);
        // The four routes that share one page class and differ only in the kind of document. A
        // route that is neither here nor in the branches before it has to show the notice.
        static const QHash<int, FinanceDocument> registers{{int(FinanceRoute::Journals), FinanceDocument::Journals},
                                                           {int(FinanceRoute::Payments), FinanceDocument::Payments},
                                                           {int(FinanceRoute::Receipts), FinanceDocument::Receipts},
                                                           {int(FinanceRoute::Transfers), FinanceDocument::Transfers}};
        if (route == int(FinanceRoute::ModulePage)) {
            QCOMPARE(view->objectName(), QStringLiteral("offeredRegister"));
        } else if (route == int(FinanceRoute::PayrollBatch)) {
            QVERIFY(qobject_cast<FinancePayrollPage *>(view));
        } else if (registers.contains(route)) {
            auto *documents = qobject_cast<FinanceDocumentsPage *>(view);
            QVERIFY(documents);
            QCOMPARE(int(documents->kind()), int(registers.value(route)));
        } else {
            auto *notice = qobject_cast<FinanceUnavailable *>(view);
            QVERIFY(notice);
            QCOMPARE(notice->title(), QStringLiteral("The page"));
            QVERIFY(notice->findChild<QLabel *>() != nullptr);
        }
    }

    // Both replies carry the same message, but only the 503 shows it. For a 404 the app's own text
    // is expected, since a workspace without the finance catalog needs an explanation the server's
    // message does not give.
    void catalogFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("no finance catalog") << 404 << QString::fromLatin1(FinanceCatalog::kNeedsUpdate);
        QTest::newRow("server error") << 503 << "Finance is resting.";
    }
    void catalogFailures() {
        QFETCH(int, status);
        QFETCH(QString, text);
        FinanceWindow f;
        f.workspace.server.route("GET", kCatalog, FakeReply::json({{"code", "x"}, {"message", "Finance is resting."}}, status));
        // Shown directly, because opened() waits for a catalog with pages and would time out on
        // these replies.
        f.screen = f.show(new FinanceScreen(*f.session));
        QTRY_VERIFY(f.screen->banner()->isVisible());
        QCOMPARE(f.screen->bannerText()->text(), text);
        QVERIFY(f.screen->tryAgainButton()->isEnabled());
        // Nothing to list, but no "No Finance applications available" over an error.
        QVERIFY(!f.directory()->emptyState());
    }

    void tryAgain() {
        FinanceWindow f;
        f.workspace.server.route("GET", kCatalog, FakeReply::json({{"message", "Later."}}, 503));
        f.screen = f.show(new FinanceScreen(*f.session));
        QTRY_VERIFY(f.screen->banner()->isVisible());
        // The route is mended before the click, so the new request made by the button finds the
        // catalog. The banner then has to go without a new screen.
        f.workspace.server.route("GET", kCatalog, FakeReply::json(finance_catalog_routes::catalog()));
        QTest::mouseClick(f.screen->tryAgainButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.screen->banner()->isVisible());
        // The number of pages left once the unsafe paths are dropped; it changes with the test
        // catalog.
        QTRY_COMPARE(f.screen->catalog()->pages().size(), 29);
    }

    // The two widths on either side of the switch: 800 is the first to have the rail.
    void railOrStrip_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::newRow("799: the strip") << 799 << false;
        QTest::newRow("800: the rail") << 800 << true;
    }
    void railOrStrip() {
        QFETCH(int, width);
        QFETCH(bool, rail);
        FinanceWindow f(width);
        QVERIFY(f.opened());
        // The layout is decided by width, so the test first waits until the screen really has the
        // width asked for.
        QTRY_COMPARE(f.screen->width(), width);
        QCOMPARE(f.screen->rail()->isVisible(), rail);
        QCOMPARE(f.screen->strip()->isVisible(), !rail);
        QCOMPARE(f.screen->strip()->areaButton(QStringLiteral("banking"))->text(), QStringLiteral("Banking"));
        // No page has been opened yet, so a strip in use must not offer to resume one. In the
        // rail's row the second half makes the check pass by itself.
        QVERIFY(!f.screen->strip()->resumeButton()->isVisible() || rail);
        wait(f.screen->open(f.page(QStringLiteral("payments"))));
        QTest::mouseClick(f.screen->backButton(), Qt::LeftButton);
        FinanceNavigation *navigation = rail ? f.screen->rail() : f.screen->strip();
        QVERIFY(navigation->resumeButton()->isVisible());
        // The rail has room for the page's title; the strip uses a fixed short text whatever page
        // was open.
        QCOMPARE(navigation->resumeButton()->text(), rail ? QStringLiteral("Resume Payments") : QStringLiteral("Resume page"));
    }

    // Cards stand 14 apart and the widths are rounded down. At 420 two cards share 420 - 14 = 406,
    // so 203 each; at 660 three share 660 - 28 = 632, so 210 each. One column takes the full
    // width.
    void gridWidths_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("card");
        QTest::newRow("419: one") << 419 << 1 << 419;
        QTest::newRow("420: two") << 420 << 2 << 203;
        QTest::newRow("659: two") << 659 << 2 << 322;
        QTest::newRow("660: three") << 660 << 3 << 210;
        QTest::newRow("1000: three") << 1000 << 3 << 324;
    }
    // The card widths, and cards of one row standing side by side in the view.
    void gridWidths() {
        QFETCH(int, available);
        QFETCH(int, columns);
        QFETCH(int, card);
        QCOMPARE(FinancePageGrid::columns(available), columns);
        QCOMPARE(FinancePageGrid::cardWidth(available), card);

        // Adds the rail and the space around the grid to the row's width. The count below is still
        // worked out from the viewport's actual width, so it does not depend on this sum being
        // exact.
        FinanceWindow f(available + 48 + 14 + FinanceNavigation::kRailWidth);
        QVERIFY(f.opened());
        FinancePageGrid *grid = f.directory()->pinnedGrid();
        QTRY_VERIFY(grid->isVisible());
        QCOMPARE(grid->columnCount(), FinancePageGrid::columns(grid->viewport()->width() - 14));
        const QModelIndex first = grid->model()->index(0, 0);
        // The last card of the first row. The six everyday pages are enough for three columns;
        // with a single column it is the first card itself, and only the check against the right
        // edge still tells anything.
        const QModelIndex last = grid->model()->index(grid->columnCount() - 1, 0);
        QCOMPARE(grid->visualRect(last).top(), grid->visualRect(first).top());
        QVERIFY(grid->visualRect(last).right() < grid->viewport()->width());
    }
};

// The moc output has to be included below because a class with Q_OBJECT is defined in this source
// file; without it the class's meta-object would be missing at link time.
ORVEL_TEST(FinanceScreenTest)
#include "finance_screen_test.moc"
