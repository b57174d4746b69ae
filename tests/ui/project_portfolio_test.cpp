// The portfolio as a user meets it, signed in as demo to the local test workspace: initiatives
// browsed, searched (spaces kept), filtered and paged ("Load more initiatives" neither skips nor
// drops a page when a press fails or comes twice), one opened in the modal; the reports with their
// first requests, a project opened from a row (and none from time by employee), date ranges
// refused before anything is sent, and a reply never drawn under another report's headers.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/projects/project_portfolio_report.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects_controller.h"
#include "features/home/module_registry.h"
#include "features/projects/project_portfolio.h"
#include "features/projects/project_portfolio_initiatives.h"
#include "features/projects/project_portfolio_report_table.h"
#include "features/projects/project_views.h"
#include "features/projects/projects_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

constexpr auto kInitiativesPath = "/api/v1/initiatives";
constexpr auto kStatusPath = "/api/v1/projects/reports/status";
constexpr auto kClientPath = "/api/v1/projects/reports/client-summary";
constexpr auto kTimePath = "/api/v1/projects/reports/time-by-employee";

// One signed-in portfolio in a window of its own, with its first load already over when the
// constructor returns. Members are destroyed in reverse order of declaration, so the window goes
// before the sign-in and the workspace; keep those two declared above it. `session` is borrowed
// from `signedIn`, while the destructor deletes `portfolio` itself.
struct PortfolioPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectPortfolio *portfolio = nullptr;
    QList<int64_t> opened;

    // `routes` puts the test's own answers in place before the portfolio's first load.
    explicit PortfolioPage(const QString &section, const std::function<void(testing_support::Workspace &)> &routes = {}) {
        // The platform is a global setting, so it is chosen before the theme is installed and the
        // portfolio made, and the destructor puts it back to std::nullopt for the tests that
        // follow.
        theme::setPlatformForTesting(theme::Platform::Linux);
        // Signing in comes before the test's routes, so it meets the workspace's own answers; the
        // routes come before the portfolio is made, so its first load already meets the test's.
        session = &signedIn.signIn(workspace);
        if (routes) routes(workspace);
        window.resize(1300, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        portfolio = new ProjectPortfolio(*session, section, [this](int64_t id) { opened << id; }, &window);
        window.layout()->addWidget(portfolio);
        window.show();
        settle();
    }
    ~PortfolioPage() {
        // Deleted while the window, the session and the workspace still stand. A deleted child
        // takes itself out of its parent, so the window does not delete it a second time.
        delete portfolio;
        theme::setPlatformForTesting(std::nullopt);
    }
    // Returns at once when nothing is loading. Calling it straight after a press works because the
    // press has already put the state into loading by the time mouseClick() returns, as the tests
    // with slow replies check. A timeout records a failure and leaves this helper, and the calling
    // test runs on to its next check.
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!portfolio->state().loading(), 10000); }
    QList<FakeRequest> requests(const char *path) const { return workspace.server.requests("GET", QString::fromLatin1(path)); }
    QString lastQuery(const char *path) const {
        const QList<FakeRequest> sent = requests(path);
        return sent.isEmpty() ? QStringLiteral("<none>") : sent.last().query;
    }
    ProjectRecordsModel *initiatives() const { return portfolio->initiativeList()->model(); }
    QString initiativeName(int row) const { return JsonValues(initiatives()->record(row)).text("name"); }
    OrvelButton *loadMore() const { return portfolio->initiativeList()->loadMoreButton(); }
    ProjectReportModel *report() const { return portfolio->reportTable()->model(); }
    QStringList headers() const { return report()->report().headers; }
    // Item views take their mouse events on the viewport, and visualRect() is in the viewport's
    // coordinates, so the click goes there and not to the table itself.
    void clickReportRow(int row) const {
        QTableView *table = portfolio->reportTable()->view();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(report()->index(row, 0)).center());
    }
    void setRange(const QString &from, const QString &to) const {
        portfolio->fromField()->setText(from);
        portfolio->toField()->setText(to);
    }
    QString toast() const { return OverlayLayer::of(portfolio)->snackBarText(); }
    // A range around the seeded time (logged over the last 14 months).
    static QString yearAgo() { return QDate::currentDate().addYears(-2).toString(Qt::ISODate); }
    // Both ends follow the machine's date, unlike the portfolio's own default range, which follows
    // the session's clock. Two years back leaves ten months of room before the 14 months of logged
    // time.
    static QString today() { return QDate::currentDate().toString(Qt::ISODate); }
};

