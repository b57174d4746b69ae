// The tasks of an initiative as a user meets them, signed in to the local test workspace as demo:
// initiative 2 groups "Website relaunch" (project 3, which demo manages) with two more projects.
// The queries each filter and the search pause send; the checked move's refusals; a move whose
// reply was lost, repeated, refused for another task, settled by the board the repeat reads; what
// a column takes from a drag; what the permission flags leave of a board; what a card shows.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/business_write.h"
#include "core/projects/initiative_tasks.h"
#include "core/projects/project_board.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_board_view.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_initiative_boards.h"
#include "features/projects/project_initiative_tasks.h"
#include "features/projects/project_task_card.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_views.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

constexpr int64_t kInitiative = 2;
constexpr int64_t kWebsite = 3;
constexpr int64_t kOtherProject = 21; // also in the initiative
constexpr int64_t kBacklog = 31;
constexpr int64_t kToDo = 32;
constexpr int64_t kInProgress = 33;
constexpr auto kTasksPath = "/api/v1/initiatives/2/tasks";
constexpr auto kGanttPath = "/api/v1/initiatives/2/gantt";
constexpr auto kRetryFirst = "Retry the previous action before changing this request. Its result has not been confirmed.";

struct InitiativeTasksPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectInitiativeTasks *screen = nullptr;

    explicit InitiativeTasksPage(theme::Platform platform = theme::Platform::Linux) {
        theme::setPlatformForTesting(platform);
        session = &signedIn.signIn(workspace);
        window.resize(1400, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        screen = new ProjectInitiativeTasks(*session, kInitiative, &window);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    ~InitiativeTasksPage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!screen->loader().loading() && !screen->moving(), 10000); }
    // What was asked of the initiative, in order: the path's last part and the query.
    QStringList asked() const {
        QStringList all;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method != "GET") continue;
            if (request.path == QLatin1String(kTasksPath)) all << QStringLiteral("tasks?") + request.query;
            if (request.path == QLatin1String(kGanttPath)) all << QStringLiteral("gantt?") + request.query;
        }
        return all;
    }
    QList<FakeRequest> moves(int64_t taskId) const {
        return workspace.server.requests("POST", QStringLiteral("/api/v1/projects/tasks/%1/move").arg(taskId));
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    ProjectBoardView *board(int64_t projectId = kWebsite) const { return screen->boards()->board(projectId); }
    ProjectBoardColumn *column(int64_t columnId, int64_t projectId = kWebsite) const { return board(projectId)->column(columnId); }
    const Json &boardData(int64_t projectId = kWebsite) const { return screen->boards()->boardData(projectId); }
    // The copy of a task a card of its board carries.
    Json card(int64_t taskId) const {
        for (const Json &board : api::rows(JsonValues(screen->loader().data()).value("boards"))) {
            for (const Json &task : initiative_tasks::boardTasks(board)) {
                if (JsonValues(task).number("id") == taskId) return task;
            }
        }
        return nullptr;
    }
    Json columnOf(int64_t columnId, int64_t projectId = kWebsite) const {
        const Json *found = project_board::columnOf(boardData(projectId), columnId);
        return found ? *found : Json(nullptr);
    }
    // Drops the task's card on the column as a drag from the given card list would.
    bool drop(const Json &task, int64_t columnId, const QObject *source, int64_t projectId = kWebsite) const {
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(task));
        return column(columnId, projectId)->drop(&mime, source);
    }
    // Drags the task from its own column to another column of its board.
    bool dropOwn(int64_t taskId, int64_t columnId) const {
        const Json task = card(taskId);
        return drop(task, columnId, column(JsonValues(task).number("column_id"))->list());
    }
    // The column of project 3 as its own board has it now on the server.
    QList<int64_t> serverColumn(int64_t columnId) {
        const Json board = wait(ProjectsApi(session->client()).board(kWebsite));
        QList<int64_t> ids;
        if (const Json *found = project_board::columnOf(board, columnId)) {
            for (const Json &task : api::rows(JsonValues(*found).value("tasks"))) ids << JsonValues(task).number("id");
        }
        return ids;
    }
    // The server's reply, as another client changes it: a move sent beside this view.
    void moveElsewhere(int64_t taskId, int64_t columnId) {
        const Json board = wait(ProjectsApi(session->client()).board(kWebsite));
        BusinessWrite write;
        wait(ProjectsApi(session->client()).move(taskId, columnId, write, project_board::orderedIdsForMove(board, taskId, columnId)));
    }
    // Picks an option of a select by its label, as a user does.
    void choose(OrvelSelect *select, const QString &label) const {
        select->input()->setText(QString());
        select->input()->field()->setFocus();
        QTRY_VERIFY(select->suggestionList()->isVisible());
        QListWidget *list = select->suggestionList();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == label) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no option ") + label));
    }
    void type(const QString &text) const { QTest::keyClicks(screen->searchField()->lineEdit(), text); }
    // Serves the tasks reply with one board of project 3 as given.
    void serveBoard(Json board) {
        board["project"] = {{"id", kWebsite}, {"name", "Website relaunch"}};
        Json tasks = Json::array();
        for (const Json &task : initiative_tasks::boardTasks(board)) tasks.push_back(task);
        const Json reply = {{"filters", {{"projects", Json::array()}, {"statuses", Json::array()}, {"assignees", Json::array()}}},
                            {"total", tasks.size()},
                            {"open", tasks.size()},
                            {"tasks", tasks},
                            {"boards", Json::array({board})}};
        workspace.server.route("GET", QString::fromLatin1(kTasksPath), FakeReply::json(reply));
        async::spawn(screen->reload());
        settle();
    }
};

