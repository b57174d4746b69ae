// A project's settings as managers and members meet them, signed in to the local test workspace:
// "Website relaunch" (project 3), which demo manages and sam works on. The lists and their rows;
// the whole-list bodies each action sends; a column another manager adds while demo's list is
// open, which demo's next write keeps; a write whose reply was lost, repeated unchanged under its
// request id; refusals in one line with the list as the server has it; sam's read-only lists;
// properties of both scopes.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/net/api_client.h"
#include "core/projects/project_records_model.h"
#include "core/projects/project_settings.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_form.h"
#include "features/projects/project_settings_view.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;
namespace ps = project_settings;

namespace {

constexpr int64_t kWebsite = 3;

// One settings view on the project, already loaded when the constructor returns. samAsManager()
// can sign in a second account on the same workspace, and the server's log holds the requests of
// both, so counts of PUTs include what changeAs() sends.
struct SettingsPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectSettings *view = nullptr;
    // Counts the view's calls to the callback it was given. Writes made by samAsManager() and
    // changeAs() go round the view and do not raise it.
    int changes = 0;

    explicit SettingsPage(const QString &user = QStringLiteral("demo")) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace, user);
        window.resize(1200, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        view = new ProjectSettings(*session, kWebsite, [this] { ++changes; }, &window);
        window.layout()->addWidget(view);
        window.show();
        settle();
    }
    ~SettingsPage() {
        delete view;
        theme::setPlatformForTesting(std::nullopt);
    }
    // A change is a write followed by a reload, so both flags have to be down before the list can
    // be read.
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!view->state().loading() && !view->saving(), 10000); }
    // The scope is set each time properties are shown, so a project scope from an earlier call
    // does not linger when the caller leaves the default. Other sections are not given one.
    void show(const QString &section, const QString &scope = QStringLiteral("task")) {
        view->setSection(section);
        if (section == QLatin1String("properties")) view->setScope(scope);
        settle();
    }
    // `rest` is added to the project's own path; when it is empty the requests are those for the
    // project itself, which the last test counts as the board's loads.
    QList<FakeRequest> requests(const QByteArray &method, const QString &rest) const {
        return workspace.server.requests(method, QStringLiteral("/api/v1/projects/3") + rest);
    }
    QList<FakeRequest> puts(const QString &section) const { return requests("PUT", QLatin1Char('/') + section); }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    QList<int64_t> ids() const {
        QList<int64_t> out;
        for (int row = 0; row < view->model()->rowCount(); ++row) out << view->model()->idAt(row);
        return out;
    }
    QStringList titles() const {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row) out << view->model()->index(row).data().toString();
        return out;
    }
    // A click on a hidden or disabled button would do nothing and leave some later check to fail,
    // so the button's state is verified first; a null pointer stops at the first condition.
    void press(QAbstractButton *button) {
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Waits for the row's button to be usable (a reload hides the buttons while it runs).
    void pressRow(int64_t id, const QString &name) {
        // The button is looked up by id and name on each try and again for the press, so no
        // pointer is kept across a reload.
        QTRY_VERIFY(view->rowButton(id, name) && view->rowButton(id, name)->isVisible() && view->rowButton(id, name)->isEnabled());
        press(view->rowButton(id, name));
    }
    void confirm() {
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(view)));
        press(dialog->confirmButton());
    }
    // QTRY_VERIFY leaves its function with a bare return, which a function with a result cannot
    // have; the lambda gives it a void one to leave. After a timeout `found` is null and is
    // returned as such.
    ProjectForm *form() const {
        ProjectForm *found = nullptr;
        [&] { QTRY_VERIFY((found = openForm())); }();
        return found;
    }
    ProjectForm *openForm() const {
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
    // The ids of a whole-list body.
    static QList<int64_t> bodyIds(const FakeRequest &request, const char *section) {
        // A new entry travels with a null id and is read as 0, so the five columns and a new one
        // give 31, 32, 33, 34, 35, 0.
        QList<int64_t> out;
        for (const Json &entry : request.json[section]) out << (entry["id"].is_null() ? 0 : entry["id"].get<int64_t>());
        return out;
    }

    // Sam becomes a manager of the project, as demo could make them on its "Members" section.
    Session &samAsManager() {
        // Sent with demo's client straight to the member's path, past the view; 2 is sam's user id
        // in this workspace. Sam then gets a session beside demo's, which the view goes on using.
        RequestOptions promote{.method = QStringLiteral("PUT"), .body = Json{{"role", "manager"}}};
        wait(session->client().request(projects_api::memberPath(kWebsite, 2), std::move(promote)));
        return signedIn.signIn(workspace, QStringLiteral("sam"));
    }
    // Another manager's change to a list, through the same client code on their own account.
    static void changeAs(Session &other, const QString &section, ps::ListChange change) {
        // A SettingsWrite of its own keeps this change apart from any write the view is holding
        // for a retry. The call is waited for, so the test's next step starts after it has ended.
        SettingsWrite write;
        wait(write.changeList(ProjectsApi(other.client()), kWebsite, section, std::move(change)));
    }
};

