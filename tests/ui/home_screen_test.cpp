/*
 * Drives the main window of a signed-in user against a fake workspace server and checks what it
 * shows: landing page, rail, navigators, breadcrumbs, notification routing, registered modules,
 * badges, accessibility and focus order. A test builds a Window, whose constructor registers the
 * server routes, signs a user in and only then mounts a HomeScreen inside a root Navigator. The
 * test then clicks rail entries or tiles, or calls the HomeScreen directly, and compares the
 * active application, the page depth and the snack bar text. Much of the loading is asynchronous,
 * so results that depend on a reply are polled or waited for. The slots ending in _data supply the
 * rows for the slot of the same name.
 */
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/employee/employee_area.h"
#include "core/mail/mail_summary.h"
#include "core/workspace/app_hub.h"
#include "features/app_hub/workspace_app_hub.h"
#include "features/activity/activity_list_view.h"
#include "features/activity/activity_screen.h"
#include "features/approvals/approvals_screen.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_pane.h"
#include "features/chat/recent_chat_panes.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/employee/employee_screen.h"
#include "features/home/home_rail.h"
#include "features/home/home_screen.h"
#include "features/home/mobile_tab_bar.h"
#include "features/home/module_placeholder.h"
#include "features/projects/projects_screen.h"
#include "features/home/module_registry.h"
#include "features/home/workspace_page.h"
#include "screenshot.h"
#include "seed.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/context_message_list.h"
#include "ui/count_badge.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/workspace_welcome.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Linear search over the seeded users, returning a copy of the record. An unknown name gives an
// empty object rather than a failure, so a misspelt user shows up later as a record without
// fields.
Json meOf(const char *username) {
    for (const Json &user : seed::users()) {
        if (user["username"] == username) return user["me"];
    }
    return Json::object();
}

// The seeded "demo" record with other modules and gates; none leaves the entry out.
Json demoWith(std::optional<Json> modules, Json gates = Json::array()) {
    // A copy, so changing it leaves the seeded users as they are for later tests.
    Json me = meOf("demo");
    // Erased first so that nullopt means "no modules key at all", which the rows below expect to
    // enable every module. An empty array would be kept as an explicit empty list instead.
    me.erase("modules");
    if (modules) me["modules"] = *modules;
    // Replaced rather than extended: gates seeded for demo never reach a test that uses this
    // helper, so each test has to list every gate it depends on.
    me["gates"] = std::move(gates);
    return me;
}

// The root view's part that matters here: a window whose root navigator holds the main window of
// the active account, made afresh for every account.
struct Window {
    // Tests fill this with designated initialisers, which C++20 accepts only in declaration order,
    // so moving a field can break the callers.
    struct Options {
        std::optional<Json> me = std::nullopt; // the "demo" user's record, when not the seeded one
        bool dark = false;
        QSize size = {1280, 800};
        // Called once from the constructor, before sign-in. References captured by the callback
        // need to live only that long, but a handler it registers stays with the server.
        std::function<void(FakeWorkspaceServer &)> routes = {};
        QString username = QStringLiteral("demo");
    };

    // Members are destroyed in reverse order: the window goes before the session it shows, and the
    // session before the server it talks to. Keep this order when adding members.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    // Both pointers become null by themselves when their widget is deleted, so deleting root is
    // harmless the first time, when there is nothing yet.
    QPointer<Navigator> root;
    QPointer<HomeScreen> home;