Json parsedJson(const char *text) { return Json::parse(text); }

// Many boards in a window that shows about two of them: project 101 first, then 102, ..., each with
// three columns of `cards` tasks whose titles carry `label`.
Json manyBoards(int count, const QString &label = QStringLiteral("Task"), int cards = 4) {
    Json boards = Json::array();
    for (int p = 0; p < count; ++p) {
        Json columns = Json::array();
        for (int c = 0; c < 3; ++c) {
            Json tasks = Json::array();
            for (int i = 0; i < cards; ++i) {
                const int id = (p * 3 + c) * 10 + i + 1;
                tasks.push_back({{"id", id}, {"title", (label + QStringLiteral(" %1").arg(id)).toStdString()}, {"priority", "high"}});
            }
            columns.push_back({{"id", (p + 1) * 10 + c}, {"name", "Column " + std::to_string(c + 1)}, {"tasks", tasks}});
        }
        boards.push_back({{"project", {{"id", 101 + p}, {"name", "Project " + std::to_string(101 + p)}}},
                          {"can_move", true},
                          {"can_edit_tasks", true},
                          {"columns", columns}});
    }
    return boards;
}

struct ManyBoardsWindow {
    QWidget window;
    ProjectInitiativeBoards *boards = nullptr;

    explicit ManyBoardsWindow(const Json &reply) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        window.resize(1200, 700);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        boards = new ProjectInitiativeBoards({});
        boards->setBoards(reply, false);
        window.layout()->addWidget(boards);
        window.show();
    }
    ~ManyBoardsWindow() { theme::setPlatformForTesting(std::nullopt); }
    ProjectBoardView *board(int64_t projectId) const { return boards->board(projectId); }
    // The titles the board's first column shows.
    QStringList titles(int64_t projectId) const {
        QStringList shown;
        const ProjectBoardView *view = board(projectId);
        if (view->columns().isEmpty()) return shown;
        const ProjectRecordsModel *model = view->columns().front()->model();
        for (int row = 0; row < model->rowCount(); ++row) shown << model->index(row).data().toString();
        return shown;
    }
};

} // namespace

class ProjectInitiativeTasksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The boards as they arrive: one per project with its columns and counts, the search field
    // focused, the counts of the reply.
    void theBoardsShowEveryProjectOfTheInitiative() {
        InitiativeTasksPage page;
        QCOMPARE(page.asked(), QStringList{QStringLiteral("tasks?")});
        QVERIFY(page.screen->searchField()->lineEdit()->hasFocus());
        ProjectInitiativeBoards *boards = page.screen->boards();
        QVERIFY(boards->count() >= 2);
        QCOMPARE(boards->nameAt(0)->text(), QStringLiteral("Website relaunch"));
        ProjectBoardColumn *todo = page.column(kToDo);
        QAbstractItemModelTester tester(todo->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Json todoColumn = page.columnOf(kToDo);
        QCOMPARE(todo->countLabel()->text(), QString::number(api::rows(todoColumn["tasks"]).size()));
        QCOMPARE(todo->model()->rowCount(), todo->countLabel()->text().toInt());
        QCOMPARE(todo->width(), project_initiative_boards::kDesktopColumnWidth);
        QCOMPARE(page.board()->height(), project_initiative_boards::kDesktopRowHeight);
        QCOMPARE(todo->addButton()->toolTip(), QStringLiteral("New task in Website relaunch · To do"));
        const JsonValues reply(page.screen->loader().data());
        QCOMPARE(page.screen->countsLabel()->text(),
                 QStringLiteral("%1 tasks · %2 open").arg(reply.number("total")).arg(reply.number("open")));
        QVERIFY(reply.number("total") > reply.number("open"));
        // The filters offer what the reply lists.
        QCOMPARE(page.screen->projectSelect()->selectedLabel(), QStringLiteral("All projects"));
        testing_support::screenshot(&page.window, QStringLiteral("initiative-task-boards"));

        // Nothing matches: the boards make way for the empty view.
        page.type(QStringLiteral("no such task anywhere"));
        page.signedIn.clock.advance(300ms);
        QTRY_VERIFY(page.screen->noMatches()->isVisible());
        QCOMPARE(page.screen->boards()->count(), 0);
    }

    // What each filter and the search send. After the first load (no query at all), each row does
    // its steps and lists the requests that follow, in order.
    void eachChoiceSendsItsQuery_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("a search is sent trimmed, after the pause") << "search" << QStringList{"tasks?q=launch"};
        QTest::newRow("a burst of typing sends one request") << "burst" << QStringList{"tasks?q=seo"};
        QTest::newRow("All projects drops project_id") << "project,all"
                                                       << QStringList{"tasks?project_id=3", "tasks?"};
        QTest::newRow("status, priority and assignee in order")
            << "status,priority,assignee" << QStringList{"tasks?status=To+do", "tasks?status=To+do&priority=urgent",
                                                         "tasks?status=To+do&priority=urgent&assignee_id=1"};
        QTest::newRow("Gantt asks for the schedule with the same query, Board does not")
            << "project,gantt,board" << QStringList{"tasks?project_id=3", "tasks?project_id=3", "gantt?project_id=3", "tasks?project_id=3"};
        QTest::newRow("a filter during the pause drops the pending search")
            << "type,priority,wait" << QStringList{"tasks?q=seo&priority=urgent"};
        QTest::newRow("refresh reloads with the same query") << "priority,refresh" << QStringList{"tasks?priority=urgent", "tasks?priority=urgent"};
    }
    void eachChoiceSendsItsQuery() {
        QFETCH(QString, steps);
        QFETCH(QStringList, sent);
        InitiativeTasksPage page;
        const qsizetype before = page.asked().size();
        for (const QString &step : steps.split(QLatin1Char(','))) {
            if (step == QLatin1String("search")) {
                page.type(QStringLiteral("  launch "));
                page.signedIn.clock.advance(299ms);
                QCOMPARE(page.asked().size(), before); // not before the pause is over
                page.signedIn.clock.advance(1ms);
            } else if (step == QLatin1String("burst")) {
                for (const QChar letter : QStringLiteral("seo")) {
                    page.type(letter);
                    page.signedIn.clock.advance(200ms);
                }
                page.signedIn.clock.advance(100ms);
            } else if (step == QLatin1String("type")) {
                page.type(QStringLiteral("seo"));
                page.signedIn.clock.advance(100ms);
            } else if (step == QLatin1String("wait")) {
                page.signedIn.clock.advance(1000ms);
            } else if (step == QLatin1String("project")) {
                page.choose(page.screen->projectSelect(), QStringLiteral("Website relaunch"));
            } else if (step == QLatin1String("all")) {
                page.choose(page.screen->projectSelect(), QStringLiteral("All projects"));
            } else if (step == QLatin1String("status")) {
                page.choose(page.screen->statusSelect(), QStringLiteral("To do"));
            } else if (step == QLatin1String("priority")) {
                page.choose(page.screen->prioritySelect(), QStringLiteral("Urgent"));
            } else if (step == QLatin1String("assignee")) {
                page.choose(page.screen->assigneeSelect(), QStringLiteral("Demo User"));
            } else if (step == QLatin1String("refresh")) {
                QTest::mouseClick(page.screen->refreshButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(page.screen->viewButton(step == QLatin1String("gantt") ? QStringLiteral("Gantt") : QStringLiteral("Board")),
                                  Qt::LeftButton);
            }
            page.settle();
        }
        QTRY_COMPARE(page.asked().mid(before), sent);
        page.settle();
        QCOMPARE(page.asked().mid(before), sent); // and nothing more
    }

    // The list and the chart show what the reply holds; a task of either opens its screen.
    void theListAndTheChartShowTheReply() {
        InitiativeTasksPage page;
        QTest::mouseClick(page.screen->viewButton(QStringLiteral("List")), Qt::LeftButton);
        page.settle();
        QTRY_VERIFY(page.screen->taskList()->isVisible());
        QCOMPARE(page.screen->taskList()->model()->rowCount(), int(JsonValues(page.screen->loader().data()).number("total")));
        QTest::mouseClick(page.screen->viewButton(QStringLiteral("Gantt")), Qt::LeftButton);
        page.settle();
        QTRY_VERIFY(page.screen->gantt() && page.screen->gantt()->isVisible());
        QCOMPARE(page.screen->gantt()->titleLabel()->text(), QStringLiteral("Task schedule"));
        QVERIFY(!page.screen->gantt()->refreshButton() || !page.screen->gantt()->refreshButton()->isVisible());
        QVERIFY(!page.screen->gantt()->layoutData().rows.empty());
    }

    // The checked move refuses, with its own sentence, what it may not send; nothing is sent.
    void theCheckedMoveRefuses_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("a task of another project") << "other project" << "Tasks can only move within their project.";
        QTest::newRow("moves no longer allowed") << "no permission" << "You no longer have permission to move tasks in this project.";
        QTest::newRow("the task has gone") << "gone" << "This task or column is no longer available. Refresh the board.";
        QTest::newRow("already in the column: nothing to send") << "already there" << "";
    }
    void theCheckedMoveRefuses() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        InitiativeTasksPage page;
        Json task = page.card(14);
        if (fault == QLatin1String("other project")) {
            task = nullptr;
            for (const Json &candidate : initiative_tasks::boardTasks(page.boardData(kOtherProject))) task = candidate;
            QVERIFY(!task.is_null());
        } else if (fault == QLatin1String("no permission") || fault == QLatin1String("gone")) {
            Json board = wait(ProjectsApi(page.session->client()).board(kWebsite));
            if (fault == QLatin1String("no permission")) board["can_move"] = false;
            else for (Json &column : board["columns"]) column["tasks"] = Json::array();
            page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/3"), FakeReply::json(board));
        } else {
            page.moveElsewhere(14, kToDo);
        }
        const qsizetype loads = page.asked().size();
        async::spawn(page.screen->move(task, page.boardData(), page.columnOf(kToDo)));
        page.settle();
        QTRY_COMPARE(page.snackBar(), message);
        QCOMPARE(page.moves(JsonValues(task).number("id")).size(), fault == QLatin1String("already there") ? 1 : 0); // only moveElsewhere's
        QVERIFY(!page.screen->heldMove());
        QVERIFY(!page.screen->moveProgress()->isVisible());
        // Only a move that went through reloads.
        QCOMPARE(page.asked().size(), loads + (message.isEmpty() ? 1 : 0));
    }

    // A move whose reply was lost is held. Its repeat keeps the request id while the board it reads
    // forms the same request; a move of another task is refused; once the column changed under it
    // (the move cannot be formed again, and the board shows it did not land) the repeat goes out
    // afresh, and when the board shows the task arrived nothing more is sent. After either, the
    // next move goes out under a new id.
    void aLostMoveIsSettledByTheBoardItReads_data() {
        QTest::addColumn<bool>("landed");
        QTest::addColumn<bool>("columnChanged");
        QTest::newRow("repeated over the same column: same request id") << false << false;
        QTest::newRow("the column changed meanwhile: sent afresh") << false << true;
        QTest::newRow("the move had landed: confirmed, nothing sent") << true << false;
    }
    void aLostMoveIsSettledByTheBoardItReads() {
        QFETCH(bool, landed);
        QFETCH(bool, columnChanged);
        InitiativeTasksPage page;
        if (landed) {
            page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        } else {
            auto dropped = std::make_shared<bool>(false);
            page.workspace.server.route("POST", QStringLiteral("/api/v1/projects/tasks/14/move"), [dropped](const FakeRequest &) {
                if (*dropped) return FakeReply::pass();
                *dropped = true;
                return FakeReply::dropMidBody();
            });
        }
        QVERIFY(page.dropOwn(14, kToDo));
        QTRY_VERIFY(!page.snackBar().isEmpty());
        page.settle();
        QVERIFY(page.screen->heldMove());
        const QByteArray first = page.moves(14).front().header("Idempotency-Key");
        QCOMPARE(page.serverColumn(kToDo).contains(14), landed);

        // Another task's move is refused while the first is unknown.
        QVERIFY(page.dropOwn(22, kBacklog));
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(kRetryFirst));
        page.settle();
        QCOMPARE(page.moves(22).size(), 0);
        QCOMPARE(page.screen->heldMove()->taskId, 14);

        if (columnChanged) page.moveElsewhere(31, kToDo); // task 31 joins "To do" from the backlog, beside this view

        // The same move again, from the card the board still shows in its old column.
        QVERIFY(page.dropOwn(14, kToDo));
        page.settle();
        QVERIFY(!page.screen->heldMove());
        if (landed) {
            QCOMPARE(page.moves(14).size(), 1);
        } else {
            QTRY_COMPARE(page.moves(14).size(), 2);
            QCOMPARE(page.moves(14)[1].header("Idempotency-Key") == first, !columnChanged);
        }
        QCOMPARE(page.serverColumn(kToDo).count(14), qsizetype(1));
        QTRY_VERIFY(JsonValues(page.card(14)).number("column_id") == kToDo);

        // The next move goes out under a new request id.
        QVERIFY(page.dropOwn(22, kBacklog));
        QTRY_COMPARE(page.moves(22).size(), 1);
        QVERIFY(page.moves(22).front().header("Idempotency-Key") != first);
        page.settle();
        QVERIFY(page.serverColumn(kBacklog).contains(22));
    }

    // A column takes a card only from its own board, of its own project, into another column, and
    // only while nothing blocks moves.
    void aColumnTakesOnlyItsOwnBoardsCards_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int64_t>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another column of its board") << "own board" << kToDo << true;
        QTest::newRow("its own column") << "own board" << kInProgress << false;
        QTest::newRow("another project's board") << "other board" << kToDo << false;
        QTest::newRow("a card of another project on this board's list") << "forged project" << kToDo << false;
        QTest::newRow("another program") << "none" << kToDo << false;
        QTest::newRow("while a load runs") << "own board, loading" << kToDo << false;
    }
    void aColumnTakesOnlyItsOwnBoardsCards() {
        QFETCH(QString, source);
        QFETCH(int64_t, target);
        QFETCH(bool, accepted);
        InitiativeTasksPage page;
        Json task = page.card(14);
        const QObject *from = page.column(kInProgress)->list();
        if (source == QLatin1String("other board")) from = page.board(kOtherProject)->columns().front()->list();
        if (source == QLatin1String("none")) from = nullptr;
        if (source == QLatin1String("forged project")) task["project_id"] = kOtherProject;
        if (source.endsWith(QLatin1String("loading"))) {
            page.workspace.server.route("GET", QString::fromLatin1(kTasksPath), FakeReply::hold());
            async::spawn(page.screen->reload());
            QTRY_VERIFY(page.screen->loader().loading());
            QVERIFY(!page.column(kToDo)->addButton()->isEnabled());
        }
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(task));
        QCOMPARE(page.column(target)->accepts(&mime, from), accepted);
        QCOMPARE(page.drop(task, target, from), accepted);
        if (accepted) QTRY_COMPARE(page.moves(14).size(), 1);
        else QCOMPARE(page.moves(14).size(), 0);
    }

    // "Move task" lists the board's other columns; choosing one moves the task there.
    void theMoveMenuOffersTheOtherColumns() {
        InitiativeTasksPage page;
        page.serveBoard(parsedJson(R"({"can_move":true,"can_edit_tasks":true,"columns":[
            {"id":31,"name":"Backlog","tasks":[]},
            {"id":32,"name":"To do","tasks":[]},
            {"id":33,"name":"In progress","tasks":[{"id":14,"title":"Build the page","priority":"high","assignees":[]}]}]})"));
        ProjectCardList *list = page.column(kInProgress)->list();
        const QModelIndex card = list->model()->index(0, 0);
        const QRect button = list->moveButtonRect(card);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QStringList entries;
        for (const QAction *action : menu->actions()) entries << action->text();
        QCOMPARE(entries, (QStringList{"Move to Backlog", "Move to To do"}));
        menu->actions().at(1)->trigger();
        menu->close();
        QTRY_COMPARE(page.moves(14).size(), 1);
        QCOMPARE(JsonValues(page.moves(14).front().json).number("column_id"), kToDo);
    }

    // What each permission flag leaves of a board.
    void theFlagsShapeTheBoard_data() {
        QTest::addColumn<bool>("canMove");
        QTest::addColumn<bool>("canEditTasks");
        QTest::newRow("both") << true << true;
        QTest::newRow("no moves") << false << true;
        QTest::newRow("no new tasks") << true << false;
    }
    void theFlagsShapeTheBoard() {
        QFETCH(bool, canMove);
        QFETCH(bool, canEditTasks);
        InitiativeTasksPage page;
        Json board = parsedJson(R"({"columns":[{"id":32,"name":"To do","tasks":[{"id":22,"title":"Write copy","priority":"none"}]},
                                              {"id":33,"name":"In progress","tasks":[]}]})");
        board["can_move"] = canMove;
        board["can_edit_tasks"] = canEditTasks;
        page.serveBoard(board);
        ProjectCardList *list = page.column(kToDo)->list();
        QCOMPARE(list->dragEnabled(), canMove);
        QCOMPARE(list->moveButtonRect(list->model()->index(0, 0)).isEmpty(), !canMove);
        QMenu *menu = page.board()->moveMenu(page.card(22), nullptr);
        QCOMPARE(menu != nullptr, canMove);
        delete menu;
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(page.card(22)));
        QCOMPARE(page.column(kInProgress)->accepts(&mime, list), canMove);
        QCOMPARE(page.column(kToDo)->addButton()->isVisible(), canEditTasks);
    }

    // Boards are made as they come into view: those in view at once, those near it right after,
    // a far one when scrolled to. Each has its name, accessible name and height from the start.
    void boardsAreMadeAsTheyComeIntoView() {
        ManyBoardsWindow shown(manyBoards(12));
        ProjectInitiativeBoards *boards = shown.boards;
        QCOMPARE(boards->count(), 12);
        QTRY_VERIFY(boards->isShowing(101) && boards->isShowing(102));
        QCOMPARE(shown.titles(101), (QStringList{"Task 1", "Task 2", "Task 3", "Task 4"}));
        // Within a page below the view: made once the view has been painted.
        QTRY_VERIFY(boards->isShowing(103));
        QVERIFY(!boards->isShowing(112));
        QVERIFY(shown.board(112)->columns().isEmpty());
        QCOMPARE(boards->nameAt(11)->text(), QStringLiteral("Project 112"));
        QCOMPARE(shown.board(112)->accessibleName(), QStringLiteral("Board of Project 112"));
        QCOMPARE(shown.board(112)->height(), project_initiative_boards::kDesktopRowHeight);

        boards->verticalScrollBar()->setValue(boards->verticalScrollBar()->maximum());
        QVERIFY(boards->isShowing(112));
        QCOMPARE(shown.board(112)->columns().size(), 3);
        QCOMPARE(shown.titles(112), (QStringList{"Task 331", "Task 332", "Task 333", "Task 334"}));
        QCOMPARE(shown.board(112)->columns().front()->addButton()->toolTip(), QStringLiteral("New task in Project 112 · Column 1"));
        testing_support::screenshot(&shown.window, QStringLiteral("initiative-boards-scrolled"));
    }

    // A new reply: the boards in view show it at once; a board made earlier, now out of view, is
    // brought up to date without being scrolled to; a board whose map did not change keeps its
    // cards untouched.
    void aNewReplyLeavesNoBoardOutOfDate() {
        ManyBoardsWindow shown(manyBoards(12));
        ProjectInitiativeBoards *boards = shown.boards;
        QScrollBar *bar = boards->verticalScrollBar();
        QTRY_VERIFY(boards->isShowing(101));
        bar->setValue(bar->maximum());
        QVERIFY(boards->isShowing(112));
        QAbstractItemModelTester tester(shown.board(112)->columns().front()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        bar->setValue(0);
        QTRY_VERIFY(boards->isShowing(103));

        Json next = manyBoards(12, QStringLiteral("Renamed"));
        next[1] = manyBoards(12)[1]; // project 102 as it was
        QSignalSpy kept(shown.board(102)->columns().front()->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy keptRows(shown.board(102)->columns().front()->model(), &QAbstractItemModel::rowsRemoved);
        boards->setBoards(next, false);
        QCOMPARE(shown.titles(101), (QStringList{"Renamed 1", "Renamed 2", "Renamed 3", "Renamed 4"}));
        QTRY_VERIFY(boards->isShowing(112));
        QCOMPARE(shown.titles(112).front(), QStringLiteral("Renamed 331"));
        QCOMPARE(kept.size() + keptRows.size(), 0);
        QCOMPARE(shown.titles(102).front(), QStringLiteral("Task 31"));
        // A board never in view nor near it stays unmade, with the new reply's map for when it comes.
        QVERIFY(shown.board(106)->columns().isEmpty());
        QCOMPARE(JsonValues(boards->boardData(106).at("columns").at(0).at("tasks").at(0)).text("title"), QStringLiteral("Renamed 151"));
    }

    // Keyboard focus reaching a board not made yet makes it, so Tab goes on into its columns.
    void keyboardFocusMakesABoard() {
        ManyBoardsWindow shown(manyBoards(12));
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectBoardView *far = shown.board(112);
        QVERIFY(far->columns().isEmpty());
        far->setFocus(Qt::TabFocusReason);
        QVERIFY(shown.boards->isShowing(112));
        QCOMPARE(far->columns().size(), 3);
        QCOMPARE(QApplication::focusWidget(), far);
    }

    // A card without a due date says so; of four assignees it shows three.
    void cardsShowTheirDueDateAndThreePeople() {
        InitiativeTasksPage page;
        page.serveBoard(parsedJson(R"({"can_move":true,"can_edit_tasks":true,"columns":[{"id":32,"name":"To do","tasks":[
            {"id":22,"title":"Undated","priority":"low","assignees":[{"id":1,"name":"Demo User"}]},
            {"id":23,"title":"Crowded","due_date":"2030-01-02","is_overdue":false,"priority":"none","assignees":[
                {"id":1,"name":"Demo User"},{"id":2,"name":"Sam Rivera"},{"id":3,"name":"Ada Stone"},{"id":4,"name":"Noah Park"}]}]}]})"));
        ProjectRecordsModel *model = page.column(kToDo)->model();
        QCOMPARE(model->rowCount(), 2);
        QVERIFY(model->index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("No due date")));
        QVERIFY(model->index(1).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Due 2030-01-02")));
        const Json shown = project_task_card::shownAssignees(page.card(23));
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(JsonValues(shown.back()).text("name"), QStringLiteral("Ada Stone"));
        QCOMPARE(project_task_card::shownAssignees(page.card(22)).size(), size_t(1));
        // The "none" priority shows no badge; another shows its label in the badge's own colour.
        QVERIFY(project_task_card::badges(page.card(23), {.tags = false, .priorityColors = false}).empty());
        const auto low = project_task_card::badges(page.card(22), {.tags = false, .priorityColors = false});
        QCOMPARE(low.size(), size_t(1));
        QCOMPARE(low.front().text, QStringLiteral("Low"));
        QVERIFY(!low.front().color);
    }
};

ORVEL_TEST(ProjectInitiativeTasksTest)
#include "project_initiative_tasks_test.moc"