// Shown when no reply came, so the write may or may not have landed. The line after it answers a
// different change made while that write is still unconfirmed.
const QString kNetwork = QStringLiteral("Unable to reach your workspace. Check your connection and try again.");
const QString kRetryFirst = QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed.");

} // namespace

// Apart from the test of a row's second line, which calls a plain function, each test builds its
// own SettingsPage. The seeded ids, such as 31 to 35 for the columns, therefore hold at the start
// of each one, whatever another test moved or deleted.
class ProjectSettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theListsShowWhatTheServerSent() {
        SettingsPage page;
        QAbstractItemModelTester tester(page.view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(page.view->cardTitle()->text(), QStringLiteral("Workflow columns"));
        QCOMPARE(page.ids(), (QList<int64_t>{31, 32, 33, 34, 35}));
        QCOMPARE(page.titles().front(), QStringLiteral("Backlog"));
        QVERIFY(page.view->list()->hasFocus());
        QVERIFY(!page.view->note()->isVisible());
        QVERIFY(!page.view->scopeSelect()->isVisible());
        const QString done = page.view->model()->index(4).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(done.startsWith(QStringLiteral("Done, ")) && done.endsWith(QStringLiteral(" tasks · Completed")), qPrintable(done));
        // The ends of the list have nowhere to go: 31 is first, so it cannot move up, and 35 is
        // last, so it cannot move down. Their buttons still exist and are merely disabled.
        QVERIFY(!page.view->rowButton(31, QStringLiteral("Move up"))->isEnabled());
        QVERIFY(page.view->rowButton(31, QStringLiteral("Move down"))->isEnabled());
        QVERIFY(!page.view->rowButton(35, QStringLiteral("Move down"))->isEnabled());

        page.show(QStringLiteral("tags"));
        QCOMPARE(page.view->cardTitle()->text(), QStringLiteral("Task tags"));
        QCOMPARE(page.ids(), (QList<int64_t>{41, 42, 43, 44, 45, 46}));

        page.show(QStringLiteral("properties"));
        QCOMPARE(page.requests("GET", QStringLiteral("/properties")).back().query, QStringLiteral("scope=task"));
        QVERIFY(page.view->scopeSelect()->isVisible());
        QCOMPARE(page.ids().size(), qsizetype(7));
        QCOMPARE(project_settings_view::subtitle(QStringLiteral("properties"), page.view->model()->record(5)), QStringLiteral("Number · Required"));
        // Properties cannot be reordered here, so their move button is found but not visible.
        QVERIFY(!page.view->rowButton(51, QStringLiteral("Move up"))->isVisible());
        page.show(QStringLiteral("properties"), QStringLiteral("project"));
        QCOMPARE(page.requests("GET", QStringLiteral("/properties")).back().query, QStringLiteral("scope=project"));
        QCOMPARE(page.titles(), (QStringList{QStringLiteral("Sponsor"), QStringLiteral("Risk level")}));
    }

