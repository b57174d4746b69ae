// The initiative screen as a user meets it, signed in as demo to the local test workspace: each
// section's request and tiles (missing keys included), the title taken only from the Overview's
// own successful reply, a reply never drawn under another section (nor another section's error
// over "Tasks"), member changes with their confirmation and a retried write keeping its key, the
// member controls only for those who may edit, time entries that open only real tasks, and
// projects, documents and files opened from their tiles.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/projects_controller.h"
#include "features/projects/initiative_opener.h"
#include "features/projects/initiative_screen.h"
#include "features/projects/project_document_screen.h"
#include "features/projects/project_initiative_tasks.h"
#include "ui/remote_picker.h"
#include "features/projects/project_task.h"
#include "features/projects/project_task_screen.h"
#include "features/projects/project_views.h"
#include "features/projects/project_workspace_tab_list.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// Demo leads initiative 1 (and may edit it); in initiative 2 demo is a member only.
constexpr int64_t kLed = 1;
constexpr int64_t kJoined = 2;
// Shown in the snack bar when a write's reply is lost. The wording is compared exactly, so a
// change to the app's text must be repeated here.
constexpr auto kNetwork = "Unable to reach your workspace. Check your connection and try again.";

// The rest is appended after the id has been filled in, so a percent sign in it would not be taken
// for a placeholder. With id 1 and "/time" the result is "/api/v1/initiatives/1/time"; without a
// rest it is the Overview's own path.
QString initiativePath(int64_t id, const QString &rest = {}) { return QStringLiteral("/api/v1/initiatives/%1").arg(id) + rest; }

// The failing tests expect this exact message as the screen's error text, so they also prove that
// the workspace's own words reach the user rather than a general error line.
FakeReply unavailable() { return FakeReply::json({{"message", "Initiatives are resting."}}, 503); }