    Window() : Window(Options{}) {}
    explicit Window(Options options) {
        if (options.me) {
            const TestWorkspace &routes = workspace.routes;
            // Replaces the record for demo alone and answers other signed-in users with their
            // seeded one, which a test that also signs in Sam depends on. The record is captured
            // by value because the handler outlives the constructor's options; the routes
            // reference points into the workspace member beside the server.
            workspace.server.route("GET", "/api/v1/me", [&routes, me = *options.me](const FakeRequest &request) {
                const Json user = routes.userOf(request);
                if (user.is_null()) return TestWorkspace::unauthenticated();
                return FakeReply::json(user["username"] == "demo" ? me : user["me"]);
            });
        }
        // Runs after the default routes and the "me" override are in place, and before sign-in, so
        // the first requests of the session already meet the test's replies.
        if (options.routes) options.routes(workspace.server);
        signedIn.signIn(workspace, options.username);
        window.resize(options.size);
        // Installed before showActive() so the HomeScreen is built under a window that already has
        // its theme.
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(
                                                options.dark ? theme::Brightness::Dark : theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        // The layout's constructor installs it on the window, which then owns it; that is why the
        // result of new is not kept.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        showActive();
        window.show();
    }
    // A destructor body runs before any member is destroyed, so the pages are torn down while the
    // window, the session and the server still exist.
    ~Window() { delete root; }

    // Has to be called by hand after signing in or switching accounts, as nothing here follows the
    // change. It deletes the previous navigator first, so raw pointers a test took from the
    // earlier HomeScreen must not be used afterwards.
    void showActive() {
        delete root;
        // The active session is read once, here: this HomeScreen keeps showing that account until
        // showActive() runs again.
        home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        root = new Navigator(home, &window);
        window.layout()->addWidget(root);
    }

    // Looks the entry up by object name and gives null when the rail has no such entry. Most
    // callers use the result straight away, so they must ask for a key that their modules and
    // gates allow.
    RailItem *rail(const QString &key) const { return home->findChild<RailItem *>(QStringLiteral("rail-") + key); }
    // The rail's entries from top to bottom.
    QStringList railLabels() const {
        // findChildren returns the object tree's order, which need not match the screen. Sorting
        // by the y position within the HomeScreen gives the order a user sees.
        QList<RailItem *> items = home->findChildren<RailItem *>();
        std::sort(items.begin(), items.end(), [this](RailItem *a, RailItem *b) {
            return a->mapTo(home, QPoint()).y() < b->mapTo(home, QPoint()).y();
        });
        QStringList labels;
        for (RailItem *item : items) labels << item->label();
        return labels;
    }
    // Two levels: the HomeScreen's navigator holds one inner navigator per page or application,
    // and this is the inner one on screen. Its depth is 1 at the application's root and 2 with one
    // page pushed.
    Navigator *active() const { return home->navigator()->current(); }
    // Null when the top page is a module's own screen. The tests use that to tell a built
    // application from a placeholder.
    ModulePlaceholder *top() const { return qobject_cast<ModulePlaceholder *>(active()->top()); }
    // The crumbs above the active application's top page, a placeholder's or a module page's own.
    QList<OrvelBreadcrumb> crumbs() const {
        if (ModulePlaceholder *placeholder = top()) return placeholder->breadcrumbs();
        const auto *trail = active()->top()->findChild<OrvelBreadcrumbs *>();
        // A page without a breadcrumb trail counts as having no crumbs, so callers can compare the
        // size without checking for null.
        return trail ? trail->ancestors() : QList<OrvelBreadcrumb>();
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    // Badges are named by the entry's visible label, while rail() takes its key: the same entry is
    // badge("Messages") and rail("chat").
    CountBadge *badge(const QString &label) const {
        return home->findChild<CountBadge *>(QStringLiteral("rail-badge-") + label);
    }
    // Null as long as no launcher has been built, so tests that have just opened the Workspace
    // page poll for it before using it.
    WorkspaceAppHub *launcher() const { return home->findChild<WorkspaceAppHub *>(); }
};

// Every accessible object under the interface that claims to be shown while the widget it stands in
// (itself, or its nearest widget above it) is not: "<role> <name>" of each.
QStringList shownWhileHidden(QAccessibleInterface *node, bool hiddenAbove = false, int depth = 0) {
    QStringList found;
    // The depth limit ends the recursion even if an accessibility tree refers back to itself.
    if (!node || !node->isValid() || depth > 60) return found;
    bool hidden = hiddenAbove;
    // A widget's own visibility replaces the inherited value. Nothing is lost by that, because
    // isVisible() is already false when an ancestor is hidden. Objects that are not widgets, such
    // as list rows, keep the value of the nearest widget above them.
    if (auto *widget = qobject_cast<QWidget *>(node->object())) hidden = !widget->isVisible();
    if (hidden && !node->state().invisible) {
        found << QString::number(int(node->role())) + QLatin1Char(' ') + node->text(QAccessible::Name);
        // Stops at the topmost offender of a branch, so one wrongly exposed page gives one entry
        // instead of one for each of its descendants.
        return found;
    }
    for (int i = 0; i < node->childCount(); ++i) found += shownWhileHidden(node->child(i), hidden, depth + 1);
    return found;
}

// Adds the address fields that every test payload shares. User 1 is the demo account; passing 2
// makes a notification for somebody else. The result is empty when the payload cannot be parsed,
// so callers check it or dereference only payloads known to be valid.
std::optional<NotificationTarget> targetOf(Json payload, int64_t user = 1) {
    payload["workspace_id"] = "1";
    payload["to_user_id"] = user;
    return NotificationTarget::parse(payload);
}

} // namespace

// Qt Test runs the private slots as tests, once for each row of the matching _data slot. A failing
// QCOMPARE or QVERIFY returns from the slot at once, so anything that must be undone belongs in
// cleanup() or in a scope guard.
class HomeScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every row, also after a failed one, so the Android platform set by the phone test
    // cannot leak into the desktop tests.
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    // Landing is a page number. As the rows in this class show, 0 is the chat page, 1 Workspace, 2
    // Me and 3 Activity.
    void landingPageAndRail_data() {
        QTest::addColumn<Json>("me");
        QTest::addColumn<int>("landing");
        QTest::addColumn<QStringList>("rail");
        const QStringList pages{"Activity", "Messages"};
        const QStringList tail{"Workspace", "Me", "Accounts"};
        QTest::newRow("every module, no gates")
            << demoWith(std::nullopt) << 0 << pages + QStringList{"Mail", "Projects", "Files", "Finance", "Sales", "Procurement"} + tail;
        // The gates are listed as calendar, moments, discussions, and the rail places them by
        // catalogue position: all three come after Projects and before Files, not at the end.
        QTest::newRow("gated applications, catalogue order")
            << demoWith(std::nullopt, Json::array({"view-calendar", "access-moments", "access-discussions"})) << 0
            << pages + QStringList{"Mail", "Projects", "Calendar", "Moments", "Discussions", "Files", "Finance", "Sales", "Procurement"} + tail;
        // The module list leaves Mail and Sales between the fixed entries. "Messages" remains in
        // the rail although chat is not among the modules, but the landing page moves from 0 to 1.
        QTest::newRow("no chat module lands on Workspace")
            << demoWith(Json::array({"mail", "business.sales"})) << 1 << pages + QStringList{"Mail", "Sales"} + tail;
    }
    void landingPageAndRail() {
        QFETCH(Json, me);
        QFETCH(int, landing);
        QFETCH(QStringList, rail);
        Window w({.me = me});
        QCOMPARE(w.home->page(), landing);
        // With no application open, activeApp() gives the key of the current page.
        QCOMPARE(w.home->activeApp(), home::pageKey(landing));
        QCOMPARE(w.railLabels(), rail);
        QVERIFY(w.rail(home::pageKey(landing))->selected());

        // "Messages" is always there and opens the chat page; back at its root returns to the landing page.
        QTest::mouseClick(w.rail(QStringLiteral("chat")), Qt::LeftButton);
        QCOMPARE(w.home->page(), 0);
        QVERIFY(w.rail(QStringLiteral("chat"))->selected());
        // Only the last row makes this step move: there the chat page is not the landing page, so
        // going back leads from page 0 to page 1. In the other rows page 0 is the landing page and
        // stays.
        w.home->backToApp();
        QCOMPARE(w.home->page(), landing);
        // The accounts entry never shows selected.
        QVERIFY(!w.rail(QStringLiteral("accounts"))->selected());
    }

    // Rail entries are buttons: Space, Return and Enter all activate the focused one.
    void railEntriesActivateWithTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void railEntriesActivateWithTheKeyboard() {
        QFETCH(int, key);
        Window w;
        // The window starts on the chat page, so Me is tried first; the later key press on
        // Messages then has a page to leave, and both checks see a real change.
        RailItem *me = w.rail(QStringLiteral("me"));
        me->setFocus();
        QTest::keyClick(me, Qt::Key(key));
        QTRY_COMPARE(w.home->page(), int(home::MePage));
        QVERIFY(me->selected());
        RailItem *chat = w.rail(QStringLiteral("chat"));
        chat->setFocus();
        QTest::keyClick(chat, Qt::Key(key));
        QTRY_COMPARE(w.home->page(), int(home::ChatPage));
    }

    void oneKeptAliveNavigatorPerApplication() {
        Window w;
        // Approvals from the launcher on the Workspace page.
        QTest::mouseClick(w.rail(QStringLiteral("workspace")), Qt::LeftButton);
        // The launcher and its tiles may appear some time after the page opens. Testing the
        // launcher first keeps the tile lookup from running on a null pointer.
        QTRY_VERIFY(w.launcher() && w.launcher()->tile(QStringLiteral("approvals")));
        QTest::mouseClick(w.launcher()->tile(QStringLiteral("approvals")), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), QStringLiteral("approvals"));
        Navigator *approvals = w.active();
        QVERIFY(qobject_cast<ApprovalsScreen *>(approvals->top()));
        // The application was opened from the Workspace page, so its root carries one crumb that
        // leads there.
        QCOMPARE(w.crumbs().size(), 1);
        QCOMPARE(w.crumbs().first().label, QStringLiteral("Workspace"));
        auto *draft = new QLabel(QStringLiteral("a page inside approvals"));
        // The page is on screen as soon as this call returns, but the returned task finishes only
        // when the page is closed. It is therefore kept and waited for at the end of the test.
        auto pushed = w.home->pushWithin([draft] { return draft; });
        QCOMPARE(approvals->top(), draft);