// Leaves every request of the initiatives' list to the workspace but those of one page, which get
// the given reply first.
void onPage(testing_support::Workspace &workspace, int page, std::function<FakeReply()> reply) {
    // The route covers the whole path, so requests for other pages are handed on with
    // FakeReply::pass(). The page is compared as text: 2 matches page=2 and not page=20. `reply`
    // is captured by value, since the route is still called after onPage() has returned.
    workspace.server.route("GET", QString::fromLatin1(kInitiativesPath), [page, reply](const FakeRequest &request) {
        return request.queryItem(QStringLiteral("page")) == QString::number(page) ? reply() : FakeReply::pass();
    });
}

} // namespace

// Every test makes its own workspace and sign-in, so none depends on rows another one loaded. A
// slot ending in _data gives Qt Test the rows for the slot of the same name, which then runs once
// for each row.
class ProjectPortfolioScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one list through its changes: 10 rows, 20 after a second page, 2 after a search, 0
    // once a status is added. Each step builds on the one before, since the search text stays in
    // the field when the filter changes.
    void initiativesBrowseSearchFilterAndPage() {
        PortfolioPage page(QStringLiteral("Initiatives"));
        QAbstractItemModelTester tester(page.initiatives(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(page.portfolio->searchField()->lineEdit()->hasFocus());
        QCOMPARE(page.lastQuery(kInitiativesPath), QStringLiteral("page=1"));
        QCOMPARE(page.initiatives()->rowCount(), 10);
        QCOMPARE(page.initiativeName(0), QStringLiteral("Digital storefront 2026"));
        QVERIFY(page.loadMore()->isVisible());
        testing_support::screenshot(&page.window, "project_portfolio_initiatives");

        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.lastQuery(kInitiativesPath), QStringLiteral("page=2"));
        QCOMPARE(page.initiatives()->rowCount(), 20);
        QCOMPARE(page.initiativeName(10), QStringLiteral("Sales enablement 2026"));
        QCOMPARE(page.portfolio->page(), 2);

        // Spaces around the search are sent as typed; "Apply" starts from page 1 again.
        QTest::keyClicks(page.portfolio->searchField()->lineEdit(), QStringLiteral(" cloud "));
        QCOMPARE(page.requests(kInitiativesPath).size(), 2); // typing loads nothing
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        page.settle();
        // A space is written as + in the query, so both outer spaces are there to be seen. The
        // earlier queries had no q at all, so a search left blank is dropped from the query rather
        // than sent without a value.
        QCOMPARE(page.lastQuery(kInitiativesPath), QStringLiteral("q=+cloud+&page=1"));
        QCOMPARE(page.initiatives()->rowCount(), 2);
        QCOMPARE(page.portfolio->page(), 1);
        QVERIFY(!page.loadMore()->isVisible());

        // Unlike typing, a change of status loads by itself with no press on "Apply", and it keeps
        // the search in force.
        page.portfolio->setStatusFilter(QStringLiteral("on_hold"));
        page.settle();
        QCOMPARE(page.lastQuery(kInitiativesPath), QStringLiteral("q=+cloud+&status=on_hold&page=1"));
        QCOMPARE(page.initiatives()->rowCount(), 0);
        QVERIFY(page.portfolio->shownEmptyState());
        QStringList texts;
        for (const QLabel *label : page.portfolio->shownEmptyState()->findChildren<QLabel *>()) texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("No matching initiatives")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("Try another search or adjust the filters.")));
    }

    // The empty view waits for the load to end, and does not show for a failed one.
    void noMatchOnlyOnceSettled() {
        PortfolioPage page(QStringLiteral("Initiatives"), [](testing_support::Workspace &workspace) {
            workspace.server.route("GET", QString::fromLatin1(kInitiativesPath),
                                   FakeReply::json({{"initiatives", Json::array()}}).delayed(std::chrono::milliseconds(300)));
        });
        QCOMPARE(page.initiatives()->rowCount(), 0);
        QVERIFY(page.portfolio->shownEmptyState());
        // While the next load runs the empty reply is not yet "no match".
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        // The 300 ms delay keeps the load running through these two checks. There are no rows at
        // this point either, so the empty view must depend on the loading state as well as on the
        // row count.
        QVERIFY(page.portfolio->state().loading());
        QVERIFY(!page.portfolio->shownEmptyState());
        page.settle();
        QVERIFY(page.portfolio->shownEmptyState());
        // Replaces the delayed route for the same path. There are still no rows after the failure,
        // but nothing is known about matches then, so the error is shown and not the empty view.
        page.workspace.server.route("GET", QString::fromLatin1(kInitiativesPath), FakeReply::json({{"message", "Down."}}, 503));
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.portfolio->loadState()->errorText(), QStringLiteral("Down."));
        QVERIFY(!page.portfolio->shownEmptyState());
    }

    // A failed "Load more initiatives" leaves the page where it was: the next press asks for the
    // same page, and no page is skipped.
    void aFailedLoadMoreIsPressedAgain() {
        PortfolioPage page(QStringLiteral("Initiatives"));
        // Counts down the failures: the first call sees 1 > 0 and fails, the second sees 0 > 0 and
        // passes the request on. It is shared because the lambda is copied into the route, and a
        // lambda cannot change a plain captured int unless it is mutable.
        auto failures = std::make_shared<int>(1);
        onPage(page.workspace, 2, [failures] {
            return (*failures)-- > 0 ? FakeReply::json({{"message", "The workspace is busy."}}, 503) : FakeReply::pass();
        });
        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.portfolio->loadState()->errorText(), QStringLiteral("The workspace is busy."));
        QCOMPARE(page.portfolio->page(), 1);
        QCOMPARE(page.initiatives()->rowCount(), 10);
        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        page.settle();
        QStringList pages;
        for (const FakeRequest &request : page.requests(kInitiativesPath)) pages << request.queryItem(QStringLiteral("page"));
        // Had the page number moved on before its reply came, this would read 1, 2, 3 and the rows
        // of page 2 would be missing from the list.
        QCOMPARE(pages, (QStringList{"1", "2", "2"}));
        QCOMPARE(page.initiatives()->rowCount(), 20);
        QCOMPARE(page.portfolio->page(), 2);
    }

    // While a page loads the button is disabled and a second press asks for nothing; the press
    // after it asks for the page that follows.
    void aSecondPressWhileLoadingAsksNothing() {
        PortfolioPage page(QStringLiteral("Initiatives"));
        // A slow page 2 of ten initiatives of its own.
        Json slowPage = Json::array();
        // Ten entries, as many as page 1 holds, so the counts are easy to follow: 10 + 10 = 20,
        // then 4 more from the workspace's own page 3 make 24. has_more keeps the button on show
        // for that third page.
        for (int id = 101; id <= 110; ++id) slowPage.push_back({{"id", id}, {"name", "Slow " + std::to_string(id)}});
        const Json reply = {{"initiatives", slowPage}, {"has_more", true}};
        onPage(page.workspace, 2, [reply] { return FakeReply::json(reply).delayed(std::chrono::milliseconds(400)); });
        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        QVERIFY(page.portfolio->state().loading());
        QVERIFY(!page.loadMore()->isEnabled());
        // A disabled button takes no click. The direct loadMore() after it goes past the button
        // and must also send nothing while page 2 is under way; the 2 requests counted below are
        // page 1 and page 2.
        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        wait(page.portfolio->loadMore());
        page.settle();
        QCOMPARE(page.requests(kInitiativesPath).size(), 2);
        QCOMPARE(page.initiatives()->rowCount(), 20);
        QVERIFY(page.loadMore()->isEnabled());
        QTest::mouseClick(page.loadMore(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.lastQuery(kInitiativesPath), QStringLiteral("page=3"));
        QCOMPARE(page.initiatives()->rowCount(), 24);
        QVERIFY(!page.loadMore()->isVisible());
    }

    void anInitiativeOpensInTheModal() {
        PortfolioPage page(QStringLiteral("Initiatives"));
        QListView *list = page.portfolio->initiativeList()->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, page.portfolio->initiativeList()->rowRect(1).center());
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = page.window.findChild<ModalSheet *>()) && sheet->isVisible());
        QLabel *title = sheet->findChild<QLabel *>(QStringLiteral("initiativeTitle"));
        QVERIFY(title);
        QTRY_COMPARE(title->text(), page.initiativeName(1));
        QCOMPARE(page.lastQuery("/api/v1/initiatives/2"), QString());
        sheet->reject();
        // After reject() the sheet may be hidden or already deleted, so it is looked up again and
        // `sheet` is not touched any more.
        QTRY_VERIFY(!page.window.findChild<ModalSheet *>() || !page.window.findChild<ModalSheet *>()->isVisible());
        QVERIFY(page.opened.isEmpty());
    }

    void reportsAskAndOpen() {
        PortfolioPage page(QStringLiteral("Reports"));
        QAbstractItemModelTester tester(page.report(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(page.lastQuery(kStatusPath), QStringLiteral("status=all"));
        QCOMPARE(page.headers(), (QStringList{"Project", "Client", "Manager", "Status", "Budget", "Revenue", "Hours", "End date"}));
        QVERIFY(page.report()->rowCount() > 10);
        QCOMPARE(page.portfolio->reportTable()->summary()->text(), QStringLiteral("Amounts in USD"));
        QCOMPARE(page.portfolio->reportTable()->view()->horizontalHeader()->height(), PortfolioReportTable::kHeadingHeight);
        testing_support::screenshot(&page.window, "project_portfolio_status_report");
        const int64_t first = *page.report()->projectAt(0);
        page.clickReportRow(0);
        QCOMPARE(page.opened, (QList<int64_t>{first}));

        page.portfolio->setStatusFilter(QStringLiteral("on_hold"));
        page.settle();
        QCOMPARE(page.lastQuery(kStatusPath), QStringLiteral("status=on_hold"));
        for (int row = 0; row < page.report()->rowCount(); ++row) QCOMPARE(page.report()->index(row, 3).data().toString(), QStringLiteral("On Hold"));

        // The dates start at the 1st of January of this year and end today, by the session's clock.
        const QDate today = page.session->clock().now().toLocalTime().date();
        page.portfolio->setReport(QStringLiteral("client-summary"));
        page.settle();
        // %1 is the year alone, with the first of January written into the text, and %2 is the
        // full ISO date. `today` comes from the session's clock, which can be well behind the
        // machine's date, so this default range can miss the logged time altogether.
        QCOMPARE(page.lastQuery(kClientPath), QStringLiteral("from=%1-01-01&to=%2").arg(today.year()).arg(today.toString(Qt::ISODate)));
        QVERIFY(page.portfolio->statusSelect()->isHidden());
        QVERIFY(page.portfolio->reportTable()->shownEmptyState()); // nothing was logged back then

        page.setRange(PortfolioPage::yearAgo(), PortfolioPage::today());
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        page.settle();
        QVERIFY(!page.portfolio->reportTable()->shownEmptyState());
        QVERIFY(page.portfolio->reportTable()->summary()->text().startsWith(QStringLiteral("Budget USD ")));
        page.opened.clear();
        page.clickReportRow(0);
        QCOMPARE(page.opened, (QList<int64_t>{*page.report()->projectAt(0)}));

        // The range typed for the client summary stays in force, as setRange() is not called
        // again. With more than 14 headers, "Person" and "Total" leave at least 13 columns for
        // months, more than the default range from January to today could fill.
        page.portfolio->setReport(QStringLiteral("time-by-employee"));
        page.settle();
        QCOMPARE(page.headers().first(), QStringLiteral("Person"));
        QCOMPARE(page.headers().last(), QStringLiteral("Total"));
        QVERIFY(page.headers().size() > 14);
        QVERIFY(page.report()->rowCount() > 0);
        QVERIFY(page.portfolio->reportTable()->summary()->text().startsWith(QStringLiteral("Total ")));
        page.opened.clear();
        page.clickReportRow(0);
        QVERIFY(page.opened.isEmpty());
    }

    // The first three must be stopped by the portfolio: valid dates in the wrong order, a 30
    // February, which no year has, and a plain word. The last shows that a range may start and end
    // on the same day.
    void dateRanges_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("sent");
        QTest::newRow("reversed") << "2024-05-01" << "2024-04-30" << false;
        QTest::newRow("no such day") << "2024-02-30" << "2024-03-01" << false;
        QTest::newRow("not a date") << "soon" << "2024-03-01" << false;
        QTest::newRow("one day") << "2024-05-01" << "2024-05-01" << true;
    }
    void dateRanges() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, sent);
        PortfolioPage page(QStringLiteral("Reports"));
        page.portfolio->setReport(QStringLiteral("time-by-employee"));
        page.settle();
        // Counted after the report's own first load, so the difference below is down to "Apply"
        // alone: 1 for a range that is sent, 0 for a refused one.
        const int before = int(page.requests(kTimePath).size());
        const int rows = page.report()->rowCount();
        page.setRange(from, to);
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        page.settle();
        QCOMPARE(int(page.requests(kTimePath).size()), before + (sent ? 1 : 0));
        if (sent) {
            QCOMPARE(page.lastQuery(kTimePath), QStringLiteral("from=%1&to=%2").arg(from, to));
            QVERIFY(page.toast().isEmpty());
        } else {
            QCOMPARE(page.toast(), QStringLiteral("Enter a valid date range."));
            QCOMPARE(page.report()->rowCount(), rows); // what was shown stays
        }
    }

    // After a change of report the earlier reply is not drawn under the new headers, neither while
    // the new one loads nor when it fails; going back shows it again under its own headers.
    void aReplyStaysWithItsReport() {
        PortfolioPage page(QStringLiteral("Reports"));
        const int statusRows = page.report()->rowCount();
        QVERIFY(statusRows > 0);
        page.workspace.server.route("GET", QString::fromLatin1(kClientPath),
                                    FakeReply::json({{"message", "Reports are being rebuilt."}}, 503).delayed(std::chrono::milliseconds(200)));
        page.portfolio->setReport(QStringLiteral("client-summary"));
        // Checked straight after the switch, while the reply is held back for 200 ms: the headers
        // belong to the new report at once, with no rows under them.
        QCOMPARE(page.headers(), (QStringList{"Project", "Client", "Budget", "Revenue", "Used", "Hours"}));
        QCOMPARE(page.report()->rowCount(), 0);
        QVERIFY(page.portfolio->reportTable()->summary()->isHidden());
        page.settle();
        QCOMPARE(page.portfolio->loadState()->errorText(), QStringLiteral("Reports are being rebuilt."));
        QCOMPARE(page.report()->rowCount(), 0);
        // Having no rows after a failure does not make the report empty, so the error stands
        // alone. The click that follows has no row to hit and must open nothing, least of all a
        // project from the earlier status rows.
        QVERIFY(!page.portfolio->reportTable()->shownEmptyState());
        page.clickReportRow(0);
        QVERIFY(page.opened.isEmpty());

        page.portfolio->setReport(QStringLiteral("status"));
        // Compared before settle(), so these rows come from the status reply received at the start
        // and not from a new one; the second comparison holds after any reload.
        QCOMPARE(page.report()->rowCount(), statusRows);
        page.settle();
        QCOMPARE(page.report()->rowCount(), statusRows);
    }

    // "Apply" keeps the rows on show (no empty view) while its load runs, then shows its reply; an
    // empty reply shows the empty view, which gives way again while the next load runs.
    void anApplyKeepsTheRowsUntilItsReplyComes() {
        // The month's key ties the parts together: a person's hours are filed under "2026-01",
        // while the label becomes the column's header. The two people of `first` have 1 and 3
        // hours, so its grand_total is 4.
        const Json months = Json::array({{{"key", "2026-01"}, {"label", "Jan 2026"}}});
        const auto person = [](const char *name, double hours) { return Json{{"user", {{"name", name}}}, {"cells", {{"2026-01", hours}}}, {"total", hours}}; };
        const Json first = {{"months", months}, {"pivot", Json::array({person("Sam", 1), person("Lee", 3)})}, {"grand_total", 4}};
        // The portfolio opens on the status report, so this route is first asked after
        // setReport(). `first` is declared before the fixture and outlives it.
        PortfolioPage page(QStringLiteral("Reports"), [&first](testing_support::Workspace &workspace) {
            workspace.server.route("GET", QString::fromLatin1(kTimePath), FakeReply::json(first));
        });
        page.portfolio->setReport(QStringLiteral("time-by-employee"));
        page.settle();
        const int rows = page.report()->rowCount();
        QCOMPARE(rows, 2);
        const Json next = {{"months", months}, {"pivot", Json::array({person("Ada", 2.5)})}, {"grand_total", 2.5}};
        page.workspace.server.route("GET", QString::fromLatin1(kTimePath), FakeReply::json(next).delayed(std::chrono::milliseconds(200)));
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        QVERIFY(page.portfolio->state().loading());
        QCOMPARE(page.report()->rowCount(), rows);
        QVERIFY(!page.portfolio->reportTable()->shownEmptyState());
        page.settle();
        QCOMPARE(page.headers(), (QStringList{"Person", "Jan 2026", "Total"}));
        // One person's 2.5 hours appear in three forms: "2.5" in the month's cell, "2.5 h" in the
        // total column and "Total 2.5 hours" in the summary.
        QCOMPARE(page.report()->report().rows, (std::vector<QStringList>{{"Ada", "2.5", "2.5 h"}}));
        QCOMPARE(page.portfolio->reportTable()->summary()->text(), QStringLiteral("Total 2.5 hours"));

        page.workspace.server.route("GET", QString::fromLatin1(kTimePath),
                                    FakeReply::json({{"months", months}, {"pivot", Json::array()}, {"grand_total", 0}}));
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.report()->rowCount(), 0);
        QVERIFY(page.portfolio->reportTable()->shownEmptyState());
        // Loading again, the empty view gives way to the table until the reply says it is empty.
        page.workspace.server.route("GET", QString::fromLatin1(kTimePath), FakeReply::json(first).delayed(std::chrono::milliseconds(200)));
        QTest::mouseClick(page.portfolio->applyButton(), Qt::LeftButton);
        QVERIFY(!page.portfolio->reportTable()->shownEmptyState());
        page.settle();
        QCOMPARE(page.report()->rowCount(), 2);
    }

    // The projects home makes the portfolio for its two sections; a report row shows the project's
    // workspace in the home's place.
    void theHomeOpensAProjectFromAReport() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1300, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *column = new QVBoxLayout(&window);
        QList<int64_t> workspaces;
        // Puts a label in the place of the project's workspace, so opening a project loads nothing
        // of it and just records the id. The setting is static and its lambda refers to the local
        // `workspaces`, so it is cleared before this test returns, after the screen has been
        // deleted.
        ProjectsScreen::setStandIns({.workspace = [&workspaces](Session &, int64_t id, QList<OrvelBreadcrumb>) -> QWidget * {
            workspaces << id;
            return new QLabel(QStringLiteral("Project %1").arg(id));
        }});
        auto *screen = new ProjectsScreen(session, {}, &window);
        column->addWidget(screen);
        window.show();
        screen->select(QStringLiteral("Reports"));
        auto *portfolio = qobject_cast<ProjectPortfolio *>(screen->portfolioPage());
        QVERIFY(portfolio);
        QCOMPARE(portfolio->section(), QStringLiteral("Reports"));
        // Waits for rows as well, since "not loading" is also true before a load has begun.
        QTRY_VERIFY_WITH_TIMEOUT(!portfolio->state().loading() && portfolio->reportTable()->model()->rowCount() > 0, 10000);
        const int64_t project = *portfolio->reportTable()->model()->projectAt(0);
        QTableView *table = portfolio->reportTable()->view();
        // Presses column 1, where clickReportRow() uses column 0: the project opens from another
        // cell of the row too.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 1)).center());
        QCOMPARE(workspaces, (QList<int64_t>{project}));
        QCOMPARE(screen->openedProject(), std::optional<int64_t>(project));
        screen->select(QStringLiteral("Initiatives"));
        QVERIFY(qobject_cast<ProjectPortfolio *>(screen->portfolioPage()));
        QCOMPARE(qobject_cast<ProjectPortfolio *>(screen->portfolioPage())->section(), QStringLiteral("Initiatives"));
        delete screen;
        ProjectsScreen::setStandIns({});
        theme::setPlatformForTesting(std::nullopt);
    }

    // The projects application as the main window makes it, through its registered module and
    // with nothing put in its place: pressing "Initiatives" and "Reports" shows the portfolio and
    // its rows, not a page saying the section comes later.
    void theApplicationsRootShowsThePortfolio() {
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1300, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *column = new QVBoxLayout(&window);
        const auto module = module_registry::forApp(QStringLiteral("projects"));
        QVERIFY(module && module->root);
        auto *screen = qobject_cast<ProjectsScreen *>(module->root(session, QStringLiteral("projects"), {}));
        QVERIFY(screen);
        column->addWidget(screen);
        window.show();

        QTest::mouseClick(screen->sectionButton(QStringLiteral("Initiatives")), Qt::LeftButton);
        auto *initiatives = qobject_cast<ProjectPortfolio *>(screen->portfolioPage());
        QVERIFY(initiatives);
        QVERIFY(initiatives->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!initiatives->state().loading() && initiatives->initiativeList()->model()->rowCount() > 0, 10000);

        QTest::mouseClick(screen->sectionButton(QStringLiteral("Reports")), Qt::LeftButton);
        auto *reports = qobject_cast<ProjectPortfolio *>(screen->portfolioPage());
        QVERIFY(reports);
        QCOMPARE(reports->section(), QStringLiteral("Reports"));
        QTRY_VERIFY_WITH_TIMEOUT(!reports->state().loading() && reports->reportTable()->model()->rowCount() > 0, 10000);
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
};

// A Q_OBJECT class in a source file needs its generated .moc included after the class; without it
// the meta-object is undefined when linking.
ORVEL_TEST(ProjectPortfolioScreenTest)
#include "project_portfolio_test.moc"