// A window holding one initiative screen, signed in and past its first load once the constructor
// returns. The workspace and the sign-in are declared before the window, so they are destroyed
// after it and the session outlives the widgets that refer to it.
struct InitiativePage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    InitiativeScreen *screen = nullptr;
    QList<int64_t> opened;

    // `routes` puts the test's own answers in place before the screen's first load.
    explicit InitiativePage(int64_t initiative = kLed, const std::function<void(testing_support::Workspace &)> &routes = {}) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        // Signing in comes before the test's routes, so a route that fails or replaces a path
        // cannot disturb the sign-in itself. The routes still come before the screen is built,
        // whose first load must already meet them.
        session = &signedIn.signIn(workspace);
        if (routes) routes(workspace);
        window.resize(1120, 840);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        screen = new InitiativeScreen(*session, initiative, [this](int64_t id) { opened << id; }, &window);
        window.layout()->addWidget(screen);
        // Qt reports a widget as visible only when all its ancestors are shown, so the isVisible
        // checks in the tests depend on this window being shown.
        window.show();
        settle();
    }
    // The screen goes first, while the session, the window and the list its callback writes to are
    // still alive; deleting a child also takes it out of its parent, so the window does not delete
    // it again. The launcher and the platform are process-wide overrides and must be cleared, or
    // they would carry over into the next test.
    ~InitiativePage() {
        delete screen;
        project_task::setUrlLauncherForTesting({});
        theme::setPlatformForTesting(std::nullopt);
    }
    // Returns at once when nothing is loading, so it only helps after an action that has already
    // put the screen into its loading state. On a timeout the macro leaves this method alone: the
    // test is marked as failed, but the caller runs on.
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading(), 10000); }
    // Goes through the real section button and then waits for the load. Choosing the section that
    // is already open loads it again, which aReplyIsDrawnOnlyUnderItsSection uses to bring up an
    // error without leaving the section.
    void select(const QString &section) const {
        QTest::mouseClick(screen->sectionButton(section), Qt::LeftButton);
        QCOMPARE(screen->section(), section);
        settle();
    }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    ProjectTabList *list(const QString &section) const { return screen->list(section); }
    ProjectTabRowsModel *rows(const QString &section) const { return list(section)->rows(); }
    // Looks through the model's current records and gives the first row with this id, or -1. Tests
    // also use -1 to wait for a record to disappear. A reload can move rows, so look the row up
    // again after each change instead of keeping the number.
    int rowOf(const QString &section, int64_t id) const {
        for (int row = 0; row < rows(section)->rowCount(); ++row) {
            if (JsonValues(rows(section)->record(row)).number("id") == id) return row;
        }
        return -1;
    }
    // Clicks the middle of the row's rectangle in the viewport's coordinates, as a user would. The
    // row has to lie within the visible part of the list for the click to land on it.
    void click(const QString &section, int row) const {
        ProjectTabList *view = list(section);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->rows()->index(row)).center());
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    QString errorText() const { return screen->loadState()->errorText(); }
    // The entries of a member's menu, opened from its "Member actions" button.
    QMenu *memberMenu(int row) const {
        // The button is missing for someone who may not edit, so callers get null and check for it
        // before using the menu.
        QAbstractButton *more = list(QStringLiteral("Members"))->actionButton(row, QStringLiteral("Member actions"));
        if (!more) return nullptr;
        QTest::mouseClick(more, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The waiting macro contains a plain return, which does not compile in a function that
        // returns a pointer; the lambda gives it a void function to return from. The menu is
        // looked up again on each attempt because it may open only after the click has been
        // handled.
        [&] { QTRY_VERIFY((menu = list(QStringLiteral("Members"))->openMenu()) && menu->isVisible()); }();
        return menu;
    }
    static QStringList entries(QMenu *menu) {
        QStringList texts;
        // The texts keep the menu's order, so comparing the list checks the order as well as the
        // wording.
        for (QAction *action : menu->actions()) texts << action->text();
        return texts;
    }
    void chooseInMenu(int row, const QString &entry) const {
        QMenu *menu = memberMenu(row);
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                // Triggering the action runs its handler without a mouse position, but it does not
                // close the popup, so the menu is closed by hand. The return matters too: without
                // it the loop would end in the failure below.
                action->trigger();
                menu->close();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
    }
    // Gives the role as the record holds it, such as "manager", not the capitalised word on the
    // tile. A member who is not in the list gives an empty string, so a waiting comparison keeps
    // trying while the list is being refilled.
    QString roleOf(int64_t member) const {
        const int row = rowOf(QStringLiteral("Members"), member);
        return row < 0 ? QString() : JsonValues(rows(QStringLiteral("Members"))->record(row)).text("role");
    }
    // Adds the person through "Add member" and the picker.
    void add(int64_t person) const {
        QTest::mouseClick(screen->addMemberButton(), Qt::LeftButton);
        RemotePicker *picker = nullptr;
        // The picker is searched for on each attempt, as it may appear some time after the click.
        // The null test must stay first, since the other two conditions use the pointer, and the
        // items can be read only once loading is over.
        QTRY_VERIFY((picker = window.findChild<RemotePicker *>()) && picker->isVisible() && !picker->loading());
        for (size_t i = 0; i < picker->items().size(); ++i) {
            // The picker is told the position in its list, not the person's id. Returning here
            // keeps a successful choice from reaching the failure below.
            if (JsonValues(picker->items()[i]).number("id") == person) return picker->choose(int(i));
        }
        QFAIL("the person is not offered");
    }
};

} // namespace

