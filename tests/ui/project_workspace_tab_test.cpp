// The documents, files, time and activity tabs of "Website relaunch" (project 3, which demo
// manages) as a user meets them, signed in to the local test workspace: pages nested by one
// indentation, a new page from a template under a parent opened in the editor and the tab
// reloaded when it closes, a move that never offers the page's own branch, deletes through the
// tab's one write (the same request id while uncertain, another delete refused meanwhile), uploads
// refused by name before a byte is read with the tab reloaded after the files that went, hours the
// strict reader refuses, and activity paged back with the button held while a page is on its way.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/project_workspace_tab_loader.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_form.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace.h"
#include "features/projects/project_document_screen.h"
#include "features/projects/project_workspace_tab.h"
#include "features/projects/project_workspace_tab_list.h"
#include "features/projects/projects_screen.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// The same project is written out as "/api/v1/projects/3" in TabPage::requests() and in several
// tests below, so changing only this constant would open one project and count the requests of
// another.
constexpr int64_t kRelaunch = 3;

// One tab alone in a window, signed in and loaded. The destructor body takes the tab down before
// the members go, so the tab ends while its window, session and workspace still exist.
struct TabPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ProjectWorkspaceTab *tab = nullptr;
    // Filled by the callback handed to the tab, so a test can see which task a tap asked for
    // without a task screen being opened.
    QList<int64_t> openedTasks;
    // Checks the list's model whenever it changes and reports a broken model rule as a Qt Test
    // failure.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // `name` is the tab's lower-case key, such as "documents". The constructor returns after
    // settle(), so a test starts with the first load finished.
    explicit TabPage(const QString &name) {
        // Set before the widgets are built, so they are made for Linux whatever machine runs the
        // test. The setting outlives this object, which is why the destructor takes it back.
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace, QStringLiteral("demo"));
        window.resize(1200, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        tab = new ProjectWorkspaceTab(*session, kRelaunch, name, [this](int64_t taskId) -> QCoro::Task<> {
            openedTasks << taskId;
            return async::done();
        }, &window);
        window.layout()->addWidget(tab);
        window.show();
        // Attached before settle() turns the event loop, so changes to the model during that wait
        // are checked too.
        tester = std::make_unique<QAbstractItemModelTester>(tab->list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        settle();
    }
    ~TabPage() {
        // The tester watches the model of the tab's list, so it has to go before the tab. Deleting
        // the tab then also removes it from the window's children, and the window does not delete
        // it a second time.
        tester.reset();
        delete tab;
        // The picker hook is static and would outlive the test. Left in place, it would hand a
        // later test the paths of a temporary directory that is already gone.
        ProjectWorkspaceTab::setFilePickerForTesting({});
        theme::setPlatformForTesting(std::nullopt);
    }
    // Waits for the load and for the tab's write. It returns at once if neither is running, so
    // call it after the action has started. On a timeout the macro leaves only this function: the
    // failure is recorded and the calling test goes on.
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!tab->loader().state().loading() && !tab->busy(), 10000); }
    // `rest` follows the project's path: "/documents/304" looks up
    // "/api/v1/projects/3/documents/304". The query is kept apart, so "/activity" finds the
    // requests for page 1 and page 2 alike.
    QList<FakeRequest> requests(const QByteArray &method, const QString &rest) const {
        return workspace.server.requests(method, QStringLiteral("/api/v1/projects/3") + rest);
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    ProjectTabRowsModel *rows() const { return tab->list()->rows(); }
    // Gives -1 when no row has the id, which is how deletesShareOneWrite() sees that a page is
    // gone. A reload may shift rows, so look the row up again instead of keeping its number.
    int rowOf(int64_t id) const {
        for (int row = 0; row < rows()->rowCount(); ++row) {
            if (JsonValues(rows()->record(row)).number("id") == id) return row;
        }
        return -1;
    }
    QStringList titles() const {
        QStringList out;
        for (int row = 0; row < rows()->rowCount(); ++row) out << rows()->index(row).data().toString();
        return out;
    }
    // A hidden or disabled button fails here instead of swallowing the click unnoticed. A test
    // that means to click a disabled button has to call QTest::mouseClick itself, as
    // activityPagesBack() does.
    void press(QAbstractButton *button) {
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void confirm() {
        ConfirmDialog *dialog = nullptr;
        // The dialog may open only after the event loop has turned, so each retry looks for it
        // again and stores what it found.
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(tab)));
        press(dialog->confirmButton());
    }
    ProjectForm *form() const {
        ProjectForm *found = nullptr;
        // QTRY_VERIFY leaves its function with a plain `return;`, which does not compile in one
        // that returns a pointer, hence the lambda. After a timeout the result is null.
        [&] { QTRY_VERIFY((found = openForm())); }();
        return found;
    }
    ProjectForm *openForm() const {
        // findChildren also returns hidden forms, so only a visible one counts. This matters where
        // a test opens several forms in turn, as moveLeavesOutTheBranch() does.
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
    // The labels a single choice of the form offers.
    static QStringList choiceLabels(ProjectForm *form, const QString &key) {
        // `key` has to name a control of the form, since control() is dereferenced directly. A
        // control without a select inside gives an empty list.
        auto *select = form->control(key)->findChild<OrvelSelect *>();
        if (!select) return {};
        QStringList labels;
        for (int row = 0; row < select->suggestionList()->count(); ++row) labels << select->suggestionList()->item(row)->text();
        return labels;
    }
};