        // Projects from the rail gets a navigator of its own; the rail marks it.
        QTest::mouseClick(w.rail(QStringLiteral("projects")), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), QStringLiteral("projects"));
        QVERIFY(w.active() != approvals);
        QVERIFY(w.rail(QStringLiteral("projects"))->selected());
        QVERIFY(!w.rail(QStringLiteral("workspace"))->selected());
        // Its root is the projects home, which, as a rail application, has no breadcrumbs.
        QVERIFY(qobject_cast<ProjectsScreen *>(w.active()->top()));

        // A page change hides the application without closing it.
        QTest::mouseClick(w.rail(QStringLiteral("chat")), Qt::LeftButton);
        // Empty on a top-level page, unlike activeApp(), which falls back to the page's key.
        QVERIFY(!w.home->activeApplicationId());
        QVERIFY(!draft->isVisible());
        QVERIFY(!app_navigation::appPageVisible(draft));

        // Opening it again brings back the same navigator with its pages as they were.
        w.home->openApplication(*app_hub::find(QStringLiteral("approvals")));
        QCOMPARE(w.active(), approvals);
        QCOMPARE(approvals->top(), draft);
        QVERIFY(draft->isVisible());
        QCOMPARE(w.home->page(), 0); // opened from Messages this time
        // Approvals was opened a second time, after Projects, yet it is listed once and still
        // first: reopening neither duplicates nor moves it.
        QCOMPARE(w.home->openedApplications(), (QStringList{"approvals", "projects"}));
        // Activity and Me have no key because this test never showed them; a page gets its
        // navigator on its first visit.
        QCOMPARE(w.home->navigator()->keys(), (QStringList{"chat", "workspace", "approvals", "projects"}));

        // Closing the pushed page completes the push; the application stays open at its root.
        approvals->pop();
        wait(pushed);
        QCOMPARE(approvals->depth(), 1);
    }

    // A step is "page:N" (setPage), "open:ID" (openApplication), "push" (a page over the current
    // root), "back" (backToApp) or "crumb" (press the first breadcrumb). "shown" and "previous"
    // are the active application and the remembered page after the last step.
    void backAndBreadcrumbs_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("previous");
        // Traced: page 1 is shown, going to 3 remembers 1, and going on from 3 to 2 does not
        // replace it with 3. Back therefore returns to 1, Workspace, and the remembered page is
        // still 1.
        QTest::newRow("Me and Activity remember the page before them once")
            << QStringList{"page:1", "page:3", "page:2", "back"} << "workspace" << 1;
        QTest::newRow("back from Activity") << QStringList{"page:3", "back"} << "chat" << 0;
        QTest::newRow("back from an application returns to the page it was opened from")
            << QStringList{"page:1", "open:approvals", "back"} << "workspace" << 0;
        // Two pages deep, back removes the pushed one and leaves approvals open; a second back
        // would be needed to leave the application.
        QTest::newRow("back pops a pushed page first")
            << QStringList{"open:approvals", "push", "back"} << "approvals" << 0;
        QTest::newRow("back at the workspace root shows the landing page") << QStringList{"page:1", "back"} << "chat" << 0;
        // The second opening comes from Activity but reuses the root built on the first one, so
        // its crumb still names Workspace and pressing it leads there.
        QTest::newRow("a home crumb made on Workspace returns to Workspace")
            << QStringList{"page:1", "open:approvals", "page:3", "open:approvals", "crumb"} << "workspace" << 1;
    }
    void backAndBreadcrumbs() {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(int, previous);
        Window w;
        for (const QString &step : steps) {
            // Empty for steps without a colon, which do not use it.
            const QString argument = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("page:"))) {
                w.home->setPage(argument.toInt());
            } else if (step.startsWith(QLatin1String("open:"))) {
                w.home->openApplication(*app_hub::find(argument));
            } else if (step == QLatin1String("push")) {
                // Spawned without keeping the task, since no step waits for the pushed page; the
                // following "back" closes it.
                async::spawn(w.home->pushWithin([] { return new QLabel(QStringLiteral("pushed")); }));
                QCOMPARE(w.active()->depth(), 2);
            } else if (step == QLatin1String("back")) {
                w.home->backToApp();
            } else if (step == QLatin1String("crumb")) {
                // The approvals root was made while Workspace was on screen: its crumb says so.
                QVERIFY(!w.crumbs().isEmpty());
                // A copy, because crumbs() returns its list by value and a reference to an element
                // would dangle after this statement.
                const OrvelBreadcrumb crumb = w.crumbs().first();
                QCOMPARE(crumb.label, QStringLiteral("Workspace"));
                crumb.onPressed();
                QVERIFY(w.home->openedApplications().contains(QStringLiteral("approvals"))); // hidden, still open
            }
        }
        QCOMPARE(w.home->activeApp(), shown);
        QCOMPARE(w.home->previousPage(), previous);
        // Holds for every row, also the one that pushes a page, because its "back" has removed
        // that page again.
        QCOMPARE(w.active()->depth(), 1);
    }

    // An empty "record" means the application stays at its root, an empty "crumb" means the crumb
    // is not checked, and an empty "error" means no snack bar text is expected.
    void notificationsOpenTheirRecordAfterAnAccountSwitch_data() {
        QTest::addColumn<Json>("payload");
        QTest::addColumn<int>("user");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("record"); // the page pushed over the application's root, if any
        QTest::addColumn<QString>("crumb");
        QTest::addColumn<QString>("error");
        // A null QString compares equal to an empty one in Qt, so it serves as "nothing" in all
        // text columns.
        const QString none;
        QTest::newRow("approval request") << Json{{"type", "approval"}, {"approval_type", "leave"}, {"id", 9}} << 1
                                          << "approvals" << "approvalsScreen" << "Messages" << none;
        // Without an id there is no single request to open, so the approvals root stays on top at
        // depth 1.
        QTest::newRow("approver's inbox") << Json{{"type", "approval"}} << 1 << "approvals" << none << none << none;
        // The payload's "app" names the kind of record, which can differ from the application:
        // "project-task" opens inside projects.
        QTest::newRow("project task") << Json{{"type", "activity"}, {"app", "project-task"}, {"record_id", 4}} << 1
                                      << "projects" << "projectTaskScreen" << "Projects" << none;
        QTest::newRow("project") << Json{{"type", "activity"}, {"app", "projects"}, {"record_id", 12}} << 1
                                 << "projects" << "projectWorkspace" << "Projects" << none;
        // The mail page of the message (it opens the message after its first refresh).
        QTest::newRow("mail message") << Json{{"type", "mail"}, {"message_id", 44}} << 1 << "mail" << "mailScreen"
                                      << none << none;
        QTest::newRow("discussion without a board stays at the root")
            << Json{{"type", "activity"}, {"app", "discussions"}, {"record_id", 3}} << 1 << "discussions" << none
            << none << none;
        // Discussions are not built yet: a topic opens the application's one page.
        QTest::newRow("discussion topic") << Json{{"type", "discussion_reply"}, {"post_id", 3}, {"board", "general"}}
                                          << 1 << "discussions" << none << none << none;
        // The only row that ends on the chat page without an error; the conversation must be
        // selected and message 500 be waiting to be opened.
        QTest::newRow("conversation") << Json{{"conversation_id", 31}, {"message_id", 500}} << 1 << "chat" << none
                                      << none << none;
        // A profile change opens its detail as the list holds it now; one the list no longer holds
        // says so and leaves the application at its root.
        QTest::newRow("profile change") << Json{{"type", "activity"}, {"app", "info-changes"}, {"record_id", 7}} << 1
                                        << "info-changes" << "profileRequestDetail" << none << none;
        QTest::newRow("profile change no longer listed")
            << Json{{"type", "activity"}, {"app", "info-changes"}, {"record_id", 8}} << 1 << "info-changes" << none
            << none << "This profile change request is no longer available.";
        // A request of another area opens its form (a link to "/me/bonus-requests/42" reads as this).
        QTest::newRow("bonus request") << Json{{"type", "activity"}, {"app", "bonuses"}, {"record_id", 42}} << 1
                                       << "bonuses" << "requesterFormScreen" << none << none;
        // An agreement opens over the agreements list, a self-review over the appraisals' records.
        QTest::newRow("agreement") << Json{{"type", "activity"}, {"app", "agreements"}, {"record_id", 4}} << 1
                                   << "agreements" << "agreementScreen" << none << none;
        QTest::newRow("self-review") << Json{{"type", "activity"}, {"app", "appraisals"}, {"record_id", 12}} << 1
                                     << "appraisals" << "employeeReviewScreen" << none << none;
        // The account has no payslips gate, so nothing opens: the window stays on the chat page
        // and the snack bar gives the reason.
        QTest::newRow("application not allowed")
            << Json{{"type", "activity"}, {"app", "payslips"}, {"record_id", 2}} << 1 << "chat" << none << none
            << "This application is not available for this account.";
        QTest::newRow("calendar without its gate") << Json{{"type", "calendar.reminder"}, {"event_id", 3}} << 1
                                                   << "chat" << none << none << "Calendar is not available for this account.";
        // Addressed to user 2 while user 1 is active. The same payload for user 1 opens the
        // project in the row further up.
        QTest::newRow("another account") << Json{{"type", "activity"}, {"app", "projects"}, {"record_id", 12}} << 2
                                         << "chat" << none << none << "This update belongs to another account.";
    }
    void notificationsOpenTheirRecordAfterAnAccountSwitch() {
        QFETCH(Json, payload);
        QFETCH(int, user);
        QFETCH(QString, shown);
        QFETCH(QString, record);
        QFETCH(QString, crumb);
        QFETCH(QString, error);
        // Each gate here belongs to an application that a row opens. Payslips and calendar are
        // left out on purpose of the two "not available" rows, so adding their gates would change
        // what those rows see.
        Window w({.me = demoWith(std::nullopt, Json::array({"access-discussions", "view-info-change-requests-self",
                                                            "view-bonus-requests-self", "view-appraisals-self"})),
                  .routes = [](FakeWorkspaceServer &server) {
                      server.route("POST", "/api/v1/notifications/*/read", FakeReply::json({{"unread", 0}}));
                      server.route("GET", "/api/v1/chat/conversations/31",
                                   FakeReply::json({{"conversation", {{"id", 31}, {"title", "Launch"}}}}));
                      // The list holds request 7 and nothing else, which makes 7 the row that
                      // opens its detail and 8 the row that is no longer listed.
                      server.route("GET", "/api/v1/me/info-changes",
                                   FakeReply::json({{"requests", Json::array({{{"id", 7}, {"number", "PC-7"}, {"status", "pending_l1"}}})}}));
                  }});
        auto &server = w.workspace.server;
        // Kept as a value, because after Sam signs in the active id is Sam's and this is the only
        // way back to demo.
        const QString demo = w.signedIn.auth->activeId().value();
        // Sam signs in on the same workspace, then the user switches back: each time a new main window.
        w.signedIn.signIn(w.workspace, QStringLiteral("sam"));
        // Signing in changes the active session only; the window shows Sam once it is rebuilt
        // here. The same pair of steps follows for switching back to demo.
        w.showActive();
        QVERIFY(w.signedIn.auth->activeId() != demo);
        wait(w.signedIn.auth->switchAccount(demo));
        w.showActive();
        QCOMPARE(w.home->activeApp(), QStringLiteral("chat"));

        // Every row gets the same id, which is the one in the mark-read path counted below.
        payload["notification_id"] = 5;
        const auto target = targetOf(payload, user);
        QVERIFY(target);
        // Drops what signing in and switching have requested, so the count below covers this
        // notification alone.
        server.clearRequests();
        wait(w.home->openNotification(*target));

        QCOMPARE(w.home->activeApp(), shown);
        QCOMPARE(w.snackBar(), error);
        const int marked = server.requests("POST", QStringLiteral("/api/v1/notifications/5/read")).size();
        QCOMPARE(marked, user == 1 ? 1 : 0); // marked read before anything opens, also when nothing can
        // Both the conversation row and the refused ones end on the chat page. Where no
        // conversation was opened, the selected one reads as id 0 and no message is waiting.
        if (shown == QLatin1String("chat")) {
            const bool opened = payload.contains("conversation_id");
            QCOMPARE(JsonValues(w.home->selectedConversation()).number("id"), opened ? 31 : 0);
            QCOMPARE(w.home->messageToOpen(), opened ? std::optional<int64_t>(500) : std::nullopt);
            return;
        }
        // Depth 2 means the record page lies over the application's root, so back leads to that
        // root.
        QCOMPARE(w.active()->depth(), record.isEmpty() ? 1 : 2);
        if (record.isEmpty()) return;
        if (!w.top()) {
            // A module's own page rather than a placeholder: named by its object name.
            QCOMPARE(w.active()->top()->objectName(), record);
            // value(0) gives an empty crumb when the list is empty, so a missing trail fails the
            // comparison instead of reading past the end.
            if (!crumb.isEmpty()) QCOMPARE(w.crumbs().value(0).label, crumb);
            return;
        }
        QCOMPARE(w.top()->record(), record);
        if (!crumb.isEmpty()) QCOMPARE(w.crumbs().first().label, crumb);
    }

    // A project or task a notification opened sits over the projects home; the home's own
    // "Projects" crumb above it leads back to the home, at its "Projects" section.
    void theProjectsCrumbLeadsBackToTheDirectory_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("record");
        QTest::newRow("project") << "projects" << "projectWorkspace";
        QTest::newRow("task") << "project-task" << "projectTaskScreen";
    }
    void theProjectsCrumbLeadsBackToTheDirectory() {
        QFETCH(QString, app);
        QFETCH(QString, record);
        Window w({.me = demoWith(std::nullopt), .routes = [](FakeWorkspaceServer &server) {
                      server.route("POST", "/api/v1/notifications/*/read", FakeReply::json({{"unread", 0}}));
                  }});
        QTest::mouseClick(w.rail(QStringLiteral("projects")), Qt::LeftButton);
        auto *projects = qobject_cast<ProjectsScreen *>(w.active()->top());
        QVERIFY(projects);
        // Moves the home away from its "Projects" section first. Without this step the final
        // section check could not tell whether the crumb had selected it.
        projects->select(QStringLiteral("My tasks"));

        const auto target = targetOf({{"type", "activity"}, {"app", app.toStdString()}, {"record_id", 12}, {"notification_id", 5}});
        QVERIFY(target);
        wait(w.home->openNotification(*target));
        QCOMPARE(w.active()->depth(), 2);
        QCOMPARE(w.active()->top()->objectName(), record);
        // Counts visible buttons only, so a breadcrumb that exists but is hidden does not add to
        // the expected single crumb.
        QList<OrvelButton *> crumbs;
        for (OrvelButton *button : w.active()->top()->findChildren<OrvelButton *>(QStringLiteral("breadcrumb"))) {
            if (button->isVisible()) crumbs << button;
        }
        QCOMPARE(crumbs.size(), qsizetype(1));
        QCOMPARE(crumbs[0]->text(), QStringLiteral("Projects"));
        QVERIFY(crumbs[0]->isEnabled());

        QTest::mouseClick(crumbs[0], Qt::LeftButton);
        QCOMPARE(w.active()->depth(), 1);
        // The same object as before the notification: the crumb uncovers the existing home instead
        // of building another one.
        QCOMPARE(w.active()->top(), projects);
        QCOMPARE(projects->section(), QStringLiteral("Projects"));
        QCOMPARE(w.home->activeApp(), QStringLiteral("projects"));
    }

    void aRegisteredModuleOpensWithoutTheMainWindowKnowingIt() {
        // A module of the test's own takes over "attendance" (a catalogue entry and a notification
        // kind): a rail entry, its root page, its record page and a notification route of its own.
        const QString app = QStringLiteral("attendance");
        // The registry is shared by the whole test process, so this entry lasts until it is
        // removed. It is added before the Window is made, because that window's rail has to list
        // it.
        module_registry::add({
            .name = QStringLiteral("test-attendance"),
            .apps = {app},
            .railApps = {app},
            .root = [](Session &, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
                auto *page = new QLabel(QStringLiteral("Board of ") + appId);
                // Stored on the page so the test can read how many crumbs the main window passed
                // to the root factory.
                page->setProperty("crumbs", int(crumbs.size()));
                return page;
            },
            .records = {{app, module_registry::recordPage([](Session &session, int64_t id) -> QWidget * {
                             // The user's name comes from the session handed to the factory, so
                             // the text also proves that the record page was built for the active
                             // account.
                             return new QLabel(QStringLiteral("Shift %1 of %2").arg(id).arg(JsonValues(session.user()).text("name")));
                         })}},
            .notifications = {{
                .takes = [](const NotificationTarget &target) { return target.app() == QLatin1String("payslips"); },
                .open = [](QPointer<HomeScreen> home, NotificationTarget, ShellModule::Current) -> QCoro::Task<> {
                    // The home is held weakly because a coroutine may run after the window is
                    // gone.
                    if (home) home->setPage(home::MePage);
                    // Makes this lambda a coroutine. Without a co_ keyword it would be an ordinary
                    // function that returns no task.
                    co_return;
                },
            }},
        });
        // Also covers a comparison that fails and returns early. It is declared before the Window,
        // so on the way out the widgets are destroyed before their module is removed.
        const auto forget = qScopeGuard([] { module_registry::remove(QStringLiteral("test-attendance")); });
        Window w({.me = demoWith(std::nullopt, Json::array({"view-attendance-self", "view-my-payslips"}))});
        // Gives an empty text when the top page is not a label, so opening a wrong kind of page
        // fails the text comparison instead of crashing.
        const auto topText = [&w] {
            auto *label = qobject_cast<QLabel *>(w.active()->top());
            return label ? label->text() : QString();
        };

        // By application id, from its rail entry: the root page, without breadcrumbs.
        QVERIFY(w.railLabels().contains(QStringLiteral("Attendance")));
        QTest::mouseClick(w.rail(app), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), app);
        QCOMPARE(topText(), QStringLiteral("Board of attendance"));
        QCOMPARE(w.active()->top()->property("crumbs").toInt(), 0);

        // By a notification's record kind: the record page over that root.
        w.home->setPage(home::ChatPage);
        wait(w.home->openNotification(*targetOf({{"type", "activity"}, {"app", "attendance"}, {"record_id", 6}})));
        QCOMPARE(w.home->activeApp(), app);
        QCOMPARE(w.active()->depth(), 2);
        QCOMPARE(topText(), QStringLiteral("Shift 6 of ") + JsonValues(w.home->session().user()).text("name"));
        QCOMPARE(w.snackBar(), QString());

        // Its notification route comes before the record openers.
        wait(w.home->openNotification(*targetOf({{"type", "activity"}, {"app", "payslips"}, {"record_id", 2}})));
        QCOMPARE(w.home->activeApp(), QStringLiteral("me"));

        // Removed, the module it took over answers again.
        module_registry::remove(QStringLiteral("test-attendance"));
        QCOMPARE(module_registry::forApp(app)->name, QStringLiteral("employee"));
        QVERIFY(!module_registry::isRailApp(app));
    }

    // The staff records: each of the seven areas and the agreements open their screen from the
    // launcher, with the home crumb; attendance and leave open their own screens.
    void staffRecordAreasOpenTheirRecords_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("built");
        // Every row passes true for "built". The test body also covers false, where it expects a
        // placeholder with the application's id instead of a screen.
        for (const char *app :
             {"payslips", "benefits", "warnings", "learning", "shifts", "contracts", "appraisals", "agreements", "attendance",
              "leave"})
            QTest::newRow(app) << app << true;
    }
    void staffRecordAreasOpenTheirRecords() {
        QFETCH(QString, app);
        QFETCH(bool, built);
        Window w({.me = demoWith(std::nullopt, Json::array({"view-my-payslips", "view-benefits-self", "view-warnings-self",
                                                            "view-learning-self", "view-shifts-self", "view-contracts-self",
                                                            "view-appraisals-self", "view-attendance-self", "view-leave-self"}))});
        QCOMPARE(module_registry::forApp(app)->placeholder, !built);
        QVERIFY(!module_registry::isRailApp(app));
        w.home->openApplication(*app_hub::find(app));
        QCOMPARE(w.home->activeApp(), app);
        QCOMPARE(w.active()->depth(), 1);
        // One screen class serves the seven areas and is told apart by its area. Agreements,
        // attendance and leave have classes of their own, recognised by class name, which needs no
        // header for them.
        auto *records = qobject_cast<EmployeeScreen *>(w.active()->top());
        const bool agreements = w.active()->top()->inherits("AgreementsScreen");
        const bool attendance = w.active()->top()->inherits("AttendanceScreen");
        const bool leave = w.active()->top()->inherits("LeaveScreen");
        QCOMPARE(records != nullptr || agreements || attendance || leave, built);
        QCOMPARE(attendance, built && app == QLatin1String("attendance"));
        QCOMPARE(agreements, built && app == QLatin1String("agreements"));
        QCOMPARE(leave, built && app == QLatin1String("leave"));
        QCOMPARE(w.top() != nullptr, !built);
        // Since all areas share one class, the type alone would not reveal the wrong area being
        // opened; its id must match as well.
        if (records) QCOMPARE(employee::id(records->area()), app);
        if (!built) QCOMPARE(w.top()->appId(), app);
    }

    // The activity entry "Payslip available" (a link to the employee's payslips) opens Payslips.
    void payslipAvailableOpensThePayslips() {
        Window w({.me = demoWith(std::nullopt, Json::array({"view-my-payslips"}))});
        w.home->setPage(home::ActivityPage);
        ActivityScreen *activity = nullptr;
        // The assignment is inside the polled expression, so the pointer is set by the same
        // attempt that succeeds; the extra parentheses mark it as intended.
        QTRY_VERIFY((activity = w.home->findChild<ActivityScreen *>()));
        Json entry;
        // The lambda is called anew on each attempt and copies the matching row into entry. Once
        // the macro passes, entry holds that row, even if the list changes later.
        QTRY_VERIFY([&] {
            for (int row = 0; row < activity->list()->model()->rowCount(); ++row) {
                if (JsonValues(activity->itemAt(row)).text("title") == QLatin1String("Payslip available")) {
                    entry = activity->itemAt(row);
                    return true;
                }
            }
            return false;
        }());
        // Passes the entry straight to the screen's open() instead of clicking a row, so the row
        // does not have to be scrolled into view.
        wait(activity->open(entry));
        QCOMPARE(w.snackBar(), QString());
        QCOMPARE(w.home->activeApp(), QStringLiteral("payslips"));
        auto *records = qobject_cast<EmployeeScreen *>(w.active()->top());
        QVERIFY(records);
        QCOMPARE(records->area(), EmployeeArea::Payslips);
    }

    // A catalogue application whose module is not registered opens the one "not available" page,
    // on the rail where the catalogue puts it (without breadcrumbs) or from the launcher (with the
    // home crumb); an id the catalogue does not list opens nothing.
    void applicationsWithoutAModuleOpenTheNotAvailablePage_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("rail");
        QTest::newRow("rail application") << "sales" << "Sales" << true;
        QTest::newRow("launcher application") << "expenses" << "Expenses" << false;
    }
    void applicationsWithoutAModuleOpenTheNotAvailablePage() {
        QFETCH(QString, app);
        QFETCH(QString, title);
        QFETCH(bool, rail);
        // Gives access to Expenses, the launcher row. Without the gate that row would be about a
        // refused application rather than one without a module.
        Window w({.me = demoWith(std::nullopt, Json::array({"view-expense-claims-self"}))});
        QVERIFY(!module_registry::forApp(QStringLiteral("no-such-application")));
        QCOMPARE(module_registry::isRailApp(app), rail);
        QCOMPARE(w.railLabels().contains(title), rail);

        // Takes the id itself here, where other tests pass the catalogue entry they have looked
        // up.
        w.home->openApplication(app);
        QCOMPARE(w.home->activeApp(), app);
        QVERIFY(w.top());
        QCOMPARE(w.top()->appId(), app);
        QCOMPARE(w.top()->title(), title);
        QCOMPARE(w.crumbs().size(), rail ? 0 : 1);
    }

    void aSupersededNotificationIsDropped() {
        Window w;
        auto &server = w.workspace.server;
        // The delay of 300 ms makes the reply for the first notification arrive after the second
        // one has already been opened.
        server.route("GET", "/api/v1/chat/conversations/1",
                     FakeReply::json({{"conversation", {{"id", 1}, {"title", "Slow"}}}}).delayed(300ms));
        server.route("GET", "/api/v1/chat/conversations/2", FakeReply::json({{"conversation", {{"id", 2}, {"title", "Fast"}}}}));
        // Both calls are started before either is waited for, so the second overtakes the first
        // while its conversation is still loading.
        auto first = w.home->openNotification(*targetOf({{"conversation_id", 1}}));
        auto second = w.home->openNotification(*targetOf({{"conversation_id", 2}}));
        wait(second);
        wait(first);
        QCOMPARE(JsonValues(w.home->selectedConversation()).text("title"), QStringLiteral("Fast"));
        // Two notifications were started but one was opened: the late reply for "Slow" is dropped
        // without counting.
        QCOMPARE(w.home->openCounter(), 1);

        // A call for another account ends at once but still supersedes the one waiting.
        auto slow = w.home->openNotification(*targetOf({{"conversation_id", 1}}));
        wait(w.home->openNotification(*targetOf({{"conversation_id", 2}}, 2)));
        QCOMPARE(w.snackBar(), QStringLiteral("This update belongs to another account."));
        wait(slow);
        // Still the conversation from the first half: the delayed one was superseded and the one
        // for user 2 was refused, so neither replaced it.
        QCOMPARE(JsonValues(w.home->selectedConversation()).text("title"), QStringLiteral("Fast"));

        // A failed mark-read shows the server's message and opens nothing.
        server.route("POST", "/api/v1/notifications/*/read",
                     FakeReply::json({{"code", "gone"}, {"message", "That notification is gone."}}, 404));
        wait(w.home->openNotification(*targetOf({{"type", "mail"}, {"message_id", 4}, {"notification_id", 9}})));
        QCOMPARE(w.snackBar(), QStringLiteral("That notification is gone."));
        // The payload would otherwise have opened mail. Marking as read comes first, and its 404
        // stops the rest.
        QCOMPARE(w.home->activeApp(), QStringLiteral("chat"));
    }

    void railBadgesFollowTheLiveResources_data() {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("approvals");
        QTest::addColumn<int>("mail");
        QTest::addColumn<QString>("messagesBadge");
        QTest::addColumn<QString>("activityBadge");
        QTest::addColumn<QString>("activitySpoken");
        QTest::addColumn<QString>("mailBadge");
        QTest::newRow("nothing") << 0 << 0 << 0 << "" << "" << "" << "";
        // 99 is the largest count shown as a number. The 3 on Activity is the number of approvals,
        // and its accessible name says what is being counted.
        QTest::newRow("99 and approvals") << 99 << 3 << 5 << "99" << "3" << "3 pending approvals" << "5";
        // 100 unread messages and 150 unread mails both read "99+", so the cap starts at 100 and
        // hides how far the count goes beyond it.
        QTest::newRow("from 100") << 100 << 0 << 150 << "99+" << "" << "" << "99+";
    }
    void railBadgesFollowTheLiveResources() {
        QFETCH(int, unread);
        QFETCH(int, approvals);
        QFETCH(int, mail);
        QFETCH(QString, messagesBadge);
        QFETCH(QString, activityBadge);
        QFETCH(QString, activitySpoken);
        QFETCH(QString, mailBadge);
        Json items = Json::array();
        // The approvals badge shows the number of items, so an id is all an item needs here.
        for (int i = 0; i < approvals; ++i) items.push_back({{"id", i + 1}});
        // Capturing by reference is fine because the callback runs inside the constructor, while
        // these locals exist, and the replies are built from their values there.
        Window w({.routes = [&](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"conversations", Json::array()}, {"unread_total", unread}}));
            server.route("GET", "/api/v1/approvals", FakeReply::json({{"items", items}}));
            server.route("GET", "/api/v1/mail/rail", FakeReply::json({{"unified", {{"focused_unread", mail}}}}));
            // No unread activity, so the Activity count is the approvals' alone.
            server.route("GET", "/api/v1/notifications/unread-count", FakeReply::json({{"unread", 0}}));
        }});
        // Each source loads on its own; wait until all three have been read.
        Session &session = w.home->session();
        // Without this wait the "nothing" row could pass on badges that are empty only because no
        // reply has arrived yet.
        QTRY_VERIFY(chat::inbox(session).data() && approvals::pending(session).data() && mail::summary(session).data() &&
                    ActivityInbox::of(session).loaded());
        QCOMPARE(w.badge(QStringLiteral("Messages"))->text(), messagesBadge);
        // An entry without a count still has its badge object, empty and hidden, so the lookup
        // does not return null.
        QCOMPARE(w.badge(QStringLiteral("Messages"))->isVisible(), !messagesBadge.isEmpty());
        QCOMPARE(w.badge(QStringLiteral("Activity"))->text(), activityBadge);
        QCOMPARE(w.badge(QStringLiteral("Activity"))->isVisible(), !activityBadge.isEmpty());
        if (!activitySpoken.isEmpty()) QCOMPARE(w.badge(QStringLiteral("Activity"))->accessibleName(), activitySpoken);
        QCOMPARE(w.badge(QStringLiteral("Mail"))->text(), mailBadge);
    }

    void activityBadgeRule_data() {
        QTest::addColumn<int>("approvals");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("shown");
        // The two counts are not added: 3 approvals and 10 notifications show 3, not 13.
        // Notifications count only when no approval is pending.
        QTest::newRow("approvals win") << 3 << 10 << 3;
        QTest::newRow("notifications without approvals") << 0 << 10 << 10;
        QTest::newRow("nothing") << 0 << 0 << 0;
    }
    void activityBadgeRule() {
        QFETCH(int, approvals);
        QFETCH(int, unread);
        QFETCH(int, shown);
        QCOMPARE(home::activityBadge(approvals, unread), shown);
    }

    // The pages kept alive behind the one shown (the other top-level pages, applications opened
    // before) are not read out as on screen, nor are the rows of their lists.
    void hiddenPagesAreNotOnScreenForAssistiveTechnology() {
        Window w;
        // The check compares accessibility states with real visibility, so the window has to be on
        // screen before pages are switched.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::mouseClick(w.rail(QStringLiteral("chat")), Qt::LeftButton);
        QTest::mouseClick(w.rail(QStringLiteral("activity")), Qt::LeftButton);
        // Waits until the list has loaded, so its rows exist behind the later pages; an empty list
        // would leave no hidden rows to check.
        QTRY_VERIFY(ActivityInbox::of(*w.signedIn.auth->activeSession()).listLoaded());
        QTest::mouseClick(w.rail(QStringLiteral("mail")), Qt::LeftButton);
        QTest::mouseClick(w.rail(QStringLiteral("workspace")), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), QStringLiteral("workspace"));
        // Lets pending events run first, so the tree is examined after the last page change has
        // settled.
        drainEvents();
        const QStringList wrong = shownWhileHidden(QAccessible::queryAccessibleInterface(&w.window));
        // Limits the failure message to the first ten entries; a page that is wrongly exposed
        // could otherwise fill the log.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QStringLiteral("; "))));
    }

    void phoneTabBarFollowsTheActivePage() {
        // Has to come before the Window is built, as the HomeScreen is then made for a phone.
        // cleanup() resets it.
        theme::setPlatformForTesting(theme::Platform::Android);
        Window w({.size = {420, 800}});
        auto *bar = w.home->findChild<MobileTabBar *>();
        QVERIFY(bar);
        // Accepts either form: no rail at all, or one that exists but is hidden.
        QVERIFY(!w.rail(QStringLiteral("chat")) || !w.rail(QStringLiteral("chat"))->isVisible());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->selectedTab(), QStringLiteral("chat"));

        QTest::mouseClick(bar->tab(QStringLiteral("mail")), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), QStringLiteral("mail"));
        QCOMPARE(bar->selectedTab(), QStringLiteral("mail"));
        auto pushed = w.home->pushWithin([] { return new QLabel(QStringLiteral("a message")); });
        QVERIFY(!bar->isVisible()); // hidden while a page is pushed over the root
        w.active()->pop();
        wait(pushed);
        QVERIFY(bar->isVisible());

        QTest::mouseClick(bar->tab(QStringLiteral("workspace")), Qt::LeftButton);
        QCOMPARE(w.home->activeApp(), QStringLiteral("workspace"));
        // Mail was opened from page 0, and moving from it to Workspace keeps that page as the
        // remembered one.
        QCOMPARE(w.home->previousPage(), 0);
        w.home->setPage(home::MePage);
        // Me has no place in the tab bar, so the bar hides there, and it stays hidden for
        // approvals opened from Me.
        QVERIFY(!bar->isVisible());
        w.home->openApplication(*app_hub::find(QStringLiteral("approvals")));
        QVERIFY(!bar->isVisible());
        testing_support::screenshot(&w.window, QStringLiteral("main-window-phone"));
    }

    void theSeededWorkspaceShowsRailBadgesAndLauncher() {
        Window w({.username = QStringLiteral("sam")});
        // Sam has the calendar too, to answer demo's invitations, and Finance for the payroll batch.
        QCOMPARE(w.railLabels(), (QStringList{"Activity", "Messages", "Mail", "Projects", "Calendar", "Finance", "Workspace", "Me",
                                              "Accounts"}));
        QTRY_COMPARE(w.badge(QStringLiteral("Activity"))->text(), QStringLiteral("3"));
        QCOMPARE(w.badge(QStringLiteral("Activity"))->accessibleName(), QStringLiteral("3 pending approvals"));
        QTRY_COMPARE(w.badge(QStringLiteral("Mail"))->text(), QStringLiteral("4"));
        QTest::mouseClick(w.rail(QStringLiteral("workspace")), Qt::LeftButton);
        QTRY_VERIFY(w.launcher());
        // The tile order is compared below, so the launcher's data has to be complete first.
        wait(w.launcher()->hub().ready());
        QStringList shown;
        for (const WorkspaceApp &app : w.launcher()->shown()) shown << app.id;
        QCOMPARE(shown, (QStringList{"finance", "approvals", "leave", "payslips", "attendance", "shifts", "profile", "qr"}));
        w.launcher()->selectCategory(QStringLiteral("Pinned"));
        // The category narrows the eight tiles listed above to three.
        QCOMPARE(w.launcher()->shown().size(), 3);
    }

    // Tab walks the main window as it is seen: the rail from top to bottom, then the inbox, then
    // the welcome pane, and round again. Every stop is on
    // the screen and shows that it holds the focus.
    void tabFollowsTheScreen_data() {
        QTest::addColumn<int64_t>("conversation"); // 0: none open
        QTest::addColumn<bool>("fromTop");         // the open conversation's list scrolled to its oldest row
        QTest::addColumn<QStringList>("stops");
        const QStringList rail{"Switch account", "Activity", "Messages", "Mail", "Projects", "Calendar", "Files",
                               "Finance", "Sales", "Procurement", "Workspace", "Me", "Accounts"};
        // The names are accessible names, and "Conversations" is the whole list: Tab stops at it
        // once, not at every row.
        const QStringList inbox{"New conversation", "Search Orvel", "Contacts", "Saved", "Approvals", "All",
                                "Unread", "Favourites", "Groups", "Conversations"};
        const QStringList header{"Product team, 4 members", "Search this conversation", "Start voice call",
                                 "Start video call", "Conversation options"};
        // Tab into the list makes a message in view current; its toolbar floats over it.
        const QStringList list{"Messages", "React", "Reply in thread", "Quote", "Copy text", "Save", "Pin", "More actions"};
        const QStringList composer{"Message", "Message tools", "Stickers", "Record voice note"};
        // The last "New conversation" is the button of the welcome pane; the one with the same
        // name in the inbox comes earlier in the walk.
        QTest::newRow("no conversation open") << int64_t(0) << false << rail + inbox + QStringList{"New conversation"};
        // Opened at its first unread message: the button for earlier messages is above, out of view.
        QTest::newRow("a group open") << int64_t(103) << false << rail + inbox + header + list + composer;
        // Scrolled to the oldest row, the pane gains two stops ahead of the list, one for
        // returning to the latest message and one for loading earlier ones.
        QTest::newRow("a group read from its top")
            << int64_t(103) << true
            << rail + inbox + header + QStringList{"Back to latest", "Load earlier messages"} + list + composer;
    }
    void tabFollowsTheScreen() {
        QFETCH(int64_t, conversation);
        QFETCH(bool, fromTop);
        QFETCH(QStringList, stops);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto *page = w.home->findChild<ChatPage *>();
        QVERIFY(page);
        auto *inbox = qobject_cast<ConversationInboxView *>(page->inboxView());
        // Waited for in every row, also the one that opens nothing, so that the walk starts with a
        // loaded inbox.
        QTRY_VERIFY(inbox->indexOf(103).isValid());
        if (conversation) {
            const QModelIndex index = inbox->indexOf(conversation);
            // A list row is not a widget, so the click goes to the viewport, at a point that
            // visualRect gives in the viewport's own coordinates.
            QTest::mouseClick(inbox->list()->viewport(), Qt::LeftButton, {}, inbox->list()->visualRect(index).center());
            QTRY_VERIFY(page->recentPanes() && page->recentPanes()->current() &&
                        page->recentPanes()->current()->controller()->model()->rowCount() > 0);
            // Opened at the first unread message, with earlier messages to load.
            ChatPane *pane = page->recentPanes()->current();
            QTRY_VERIFY(qobject_cast<ContextMessageList *>(pane->list()) && pane->list()->hasPosition() &&
                        pane->earlierButton());
            // Its unread messages fit on the screen: the mention among them is seen and its badge goes.
            const QString seen = QStringLiteral("/api/v1/chat/conversations/%1/mentions/seen").arg(conversation);
            // Exactly one request: the mention is reported as seen once, not again on each repaint
            // or scroll.
            QTRY_COMPARE(w.workspace.server.requests("POST", seen).size(), 1);
            QTRY_VERIFY(!pane->findChild<QPushButton *>(QStringLiteral("mentionBadge"))->isVisible());
            if (fromTop) {
                AnchoredMessageList *list = pane->list();
                // Home jumps to the oldest loaded row, and a distance of 0 confirms that the list
                // has really reached its top.
                QTest::keyClick(list, Qt::Key_Home);
                QCOMPARE(list->distanceToTop(), 0);
            }
        }
        drainEvents();
        QWidget *focused = QApplication::focusWidget();
        // Clears whatever the click or the start-up left focused, so the first Tab enters at the
        // beginning of the focus chain.
        if (focused) focused->clearFocus();
        QTest::keyClick(&w.window, Qt::Key_Tab);
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        QStringList walked;
        QList<QPointer<QWidget>> visited;
        QStringList problems;
        // The limit ends a walk that circles without coming back to its first stop. The longest
        // expected walk has 42 stops, so 80 leaves room and an endless one still fails the
        // comparison.
        for (QWidget *at = first; walked.size() < 80;) {
            // Held weakly, because widgets that float over the list may be deleted while the focus
            // moves on.
            visited << at;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(at);
            const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
            // A stop without an accessible name is recorded by its class in angle brackets, so it
            // appears in the failing comparison instead of as a blank.
            walked << (name.isEmpty() ? QStringLiteral("<%1>").arg(QString::fromLatin1(at->metaObject()->className())) : name);
            const QRect box(at->mapTo(&w.window, QPoint()), at->size());
            // Overlapping the window is enough: a stop that is partly cut off passes, one that
            // lies entirely outside or has no size does not.
            if (!at->isVisible() || box.isEmpty() || !w.window.rect().intersects(box)) problems << walked.last();
            QTest::keyClick(at, Qt::Key_Tab);
            at = QApplication::focusWidget();
            // Coming back to the first stop closes the round. Losing the focus also ends the walk,
            // and the list is then too short.
            if (!at || at == first) break;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));
        QCOMPARE(walked, stops);

        // Each stop looks different with the focus than without it.
        for (int i = 0; i < visited.size(); ++i) {
            QWidget *at = visited.at(i);
            QVERIFY2(at, qPrintable(walked.at(i)));
            // Two pixels wider on each side, so a focus ring drawn just outside the widget is part
            // of the compared picture.
            const QRect box = QRect(at->mapTo(&w.window, QPoint()), at->size()).adjusted(-2, -2, 2, 2);
            at->clearFocus();
            QVERIFY(!at->hasFocus());
            // Converted to an image because QPixmap has no equality operator, while QImage
            // compares the pixels.
            const QImage without = w.window.grab(box).toImage();
            // The Tab reason matters, as a control may draw its focus ring for keyboard focus
            // only.
            at->setFocus(Qt::TabFocusReason);
            // Grabs again for up to two seconds, since the focus look may be painted later or fade
            // in.
            QVERIFY2(QTest::qWaitFor([&] { return w.window.grab(box).toImage() != without; }, 2000), qPrintable(walked.at(i)));
        }
    }

    void mainWindowScreens_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void mainWindowScreens() {
        QFETCH(bool, dark);
        Window w({.me = demoWith(std::nullopt, Json::array({"view-calendar", "view-leave-self", "view-my-payslips"})),
                  .dark = dark,
                  .routes = [](FakeWorkspaceServer &server) {
                      server.route("GET", "/api/v1/chat/conversations",
                                   FakeReply::json({{"conversations", Json::array()}, {"unread_total", 12}}));
                  }});
        QTest::mouseClick(w.rail(QStringLiteral("workspace")), Qt::LeftButton);
        auto *page = w.home->findChild<WorkspacePage *>();
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->brandLabel()->text(), QString::fromUtf8(seed::kBrand));
        // The expected date comes from the test clock, so the result does not depend on the day
        // the test runs. The locale is the default one on both sides.
        QCOMPARE(page->dateLabel()->text(),
                 QLocale().toString(QDateTime::fromMSecsSinceEpoch(w.signedIn.clock.nowMs()).date(), QStringLiteral("d MMM yyyy")));
        QCOMPARE(page->welcome()->illustration()->dark(), dark);
        // Together with the badge check below, this wait makes sure the picture is taken after the
        // tiles and counts have loaded.
        QTRY_VERIFY(w.launcher()->tile(QStringLiteral("leave")));
        QVERIFY(w.launcher()->tile(QStringLiteral("approvals"))->isVisible());
        QTRY_COMPARE(w.badge(QStringLiteral("Messages"))->text(), QStringLiteral("12"));
        testing_support::screenshot(&w.window, dark ? QStringLiteral("main-window-dark") : QStringLiteral("main-window-light"));
        QTest::mouseClick(w.rail(QStringLiteral("chat")), Qt::LeftButton);
        testing_support::screenshot(&w.window, dark ? QStringLiteral("main-window-chat-dark") : QStringLiteral("main-window-chat-light"));
    }
};

// Adds the class to the test registry. The .moc include that follows is needed because a class
// with Q_OBJECT is defined in a source file rather than a header.
ORVEL_TEST(HomeScreenTest)
#include "home_screen_test.moc"
