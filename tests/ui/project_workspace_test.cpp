// A project's workspace as a user meets it, signed in to the local test workspace: "Website
// relaunch" (project 3, which demo manages and sam works on). The board with its columns, counts
// and filters; a move sending its whole column although filters hide part of it, the order kept
// after a reload; drops a column refuses; a move whose reply was lost held until the next reload
// settles it, landed or not; member actions that keep their request id while uncertain; the
// controls each permission flag gives; sections made on their first visit; the overview's texts.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/projects/project_board.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_board_view.h"
#include "features/projects/project_form.h"
#include "features/projects/project_gantt.h"
#include "features/projects/project_members_view.h"
#include "features/projects/project_overview_view.h"
#include "ui/remote_picker.h"
#include "features/projects/project_task_card.h"
#include "features/projects/project_task_list.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

constexpr int64_t kWebsite = 3;
constexpr int64_t kBacklog = 31;
constexpr int64_t kToDo = 32;
constexpr int64_t kInProgress = 33;

struct WorkspacePage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    theme::ThemeScope *themeScope = nullptr;
    ProjectWorkspace *screen = nullptr;

    explicit WorkspacePage(const QString &user = QStringLiteral("demo"), int64_t project = kWebsite,
                           theme::Platform platform = theme::Platform::Linux, QSize size = {1400, 860}) {
        theme::setPlatformForTesting(platform);
        session = &signedIn.signIn(workspace, user);
        window.resize(size);
        themeScope = theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        screen = new ProjectWorkspace(*session, project, {}, {}, &window);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    ~WorkspacePage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    // The board and the overview have both arrived.
    void settle() {
        QTRY_VERIFY_WITH_TIMEOUT(!screen->board().loading() && !screen->moving(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->overview().empty(), 10000);
    }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    QList<FakeRequest> moves(int64_t taskId) const {
        return requests("POST", QStringLiteral("/api/v1/projects/tasks/%1/move").arg(taskId));
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    ProjectBoardColumn *column(int64_t id) const { return screen->boardView()->column(id); }
    // The ids a column shows, in order.
    QList<int64_t> shown(int64_t columnId) const {
        QList<int64_t> ids;
        ProjectRecordsModel *model = column(columnId)->model();
        for (int row = 0; row < model->rowCount(); ++row) ids << model->idAt(row);
        return ids;
    }
    // The ids of a column as the board was loaded.
    QList<int64_t> loaded(int64_t columnId) const {
        QList<int64_t> ids;
        if (const Json *found = project_board::columnOf(screen->board().data(), columnId)) {
            for (const Json &task : api::rows(JsonValues(*found).value("tasks"))) ids << JsonValues(task).number("id");
        }
        return ids;
    }
    Json task(int64_t taskId) const {
        for (const Json &task : projects::projectTasks(screen->board().data())) {
            if (JsonValues(task).number("id") == taskId) return task;
        }
        return nullptr;
    }
    // Drops the task on the column as a drag from the column it is in would.
    bool drop(int64_t taskId, int64_t columnId, const QObject *source = nullptr) {
        const Json dragged = task(taskId);
        ProjectBoardColumn *from = column(JsonValues(dragged).number("column_id"));
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(dragged));
        return column(columnId)->drop(&mime, source ? source : from->list());
    }
    void search(const QString &text) {
        screen->searchField()->lineEdit()->clear();
        QTest::keyClicks(screen->searchField()->lineEdit(), text);
    }
    void press(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    Json member(int64_t id) const {
        for (const Json &member : api::rows(JsonValues(screen->overview()).value("members"))) {
            if (JsonValues(member).number("id") == id) return member;
        }
        return nullptr;
    }
    QString roleOf(int64_t id) const { return JsonValues(member(id)).text("role"); }
};

QList<int64_t> idsOf(const Json &list) {
    QList<int64_t> ids;
    for (const Json &id : list) ids << id.get<int64_t>();
    return ids;
}

} // namespace

class ProjectWorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theBoardShowsItsColumnsAndTheFiltersNarrowThem() {
        WorkspacePage page;
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Website relaunch"));
        QCOMPARE(page.screen->boardView()->columns().size(), qsizetype(5));
        QVERIFY(page.screen->searchField()->lineEdit()->hasFocus());
        ProjectBoardColumn *todo = page.column(kToDo);
        QAbstractItemModelTester tester(todo->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(todo->nameLabel()->text(), QStringLiteral("To do"));
        QCOMPARE(todo->countLabel()->text(), QString::number(page.loaded(kToDo).size()));
        QCOMPARE(page.shown(kToDo), page.loaded(kToDo));
        QCOMPARE(todo->addButton()->toolTip(), QStringLiteral("New task in To do"));
        // A card reads what it shows.
        const QString name = todo->model()->index(0).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(name.startsWith(JsonValues(page.task(page.loaded(kToDo).front())).text("title")), qPrintable(name));
        testing_support::screenshot(&page.window, QStringLiteral("project-board"));

        const int before = int(page.requests("GET", QStringLiteral("/api/v1/projects/3")).size());
        page.search(QStringLiteral("onboarding"));
        QTRY_COMPARE(page.shown(kInProgress), (QList<int64_t>{14, 16}));
        QCOMPARE(page.column(kInProgress)->countLabel()->text(), QStringLiteral("2"));
        QCOMPARE(page.shown(kToDo), QList<int64_t>{});
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/3")).size(), before); // no request for a search

        page.search(QString());
        page.screen->setPriorityFilter(QStringLiteral("urgent"));
        for (const int64_t id : page.shown(kToDo) + page.shown(kBacklog)) QCOMPARE(JsonValues(page.task(id)).text("priority"), QStringLiteral("urgent"));
        QVERIFY(!page.shown(kToDo).isEmpty());
        page.screen->setPriorityFilter(QString());
        page.screen->setAssigneeFilter(2);
        const QList<int64_t> sams = page.shown(kToDo);
        QVERIFY(!sams.isEmpty() && sams.size() < page.loaded(kToDo).size());
        for (const int64_t id : sams) QVERIFY(project_task_list::assigneeNames(page.task(id)).contains(QStringLiteral("Sam Rivera")));
        page.screen->setAssigneeFilter(std::nullopt);
        QCOMPARE(page.shown(kToDo), page.loaded(kToDo));

        // The list shows the same filtered tasks.
        page.press(page.screen->viewButton(QStringLiteral("List")));
        page.search(QStringLiteral("onboarding"));
        QTRY_COMPARE(page.screen->taskList()->filter()->rowCount(), 3);
    }

    // Moving into a column of which a search shows only part sends every id of that column as
    // loaded, then the moved one; after the reload the column keeps that order.
    void aMoveSendsTheWholeColumnUnderFilters() {
        WorkspacePage page;
        const QList<int64_t> before = page.loaded(kToDo);
        QVERIFY(before.size() >= 5);
        page.search(QStringLiteral("the"));
        QTRY_VERIFY(!page.shown(kToDo).isEmpty() && page.shown(kToDo).size() < before.size());
        QVERIFY(page.drop(14, kToDo));
        QTRY_COMPARE(page.moves(14).size(), 1);
        const Json body = page.moves(14).front().json;
        QCOMPARE(JsonValues(body).number("column_id"), kToDo);
        QCOMPARE(idsOf(body["ordered_ids"]), before + QList<int64_t>{14});
        QVERIFY(!page.moves(14).front().header("Idempotency-Key").isEmpty());
        page.settle();
        QCOMPARE(page.loaded(kToDo), before + QList<int64_t>{14});
        QCOMPARE(page.shown(kToDo).constLast(), 14);
        // Sam, signed in beside demo, reads the same order.
        Session &sam = page.signedIn.signIn(page.workspace, QStringLiteral("sam"));
        ProjectWorkspace other(sam, kWebsite);
        QTRY_VERIFY(!other.board().loading() && !other.board().data().empty());
        const Json *column = project_board::columnOf(other.board().data(), kToDo);
        QVERIFY(column);
        QCOMPARE(JsonValues(api::rows((*column)["tasks"]).back()).number("id"), 14);
    }

    void aColumnRefusesSomeDrops_data() {
        QTest::addColumn<QString>("source"); // where the drag started
        QTest::addColumn<int64_t>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another column of this board") << "own board" << kToDo << true;
        QTest::newRow("its own column") << "own board" << kInProgress << false;
        QTest::newRow("another workspace's board") << "other board" << kToDo << false;
        QTest::newRow("another program") << "none" << kToDo << false;
    }
    void aColumnRefusesSomeDrops() {
        QFETCH(QString, source);
        QFETCH(int64_t, target);
        QFETCH(bool, accepted);
        WorkspacePage page;
        ProjectWorkspace other(*page.session, kWebsite);
        QTRY_VERIFY(!other.board().loading() && !other.boardView()->columns().isEmpty());
        const Json dragged = page.task(14);
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(dragged));
        const QObject *from = source == QLatin1String("own board")     ? page.column(kBacklog)->list()
                              : source == QLatin1String("other board") ? static_cast<QObject *>(other.boardView()->columns().front()->list())
                                                                       : nullptr;
        QCOMPARE(page.column(target)->accepts(&mime, from), accepted);
        QCOMPARE(page.column(target)->drop(&mime, from), accepted);
        if (accepted) {
            QTRY_COMPARE(page.moves(14).size(), 1);
        } else {
            QCOMPARE(page.moves(14).size(), 0);
        }
        // Data that is not a task is never taken.
        QMimeData text;
        text.setText(QStringLiteral("14"));
        QVERIFY(!page.column(kToDo)->accepts(&text, page.column(kBacklog)->list()));
    }

    // A move whose reply was lost is held: only the same move (same request id) goes out, any
    // other is refused. The next reload settles it whether the task arrived or not, and the next
    // move goes out afresh.
    void aLostMoveIsSettledByTheNextReload_data() {
        QTest::addColumn<bool>("landed");
        QTest::newRow("the move landed") << true;
        QTest::newRow("the move never arrived") << false;
    }
    void aLostMoveIsSettledByTheNextReload() {
        QFETCH(bool, landed);
        WorkspacePage page;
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
        QVERIFY(page.drop(14, kToDo));
        QTRY_VERIFY(!page.snackBar().isEmpty());
        QTRY_VERIFY(!page.screen->moving());
        QVERIFY(page.screen->heldMove());
        const QByteArray first = page.moves(14).front().header("Idempotency-Key");

        // Another move is refused while the first is unknown.
        QVERIFY(page.drop(2, kToDo));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        QCOMPARE(page.moves(2).size(), 0);
        // The refused move does not take the held one's place.
        QCOMPARE(page.screen->heldMove()->taskId, 14);
        QCOMPARE(page.screen->heldMove()->columnId, kToDo);

        // A reload settles it: the board shows where the task is.
        QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->reload()); }));
        QTRY_VERIFY(!page.screen->heldMove());
        page.settle();
        QCOMPARE(page.loaded(kToDo).contains(14), landed);
        QCOMPARE(page.loaded(kInProgress).contains(14), !landed);

        // The next move goes out under a new request id and lands.
        QVERIFY(page.drop(2, kToDo));
        QTRY_COMPARE(page.moves(2).size(), 1);
        QVERIFY(page.moves(2).front().header("Idempotency-Key") != first);
        page.settle();
        QVERIFY(page.loaded(kToDo).contains(2));
    }

    // Repeating the same move while it is unknown sends the same request id, and it lands once.
    void aRepeatedLostMoveKeepsItsRequestId() {
        WorkspacePage page;
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        QVERIFY(page.drop(14, kToDo));
        QTRY_VERIFY(page.screen->heldMove());
        QTRY_VERIFY(!page.screen->moving());
        QVERIFY(page.drop(14, kToDo));
        QTRY_COMPARE(page.moves(14).size(), 2);
        QCOMPARE(page.moves(14)[0].header("Idempotency-Key"), page.moves(14)[1].header("Idempotency-Key"));
        QCOMPARE_JSON(page.moves(14)[0].json, page.moves(14)[1].json);
        page.settle();
        QVERIFY(!page.screen->heldMove());
        QCOMPARE(page.loaded(kToDo).count(14), qsizetype(1));
    }

    void memberActionsWriteAndReloadTheOverview() {
        WorkspacePage page;
        page.press(page.screen->sectionButton(QStringLiteral("Members")));
        ProjectMembersView *members = page.screen->membersView();
        QVERIFY(members && members->isVisible());
        QCOMPARE(members->cards().size(), qsizetype(4));
        QVERIFY(members->addButton()->isVisible());

        // A role from the card's menu.
        QMenu *menu = members->menuFor(1);
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions()) entries << action->text();
        QCOMPARE(entries, (QStringList{QStringLiteral("Make manager"), QStringLiteral("Make member"), QStringLiteral("Make viewer"),
                                       QStringLiteral("Remove member")}));
        menu->actions()[2]->trigger();
        QTRY_COMPARE(page.roleOf(2), QStringLiteral("viewer"));
        const QList<FakeRequest> puts = page.requests("PUT", QStringLiteral("/api/v1/projects/3/members/2"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE_JSON(puts[0].json, Json::parse(R"({"role":"viewer"})"));

        // A person added through the picker.
        page.press(members->addButton());
        RemotePicker *picker = nullptr;
        QTRY_VERIFY((picker = page.window.findChild<RemotePicker *>()) && !picker->loading());
        int row = -1;
        for (size_t i = 0; i < picker->items().size(); ++i) {
            if (JsonValues(picker->items()[i]).number("id") == 5) row = int(i);
        }
        QVERIFY(row >= 0);
        picker->choose(row);
        QTRY_VERIFY(!page.member(5).is_null());
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/api/v1/projects/3/members")).front().json, Json::parse(R"({"user_id":5})"));
        QTRY_COMPARE(page.screen->membersView()->cards().size(), qsizetype(5));

        // Removing asks first.
        QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->removeMember(page.member(5))); }));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Remove member?"));
        QCOMPARE(dialog->message(), QStringLiteral("Mia Chen will lose membership access."));
        page.press(dialog->confirmButton());
        QTRY_VERIFY(page.member(5).is_null());
        const QList<FakeRequest> deletes = page.requests("DELETE", QStringLiteral("/api/v1/projects/3/members/5"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE_JSON(deletes[0].json, Json::object());
    }

    // After a lost reply, the same action on the same member goes out under the same request id
    // (the server applies it once); an action on another member is not held up; once settled,
    // the next action on that member gets a new id.
    void aMemberActionKeepsItsRequestIdWhileUncertain() {
        WorkspacePage page;
        const QString network = QStringLiteral("Unable to reach your workspace. Check your connection and try again.");
        const auto puts = [&page](int64_t member) { return page.requests("PUT", QStringLiteral("/api/v1/projects/3/members/%1").arg(member)); };
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        wait(page.screen->setRole(page.member(2), QStringLiteral("viewer")));
        QTRY_COMPARE(page.snackBar(), network);
        // Another member is not held up.
        wait(page.screen->setRole(page.member(3), QStringLiteral("viewer")));
        QCOMPARE(page.roleOf(3), QStringLiteral("viewer"));
        // Another change to sam is refused until the first is settled.
        wait(page.screen->setRole(page.member(2), QStringLiteral("manager")));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        QCOMPARE(puts(2).size(), 1);
        wait(page.screen->setRole(page.member(2), QStringLiteral("viewer")));
        QCOMPARE(puts(2).size(), 2);
        QCOMPARE(puts(2)[0].header("Idempotency-Key"), puts(2)[1].header("Idempotency-Key"));
        QCOMPARE(page.roleOf(2), QStringLiteral("viewer"));
        wait(page.screen->setRole(page.member(2), QStringLiteral("member")));
        QCOMPARE(puts(2).size(), 3);
        QVERIFY(puts(2)[2].header("Idempotency-Key") != puts(2)[0].header("Idempotency-Key"));
        QCOMPARE(page.roleOf(2), QStringLiteral("member"));

        // "Add member" retried after a lost reply adds the person once.
        const auto add = [&page](int64_t person) {
            QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->addMember()); }));
            RemotePicker *picker = nullptr;
            QTRY_VERIFY((picker = page.window.findChild<RemotePicker *>()) && picker->isVisible() && !picker->loading());
            for (size_t i = 0; i < picker->items().size(); ++i) {
                if (JsonValues(picker->items()[i]).number("id") == person) return picker->choose(int(i));
            }
            QFAIL("the person is not offered");
        };
        const auto posts = [&page] { return page.requests("POST", QStringLiteral("/api/v1/projects/3/members")); };
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        add(6);
        QTRY_COMPARE(posts().size(), 1);
        QTRY_COMPARE(page.snackBar(), network);
        add(6);
        QTRY_COMPARE(posts().size(), 2);
        QCOMPARE(posts()[0].header("Idempotency-Key"), posts()[1].header("Idempotency-Key"));
        QTRY_VERIFY(!page.member(6).is_null());
        int count = 0;
        for (const Json &member : api::rows(JsonValues(page.screen->overview()).value("members"))) count += JsonValues(member).number("id") == 6;
        QCOMPARE(count, 1);
    }

    void theControlsFollowThePermissionFlags_data() {
        QTest::addColumn<bool>("canMove");
        QTest::addColumn<bool>("canEditTasks");
        QTest::newRow("both") << true << true;
        QTest::newRow("move only") << true << false;
        QTest::newRow("edit only") << false << true;
        QTest::newRow("neither (as the number 0)") << false << false;
    }
    void theControlsFollowThePermissionFlags() {
        QFETCH(bool, canMove);
        QFETCH(bool, canEditTasks);
        WorkspacePage page;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/3"), [canMove, canEditTasks](const FakeRequest &request) {
            Q_UNUSED(request)
            return FakeReply::json({{"project", {{"name", "Flags"}}},
                                    {"columns", Json::array({{{"id", 1}, {"name", "Open"}, {"tasks", Json::array({{{"id", 9}, {"title", "A"}}})}},
                                                             {{"id", 2}, {"name", "Closed"}, {"is_done", 1}, {"tasks", Json::array()}}})},
                                    {"can_move", canMove ? Json(1) : Json(0)},
                                    {"can_edit_tasks", canEditTasks}});
        });
        QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->reload()); }));
        QTRY_COMPARE(page.screen->boardView()->columns().size(), qsizetype(2));
        page.settle();
        QCOMPARE(page.screen->newTaskButton()->isVisible(), canEditTasks);
        QCOMPARE(page.column(1)->addButton()->isVisible(), canEditTasks);
        QCOMPARE(page.column(1)->list()->dragEnabled(), canMove);
        QMimeData mime;
        mime.setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(page.task(9)));
        QCOMPARE(page.column(2)->accepts(&mime, page.column(1)->list()), canMove);
    }

    void columnsFitANarrowScreen_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        QTest::newRow("desktop, whatever the room") << true << 200 << 280;
        QTest::newRow("narrow: the room less 32") << false << 320 << 288;
        QTest::newRow("narrow: never below 250") << false << 200 << 250;
        QTest::newRow("narrow: never above 340") << false << 900 << 340;
    }
    void columnsFitANarrowScreen() {
        QFETCH(bool, desktop);
        QFETCH(int, available);
        QFETCH(int, width);
        QCOMPARE(project_board_view::columnWidth(desktop, available), width);
    }

    // On a phone a card is picked up by holding it, not by moving the pointer: a press that moves
    // on starts nothing (on the desktop the same movement starts the drag at once), a held card
    // starts its drag. The columns take the phone's width.
    void onAPhoneACardIsPickedUpByHoldingIt() {
        WorkspacePage page(QStringLiteral("demo"), kWebsite, theme::Platform::Android, {380, 800});
        ProjectBoardColumn *backlog = page.column(kBacklog);
        QVERIFY(backlog);
        const int room = page.screen->boardView()->viewport()->width();
        QTRY_COMPARE(backlog->width(), project_board_view::columnWidth(false, room));
        // The header's code, badges and owner wrap instead of being squeezed or cut off.
        QWidget *header = page.screen->header();
        QTRY_VERIFY(header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size() >= 4);
        // A label given its text by a late reply is laid out again on a later turn of the event loop,
        // so the header is checked once it has settled; one that never fits fails here with its class.
        const auto misplaced = [header] {
            for (const QWidget *item : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (item->isVisible() && (!header->rect().contains(item->geometry()) || item->width() < item->sizeHint().width()))
                    return QString::fromLatin1(item->metaObject()->className());
            }
            return QString();
        };
        QTRY_COMPARE(misplaced(), QString());
        ProjectCardList *list = backlog->list();
        QVERIFY(list->model()->rowCount() > 0);
        const QPoint card = list->visualRect(list->model()->index(0, 0)).center();
        QSignalSpy started(list, &ProjectCardList::dragStarting);

        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, card);
        QTest::mouseMove(list->viewport(), card + QPoint(0, 40));
        QCOMPARE(started.count(), 0);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, card + QPoint(0, 40));

        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, card);
        QVERIFY(started.wait(5000));
        QCOMPARE(started.first().first().value<int64_t>(), page.loaded(kBacklog).first());
    }

    // On the desktop a card is picked up by pressing it and moving the pointer past the drag
    // distance (a smaller movement picks nothing up): the card stays faded in its place while the
    // drag carries the task, comes back when the drag ends, and what the drag carried, dropped on
    // another column, moves the task there. The offscreen platform ends every drag at once, so the
    // drop is handed to the column as the window system would hand it.
    void aPointerDragPicksACardUpAndMovesIt() {
        WorkspacePage page;
        ProjectCardList *list = page.column(kBacklog)->list();
        QVERIFY(list->model()->rowCount() > 0);
        const int64_t taskId = page.loaded(kBacklog).first();
        const QPoint card = list->visualRect(list->model()->index(0, 0)).center();
        QSignalSpy started(list, &ProjectCardList::dragStarting);
        int64_t fadedWhileDragged = 0;
        QMimeData carried;
        connect(list, &ProjectCardList::dragStarting, list, [&] {
            fadedWhileDragged = list->delegate()->dragged();
            const QDrag *drag = list->findChild<QDrag *>();
            if (!drag || !drag->mimeData()) return;
            for (const QString &format : drag->mimeData()->formats()) carried.setData(format, drag->mimeData()->data(format));
        });

        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, card);
        QTest::mouseMove(list->viewport(), card + QPoint(0, 2));
        QCOMPARE(started.count(), 0);
        QTest::mouseMove(list->viewport(), card + QPoint(0, 40));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().value<int64_t>(), taskId);
        QCOMPARE(fadedWhileDragged, taskId);
        QCOMPARE(JsonValues(project_board_view::draggedTask(&carried)).number("id"), taskId);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, card + QPoint(0, 40));
        QCOMPARE(list->delegate()->dragged(), int64_t(0));

        QVERIFY(page.column(kToDo)->drop(&carried, list));
        QTRY_COMPARE(page.moves(taskId).size(), 1);
        QCOMPARE(JsonValues(page.moves(taskId).front().json).number("column_id"), kToDo);
        page.settle();
        QVERIFY(page.loaded(kToDo).contains(taskId));
    }

    // The section, task view and Gantt zoom buttons look after a switch to dark and back to light
    // as they looked before it, not in the dark theme's colours.
    void buttonsFollowASwitchToDarkAndBack_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("sections") << "sections";
        QTest::newRow("task views") << "views";
        QTest::newRow("Gantt zoom") << "zoom";
    }
    void buttonsFollowASwitchToDarkAndBack() {
        QFETCH(QString, row);
        WorkspacePage page;
        QList<OrvelButton *> buttons;
        if (row == QLatin1String("sections")) {
            for (const QString &name : ProjectWorkspace::sections()) buttons << page.screen->sectionButton(name);
        } else if (row == QLatin1String("views")) {
            for (const char *name : {"Board", "List", "Gantt"}) buttons << page.screen->viewButton(QString::fromLatin1(name));
        } else {
            page.press(page.screen->viewButton(QStringLiteral("Gantt")));
            ProjectGantt *gantt = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((gantt = page.screen->findChild<ProjectGantt *>()) && gantt->todayButton()->isVisible(), 10000);
            for (const project_gantt::GanttScale scale : project_gantt::kScales) buttons << gantt->scaleButton(scale);
        }
        QVERIFY(!buttons.contains(nullptr));
        const auto looks = [&buttons] {
            QList<QImage> images;
            for (OrvelButton *button : buttons) images << button->grab().toImage();
            return images;
        };
        const QList<QImage> light = looks();
        page.themeScope->setTheme(theme::desktopTheme(theme::orvelTheme(theme::Brightness::Dark)));
        QTRY_VERIFY(looks() != light);
        page.themeScope->setTheme(theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        QTRY_VERIFY(looks() == light);
    }

    void aBoardWithoutColumnsSaysSo() {
        WorkspacePage page;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/3"),
                                    FakeReply::json({{"project", {{"name", "Empty"}}}, {"columns", Json::array()}}));
        QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->reload()); }));
        QTRY_VERIFY(page.screen->noColumns()->isVisible());
        QCOMPARE(page.screen->boardView()->columns().size(), qsizetype(0));
    }

    // The sections other than "Tasks" come into being at their first visit and keep their state.
    void sectionsAreMadeOnTheirFirstVisit() {
        WorkspacePage page;
        for (const QString &section : ProjectWorkspace::sections()) {
            if (section == QLatin1String(ProjectWorkspace::kTasks)) continue;
            QVERIFY2(!page.screen->sectionPage(section), qPrintable(section));
        }
        page.press(page.screen->sectionButton(QStringLiteral("Documents")));
        QWidget *documents = page.screen->sectionPage(QStringLiteral("Documents"));
        QVERIFY(documents && documents->isVisible());
        page.press(page.screen->sectionButton(QStringLiteral("Tasks")));
        page.press(page.screen->sectionButton(QStringLiteral("Documents")));
        QCOMPARE(page.screen->sectionPage(QStringLiteral("Documents")), documents);
        QVERIFY(!page.screen->sectionPage(QStringLiteral("Files")));
        page.press(page.screen->sectionButton(QStringLiteral("Overview")));
        QVERIFY(page.screen->overviewView()->isVisible());
        testing_support::screenshot(&page.window, QStringLiteral("project-overview"));
    }

    void theOverviewShowsDefaultsForMissingKeys_data() {
        QTest::addColumn<Json>("overview");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("nothing") << Json::object()
                                 << QStringList{"—", "—", "Internal", "—", "—", "—", "Members only", "", "No description"}
                                 << QStringList{"0", "0", "0", "0", "0%"};
        QTest::newRow("everything") << Json::parse(R"({"code":"WEB","status":"on_hold","client_name":"Acme","start_date":"2025-01-01",
                "end_date":"2025-02-01","budget_amount":"1234.5","currency_code":"USD","is_public":1,"reporting_units":["HQ","NE"],
                "description":"Go","stats":{"total":10,"done":4,"overdue":1,"due":3,"percent":40}})")
                                    << QStringList{"WEB", "On Hold", "Acme", "2025-01-01", "2025-02-01", "USD 1,234.50", "Workspace-wide",
                                                   "HQ, NE", "Go"}
                                    << QStringList{"10", "4", "1", "3", "40%"};
        QTest::newRow("public as text is not public") << Json::parse(R"({"is_public":"1"})")
                                                      << QStringList{"—", "—", "Internal", "—", "—", "—", "Members only", "", "No description"}
                                                      << QStringList{"0", "0", "0", "0", "0%"};
    }
    void theOverviewShowsDefaultsForMissingKeys() {
        QFETCH(Json, overview);
        QFETCH(QStringList, details);
        QFETCH(QStringList, progress);
        const auto values = [](const std::vector<project_overview::Item> &items) {
            QStringList texts;
            for (const auto &item : items) texts << item.value;
            return texts;
        };
        QCOMPARE(values(project_overview::details(overview)), details);
        QCOMPARE(values(project_overview::progress(overview)), progress);
        QVERIFY(project_overview::properties(overview).empty());
    }

    void theMemberGridFitsOneToFourCards_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perRow");
        QTest::newRow("narrow") << 200 << 1;
        QTest::newRow("under 680") << 679 << 1;
        QTest::newRow("680") << 680 << 2;
        QTest::newRow("wide") << 3000 << 4;
    }
    void theMemberGridFitsOneToFourCards() {
        QFETCH(int, width);
        QFETCH(int, perRow);
        QCOMPARE(project_members::perRow(width), perRow);
    }

    // A task opened from the board reloads the board and the overview when its screen closes.
    void anOpenedTaskReloadsWhenItCloses() {
        WorkspacePage page;
        const int boards = int(page.requests("GET", QStringLiteral("/api/v1/projects/3")).size());
        const int overviews = int(page.requests("GET", QStringLiteral("/api/v1/projects/3/overview")).size());
        QListView *list = page.column(kInProgress)->list();
        const int row = int(page.shown(kInProgress).indexOf(14));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = page.window.findChild<ModalSheet *>()) && sheet->isVisible());
        sheet->reject();
        QTRY_COMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/3")).size(), boards + 1);
        QTRY_COMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/3/overview")).size(), overviews + 1);
    }
};

ORVEL_TEST(ProjectWorkspaceTest)
#include "project_workspace_test.moc"