// Returns an empty path if the file cannot be created. The file is closed when the function
// returns, which flushes it, so the size on disk is complete before the caller uses the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(QByteArray(size, 'x'));
    return path;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Tests that talk to the server create
// their own Workspace, so their request counts start from nothing.
class ProjectWorkspaceTabUiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Made on the first visit of their section, and kept.
    void sectionsMakeTheirTabs() {
        // TabPage shows a tab without its surroundings, while this test needs the whole
        // ProjectWorkspace, so the window and the platform are set up by hand.
        theme::setPlatformForTesting(theme::Platform::Linux);
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1200, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        auto *screen = new ProjectWorkspace(session, kRelaunch, {}, {}, &window);
        window.layout()->addWidget(screen);
        window.show();
        // The section's label in lower case is the tab's key: "Documents" has to give a tab whose
        // tab() is "documents".
        for (const QString &section : {QStringLiteral("Documents"), QStringLiteral("Files"), QStringLiteral("Time"), QStringLiteral("Activity")}) {
            screen->showSection(section);
            auto *tab = qobject_cast<ProjectWorkspaceTab *>(screen->sectionPage(section));
            QVERIFY(tab);
            QCOMPARE(tab->tab(), section.toLower());
            QTRY_VERIFY_WITH_TIMEOUT(!tab->loader().state().loading(), 10000);
            // A load that failed is no longer loading either, so the wait above does not prove
            // success by itself.
            QVERIFY(!tab->loader().state().error());
        }
        // Deleted here so the screen goes while the Linux platform is still set. The window's
        // destructor would get to it only after the reset below.
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }

    // The strip offers a row's own actions only: a row with none has no button, also right after
    // a row that had some.
    void stripOffersOnlyTheRowsOwnActions() {
        // The model and list stand alone here, with two fixed records and no server, so what the
        // strip shows depends only on the callback below.
        ProjectTabRowsModel model([](const Json &record) {
            ProjectTabRowsModel::Texts texts;
            texts.title = JsonValues(record).text("title");
            return texts;
        });
        model.setRecords(Json::parse(R"([{"id": 1, "title": "Editable"}, {"id": 2, "title": "Read-only"}])"));
        QWidget window;
        window.resize(400, 300);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *list = new ProjectTabList(&model, ProjectTabList::Leading::None, 48, &window);
        list->resize(400, 300);
        list->setActions([](const Json &record) {
            QList<ProjectTabList::Action> actions;
            // Only record 1 gets an action. Its `run` does nothing, because the test asks whether
            // the button exists and does not press it.
            if (JsonValues(record).number("id") == 1) actions.append({.name = QStringLiteral("Edit"), .glyph = U'e', .run = [](const Json &) {}});
            return actions;
        });
        window.show();
        // The order of the three calls is the test: row 0 fills the strip, row 1 must not inherit
        // its button, and row 0 must get the button back after the empty answer.
        QVERIFY(list->actionButton(0, QStringLiteral("Edit")));
        QCOMPARE(list->actionButton(1, QStringLiteral("Edit")), nullptr);
        QVERIFY(list->actionButton(0, QStringLiteral("Edit")));
    }

    void pagesNestByOneIndentation() {
        TabPage page(QStringLiteral("documents"));
        QCOMPARE(page.tab->titleLabel()->text(), QStringLiteral("Documents"));
        QVERIFY(page.tab->actionButton()->isVisible());
        // Only the first four rows are compared, so pages further down do not affect this test.
        QCOMPARE(page.titles().mid(0, 4), (QStringList{"Launch plan", "Launch day checklist", "Rollback steps", "Press kit"}));
        // One level is 24 pixels: 301 stands at the top with 0, while 302 and 303 are both one
        // level down. 303 gets 24 and not 48, so following 302 does not nest it deeper.
        QCOMPARE(page.tab->list()->indentOf(page.rowOf(301)), 0);
        QCOMPARE(page.tab->list()->indentOf(page.rowOf(302)), 24);
        QCOMPARE(page.tab->list()->indentOf(page.rowOf(303)), 24);
        QVERIFY(page.rows()->index(page.rowOf(302)).data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Launch day checklist")));
        testing_support::screenshot(&page.window, QStringLiteral("project_tab_documents"));
    }

    // From a template under a parent; the editor opens and the tab reloads when it closes.
    void newPageOpensInTheEditor() {
        TabPage page(QStringLiteral("documents"));
        const int before = page.rows()->rowCount();
        page.press(page.tab->actionButton());
        ProjectForm *form = page.form();
        // What the form starts with: the blank template and an empty parent, which stands for the
        // top level.
        QCOMPARE(form->value(QStringLiteral("template_key")), QStringLiteral("blank"));
        QCOMPARE(form->value(QStringLiteral("parent_id")), QString());
        form->setValue(QStringLiteral("template_key"), QStringLiteral("meeting-notes"));
        // The form holds its values as text, and the request must carry the parent as the number
        // 308. The whole body is compared, so an extra key would fail too.
        form->setValue(QStringLiteral("parent_id"), QStringLiteral("308"));
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/documents")).size(), 1);
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/documents")).front().json,
                      (Json{{"template_key", "meeting-notes"}, {"parent_id", 308}}));
        ProjectDocumentScreen *editor = nullptr;
        QTRY_VERIFY((editor = page.window.findChild<ProjectDocumentScreen *>()));
        // Counted once the editor is there, so loads made before that are left out and the one
        // expected after pop() belongs to the closing.
        const int loads = int(page.requests("GET", QStringLiteral("/documents")).size());
        QVERIFY(Navigator::of(editor)->pop());
        QTRY_COMPARE(int(page.requests("GET", QStringLiteral("/documents")).size()), loads + 1);
        // The request is counted when it reaches the server, which is before its rows are in the
        // list. The row count is right only after this wait.
        page.settle();
        QCOMPARE(page.rows()->rowCount(), before + 1);
    }

    // A document clicked in the list opens in the large sheet, not the default one.
    void aDocumentOpensInItsLargeSheet() {
        TabPage page(QStringLiteral("documents"));
        // The sheet is expected at 1000 by 850, and the usual 1200 by 800 window is too low for
        // that.
        page.window.resize(1400, 1000);
        QVERIFY(page.rows()->rowCount() > 0);
        QListView *list = page.tab->list();
        // An item view takes its mouse events on the viewport, and visualRect() is given in the
        // viewport's coordinates, so the click goes there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ProjectDocumentScreen *editor = nullptr;
        QTRY_VERIFY((editor = page.window.findChild<ProjectDocumentScreen *>()));
        QVERIFY(ModalSheet::of(editor));
        QCOMPARE(ModalSheet::of(editor)->size(), QSize(1000, 850));
        // Lets the editor finish its own load before it is popped, so the closing does not run
        // into a request still under way.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->firstLoad() && !editor->loading(), 10000);
        QVERIFY(Navigator::of(editor)->pop());
        page.settle();
    }

    // The page's own branch is never offered, and "Top level" sends null.
    void moveLeavesOutTheBranch() {
        TabPage page(QStringLiteral("documents"));
        // Spawned and not awaited, because the move needs the form to be answered and the test
        // does that itself in the lines below.
        async::spawn(page.tab->moveDocument(page.rows()->record(page.rowOf(301))));
        ProjectForm *form = page.form();
        // The four titles that pagesNestByOneIndentation() finds first are missing: "Launch plan",
        // which is 301 itself, and the rest of its branch. The comparison also fixes the order of
        // the choices.
        QCOMPARE(TabPage::choiceLabels(form, QStringLiteral("parent_id")),
                 (QStringList{"Top level", "Design system notes", "Colour tokens", "Dark mode palette", "Meeting notes", "Kick-off", "Team handbook"}));
        QCOMPARE(form->value(QStringLiteral("parent_id")), QString());
        form->setValue(QStringLiteral("parent_id"), QStringLiteral("307"));
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/documents/301/move")).size(), 1);
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/documents/301/move")).front().json, (Json{{"parent_id", 307}, {"sort_order", nullptr}}));
        page.settle();
        // The record is fetched again through rowOf(), since the reload after the move may have
        // put 301 in another row.
        QTRY_COMPARE(JsonValues(page.rows()->record(page.rowOf(301))).number("parent_id"), 307);

        // Back to the top: the moved page now lies below 307, so 307 is not offered for 305.
        async::spawn(page.tab->moveDocument(page.rows()->record(page.rowOf(305))));
        form = page.form();
        // 301 now hangs under 307, which lies in the branch of 305. "Launch plan" must therefore
        // be missing for 305 although 305 is not its direct parent: the whole depth is left out,
        // not just the children.
        QVERIFY(!TabPage::choiceLabels(form, QStringLiteral("parent_id")).contains(QStringLiteral("Launch plan")));
        QCOMPARE(form->value(QStringLiteral("parent_id")), QString());
        // Cancelled, so 305 stays where it is and the next form() finds the new form for 301.
        page.press(form->cancelButton());
        async::spawn(page.tab->moveDocument(page.rows()->record(page.rowOf(301))));
        form = page.form();
        QCOMPARE(form->value(QStringLiteral("parent_id")), QStringLiteral("307"));
        form->setValue(QStringLiteral("parent_id"), QString());
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/documents/301/move")).size(), 2);
        // back() is the second move. The empty choice has to arrive as JSON null, not as an empty
        // string or 0.
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/documents/301/move")).back().json["parent_id"], Json(nullptr));
    }

    // The row's menu deletes; a delete whose reply was lost is sent again under the same key, and
    // another delete waits until it is settled.
    void deletesShareOneWrite() {
        TabPage page(QStringLiteral("documents"));
        QAbstractButton *more = page.tab->list()->actionButton(page.rowOf(304), QStringLiteral("Page actions"));
        page.press(more);
        QTRY_VERIFY(page.tab->list()->openMenu() && page.tab->list()->openMenu()->isVisible());
        // The menu has two entries, and the second, at(1), is the delete triggered below.
        QCOMPARE(page.tab->list()->openMenu()->actions().size(), 2);
        // Armed only now, after the first load and just before the delete, so the delete is the
        // request that loses its reply.
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        page.tab->list()->openMenu()->actions().at(1)->trigger();
        page.confirm();
        QTRY_COMPARE(page.requests("DELETE", QStringLiteral("/documents/304")).size(), 1);
        page.settle();
        QVERIFY(!page.snackBar().isEmpty());

        // A different page while the fate of 304 is still open. The dialog is still shown and
        // confirmed, and the refusal comes after it.
        async::spawn(page.tab->remove(QStringLiteral("/api/v1/projects/3/documents/309"), QStringLiteral("document")));
        page.confirm();
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        // Checked once the refusal is on screen, when the tab has already decided, so an empty
        // list means that nothing was sent for 309.
        QVERIFY(page.requests("DELETE", QStringLiteral("/documents/309")).isEmpty());

        async::spawn(page.tab->remove(QStringLiteral("/api/v1/projects/3/documents/304"), QStringLiteral("document")));
        page.confirm();
        QTRY_COMPARE(page.requests("DELETE", QStringLiteral("/documents/304")).size(), 2);
        const QList<FakeRequest> sent = page.requests("DELETE", QStringLiteral("/documents/304"));
        // The key has to be the same for the server to recognise the second request as a repeat of
        // the first and not as a new delete.
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        page.settle();
        QTRY_COMPARE(page.rowOf(304), -1);
    }

    void uploadRefusedByName_data() {
        QTest::addColumn<QStringList>("files"); // name:size, "-" for a path that does not exist
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("sent");
        // 5 * 1024 * 1024 is 5,242,880 bytes. A file of exactly that size goes up, while video.mp4
        // with 5,242,881 is refused. In that row later.txt is small enough but still missing from
        // `sent`, because the run ends at the first refusal.
        const qint64 limit = 5 * 1024 * 1024;
        QTest::newRow("exactly the limit goes") << QStringList{QStringLiteral("plan.pdf:%1").arg(limit)} << QString() << QStringList{"plan.pdf"};
        QTest::newRow("one byte more is refused by name")
            << QStringList{QStringLiteral("notes.txt:12"), QStringLiteral("video.mp4:%1").arg(limit + 1), QStringLiteral("later.txt:5")}
            << QStringLiteral("video.mp4 exceeds the 5 MB upload limit.") << QStringList{"notes.txt"};
        QTest::newRow("a file that is gone") << QStringList{QStringLiteral("gone.txt:-")} << QStringLiteral("gone.txt could not be read.")
                                             << QStringList{};
    }
    // The size on disk decides before anything is read; the files sent before a refusal show after
    // the reload.
    void uploadRefusedByName() {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QFETCH(QStringList, sent);
        TabPage page(QStringLiteral("files"));
        // The title is built from the rows and from the server's own total, so "%1 files" and the
        // size must both agree with what was loaded.
        QCOMPARE(page.tab->titleLabel()->text(), QStringLiteral("%1 files · ").arg(page.rows()->rowCount()) +
                                                     file_upload_progress::uploadBytes(JsonValues(page.tab->data()).number("total_size")));
        QTemporaryDir dir;
        QStringList paths;
        for (const QString &entry : files) {
            // "notes.txt:12" splits into the name "notes.txt" and the size 12. With "-" a path is
            // made but no file is written, so the tab is handed a path that leads nowhere.
            const QString name = entry.section(QLatin1Char(':'), 0, 0);
            const QString size = entry.section(QLatin1Char(':'), 1);
            paths << (size == QLatin1String("-") ? dir.filePath(name) : writeFile(dir, name, size.toLongLong()));
        }
        ProjectWorkspaceTab::setFilePickerForTesting([paths](QWidget *) { return paths; });
        const int loads = int(page.requests("GET", QStringLiteral("/files")).size());
        page.press(page.tab->actionButton());
        page.settle();
        QTRY_VERIFY(page.tab->actionButton()->isEnabled());
        QCOMPARE(page.snackBar(), message);
        QCOMPARE(int(page.requests("POST", QStringLiteral("/files")).size()), int(sent.size()));
        // One reload for the run if something went up, and none if nothing did. "notes.txt" sent
        // before the refused video gives loads + 1, while "gone.txt" alone leaves the count
        // unchanged.
        QCOMPARE(int(page.requests("GET", QStringLiteral("/files")).size()), loads + (sent.isEmpty() ? 0 : 1));
        for (const QString &name : sent) QVERIFY(page.titles().contains(name));
        // The progress must be cleared however the run ended, after a refusal as well as after a
        // success.
        QVERIFY(!page.tab->upload());
        QVERIFY(page.tab->uploadCard()->isHidden());
    }

    // While files go up, the open project cannot be left, by its "Projects" crumb nor by the
    // application's own "Projects" section: every picked file is sent, and afterwards the same
    // press leaves.
    void leavingWaitsForTheUpload_data() {
        // The value selects both how the project is opened and what leave() does: "back" uses a
        // Navigator, the other two go through the ProjectsScreen.
        QTest::addColumn<QString>("way");
        QTest::newRow("the workspace's crumb") << "crumb";
        QTest::newRow("the application's section") << "section";
        QTest::newRow("the home's Back, over a project a notification opened") << "back";
    }
    void leavingWaitsForTheUpload() {
        QFETCH(QString, way);
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        theme::setPlatformForTesting(theme::Platform::Linux);
        Session &session = signedIn.signIn(workspace, QStringLiteral("demo"));
        QWidget window;
        window.resize(1300, 860);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *column = new QVBoxLayout(&window);
        auto *screen = new ProjectsScreen(session, {}, &window);
        ProjectWorkspace *project = nullptr;
        Navigator *navigator = nullptr;
        if (way == QLatin1String("back")) {
            // As a notification opens it: the workspace pushed over the home's page.
            navigator = new Navigator(screen, &window);
            column->addWidget(navigator);
            window.show();
            // Made without a parent, as the navigator takes it over when it is pushed. The
            // navigator also destroys it once it is popped, which the end of the test relies on.
            project = new ProjectWorkspace(session, kRelaunch);
            async::spawn(navigator->pushPage(project));
            QTRY_COMPARE(navigator->top(), static_cast<QWidget *>(project));
            QTRY_VERIFY(project->isVisible());
        } else {
            column->addWidget(screen);
            window.show();
            screen->openProject(kRelaunch);
            project = qobject_cast<ProjectWorkspace *>(screen->workspacePage());
        }
        QVERIFY(project);
        project->showSection(QStringLiteral("Files"));
        auto *tab = qobject_cast<ProjectWorkspaceTab *>(project->sectionPage(QStringLiteral("Files")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->loader().state().loading() && tab->actionButton()->isEnabled(), 10000);
        // Each file's reply comes a while after it arrived, so the run is still going when the
        // user tries to leave.
        const QString files = QStringLiteral("/api/v1/projects/3/files");
        // Replaces the workspace's own answer for this path. The upload cannot finish before the
        // first 400 ms delay is over, which gives leave() time to act in the middle of it.
        workspace.server.route("POST", files, FakeReply::json({{"ok", true}}).delayed(std::chrono::milliseconds(400)));
        QTemporaryDir dir;
        const QStringList paths{writeFile(dir, QStringLiteral("one.txt"), 10), writeFile(dir, QStringLiteral("two.txt"), 10)};
        ProjectWorkspaceTab::setFilePickerForTesting([paths](QWidget *) { return paths; });
        // Turns null when the workspace is destroyed. After the second leave() the plain `project`
        // pointer may no longer be used, so the check goes through this one.
        QPointer<ProjectWorkspace> shown(project);
        // The crumb is searched for inside `project`, so call this only while the workspace
        // exists.
        const auto leave = [&] {
            if (way == QLatin1String("back")) {
                navigator->pop();
                return;
            }
            if (way == QLatin1String("section")) {
                screen->select(QString::fromLatin1(ProjectsScreen::kProjects));
                return;
            }
            OrvelButton *crumb = nullptr;
            // Several buttons can share the object name "breadcrumb", so the right one is picked
            // by its text.
            for (OrvelButton *button : project->findChildren<OrvelButton *>(QStringLiteral("breadcrumb"))) {
                if (button->text() == QLatin1String("Projects")) crumb = button;
            }
            QVERIFY(crumb);
            QTest::mouseClick(crumb, Qt::LeftButton);
        };

        QTest::mouseClick(tab->actionButton(), Qt::LeftButton);
        // Waits until the first file has arrived, so the attempt to leave falls inside the run and
        // not before it.
        QTRY_COMPARE_WITH_TIMEOUT(workspace.server.requests("POST", files).size(), 1, 10000);
        QVERIFY(tab->busy());
        leave();
        if (navigator) {
            QCOMPARE(navigator->top(), static_cast<QWidget *>(project));
        } else {
            QCOMPARE(screen->openedProject(), std::optional<int64_t>(kRelaunch));
            QCOMPARE(screen->workspacePage(), static_cast<QWidget *>(project));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tab->busy(), 10000);
        // Two files were picked and two must have arrived, so the refused attempt to leave did not
        // cut the run short.
        QCOMPARE(workspace.server.requests("POST", files).size(), 2);

        leave();
        if (navigator) {
            QTRY_VERIFY(!shown);
            QCOMPARE(navigator->top(), static_cast<QWidget *>(screen));
        } else {
            QTRY_VERIFY(!screen->workspacePage());
            QVERIFY(!screen->openedProject());
        }
        // With "back" the screen was handed to the navigator and may be deleted along with it. The
        // QPointer is then null and the second delete does nothing. In the other two cases
        // `navigator` is null and the screen is deleted here.
        QPointer<ProjectsScreen> home(screen);
        delete navigator;
        delete home.data();
        ProjectWorkspaceTab::setFilePickerForTesting({});
        theme::setPlatformForTesting(std::nullopt);
    }

    // Hours "nan" or "inf" never leave the form; "1.5" goes as the number 1.5.
    void hoursRefusedInTheForm() {
        TabPage page(QStringLiteral("time"));
        QVERIFY(page.tab->titleLabel()->text().endsWith(QStringLiteral(" hours logged")));
        int row = -1;
        // Takes the first entry the user may edit and stops there, since not every row has to
        // offer "Edit time".
        for (int i = 0; i < page.rows()->rowCount() && row < 0; ++i) {
            if (JsonValues(page.rows()->record(i)).flag("can_edit")) row = i;
        }
        QVERIFY(row >= 0);
        const Json entry = page.rows()->record(row);
        const int64_t id = JsonValues(entry).number("id");
        page.press(page.tab->list()->actionButton(row, QStringLiteral("Edit time")));
        ProjectForm *form = page.form();
        QCOMPARE(form->value(QStringLiteral("hours")), JsonValues(entry).text("hours"));
        for (const QString &hours : {QStringLiteral("nan"), QStringLiteral("inf"), QStringLiteral("0")}) {
            form->setValue(QStringLiteral("hours"), hours);
            page.press(form->submitButton());
            QTRY_COMPARE(form->errorText(), QStringLiteral("Enter a valid date and positive hours."));
        }
        QVERIFY(page.requests("PUT", QStringLiteral("/time/%1").arg(id)).isEmpty());
        form->setValue(QStringLiteral("hours"), QStringLiteral("1.5"));
        form->setValue(QStringLiteral("is_billable"), QStringLiteral("true"));
        page.press(form->submitButton());
        QTRY_COMPARE(page.requests("PUT", QStringLiteral("/time/%1").arg(id)).size(), 1);
        const Json body = page.requests("PUT", QStringLiteral("/time/%1").arg(id)).front().json;
        QCOMPARE_JSON(body["hours"], Json(1.5));
        QCOMPARE_JSON(body["is_billable"], Json(true));
        // The test does not touch the task, yet it has to be sent: its id comes from the entry's
        // nested "task" object.
        QCOMPARE_JSON(body["task_id"], JsonValues(entry).obj("task")["id"]);
        page.settle();

        // A tap opens the entry's task.
        const int64_t taskId = JsonValues(JsonValues(page.rows()->record(0)).obj("task")).number("id");
        QTest::mouseClick(page.tab->list()->viewport(), Qt::LeftButton, {}, page.tab->list()->visualRect(page.rows()->index(0)).center());
        QTRY_COMPARE(page.openedTasks, QList<int64_t>{taskId});
    }

    // The button waits while a page is on its way: two presses ask for one page.
    void activityPagesBack() {
        TabPage page(QStringLiteral("activity"));
        QCOMPARE(page.rows()->rowCount(), 40);
        OrvelButton *earlier = page.tab->earlierButton();
        QVERIFY(earlier->isVisible());
        // Pages hold 40 entries and there are 130 in all: 40 at first, then 80, 120, and a last
        // page of only 10.
        for (const int shown : {80, 120, 130}) {
            const int before = page.rows()->rowCount();
            page.press(earlier);
            QVERIFY(!earlier->isEnabled());
            // Clicked directly, since press() would fail on a disabled button. If this click
            // counted, an extra request would appear in `asked`.
            QTest::mouseClick(earlier, Qt::LeftButton);
            QTRY_VERIFY(!page.tab->loader().loadingEarlier());
            QCOMPARE(page.rows()->rowCount(), shown);
            // The keyboard focus, lost when the button was disabled, goes to the first row added.
            QTRY_VERIFY(page.tab->list()->hasFocus());
            // Rows count from 0, so the number of rows before the press is also the index of the
            // first one added: with 40 shown, the new ones start at row 40.
            QCOMPARE(page.tab->list()->currentIndex().row(), before);
        }
        QStringList asked;
        for (const FakeRequest &request : page.requests("GET", QStringLiteral("/activity"))) asked << request.query;
        // Six clicks, but only three further pages after the first load. The first request names
        // no limit, while the later ones do.
        QCOMPARE(asked, (QStringList{"page=1", "page=2&limit=40", "page=3&limit=40", "page=4&limit=40"}));
        // Hidden because the 130th entry was the last. Refreshing below goes back to the first 40,
        // so there is something earlier to ask for and the button returns.
        QVERIFY(!earlier->isVisible());
        page.press(page.tab->refreshButton());
        page.settle();
        QTRY_COMPARE(page.rows()->rowCount(), 40);
        QVERIFY(earlier->isVisible());
        testing_support::screenshot(&page.window, QStringLiteral("project_tab_activity"));
    }
};

// Makes the class known to the test runner. Because it is declared in a .cpp file, its generated
// meta-object code has to come in through the .moc include that follows; without it the test would
// not link.
ORVEL_TEST(ProjectWorkspaceTabUiTest)
#include "project_workspace_tab_test.moc"