    void aRowsSecondLineReadsItsEntry_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<Json>("entry");
        QTest::addColumn<QString>("subtitle");
        // The rows pin down how loose values are read: a missing count is 0, and a count sent as
        // text is taken as its number. `required` is stricter, as the number 1 sets it and the
        // text "1" does not. A type is spelled out from its key, multi_select giving "Multi
        // Select", and a missing one shows a dash.
        QTest::newRow("a column without a task count") << "columns" << Json::parse(R"({"name":"A"})") << "0 tasks";
        QTest::newRow("one task, done") << "columns" << Json::parse(R"({"task_count":1,"is_done":true})") << "1 tasks · Completed";
        QTest::newRow("a count as text") << "tags" << Json::parse(R"({"task_count":"7"})") << "7 tasks";
        QTest::newRow("a property without a type") << "properties" << Json::parse(R"({"required":1})") << "— · Required";
        QTest::newRow("required as text is not required") << "properties" << Json::parse(R"({"type":"multi_select","required":"1"})")
                                                          << "Multi Select";
    }
    void aRowsSecondLineReadsItsEntry() {
        QFETCH(QString, section);
        QFETCH(Json, entry);
        QFETCH(QString, subtitle);
        QCOMPARE(project_settings_view::subtitle(section, entry), subtitle);
    }

    // Each action sends the whole list, as read just before, with its one change; the list shows
    // it after the reload, and the workspace hears of it.
    void eachActionSendsTheWholeList_data() {
        // `action` is a verb and, except for "add", the id of the row it is for, parted by a
        // space. `sent` is the order of ids in the PUT body and `shown` the titles after the
        // reload.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int64_t>>("sent"); // 0 for the new entry
        QTest::addColumn<QStringList>("shown");
        // 32 stands second, so it changes places with 31 and the other three stay: 31, 32, 33, 34,
        // 35 becomes 32, 31, 33, 34, 35. Moving 31 down by keyboard in the next row must give the
        // same body.
        QTest::newRow("move the second column up") << "columns" << "up 32" << QList<int64_t>{32, 31, 33, 34, 35}
                                                   << QStringList{"To do", "Backlog", "In progress", "In review", "Done"};
        QTest::newRow("move a column down by keyboard") << "columns" << "alt+down 31" << QList<int64_t>{32, 31, 33, 34, 35}
                                                        << QStringList{"To do", "Backlog", "In progress", "In review", "Done"};
        QTest::newRow("rename a column in place") << "columns" << "edit 33" << QList<int64_t>{31, 32, 33, 34, 35}
                                                  << QStringList{"Backlog", "To do", "Renamed", "In review", "Done"};
        QTest::newRow("a new column goes last") << "columns" << "add" << QList<int64_t>{31, 32, 33, 34, 35, 0}
                                                << QStringList{"Backlog", "To do", "In progress", "In review", "Done", "Renamed"};
        // A tag is deleted by sending the list without it: 44 is left out and the other five keep
        // their order.
        QTest::newRow("delete a tag") << "tags" << "delete 44" << QList<int64_t>{41, 42, 43, 45, 46}
                                      << QStringList{"frontend", "design", "content", "backend", "launch"};
        QTest::newRow("move the last tag up by keyboard") << "tags" << "alt+up 46" << QList<int64_t>{41, 42, 43, 44, 46, 45}
                                                          << QStringList{"frontend", "design", "content", "seo", "launch", "backend"};
    }
    void eachActionSendsTheWholeList() {
        QFETCH(QString, section);
        QFETCH(QString, action);
        QFETCH(QList<int64_t>, sent);
        QFETCH(QStringList, shown);
        SettingsPage page;
        page.show(section);
        const QStringList words = action.split(QLatin1Char(' '));
        const int64_t id = words.value(1).toLongLong();
        const QString verb = words.front();
        if (verb == QLatin1String("up")) {
            page.pressRow(id, QStringLiteral("Move up"));
        } else if (verb.startsWith(QLatin1String("alt+"))) {
            // The keys act on the current row, so the row is made current first; its position is
            // found from the id, as the model is indexed by position.
            page.view->list()->setCurrentIndex(page.view->model()->index(int(page.ids().indexOf(id))));
            QTest::keyClick(page.view->list(), verb == QLatin1String("alt+up") ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
        } else if (verb == QLatin1String("delete")) {
            page.pressRow(id, QStringLiteral("Delete"));
            page.confirm();
        } else {
            if (verb == QLatin1String("add")) {
                page.press(page.view->addButton());
            } else {
                page.pressRow(id, QStringLiteral("Edit"));
            }
            ProjectForm *form = page.form();
            if (verb == QLatin1String("edit")) QCOMPARE(form->value(QStringLiteral("name")), QStringLiteral("In progress"));
            // A new entry and the edited one both begin with the default colour. Gold is set
            // afterwards, so the body sent can show that the form's value went out and not the old
            // one.
            QCOMPARE(form->value(QStringLiteral("color")), QStringLiteral("default"));
            form->setValue(QStringLiteral("name"), QStringLiteral("Renamed"));
            form->setValue(QStringLiteral("color"), QStringLiteral("gold"));
            page.press(form->submitButton());
        }
        QTRY_COMPARE(page.puts(section).size(), 1);
        const FakeRequest put = page.puts(section).front();
        // The section's name is also the key of the list in the body. The temporary from toUtf8()
        // lives until the end of the whole expression, which covers the call.
        QCOMPARE(SettingsPage::bodyIds(put, section.toUtf8().constData()), sent);
        QVERIFY(!put.header("Idempotency-Key").isEmpty());
        // The entries the action did not touch go as the server gave them.
        for (const Json &entry : put.json[section.toStdString()]) {
            // Columns carry is_done and tags do not, for untouched, edited and new entries alike.
            // The colour is gold for the entry the form wrote and default for the rest, so a write
            // that lost a value or spread it to other entries would show here.
            QCOMPARE(entry.contains("is_done"), section == QLatin1String("columns"));
            QCOMPARE_JSON(entry["color"], Json(entry["name"] == "Renamed" ? "gold" : "default"));
        }
        QTRY_COMPARE(page.titles(), shown);
        // The callback runs once for the whole action, not once for the write and again for the
        // reload.
        QTRY_COMPARE(page.changes, 1);
    }

    // Sam, made a manager, adds an entry while demo's list is open; demo's next write of that
    // list, whichever it is, keeps sam's entry and its tasks.
    void anotherManagersChangeSurvives_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("action");
        QTest::newRow("moving a column") << "columns" << "up";
        QTest::newRow("adding a column") << "columns" << "add";
        QTest::newRow("moving a tag") << "tags" << "up";
        QTest::newRow("editing a tag") << "tags" << "edit";
        QTest::newRow("deleting a tag") << "tags" << "delete";
    }
    void anotherManagersChangeSurvives() {
        QFETCH(QString, section);
        QFETCH(QString, action);
        SettingsPage page;
        page.show(section);
        const QList<int64_t> before = page.ids();
        Session &sam = page.samAsManager();
        SettingsPage::changeAs(sam, section, ps::ListChange::save(Json{{"id", nullptr}, {"name", "Sam's"}, {"color", "red"}, {"is_done", false}}));
        // Nothing tells the open view of the other account's write, so demo acts on a list that is
        // out of date.
        QCOMPARE(page.ids(), before); // demo's list is as it was loaded

        const int64_t second = before[1];
        if (action == QLatin1String("up")) {
            page.pressRow(second, QStringLiteral("Move up"));
        } else if (action == QLatin1String("delete")) {
            page.pressRow(second, QStringLiteral("Delete"));
            page.confirm();
        } else {
            action == QLatin1String("add") ? page.press(page.view->addButton()) : page.pressRow(second, QStringLiteral("Edit"));
            ProjectForm *form = page.form();
            form->setValue(QStringLiteral("name"), QStringLiteral("Demo's"));
            page.press(form->submitButton());
        }
        QTRY_COMPARE(page.puts(section).size(), 1);
        const Json sent = page.puts(section).back().json[section.toStdString()];
        QVERIFY2(json::dump(sent).find("Sam's") != std::string::npos, json::dump(sent).c_str());
        page.settle();
        QTRY_VERIFY(page.titles().contains(QStringLiteral("Sam's")));
        QVERIFY(page.snackBar().isEmpty());
    }

    // A write whose reply was lost: the list stays, a different change is refused, and the same
    // press sends the held body unchanged under the same request id, although another manager
    // changed the list meanwhile; it lands once. The next write reads the list afresh.
    void aLostWriteIsRepeatedUnchanged() {
        SettingsPage page;
        Session &sam = page.samAsManager();
        // Armed after sam's promotion, so that request is over and it is demo's move that loses
        // its reply.
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        page.pressRow(32, QStringLiteral("Move up"));
        QTRY_COMPARE(page.snackBar(), kNetwork);
        page.settle();
        QCOMPARE(page.ids(), (QList<int64_t>{31, 32, 33, 34, 35}));
        SettingsPage::changeAs(sam, QStringLiteral("columns"), ps::ListChange::save(Json{{"id", nullptr}, {"name", "Blocked"}, {"color", "red"}}));

        // Moving 31 down would give the same order as moving 32 up, yet it counts as a different
        // change and is refused without a request: the count stays at 2.
        page.pressRow(31, QStringLiteral("Move down"));
        QTRY_COMPARE(page.snackBar(), kRetryFirst);
        QCOMPARE(page.puts(QStringLiteral("columns")).size(), 2); // demo's first and sam's

        page.pressRow(32, QStringLiteral("Move up"));
        QTRY_COMPARE(page.puts(QStringLiteral("columns")).size(), 3);
        const QList<FakeRequest> puts = page.puts(QStringLiteral("columns"));
        // The held body was built before "Blocked" was added and does not contain it. Taken as a
        // fresh write it would remove that column; under the same request id it does not, and
        // "Blocked" is still there in the titles below.
        QCOMPARE(puts[2].header("Idempotency-Key"), puts[0].header("Idempotency-Key"));
        QCOMPARE_JSON(puts[2].json, puts[0].json);
        page.settle();
        QTRY_COMPARE(page.titles(), (QStringList{"To do", "Backlog", "In progress", "In review", "Done", "Blocked"}));

        // "Done" is fifth of six once the new column is shown, so it can move down now, which it
        // could not at the start. The new request id shows that the earlier write is no longer
        // held.
        page.pressRow(35, QStringLiteral("Move down"));
        QTRY_COMPARE(page.puts(QStringLiteral("columns")).size(), 4);
        QVERIFY(page.puts(QStringLiteral("columns"))[3].header("Idempotency-Key") != puts[0].header("Idempotency-Key"));
        page.settle();
        QCOMPARE(page.titles().back(), QStringLiteral("Done"));
    }

    // A property deletion whose reply was lost leaves nothing to repeat once it landed: the next
    // load of the list settles it, and later changes go out.
    void aLostDeletionIsSettledByTheNextLoad() {
        SettingsPage page;
        page.show(QStringLiteral("properties"));
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        page.pressRow(51, QStringLiteral("Delete"));
        page.confirm();
        QTRY_COMPARE(page.snackBar(), kNetwork);
        QCOMPARE_JSON(page.requests("DELETE", QStringLiteral("/properties/51")).front().json, Json::object());
        page.show(QStringLiteral("columns"));
        // If the deletion were still held, this move would be refused with the retry message and
        // no PUT would go out.
        page.pressRow(32, QStringLiteral("Move up"));
        QTRY_COMPARE(page.puts(QStringLiteral("columns")).size(), 1);
        page.settle();
        QCOMPARE(page.ids().front(), 32);
    }

    // A refusal shows the server's sentence in the message bar; the list is the server's, and
    // the workspace is not told of a change.
    void aRefusalShowsItsLineAndKeepsTheList_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int64_t>("id");
        QTest::addColumn<QString>("message");
        // The workspace itself refuses this one, since the column has tasks; the second row's
        // refusal comes from a route the test sets up.
        QTest::newRow("a column holding tasks") << "columns" << int64_t(33) << "“In progress” still holds tasks. Move its tasks first.";
        QTest::newRow("a property in use") << "properties" << int64_t(56) << "Story points are used by a report.";
    }
    void aRefusalShowsItsLineAndKeepsTheList() {
        QFETCH(QString, section);
        QFETCH(int64_t, id);
        QFETCH(QString, message);
        SettingsPage page;
        // Set for both rows of data, though the column's deletion does not meet it: columns are
        // deleted by a PUT of the whole list without the entry.
        page.workspace.server.route("DELETE", QStringLiteral("/api/v1/projects/3/properties/56"),
                                    projects_routes::refused(QStringLiteral("Story points are used by a report."), "id"));
        page.show(section);
        const QStringList before = page.titles();
        page.pressRow(id, QStringLiteral("Delete"));
        page.confirm();
        QTRY_COMPARE(page.snackBar(), message);
        page.settle();
        QCOMPARE(page.titles(), before);
        QCOMPARE(page.changes, 0);
        // Refused for certain: the next change goes out afresh.
        if (section == QLatin1String("columns")) {
            page.pressRow(32, QStringLiteral("Move up"));
            // The refused deletion was the first PUT and this move is the second. A refusal is a
            // definite answer, so unlike a lost reply it leaves no request id to repeat.
            QTRY_COMPARE(page.puts(section).size(), 2);
            QVERIFY(page.puts(section)[1].header("Idempotency-Key") != page.puts(section)[0].header("Idempotency-Key"));
        }
    }

    void samReadsOnly_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("scope");
        QTest::newRow("columns") << "columns" << "task";
        QTest::newRow("tags") << "tags" << "task";
        QTest::newRow("task properties") << "properties" << "task";
        QTest::newRow("project properties") << "properties" << "project";
    }
    void samReadsOnly() {
        QFETCH(QString, section);
        QFETCH(QString, scope);
        // Signed in as an ordinary member, without samAsManager(), so the list comes up read-only.
        SettingsPage page(QStringLiteral("sam"));
        page.show(section, scope);
        QVERIFY(!page.ids().isEmpty());
        QVERIFY(page.view->note()->isVisible());
        QCOMPARE(page.view->note()->text(), QStringLiteral("Only project managers can change these settings."));
        QVERIFY(!page.view->addButton()->isVisible());
        for (const char *name : {"Move up", "Move down", "Edit", "Delete"}) QVERIFY(!page.view->rowButton(page.ids().front(), QString::fromLatin1(name))->isVisible());
        // A current row gives both keys something to act on; without it, their having no effect
        // would say nothing about sam's rights. A property would be deleted by a DELETE and not a
        // PUT, so for properties the missing dialog is the check that counts.
        page.view->list()->setCurrentIndex(page.view->model()->index(0));
        QTest::keyClick(page.view->list(), Qt::Key_Delete);
        QTest::keyClick(page.view->list(), Qt::Key_Down, Qt::AltModifier);
        QVERIFY(!ConfirmDialog::openIn(page.view));
        QCOMPARE(page.puts(section).size(), 0);
    }

    // Only true or the number 1 lets the user change a list.
    void theEditFlagIsReadStrictly_data() {
        // A null Json means the flag is left out of the reply altogether. The text "1" does not
        // count here, although a task count sent as text is accepted.
        QTest::addColumn<Json>("flag"); // null: absent
        QTest::addColumn<bool>("editable");
        QTest::newRow("true") << Json(true) << true;
        QTest::newRow("1") << Json(1) << true;
        QTest::newRow("the text 1") << Json("1") << false;
        QTest::newRow("absent") << Json() << false;
    }
    void theEditFlagIsReadStrictly() {
        QFETCH(Json, flag);
        QFETCH(bool, editable);
        SettingsPage page;
        Json reply = {{"tags", Json::parse(R"([{"id": 1, "name": "only"}])")}};
        if (!flag.is_null()) reply["can_edit"] = flag;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/3/tags"), FakeReply::json(reply));
        page.show(QStringLiteral("tags"));
        QCOMPARE(page.view->editable(), editable);
        QCOMPARE(page.view->addButton()->isVisible(), editable);
        QCOMPARE(page.view->note()->isVisible(), !editable);
        QCOMPARE(page.view->rowButton(1, QStringLiteral("Edit"))->isVisible(), editable);
        // A single entry can move neither way.
        QVERIFY(!page.view->rowButton(1, QStringLiteral("Move up"))->isEnabled());
        QVERIFY(!page.view->rowButton(1, QStringLiteral("Move down"))->isEnabled());
    }

    void anEmptyListSaysSo() {
        SettingsPage page;
        page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/3/tags"), FakeReply::json({{"tags", Json::array()}, {"can_edit", true}}));
        page.show(QStringLiteral("tags"));
        QVERIFY(page.view->emptyState()->isVisible());
        QCOMPARE(page.view->model()->rowCount(), 0);
        QVERIFY(page.view->addButton()->isVisible());
    }

    // Properties go one at a time, in the scope shown; their choices are trimmed lines.
    void propertiesAreWrittenOneByOne() {
        SettingsPage page;
        page.show(QStringLiteral("properties"), QStringLiteral("project"));
        page.press(page.view->addButton());
        ProjectForm *form = page.form();
        QCOMPARE(form->value(QStringLiteral("type")), QStringLiteral("text"));
        form->setValue(QStringLiteral("label"), QStringLiteral("Budget owner"));
        form->setValue(QStringLiteral("type"), QStringLiteral("select"));
        form->setValue(QStringLiteral("required"), QStringLiteral("true"));
        // Each line is one choice: the outer spaces go and the blank line is dropped, so this
        // becomes "Finance" and "Sales". The text "true" set for `required` is sent as a real
        // boolean.
        form->setValue(QStringLiteral("options"), QStringLiteral(" Finance \n\n  Sales\n"));
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/properties")).size(), 1);
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/properties")).front().json,
                      Json::parse(R"({"scope":"project","label":"Budget owner","type":"select","required":true,"options":["Finance","Sales"]})"));
        QTRY_COMPARE(page.titles(), (QStringList{"Sponsor", "Risk level", "Budget owner"}));

        // 59 is "Risk level". Its choices come into the form one to a line, and a change of the
        // label alone still sends the whole entry, with type and options as they were.
        page.pressRow(59, QStringLiteral("Edit"));
        form = page.form();
        QCOMPARE(form->value(QStringLiteral("options")), QStringLiteral("Low\nMedium\nHigh"));
        form->setValue(QStringLiteral("label"), QStringLiteral("Risk"));
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("PUT", QStringLiteral("/properties/59")).size(), 1);
        QCOMPARE_JSON(page.requests("PUT", QStringLiteral("/properties/59")).front().json,
                      Json::parse(R"({"scope":"project","label":"Risk","type":"select","required":false,"options":["Low","Medium","High"]})"));
        // One for the property added and one for the edit; the deletion below makes it 3. Waiting
        // here and then settling keeps the reload after the edit from running into the deletion.
        QTRY_COMPARE(page.changes, 2);
        page.settle();

        page.pressRow(58, QStringLiteral("Delete"));
        page.confirm();
        QTRY_COMPARE(page.titles(), (QStringList{"Risk", "Budget owner"}));
        QCOMPARE(page.requests("DELETE", QStringLiteral("/properties/58")).size(), 1);
        QTRY_COMPARE(page.changes, 3);
    }

    // The workspace's "Settings" section is this view, made on its first visit; a change reloads
    // the board.
    void theWorkspaceShowsItsSettings() {
        // Used for its signed-in session and its access to the request log; the ProjectWorkspace
        // below makes a settings view of its own.
        SettingsPage page;
        ProjectWorkspace workspace(*page.session, kWebsite);
        QTRY_VERIFY(!workspace.board().loading());
        QVERIFY(!workspace.settingsView());
        workspace.showSection(QStringLiteral("Settings"));
        ProjectSettings *settings = workspace.settingsView();
        QVERIFY(settings);
        QTRY_VERIFY(!settings->state().loading() && settings->model()->rowCount() == 5);
        // Counted after the board's first load, so the + 1 below is the reload the move causes and
        // not part of the opening.
        const int boards = int(page.requests("GET", QString()).size());
        // move(32, -1) takes the column one place up. async::spawn() starts it without waiting,
        // and invokeMethod() runs the lambda in the thread of `settings`, here directly, as it is
        // the same thread.
        QVERIFY(QMetaObject::invokeMethod(settings, [settings] { async::spawn(settings->move(32, -1)); }));
        QTRY_COMPARE(page.requests("GET", QString()).size(), boards + 1);
        QTRY_VERIFY(!workspace.board().loading());
        // Reads the board's own data, not the settings view's model, to show that the workspace
        // has taken in the new order.
        const Json columns = JsonValues(workspace.board().data()).list("columns");
        QCOMPARE(JsonValues(columns[0]).number("id"), 32);
    }
};

ORVEL_TEST(ProjectSettingsTest)
#include "project_settings_test.moc"