// Each test builds its own workspace and window, so no change made in one is seen by another.
// Replies come either from the workspace's seeded data or from routes that a test puts over single
// paths; the methods ending in _data supply the rows for the test of the same name.
class InitiativeScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each list section sends one GET of its path and draws one tile per record, with the
    // defaults for what a record leaves out.
    void sectionsShowTheirTiles_data() {
        // The section's name serves both as the button to press and, in lower case, as the last
        // part of the request path. An empty total means that the row has no total to check.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::addColumn<QString>("total");
        // The second record covers the defaults: no name gives an empty title, no status gives a
        // dash and no member count gives 0. Counts may arrive as text, so "4" reads as 4, while
        // the fraction 1.5 is not accepted as a count and shows as 0.
        QTest::newRow("projects") << QStringLiteral("Projects")
                                  << QByteArray(R"({"projects":[{"id":3,"name":"Website relaunch","status":"in_progress","open_count":"4",
                                                   "member_count":2},{"id":5,"open_count":1.5}]})")
                                  << QStringList{"Website relaunch", ""}
                                  << QStringList{"In Progress · 4 open tasks · 2 members", "— · 0 open tasks · 0 members"} << QString();
        QTest::newRow("documents") << QStringLiteral("Documents")
                                   << QByteArray(R"({"documents":[{"id":301,"project_id":3,"title":"Launch plan","project_name":"Website relaunch"},
                                                    {"id":302}]})")
                                   << QStringList{"Launch plan", ""} << QStringList{"Website relaunch", ""} << QString();
        QTest::newRow("files") << QStringLiteral("Files")
                               << QByteArray(R"({"files":[{"original_name":"brief.pdf","project_name":"Website relaunch","url":"/f/1"},{}]})")
                               << QStringList{"brief.pdf", ""} << QStringList{"Website relaunch", ""} << QString();
        // The total is taken from the reply and not added up from the entries: these make 1.5 + 2
        // = 3.5 hours, yet the tile must say 7.5. The second entry has no task, user or date, so
        // only the separators and its hours remain, the hours being read from text.
        QTest::newRow("time") << QStringLiteral("Time")
                              << QByteArray(R"({"total_logged":7.5,"entries":[{"task":{"id":14,"title":"Write copy"},"hours":1.5,
                                               "user":{"name":"Ada Park"},"work_date":"2026-03-02"},{"hours":"2"}]})")
                              << QStringList{"Write copy · 1.5 h", " · 2 h"} << QStringList{"Ada Park · 2026-03-02", " · "}
                              << QStringLiteral("7.5 total hours");
        // Without a "total_logged" the tile still appears and reads 0. This is also the one row
        // here whose list has no records.
        QTest::newRow("time without a total") << QStringLiteral("Time") << QByteArray(R"({"entries":[]})") << QStringList{} << QStringList{}
                                              << QStringLiteral("0 total hours");
        // A missing name becomes "Unknown" here, whereas the other sections leave the title empty.
        QTest::newRow("members") << QStringLiteral("Members")
                                 << QByteArray(R"({"can_edit":false,"members":[{"id":2,"name":"Sam Rivera","role":"viewer"},{"id":9}]})")
                                 << QStringList{"Sam Rivera", "Unknown"} << QStringList{"Viewer", "—"} << QString();
    }
    void sectionsShowTheirTiles() {
        QFETCH(QString, section);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, subtitles);
        QFETCH(QString, total);
        const QString path = initiativePath(kLed, QLatin1Char('/') + section.toLower());
        InitiativePage page(kLed, [&](testing_support::Workspace &workspace) {
            // The references captured here are used while the page is being constructed, when the
            // path and the reply are both still in scope.
            workspace.server.route("GET", path, FakeReply::json(Json::parse(reply.toStdString())));
        });
        page.select(section);
        // Exactly one request shows two things: opening the screen on the Overview does not fetch
        // this section early, and choosing the section does not fetch it twice.
        QCOMPARE(page.requests("GET", path).size(), qsizetype(1));
        QCOMPARE(page.requests("GET", path).front().query, QString());
        // The tester checks the model's structure as soon as it is created, so it has to come
        // after the section's rows are loaded to have something to check.
        QAbstractItemModelTester tester(page.rows(section), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList shownTitles, shownSubtitles;
        for (int row = 0; row < page.rows(section)->rowCount(); ++row) {
            shownTitles << page.rows(section)->texts(row).title;
            shownSubtitles << page.rows(section)->texts(row).subtitle;
        }
        QCOMPARE(shownTitles, titles);
        QCOMPARE(shownSubtitles, subtitles);
        // Compared only for the two Time rows, the only ones that name a total.
        if (!total.isEmpty()) QCOMPARE(page.screen->totalLogged()->text(), total);
        QVERIFY(page.errorText().isEmpty());
    }

    // The workspace's own sections for a seeded initiative, one after another: every list fills
    // from its reply, with nothing left from the section before.
    void aSeededInitiativeFillsEverySection() {
        InitiativePage page(kJoined);
        testing_support::screenshot(&page.window, "initiative_overview");
        for (const char *name : {"Projects", "Documents", "Files", "Time", "Members"}) {
            const QString section = QString::fromLatin1(name);
            page.select(section);
            QVERIFY2(page.rows(section)->rowCount() > 0, name);
            QVERIFY(page.list(section)->isVisible());
            // Being visible is not enough: the list must also sit inside the page that the screen
            // now shows, or a list from another section could satisfy the check.
            QCOMPARE(page.screen->shownPage()->isAncestorOf(page.list(section)), true);
        }
        QVERIFY(page.rowOf(QStringLiteral("Projects"), 3) >= 0); // Website relaunch is in the second initiative
        testing_support::screenshot(&page.window, "initiative_members");
    }

    // The Overview's two grids, with "—", "0" and the visibility words for what is missing; the
    // title is "Initiative" until the reply is in, then the name, kept on every other section.
    // "Tasks" asks nothing of the workspace from this screen.
    void overviewGridsAndTitle() {
        // The values are chosen for their odd forms: an empty lead must read as a dash, a 1 in
        // "is_public" counts as true, and "done" is a number sent as text. The dates and the
        // total, open and overdue counts are left out to bring up their defaults.
        const Json overview = Json::parse(R"({"initiative":{"name":"Cloud move","status":"on_hold","lead":{},"is_public":1,
                                               "description":"Everything off the old racks."},
                                               "stats":{"projects":3,"done":"2","percent":40.5}})");
        InitiativePage page(kLed, [&](testing_support::Workspace &workspace) {
            workspace.server.route("GET", initiativePath(kLed), FakeReply::json(overview));
        });
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Cloud move"));
        // The first six pairs come from "initiative" and the last six from "stats". Missing
        // details show a dash, while missing counts show 0. The comparison covers the order too.
        const QList<std::pair<QString, QString>> expected{{"Status", "On Hold"},
                                                          {"Lead", "—"},
                                                          {"Start", "—"},
                                                          {"Target", "—"},
                                                          {"Visibility", "Workspace-wide"},
                                                          {"Description", "Everything off the old racks."},
                                                          {"Projects", "3"},
                                                          {"Total", "0"},
                                                          {"Done", "2"},
                                                          {"Open", "0"},
                                                          {"Overdue", "0"},
                                                          {"Percent", "40.5"}};
        QCOMPARE(page.screen->overviewItems(), expected);

        // Remembers how many requests had been sent, so that the loop below looks only at those
        // made after "Tasks" was chosen. Requests to other paths are allowed, as the tasks view
        // may load its own data.
        const qsizetype sent = page.workspace.server.requests().size();
        page.select(QStringLiteral("Tasks"));
        QVERIFY(page.screen->tasksView() && page.screen->tasksView()->isVisible());
        QVERIFY(!page.screen->loadState()->errorBand()->isVisible());
        const QList<FakeRequest> after = page.workspace.server.requests();
        for (qsizetype i = sent; i < after.size(); ++i) QVERIFY2(!after[i].path.startsWith(initiativePath(kLed)), qPrintable(after[i].path));
        page.select(QStringLiteral("Projects"));
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Cloud move"));
    }

    // The title reads only a successful Overview reply: a failed first load leaves "Initiative"
    // (until "Retry" brings the name), and a failed reload after another section keeps the name
    // instead of reading the other section's reply.
    void theTitleComesFromTheOverviewAlone() {
        {
            // The block destroys this page before the next one is built. Both set the process-wide
            // platform override and clear it on the way out, so their lifetimes should not
            // overlap.
            InitiativePage fresh(kLed);
            // A second screen, before the event loop has brought its reply.
            InitiativeScreen screen(*fresh.session, kLed, {});
            // No events are processed between building the screen and this line, so the reply
            // cannot have been handled yet and the placeholder title is certain to be seen.
            QCOMPARE(screen.titleLabel()->text(), QStringLiteral("Initiative"));
            QTRY_COMPARE(screen.titleLabel()->text(), QStringLiteral("Digital storefront 2026"));
        }
        // The flag is shared with the route's handler, which reads it on each request. Flipping it
        // makes the next load succeed or fail without replacing the route; when it is false the
        // request passes on to the workspace's own answer.
        auto down = std::make_shared<bool>(true);
        InitiativePage page(kLed, [down](testing_support::Workspace &workspace) {
            workspace.server.route("GET", initiativePath(kLed), [down](const FakeRequest &) { return *down ? unavailable() : FakeReply::pass(); });
        });
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Initiative"));
        QCOMPARE(page.errorText(), QStringLiteral("Initiatives are resting."));
        *down = false;
        QTest::mouseClick(page.screen->loadState()->retryButton(), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Digital storefront 2026"));

        // Another section is loaded in between so that the latest successful reply is not the
        // Overview's when its reload fails. A title read from the latest reply would then lose the
        // name.
        page.select(QStringLiteral("Projects"));
        *down = true;
        page.select(QStringLiteral("Overview"));
        QCOMPARE(page.errorText(), QStringLiteral("Initiatives are resting."));
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Digital storefront 2026"));
        // The last good Overview reply is kept through the failed reload, which is what lets the
        // title keep its name.
        QCOMPARE(JsonValues(JsonValues(page.screen->overview()).obj("initiative")).text("name"), QStringLiteral("Digital storefront 2026"));
    }

    // After a change of section only that section's own reply is drawn: when its load fails the
    // section stays empty under the error, and nothing of the previous reply shows in its layout
    // (the Overview's "can_edit" offering "Add member", a "0 total hours" tile, grids of dashes).
    // "Tasks" shows no other section's error.
    void aReplyIsDrawnOnlyUnderItsSection_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("overview, then members") << QStringLiteral("Overview") << QStringLiteral("Members");
        QTest::newRow("overview, then time") << QStringLiteral("Overview") << QStringLiteral("Time");
        QTest::newRow("projects, then overview") << QStringLiteral("Projects") << QStringLiteral("Overview");
        QTest::newRow("documents, then tasks") << QStringLiteral("Documents") << QStringLiteral("Tasks");
    }
    void aReplyIsDrawnOnlyUnderItsSection() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        InitiativePage page(kLed);
        page.select(from);
        QVERIFY(page.errorText().isEmpty());
        // Makes sure there was a reply to leave behind; otherwise the final check that it is empty
        // would prove nothing.
        QVERIFY(!page.screen->sectionReply().empty());
        const bool tasks = to == QLatin1String("Tasks");
        // The section left fails from now on, and so does the one chosen.
        const QString failing = tasks ? from : to;
        // The Overview lives at the bare path and the other sections one level below it. For
        // "documents, then tasks" the failing path ends in "/documents", since "Tasks" has no
        // request of its own here that could fail.
        const QString path = failing == QLatin1String("Overview") ? initiativePath(kLed) : initiativePath(kLed, QLatin1Char('/') + failing.toLower());
        // Set only now, after the first loads have succeeded, so that the screen holds a good
        // reply and a title before anything fails.
        page.workspace.server.route("GET", path, [](const FakeRequest &) { return unavailable(); });
        if (tasks) {
            page.select(from); // its reload fails: the error band is up
            QCOMPARE(page.errorText(), QStringLiteral("Initiatives are resting."));
        }
        page.select(to);
        // "Tasks" ends here: it must show its view with no error, and the checks below, on a
        // failed load, do not apply to it.
        if (tasks) {
            QVERIFY(page.errorText().isEmpty());
            QVERIFY(page.screen->tasksView()->isVisible());
            return;
        }
        QCOMPARE(page.errorText(), QStringLiteral("Initiatives are resting."));
        // The grids and the title part ways on failure: the grids must be empty rather than full
        // of dashes, while the title keeps the name from the page's first load.
        if (to == QLatin1String("Overview")) {
            QVERIFY(page.screen->overviewItems().isEmpty());
            QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Digital storefront 2026"));
        } else {
            QCOMPARE(page.rows(to)->rowCount(), 0);
        }
        if (to == QLatin1String("Members")) QVERIFY(!page.screen->addMemberButton()->isVisible());
        if (to == QLatin1String("Time")) QVERIFY(!page.screen->totalLogged()->isVisible());
        QVERIFY(page.screen->sectionReply().empty());
    }

    // The menu offers "Make" and every role of the reply, in its order (manager, member and viewer
    // when the reply names none), then "Remove".
    void theMenuOffersTheRepliesRoles_data() {
        QTest::addColumn<QByteArray>("roles");
        QTest::addColumn<QStringList>("entries");
        // Here the reply has no "roles" at all, which brings in the three default roles. An empty
        // list, in the last row, is a real answer: it offers no role, so only "Remove" is left.
        QTest::newRow("none named") << QByteArray() << QStringList{"Make manager", "Make member", "Make viewer", "Remove"};
        QTest::newRow("the reply's") << QByteArray(R"(["owner","viewer"])") << QStringList{"Make owner", "Make viewer", "Remove"};
        QTest::newRow("an empty list") << QByteArray("[]") << QStringList{"Remove"};
    }
    void theMenuOffersTheRepliesRoles() {
        QFETCH(QByteArray, roles);
        QFETCH(QStringList, entries);
        Json reply = Json::parse(R"({"can_edit":true,"members":[{"id":2,"name":"Sam Rivera","role":"viewer"}]})");
        // The test is on the raw text, so "[]", with its two characters, is still sent as an empty
        // list; only the row without any text leaves the key out.
        if (!roles.isEmpty()) reply["roles"] = Json::parse(roles.toStdString());
        InitiativePage page(kLed, [&](testing_support::Workspace &workspace) {
            workspace.server.route("GET", initiativePath(kLed, QStringLiteral("/members")), FakeReply::json(reply));
        });
        page.select(QStringLiteral("Members"));
        QVERIFY(page.screen->addMemberButton()->isVisible());
        QMenu *menu = page.memberMenu(0);
        QVERIFY(menu);
        QCOMPARE(InitiativePage::entries(menu), entries);
    }

    // Adding sends the person as a member, a role change the code, a removal (once confirmed)
    // DELETE with an empty body; each reloads "Members". A declined removal sends nothing.
    void membersAreAddedChangedAndRemoved() {
        InitiativePage page(kLed);
        page.select(QStringLiteral("Members"));
        // The tester stays attached for the whole test, so it also watches how the model announces
        // its changes when each write reloads the members.
        QAbstractItemModelTester tester(page.rows(QStringLiteral("Members")), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString members = initiativePath(kLed, QStringLiteral("/members"));
        // Taken as a starting point so that the check after adding counts the reloads caused by
        // the write, whatever was loaded before: one more means exactly one reload.
        const qsizetype loads = page.requests("GET", members).size();

        page.add(5);
        QTRY_VERIFY(page.rowOf(QStringLiteral("Members"), 5) >= 0);
        QCOMPARE_JSON(page.requests("POST", members).front().json, (Json{{"user_id", 5}, {"role", "member"}}));
        QCOMPARE(page.requests("GET", members).size(), loads + 1);
        QCOMPARE(page.window.findChild<RemotePicker *>(), nullptr);

        // The row is looked up again because the addition has reloaded the list, and positions
        // from before it may no longer hold.
        page.chooseInMenu(page.rowOf(QStringLiteral("Members"), 2), QStringLiteral("Make member"));
        QTRY_COMPARE(page.roleOf(2), QStringLiteral("member"));
        QCOMPARE_JSON(page.requests("PUT", members + QStringLiteral("/2")).front().json, (Json{{"role", "member"}}));

        page.chooseInMenu(page.rowOf(QStringLiteral("Members"), 5), QStringLiteral("Remove"));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Remove initiative member?"));
        QCOMPARE(dialog->message(), QStringLiteral("Mia Chen"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Remove"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!ConfirmDialog::openIn(page.screen));
        // Checked only after the dialog has gone, when a request sent on cancelling would already
        // have had its chance to go out.
        QVERIFY(page.requests("DELETE", members + QStringLiteral("/5")).isEmpty());

        page.chooseInMenu(page.rowOf(QStringLiteral("Members"), 5), QStringLiteral("Remove"));
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(page.rowOf(QStringLiteral("Members"), 5), -1);
        const QList<FakeRequest> deletes = page.requests("DELETE", members + QStringLiteral("/5"));
        QCOMPARE(deletes.size(), qsizetype(1));
        QCOMPARE_JSON(deletes.front().json, Json::object());
    }

    // A member write whose reply was lost keeps its request id: the retry goes out under the same
    // "Idempotency-Key" and takes effect once, while another change to that member is refused
    // until it is settled.
    void aRetriedMemberWriteKeepsItsKey() {
        InitiativePage page(kLed);
        page.select(QStringLiteral("Members"));
        const QString members = initiativePath(kLed, QStringLiteral("/members"));
        // Asks the server for its record at each call, so the counts below are always current.
        const auto puts = [&page, &members] { return page.requests("PUT", members + QStringLiteral("/2")); };

        // The fault loses the reply but not the request, which the server still records. The
        // screen therefore cannot know whether the change took effect, the state in which it must
        // hold on to the key.
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        // A copy of the record as it is now, used for all the calls below, so that they differ
        // only in the role asked for.
        const Json sam = page.rows(QStringLiteral("Members"))->record(page.rowOf(QStringLiteral("Members"), 2));
        wait(page.screen->member(sam, QStringLiteral("manager")));
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(kNetwork));
        // A different role for the same member while the first write is unsettled. The count below
        // stays at 1, so the refusal comes from the app before anything is sent.
        wait(page.screen->member(sam, QStringLiteral("member")));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        QCOMPARE(puts().size(), qsizetype(1));
        // The same role again counts as a retry, so it is let through with the first request's
        // key. Its reply arrives, which settles the write and frees the member for other changes.
        wait(page.screen->member(sam, QStringLiteral("manager")));
        QCOMPARE(puts().size(), qsizetype(2));
        QCOMPARE(puts()[0].header("Idempotency-Key"), puts()[1].header("Idempotency-Key"));
        QTRY_COMPARE(page.roleOf(2), QStringLiteral("manager"));
        // Settled: the next change is a new request.
        wait(page.screen->member(sam, QStringLiteral("viewer")));
        QCOMPARE(puts().size(), qsizetype(3));
        QVERIFY(puts()[2].header("Idempotency-Key") != puts()[0].header("Idempotency-Key"));

        // "Add member" retried after a lost reply adds the person once.
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        page.add(6);
        QTRY_COMPARE(page.requests("POST", members).size(), qsizetype(1));
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(kNetwork));
        // Choosing the same person through a new picker still counts as a retry of the lost
        // request, so the key has to survive the closing of the first picker.
        page.add(6);
        QTRY_COMPARE(page.requests("POST", members).size(), qsizetype(2));
        QCOMPARE(page.requests("POST", members)[0].header("Idempotency-Key"), page.requests("POST", members)[1].header("Idempotency-Key"));
        QTRY_VERIFY(page.rowOf(QStringLiteral("Members"), 6) >= 0);
        int count = 0;
        for (int row = 0; row < page.rows(QStringLiteral("Members"))->rowCount(); ++row) {
            // The comparison adds 1 for each match, so a person added twice would give 2, which
            // finding a single row would not reveal.
            count += JsonValues(page.rows(QStringLiteral("Members"))->record(row)).number("id") == 6;
        }
        QCOMPARE(count, 1);
    }

    // "Add member" and the members' menus only for those the reply lets edit.
    void onlyEditorsManageMembers_data() {
        // The column is qint64 while the constants are int64_t, which can be different types of
        // the same size. Fetching test data needs the exact type, hence the conversions in the
        // rows.
        QTest::addColumn<qint64>("initiative");
        QTest::addColumn<bool>("canEdit");
        QTest::newRow("the lead") << qint64(kLed) << true;
        QTest::newRow("a member") << qint64(kJoined) << false;
    }
    void onlyEditorsManageMembers() {
        QFETCH(qint64, initiative);
        QFETCH(bool, canEdit);
        InitiativePage page(initiative);
        page.select(QStringLiteral("Members"));
        // With an empty list the loop below would pass without checking a single button.
        QVERIFY(page.rows(QStringLiteral("Members"))->rowCount() > 0);
        QCOMPARE(page.screen->addMemberButton()->isVisible(), canEdit);
        for (int row = 0; row < page.rows(QStringLiteral("Members"))->rowCount(); ++row) {
            QCOMPARE(page.list(QStringLiteral("Members"))->actionButton(row, QStringLiteral("Member actions")) != nullptr, canEdit);
        }
    }

    // A time entry opens its task only when the task's id is a whole number of at least 1.
    void onlyRealTasksOpenFromTime() {
        InitiativePage page(kLed, [](testing_support::Workspace &workspace) {
            workspace.server.route("GET", initiativePath(kLed, QStringLiteral("/time")),
                                   FakeReply::json(Json::parse(R"({"total_logged":4,"entries":[
                                       {"task":{"id":0,"title":"Unfiled"},"hours":1},
                                       {"hours":1},
                                       {"task":{"id":"x","title":"Odd"},"hours":1},
                                       {"task":{"id":14,"title":"Write the launch copy"},"hours":1}]})")));
        });
        page.select(QStringLiteral("Time"));
        QCOMPARE(page.rows(QStringLiteral("Time"))->rowCount(), 4);
        // The entry that may open comes last, so the three with an id of 0, no task and a text id
        // are all clicked before a task screen can cover the list.
        for (int row = 0; row < 4; ++row) page.click(QStringLiteral("Time"), row);
        ProjectTaskScreen *task = nullptr;
        QTRY_VERIFY((task = page.window.findChild<ProjectTaskScreen *>()));
        // One screen, for task 14, also shows that none of the three earlier clicks opened
        // anything.
        QCOMPARE(page.window.findChildren<ProjectTaskScreen *>().size(), qsizetype(1));
        QCOMPARE(task->taskId(), int64_t(14));
        Navigator::of(task)->pop();
    }

    // A project's tile goes through the opener: the modal closes, then the project opens.
    void aProjectClosesTheModalFirst() {
        // Built by hand instead of with InitiativePage, because the screen must come up inside the
        // opener's modal, and it is the closing of that modal that is tested.
        testing_support::Workspace workspace;
        testing_support::SignedIn signedIn;
        Session &session = signedIn.signIn(workspace);
        QWidget window;
        window.resize(1400, 900);
        window.show();
        QList<int64_t> opened;
        // Starts as true so that only the callback can clear it. The callback records whether the
        // modal is still showing at the moment the project is handed over.
        bool modalShownOnOpen = true;
        // The opener runs on in the background while the test drives its screen. Its callback
        // holds references to this method's variables, so it has to be called before the test
        // returns, which the wait on the opened ids sees to.
        async::spawn(initiatives::openInitiative(&window, session, kJoined, [&](int64_t id) {
            opened << id;
            ModalSheet *sheet = window.findChild<ModalSheet *>();
            // A sheet that is hidden but not yet deleted counts as closed, just as one that is
            // gone.
            modalShownOnOpen = sheet && sheet->isVisible();
        }));
        InitiativeScreen *screen = nullptr;
        QTRY_VERIFY((screen = window.findChild<InitiativeScreen *>()) && screen->isVisible());
        QTRY_VERIFY(!screen->state().loading());
        QTRY_COMPARE(screen->titleLabel()->text(), QStringLiteral("Customer onboarding 2026"));
        QTest::mouseClick(screen->sectionButton(QStringLiteral("Projects")), Qt::LeftButton);
        QTRY_VERIFY(screen->list(QStringLiteral("Projects"))->rows()->rowCount() > 0);
        ProjectTabList *projects = screen->list(QStringLiteral("Projects"));
        // The search relies on project 3 being in the seeded initiative 2, which
        // aSeededInitiativeFillsEverySection checks as well.
        int row = 0;
        while (JsonValues(projects->rows()->record(row)).number("id") != 3) ++row;
        QTest::mouseClick(projects->viewport(), Qt::LeftButton, {}, projects->visualRect(projects->rows()->index(row)).center());
        QTRY_COMPARE(opened, (QList<int64_t>{3}));
        QVERIFY(!modalShownOnOpen);
    }

    // A document opens in the editor's modal; a file's link goes to the launcher, whose failure
    // is one line in a toast.
    void documentsAndFilesOpen() {
        InitiativePage page(kJoined);
        page.select(QStringLiteral("Documents"));
        QVERIFY(page.rows(QStringLiteral("Documents"))->rowCount() > 0);
        page.click(QStringLiteral("Documents"), 0);
        ProjectDocumentScreen *editor = nullptr;
        QTRY_VERIFY((editor = page.window.findChild<ProjectDocumentScreen *>()) && editor->isVisible());
        ModalSheet *sheet = ModalSheet::of(editor);
        QVERIFY(sheet);
        QCOMPARE(sheet->width(), 1000);
        // The editor is left to finish loading before it is closed, so that its request is not
        // still under way when the screen goes.
        QTRY_VERIFY(!editor->loading());
        Navigator::of(editor)->pop();
        // A closed screen may be deleted a little later, so both outcomes are accepted: no editor
        // at all, or one that is hidden.
        QTRY_VERIFY(!page.window.findChild<ProjectDocumentScreen *>() || !page.window.findChild<ProjectDocumentScreen *>()->isVisible());

        QList<QUrl> launched;
        bool launches = true;
        // Stands in for the system's launcher, so no browser is started. It reads the flag by
        // reference, so setting that to false later makes the next link fail without installing
        // another launcher.
        project_task::setUrlLauncherForTesting([&](const QUrl &url) {
            launched << url;
            return launches;
        });
        page.select(QStringLiteral("Files"));
        QVERIFY(page.rows(QStringLiteral("Files"))->rowCount() > 0);
        const QString url = JsonValues(page.rows(QStringLiteral("Files"))->record(0)).text("url");
        page.click(QStringLiteral("Files"), 0);
        QTRY_COMPARE(launched.size(), qsizetype(1));
        // The file's link is resolved against the workspace's address, so a relative one such as
        // "/f/1" becomes a full URL on that server before it is launched.
        QCOMPARE(launched.front(), QUrl(page.workspace.base()).resolved(QUrl(url)));
        launches = false;
        page.click(QStringLiteral("Files"), 0);
        QTRY_COMPARE(page.snackBar(), QString::fromLatin1(project_task::kNotOpened));
    }
};

ORVEL_TEST(InitiativeScreenTest)
#include "initiative_screen_test.moc"
