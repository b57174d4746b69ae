// The projects home as a user meets it, signed in as demo to the local test workspace: the
// directory's pages (and a failed "Load more projects" pressed again), search and status without
// a request, stars that survive a restart, "Recent" in the order projects were opened, My tasks by
// tab and search, an unreadable reply that keeps the rows, and a new project created once although
// its first answer was lost. Rows read aloud whether their project is starred; "Load more
// projects" follows the last row in the rows' scroll; a person's name fits the room it has.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/projects/project_preferences.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_directory_view.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_views.h"
#include "features/projects/projects_screen.h"
#include "json_compare.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

struct Opened {
    QList<int64_t> projects;
    QList<OrvelBreadcrumb> crumbs;
};

struct ProjectsPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectsScreen *screen = nullptr;
    std::shared_ptr<Opened> opened = std::make_shared<Opened>();

    ProjectsPage() {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(1300, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        auto record = opened;
        ProjectsScreen::setStandIns({.workspace = [record](Session &, int64_t id, QList<OrvelBreadcrumb> crumbs) -> QWidget * {
            record->projects << id;
            record->crumbs = crumbs;
            return new QLabel(QStringLiteral("Project %1").arg(id));
        }});
        open();
    }
    ~ProjectsPage() {
        delete screen;
        ProjectsScreen::setStandIns({});
        theme::setPlatformForTesting(std::nullopt);
    }
    void open() {
        screen = new ProjectsScreen(*session, {}, &window);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    // As quitting and starting again: the screen, the session and the registry go, and come back
    // from what the device kept.
    void restart() {
        delete screen;
        screen = nullptr;
        session = &*signedIn.restored().activeSession();
        open();
    }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading(), 10000); }
    int rows() const { return screen->directory()->filter()->rowCount(); }
    QList<int64_t> ids() const {
        QList<int64_t> found;
        auto *filter = screen->directory()->filter();
        for (int row = 0; row < filter->rowCount(); ++row) found << JsonValues(filter->record(filter->index(row, 0))).number("id");
        return found;
    }
    QListView *list() const { return screen->directory()->view(); }
    // What a screen reader reads for a row of the directory.
    QString rowName(int row) const { return QAccessible::queryAccessibleInterface(list())->child(row)->text(QAccessible::Name); }
    void clickRow(int row) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, screen->directory()->rowRect(row).center()); }
    void clickStar(int row) {
        const QRect star = screen->directory()->starRect(screen->directory()->rowRect(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, star.center());
    }
    void press(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    ProjectForm *form() const {
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
    void type(ProjectForm *form, const QString &key, const QString &text) {
        auto *input = form->control(key)->findChild<OrvelInput *>(QStringLiteral("field"));
        input->lineEdit()->clear();
        QTest::keyClicks(input->lineEdit(), text);
    }
};

} // namespace

class ProjectsScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pagesAndLoadMore() {
        ProjectsPage page;
        QAbstractItemModelTester rowsTester(page.screen->directory()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester filterTester(page.screen->directory()->filter(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(page.screen->searchField()->lineEdit()->hasFocus());
        QCOMPARE(page.rows(), 25);
        OrvelButton *more = page.screen->loadMoreButton();
        QVERIFY(more->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name), QStringLiteral("Load more projects"));
        // It follows the last row inside the rows' scroll: out of sight at the top of the list,
        // brought into sight just below the last row when Tab reaches it from the rows.
        QWidget *viewport = page.list()->viewport();
        const auto onScreen = [&page](QWidget *widget, QRect box) { return box.translated(widget->mapTo(&page.window, QPoint())); };
        const auto rows = [&] { return onScreen(viewport, viewport->rect()); };
        const auto button = [&] { return onScreen(more, more->rect()); };
        const auto rowBox = [&](int row) { return onScreen(viewport, page.screen->directory()->rowRect(row)); };
        QTRY_VERIFY(!rows().intersects(button())); // once the rows' layout has run
        page.list()->setFocus();
        QTest::keyClick(page.list(), Qt::Key_Tab);
        QTRY_VERIFY(more->hasFocus());
        // The list lays its rows out on a later turn of the event loop: wait for both to settle.
        QTRY_VERIFY(rows().contains(button()) && rows().contains(rowBox(24)));
        QVERIFY(button().top() > rowBox(24).bottom());

        // The second page fails once: the rows stay, and pressing again asks for page 2 again.
        int failures = 1;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects"), [&failures](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("page")) != QLatin1String("2") || failures-- <= 0) return FakeReply::pass();
            return FakeReply::json({{"message", "The directory is busy."}}, 503);
        });
        QTest::keyClick(more, Qt::Key_Space);
        page.settle();
        QCOMPARE(page.screen->loadState()->errorText(), QStringLiteral("The directory is busy."));
        QCOMPARE(page.rows(), 25);
        QCOMPARE(page.screen->page(), 1);
        // Disabled while it loaded, the button gets the keyboard focus back when nothing came.
        QTRY_VERIFY(more->hasFocus());
        page.press(page.screen->loadMoreButton());
        page.settle();
        QCOMPARE(page.rows(), 50);
        QCOMPARE(page.screen->page(), 2);
        // The keyboard focus goes on to the first row the press added.
        QTRY_VERIFY(page.list()->hasFocus());
        QCOMPARE(page.list()->currentIndex().row(), 25);
        // Still after the last row, the new ones included.
        // The new rows are laid out on a later turn, which moves the end of the scroll: scroll to
        // the end as it is each time.
        const auto atEnd = [&] {
            QScrollBar *bar = page.list()->verticalScrollBar();
            bar->setValue(bar->maximum());
            return rows().contains(button()) && rows().contains(rowBox(49));
        };
        QTRY_VERIFY(atEnd());
        QVERIFY(button().top() > rowBox(49).bottom());
        QStringList asked;
        for (const FakeRequest &request : page.requests("GET", QStringLiteral("/api/v1/projects"))) asked << request.query;
        QCOMPARE(asked, (QStringList{"page=1", "page=2", "page=2"}));
        page.press(page.screen->loadMoreButton());
        page.settle();
        QCOMPARE(page.rows(), 60);
        QVERIFY(!page.screen->loadMoreButton()->isVisible());
        testing_support::screenshot(&page.window, QStringLiteral("projects-directory"));
    }

    void searchAndStatusWithoutRequests() {
        ProjectsPage page;
        page.workspace.server.clearRequests();
        // The manager's name and the code match as well as the name.
        QTest::keyClicks(page.screen->searchField()->lineEdit(), QStringLiteral("prj-0060"));
        QCOMPARE(page.ids(), QList<int64_t>{60});
        page.screen->searchField()->lineEdit()->clear();
        QTest::keyClicks(page.screen->searchField()->lineEdit(), QStringLiteral("noah"));
        QVERIFY(page.rows() > 0 && page.rows() < 25);
        page.screen->searchField()->lineEdit()->clear();
        page.screen->setStatusFilter(QStringLiteral("on_hold"));
        QVERIFY(page.rows() > 0);
        for (int row = 0; row < page.rows(); ++row) {
            auto *filter = page.screen->directory()->filter();
            QCOMPARE(JsonValues(filter->record(filter->index(row, 0))).text("status"), QStringLiteral("on_hold"));
        }
        QTest::keyClicks(page.screen->searchField()->lineEdit(), QStringLiteral("no such project"));
        QTRY_VERIFY(page.screen->shownEmptyState());
        QVERIFY(page.workspace.server.requests().isEmpty());
    }

    void starsSurviveARestart() {
        ProjectsPage page;
        // "Starred" without stars asks nothing and shows the empty view.
        page.workspace.server.clearRequests();
        page.press(page.screen->filterButton(QStringLiteral("Starred")));
        page.settle();
        QVERIFY(page.screen->shownEmptyState());
        QVERIFY(page.requests("GET", QStringLiteral("/api/v1/projects/by-ids")).isEmpty());
        page.press(page.screen->filterButton(QStringLiteral("All")));
        page.settle();

        const QList<int64_t> first = page.ids();
        QVERIFY(page.rowName(0).endsWith(QStringLiteral(", not starred")));
        page.clickStar(0);
        page.clickStar(2);
        QTRY_COMPARE(page.screen->preferences().starred(), (QList<int64_t>{first[0], first[2]}));
        // The rows read their stars aloud as soon as they change.
        QVERIFY(page.rowName(0).endsWith(QStringLiteral(", starred")));
        QVERIFY(page.rowName(1).endsWith(QStringLiteral(", not starred")));
        QVERIFY(page.rowName(2).endsWith(QStringLiteral(", starred")));
        QVERIFY(page.screen->openedProject() == std::nullopt);
        QTRY_VERIFY(page.session->pendingWriteCount() == 0);

        page.restart();
        page.press(page.screen->filterButton(QStringLiteral("Starred")));
        page.settle();
        QCOMPARE(page.ids(), (QList<int64_t>{first[0], first[2]}));
        // Unstarring while "Starred" shows reloads: the project leaves the list.
        page.clickStar(0);
        QTRY_COMPARE(page.ids(), QList<int64_t>{first[2]});
    }

    // The star's tooltip says what pressing it does, and follows the press; the rest of the row
    // keeps the row's own tooltip.
    void theStarSaysWhatAPressDoes() {
        ProjectsPage page;
        QWidget *rows = page.list()->viewport();
        const auto askAt = [rows](QPoint at) {
            QHelpEvent help(QEvent::ToolTip, at, rows->mapToGlobal(at));
            QApplication::sendEvent(rows, &help);
        };
        const QPoint star = page.screen->directory()->starRect(page.screen->directory()->rowRect(0)).center();
        askAt(star);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Star project"));
        page.clickStar(0);
        QTRY_VERIFY(page.screen->preferences().starred().contains(page.ids().first()));
        askAt(star);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Unstar project"));
        // Elsewhere the row's own tooltip: what the row reads aloud.
        askAt(page.screen->directory()->rowRect(0).center());
        QTRY_COMPARE(QToolTip::text(), page.rowName(0));
    }

    void recentFollowsOpenedProjects() {
        ProjectsPage page;
        const QList<int64_t> first = page.ids();
        page.clickRow(3);
        QCOMPARE(page.opened->projects, QList<int64_t>{first[3]});
        QCOMPARE(page.screen->openedProject(), std::optional<int64_t>(first[3]));
        QCOMPARE(page.opened->crumbs.size(), qsizetype(1));
        QCOMPARE(page.opened->crumbs[0].label, QStringLiteral("Projects"));
        page.opened->crumbs[0].onPressed();
        page.settle();
        QVERIFY(!page.screen->openedProject());
        page.clickRow(1);
        page.opened->crumbs[0].onPressed();
        page.settle();
        page.clickRow(3);
        page.opened->crumbs[0].onPressed();
        page.settle();
        page.press(page.screen->filterButton(QStringLiteral("Recent")));
        page.settle();
        QCOMPARE(page.ids(), (QList<int64_t>{first[3], first[1]}));
        QVERIFY(!page.screen->loadMoreButton()->isVisible());
    }

    void myTasks() {
        ProjectsPage page;
        page.press(page.screen->sectionButton(QStringLiteral("My tasks")));
        page.settle();
        ProjectTaskList *tasks = page.screen->taskList();
        QAbstractItemModelTester tester(tasks->filter(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int open = tasks->filter()->rowCount();
        QVERIFY(open > 0);
        QVERIFY(!page.screen->newProjectButton()->isVisible());
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/my-tasks")).constLast().query, QStringLiteral("tab=open"));
        // Tasks of several projects: the table says, and reads aloud, which project each is in.
        QCOMPARE(tasks->columns().at(1).title, QStringLiteral("Project"));
        const QString project = JsonValues(tasks->filter()->record(tasks->filter()->index(0, 0))).text("project_name");
        QVERIFY(!project.isEmpty());
        QVERIFY(QAccessible::queryAccessibleInterface(tasks->view())->child(0)->text(QAccessible::Name).contains(project));
        QTest::keyClicks(page.screen->searchField()->lineEdit(), QStringLiteral("kickoff"));
        QVERIFY(tasks->filter()->rowCount() > 0 && tasks->filter()->rowCount() < open);
        page.screen->setMyTasksTab(QStringLiteral("all"));
        page.settle();
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/my-tasks")).constLast().query, QStringLiteral("tab=all"));
        // Re-selecting the section clears the search and reloads.
        const int asked = page.requests("GET", QStringLiteral("/api/v1/projects/my-tasks")).size();
        page.press(page.screen->sectionButton(QStringLiteral("My tasks")));
        page.settle();
        QVERIFY(page.screen->searchField()->text().isEmpty());
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/my-tasks")).size(), asked + 1);
        QVERIFY(tasks->filter()->rowCount() > open);
        testing_support::screenshot(&page.window, QStringLiteral("projects-my-tasks"));
    }

    void unreadableReplyKeepsTheRows() {
        ProjectsPage page;
        bool broken = true;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects"), [&broken](const FakeRequest &) {
            return broken ? FakeReply::text("<html>maintenance</html>") : FakeReply::pass();
        });
        QTest::mouseClick(page.window.findChild<IconButton *>(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.screen->loadState()->errorText(), QStringLiteral("The workspace returned an unexpected response."));
        QVERIFY(page.screen->loadState()->retryButton()->isVisible());
        QCOMPARE(page.rows(), 25);
        broken = false;
        page.press(page.screen->loadState()->retryButton());
        page.settle();
        QVERIFY(page.screen->loadState()->errorText().isEmpty());
    }

    void personWithoutNameOrId() {
        ProjectsPage page;
        ProjectPerson named(*page.session, Json::parse(R"({"id":2,"name":"Sam Rivera"})"), true);
        QCOMPARE(named.personId(), int64_t(2));
        QCOMPARE(named.name(), QStringLiteral("Sam Rivera"));
        ProjectPerson unknown(*page.session, Json::object(), true);
        QCOMPARE(unknown.personId(), int64_t(0));
        QCOMPARE(unknown.name(), QStringLiteral("Unknown"));
        QCOMPARE(unknown.avatar()->findChild<OrvelAvatar *>()->initials(), QStringLiteral("?"));
    }

    // A row reads what it shows: name, code, status, manager, progress, the user's open tasks, the
    // visibility and the star, which it follows as the user stars and unstars the project.
    void directoryRowReadsItsStar_data() {
        QTest::addColumn<Json>("project");
        QTest::addColumn<QString>("read");
        QTest::newRow("everything shown") << Json::parse(R"({"id":7,"name":"Harbour","code":"HB-1","status":"on_hold",
            "manager_name":"Noah Park","done_count":3,"task_count":5,"my_open_tasks":2,"is_public":1})")
                                          << "Harbour, HB-1, On Hold, manager Noah Park, 3/5 done, 2 open for you, Workspace-wide";
        QTest::newRow("keys missing") << Json::parse(R"({"id":7,"name":"Harbour","is_public":"1"})")
                                      << "Harbour, —, manager none, 0/0 done, 0 open for you, Private";
    }
    void directoryRowReadsItsStar() {
        QFETCH(Json, project);
        QFETCH(QString, read);
        QSet<int64_t> starred;
        QWidget window;
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *view = new ProjectDirectoryView({.isStarred = [&starred](int64_t id) { return starred.contains(id); },
                                               .toggleStar = [&starred](int64_t id) {
                                                   if (!starred.remove(id)) starred.insert(id);
                                               }},
                                              &window);
        QAbstractItemModelTester tester(view->filter(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view->setProjects(Json::array({project}));
        window.resize(1200, 400);
        window.show();
        const auto name = [view] { return QAccessible::queryAccessibleInterface(view->view())->child(0)->text(QAccessible::Name); };
        QCOMPARE(name(), read + QStringLiteral(", not starred"));
        // Space on the row stars it; the row says so and tells listeners its text changed.
        QSignalSpy changed(view->filter(), &QAbstractItemModel::dataChanged);
        view->view()->setFocus();
        view->view()->setCurrentIndex(view->filter()->index(0, 0));
        QTest::keyClick(view->view(), Qt::Key_Space);
        QVERIFY(starred.contains(7));
        QCOMPARE(name(), read + QStringLiteral(", starred"));
        QVERIFY(!changed.isEmpty());
        QVERIFY(changed.constLast().at(2).value<QList<int>>().contains(Qt::AccessibleTextRole));
    }

    // The name beside the avatar is as wide as it needs, and cut with an ellipsis when the row is
    // narrower; the whole name stays in the tooltip and the accessible name.
    void personNameFitsItsRoom_data() {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("cut");
        QTest::newRow("ample room") << 600 << false;
        QTest::newRow("narrow row") << 120 << true;
    }
    void personNameFitsItsRoom() {
        QFETCH(int, room);
        QFETCH(bool, cut);
        ProjectsPage page;
        const QString full = QStringLiteral("Alexandra Konstantinou-Whitfield");
        QWidget row;
        theme::ThemeScope::install(&row, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *person = new ProjectPerson(*page.session, Json{{"id", 4}, {"name", full.toStdString()}}, true);
        layout->addWidget(person);
        layout->addStretch(1);
        row.setFixedWidth(room);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        auto *label = person->findChild<QLabel *>(QStringLiteral("personName"));
        QVERIFY(label);
        QCOMPARE(label->toolTip(), full);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), full);
        QVERIFY(person->width() <= room);
        if (cut) {
            QVERIFY(person->shownName().endsWith(QChar(0x2026)));
            QVERIFY(full.startsWith(person->shownName().chopped(1)));
            QVERIFY(!person->shownName().chopped(1).isEmpty());
        } else {
            QCOMPARE(person->shownName(), full);
            // Only as wide as it needs, although the row has more.
            QCOMPARE(person->width(), person->sizeHint().width());
            QVERIFY(person->width() < room);
        }
    }

    // The form refuses an empty budget and keeps its values; a create whose first answer was lost
    // is sent again under the same key, and the workspace stores one project.
    void createOnce() {
        ProjectsPage page;
        page.press(page.screen->newProjectButton());
        QTRY_VERIFY(page.form());
        ProjectForm *form = page.form();
        QCOMPARE(form->pickedLabel(QStringLiteral("manager_id")), QStringLiteral("Demo User"));
        page.type(form, QStringLiteral("code"), QStringLiteral("NEW-7"));
        page.type(form, QStringLiteral("name"), QStringLiteral("Launch [timeout]"));
        page.type(form, QStringLiteral("budget_amount"), QString());
        page.press(form->submitButton());
        QTRY_COMPARE(form->errorText(), QStringLiteral("Enter a budget of zero or greater."));
        QCOMPARE(form->value(QStringLiteral("code")), QStringLiteral("NEW-7"));
        QVERIFY(page.requests("POST", QStringLiteral("/api/v1/projects")).isEmpty());

        page.type(form, QStringLiteral("budget_amount"), QStringLiteral(" 12.50 "));
        page.press(form->submitButton());
        QTRY_COMPARE(form->errorText(), QStringLiteral("The workspace took too long to answer."));
        QVERIFY(!form->saving());
        page.press(form->submitButton());
        QTRY_VERIFY(!page.form());
        const QList<FakeRequest> posts = page.requests("POST", QStringLiteral("/api/v1/projects"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
        QCOMPARE_JSON(posts[1].json, Json::parse(R"({"code":"NEW-7","name":"Launch [timeout]","description":"",
            "status":"active","manager_id":1,"client_id":null,"currency_id":1,"budget_amount":"12.50","start_date":null,
            "end_date":null,"is_public":false,"is_billable":false,"reporting_unit_ids":[]})"));
        QTRY_VERIFY(page.screen->openedProject());
        const int64_t id = *page.screen->openedProject();
        page.opened->crumbs[0].onPressed();
        page.settle();
        QCOMPARE(page.ids().constFirst(), id);
        QCOMPARE(page.ids().count(id), qsizetype(1));
    }
};

ORVEL_TEST(ProjectsScreenTest)
#include "projects_screen_test.moc"
