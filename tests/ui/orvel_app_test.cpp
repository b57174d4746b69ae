/*
 * Checks the application's root view against a real account registry, an in-memory test server
 * workspace and a desktop host without a tray. Each test builds a Root, brings its registry into
 * some state by signing in, restoring or breaking stored records, and hands that registry to
 * show(), which creates the host first and the view second. From then on the tests mostly drive
 * the registry or the view and read back the page, session, theme or stored values. Much of this
 * happens asynchronously, so wait() runs a task to its end, QTRY macros poll, and settle() lets
 * deferred deletions happen before a test checks that an object is gone.
 */
#include "core/account/notification_target.h"
#include "core/account/session_components.h"
#include "core/calendar/calendar_reminders.h"
#include "core/base/api.h"
#include "core/base/debug_log.h"
#include "core/chat/chat_module.h"
#include "core/files/upload_queue.h"
#include "core/platform/desktop.h"
#include "core/platform/desktop_updates.h"
#include "core/platform/native_notifications.h"
#include "features/accounts/workspace_switcher.h"
#include "features/home/home_screen.h"
#include "features/home/me_page.h"
#include "features/login/login_screen.h"
#include "features/root/orvel_app.h"
#include "features/upgrade_recovery/restore_accounts_screen.h"
#include "fake_calls.h"
#include "memory_store.h"
#include "recording_toasts.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/navigator.h"
#include "ui/startup_splash.h"
#include "ui/watermark.h"
#include "wait.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using testing_support::failureOf;
using testing_support::wait;

// Lets the enum travel through QVariant, which the QTest data tables below use for their columns
// and QFETCH.
Q_DECLARE_METATYPE(OrvelApp::Page)
Q_DECLARE_METATYPE(theme::ThemeMode)

namespace {

// Objects passed to deleteLater() die only when their DeferredDelete event is delivered, and
// processing events outside a running event loop may leave those events queued. The second call
// delivers them outright, so a QPointer checked afterwards is null if its object was due to go.
void settle() {
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Collects debug output for as long as it lives, then puts the earlier sink back. The sink
// captures this, so an instance must stay where it was constructed: a copy or a move would leave
// the sink writing to the old object.
struct DebugLines {
    DebugLines() {
        previous = debug_log::setSink([this](const QString &line) { lines << line; });
    }
    ~DebugLines() { debug_log::setSink(std::move(previous)); }
    QStringList lines;
    debug_log::Sink previous;
};

// An upload queue that is always at work.
class BusyUploads final : public SessionComponent {
public:
    bool busy() const override { return true; }
};

// Drafts whose flush waits until the test lets it finish.
class HeldDrafts final : public SessionComponent {
public:
    explicit HeldDrafts(async::Completer<> gate) : _gate(std::move(gate)) {}
    QCoro::Task<> flush() override { return _gate.future(); }

private:
    // Shares its state with the copy the test keeps: completing that copy ends the future returned
    // by flush().
    async::Completer<> _gate;
};

// The root view over a registry of the local test workspace, with a desktop host on its own window.
struct Root {
    // Declared ahead of the registry so that it is destroyed after it, since the signed-in
    // sessions talk to this workspace's server.
    testing_support::Workspace workspace;
    testing_support::SignedIn registry;
    QWidget window;
    std::unique_ptr<DesktopHost> host;
    RecordingToasts toasts;
    RingCounter rings;
    // In order of creation. The controllers belong to whoever asked for them, so these pointers
    // only watch and turn null when a controller is destroyed.
    QList<QPointer<FakeCallController>> calls;
    std::unique_ptr<OrvelApp> app;
    DebugLines debug;

    // Takes things down against the order of their use: the view holds references to the host, and
    // the host was given the window and the store. The settle() then runs the pending deletions
    // while the registry, the window, the toasts and the rings still exist; left to the members'
    // own destruction, they could come too late.
    ~Root() {
        app.reset();
        host.reset();
        settle();
    }

    // A registry that has not begun its restore.
    AccountRegistry &unrestored(std::shared_ptr<Store> store = {}) {
        // Replaces the registry held before, so a reference to that one must not be used
        // afterwards. With no store given it shares registry.store, and thus sees what earlier
        // sign-ins saved there. A store passed in is used for the accounts only: show() and
        // stored() keep to registry.store.
        registry.auth = std::make_unique<AccountRegistry>(
            store ? store : registry.store, registry.credentials, AccountRegistry::Importer(),
            AccountRegistryOptions{.clock = &registry.clock, .sessionOptions = [this] { return SessionOptions{.clock = &registry.clock}; }});
        return *registry.auth;
    }

    // Builds the host, then the view on top of it. To call this a second time on one Root, reset
    // app and then host first, as everyPageTakesTheTheme does; otherwise the old host would be
    // replaced under a view that still refers to it. The registry passed in must outlive the view.
    OrvelApp &show(AccountRegistry &auth, theme::ThemeMode mode = theme::ThemeMode::system) {
        // The host gets one fixed display, no tray and an empty way to end the program, so the
        // outcome doesn't depend on the machine and a test can't quit the test run.
        host = std::make_unique<DesktopHost>(*registry.store, DesktopHostOptions{
                                                                  .clock = &registry.clock,
                                                                  .displays = [] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; },
                                                                  .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                                                                  .endProgram = [] {},
                                                              });
        wait(host->initialize(&window));
        // The absent tray is logged during initialize(). Dropping that line lets tests compare
        // debug.lines with exactly what they caused themselves.
        debug.lines.clear(); // "Tray unavailable: ..."
        CommunicationsOptions hub{.toasts = &toasts, .callControllers = [this](Session &session) {
                                      auto controller = std::make_unique<FakeCallController>(session);
                                      // Noted while the pointer is still at hand, because the
                                      // return gives the ownership away.
                                      calls << controller.get();
                                      return controller;
                                  },
                                  .ringPlayer = rings.factory(),
                                  .followApplicationState = false};
        app = std::make_unique<OrvelApp>(auth, *host, mode, OrvelApp::Options{.clock = &registry.clock, .communications = std::move(hub)});
        app->resize(1100, 760);
        app->show();
        return *app;
    }

    // Gives no value for a key that was never written, which is how tests tell "not saved" from
    // "saved as empty".
    std::optional<QString> stored(const char *key) { return wait(registry.store->read(QString::fromLatin1(key))); }
};

// Pixels of the given colours in a picture.
int countOf(const QImage &image, const QSet<QRgb> &colours) {
    // Reads the rows as QRgb, so the picture must have 32 bits to a pixel. The top byte is forced
    // to opaque because QColor::rgb() yields opaque values: a pixel stored as 0x00F0F0F0 is looked
    // up as 0xFFF0F0F0 and so matches.
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) found += colours.contains(line[x] | 0xFF000000u) ? 1 : 0;
    }
    return found;
}

// The window once its animations (the rail's tint, a fading focus) are over.
QImage steadyPicture(QWidget *window) {
    // The list of animations is fetched anew at each poll, since animations can start or be
    // deleted while waiting. Only animations that have the window among their ancestors are found.
    testing_support::waitUntil(
        [window] {
            const QList<QAbstractAnimation *> animations = window->findChildren<QAbstractAnimation *>();
            return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation *animation) {
                return animation->state() == QAbstractAnimation::Running;
            });
        },
        "the window's animations to end");
    return window->grab().toImage();
}

// False when there is no page, when the page is of another type, or when it or a parent of it is
// hidden.
template <typename T> bool shows(OrvelApp &app) {
    auto *page = qobject_cast<T *>(app.pageWidget());
    return page && page->isVisible();
}

} // namespace

// QtTest runs each private slot as a test of its own, and a slot with the same name plus _data
// fills its table first. Every test makes a new Root, so no account, stored value or window
// carries over to the next.
class OrvelAppTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageByRegistryState_data() {
        // The state is more than a label: its beginning chooses how the registry is prepared, and
        // the ending "skipped" adds a skipRestore() on top. "partly, skipped" therefore takes the
        // "partly" branch and then skips. The column names must equal the names given to QFETCH.
        QTest::addColumn<QString>("state");
        QTest::addColumn<OrvelApp::Page>("page");
        QTest::newRow("restoring") << "restoring" << OrvelApp::Page::splash;
        QTest::newRow("no account") << "no account" << OrvelApp::Page::login;
        QTest::newRow("restore failed") << "failed" << OrvelApp::Page::restore;
        QTest::newRow("restore failed, skipped") << "failed, skipped" << OrvelApp::Page::login;
        QTest::newRow("restore failed with an account restored") << "partly" << OrvelApp::Page::restore;
        QTest::newRow("partly restored, skipped") << "partly, skipped" << OrvelApp::Page::home;
        QTest::newRow("signed in") << "signed in" << OrvelApp::Page::home;
    }
    void pageByRegistryState() {
        QFETCH(QString, state);
        QFETCH(OrvelApp::Page, page);
        Root root;
        AccountRegistry *auth = nullptr;
        if (state == QLatin1String("restoring")) {
            auth = &root.unrestored();
        } else if (state == QLatin1String("no account")) {
            auth = &root.registry.restored();
        } else if (state.startsWith(QLatin1String("failed"))) {
            // A stored record of this form makes the restore fail;
            // themeReadAgainAfterTheFirstRestore uses the same one and checks restoreFailed().
            wait(root.registry.store->write(QLatin1String(account_registry::kRegistryKey), QStringLiteral(R"({"accounts":{}})")));
            auth = &root.registry.restored();
        } else if (state.startsWith(QLatin1String("partly"))) {
            // Two accounts are saved, then one loses its device token, so the next restore brings
            // back demo but not sam. The count returned by erase() must be 1: with a mistyped key
            // both accounts would return and the case would test something else.
            root.registry.signIn(root.workspace, QStringLiteral("demo"));
            root.registry.signIn(root.workspace, QStringLiteral("sam"));
            root.registry.shutDown();
            QCOMPARE(root.registry.credentials->entries.erase(QStringLiteral("orvel.device-token.") + root.workspace.idOf(2)), size_t(1));
            auth = &root.registry.restored();
            QCOMPARE(auth->accounts().size(), 1);
        } else {
            root.registry.signIn(root.workspace);
            auth = root.registry.auth.get();
        }
        // Done before the view exists, so the view has to choose its page from the state it finds
        // and not from a change it is told about.
        if (state.endsWith(QLatin1String("skipped"))) wait(auth->skipRestore());
        OrvelApp &app = root.show(*auth);
        QCOMPARE(app.page(), page);
        // page() is only what the view says of itself; the type and visibility of the widget
        // confirm it.
        switch (page) {
        case OrvelApp::Page::splash: QVERIFY(shows<OrvelStartupSplash>(app)); break;
        case OrvelApp::Page::restore: QVERIFY(shows<RestoreAccountsScreen>(app)); break;
        case OrvelApp::Page::login: QVERIFY(shows<LoginScreen>(app)); break;
        case OrvelApp::Page::home: QVERIFY(shows<HomeScreen>(app)); break;
        case OrvelApp::Page::none: QFAIL("no page");
        }
        // Holds for the recovery page too: in the "partly" state one account is active behind it.
        // Without an active account both sides are null.
        QCOMPARE(app.shownSession(), auth->activeSession());
        // The watermark belongs to a shown account, and never to the splash.
        QCOMPARE(app.watermark() != nullptr, auth->activeSession() && page != OrvelApp::Page::splash);
        // The page is the root of the root navigator, inside the window's frame.
        QCOMPARE(Navigator::rootOf(app.pageWidget()), app.navigator());
        QCOMPARE(app.navigator()->depth(), 1);
    }

    // From start-up through a sign-in and a switch: a new account in front gets a main window and a
    // root navigator of its own, and nothing pushed for the account before survives.
    void theAccountInFrontOwnsTheMainWindow() {
        Root root;
        AccountRegistry &auth = root.unrestored();
        OrvelApp &app = root.show(auth);
        QCOMPARE(app.page(), OrvelApp::Page::splash);
        // The store is empty, so the restore succeeds with no account and leads to the sign-in
        // screen.
        wait(auth.restore());
        QCOMPARE(app.page(), OrvelApp::Page::login);
        QVERIFY(shows<LoginScreen>(app));

        // The sign-in goes through the registry alone. The view is not told by the test, so it has
        // to follow the registry's change by itself.
        Session &demo = root.registry.signIn(root.workspace, QStringLiteral("demo"));
        QCOMPARE(app.page(), OrvelApp::Page::home);
        QCOMPARE(app.shownSession(), &demo);
        // QPointers, because these objects are to be destroyed: a plain pointer would dangle, and
        // could even equal the address of a later object.
        QPointer<HomeScreen> firstHome = app.home();
        QPointer<Navigator> firstNavigator = app.navigator();
        QPointer<QWidget> pushed = new QLabel(QStringLiteral("add account"));
        // The task stays open until the pushed page gives a result, so it is kept and awaited
        // further down.
        auto pushing = app.navigator()->pushPage(pushed);
        QVERIFY(pushed->isVisible());

        Session &sam = root.registry.signIn(root.workspace, QStringLiteral("sam"));
        QCOMPARE(app.shownSession(), &sam);
        QVERIFY(app.home() && app.home() != firstHome);
        QVERIFY(app.navigator() != firstNavigator);
        QCOMPARE(app.navigator()->depth(), 1);
        // The old main window may still be awaiting its deferred deletion here, and the three
        // checks below need it finished.
        settle();
        QVERIFY(!firstHome);
        QVERIFY(!firstNavigator);
        QVERIFY(!pushed);
        // A page destroyed along with its navigator ends the push with no value; without that,
        // code awaiting the push would hang.
        QVERIFY(!wait(pushing).has_value());
        QVERIFY(shows<HomeScreen>(app));

        // Switching back makes the first account's main window afresh.
        QPointer<HomeScreen> samHome = app.home();
        wait(auth.switchAccount(root.workspace.idOf(1)));
        QCOMPARE(app.shownSession(), &demo);
        settle();
        QVERIFY(!samHome);
        QVERIFY(shows<HomeScreen>(app));

        // Signing both out leads back to the sign-in screen.
        wait(auth.signOut());
        wait(auth.signOut());
        QCOMPARE(app.page(), OrvelApp::Page::login);
        QCOMPARE(app.shownSession(), nullptr);
        QVERIFY(!app.watermark());
        settle();
        QVERIFY(shows<LoginScreen>(app));
    }

    // After a restart each account counts what waits in it (chat, approvals, notifications, mail),
    // not only the one in front: every total is whole without bringing any account to the front.
    void everyRestoredAccountCountsItsAttention() {
        testing_support::Workspace other; // outlives the registry
        Root root;
        // The order matters: the last sign-in is the account in front after the restart, which
        // leaves sam and the demo account of the other workspace in the background.
        root.registry.signIn(root.workspace, QStringLiteral("sam"));
        root.registry.signIn(other, QStringLiteral("demo"));
        root.registry.signIn(root.workspace, QStringLiteral("demo"));
        root.registry.shutDown();

        AccountRegistry &auth = root.unrestored();
        OrvelApp &app = root.show(auth);
        wait(auth.restore());
        QCOMPARE(auth.accounts().size(), 3);
        QCOMPARE(auth.activeId(), std::optional<QString>(root.workspace.idOf(1)));
        // sam: 4 unread messages, 3 pending approvals, 4 unread emails; demo: 19 unread messages and
        // 6 pending approvals (riding ahead of its notifications), on either workspace.
        const QMap<QString, int64_t> totals{{root.workspace.idOf(2), 11}, {other.idOf(1), 25}, {root.workspace.idOf(1), 25}};
        // The expected totals are sums of the parts named above: 4 + 3 + 4 = 11 for sam and 19 + 6
        // = 25 for demo. The counts arrive some time after the restore, hence the polling with up
        // to ten seconds for each account.
        for (const WorkspaceAccount &account : auth.accounts()) {
            QTRY_COMPARE_WITH_TIMEOUT(accounts::attentionOf(account).total(), totals.value(account.id), 10000);
        }
        QCOMPARE(app.shownSession(), auth.activeSession());
    }

    void watermarkOfTheShownAccount() {
        Root root;
        const Json me{{"user", {{"id", 1}, {"name", "Demo User"}, {"email", "demo@example.test"}}},
                      {"settings", {{"watermark", {{"enabled", true}, {"text", "Internal use only"}}}}}};
        // Set before the sign-in, so that the session already gets the watermark settings with its
        // first answer about the user.
        root.workspace.server.route("GET", "/api/v1/me", FakeReply::json(me));
        AccountRegistry &auth = root.registry.restored();
        OrvelApp &app = root.show(auth);
        // Nobody is signed in yet, so there is no account whose watermark could be shown.
        QVERIFY(!app.watermark());
        root.registry.signIn(root.workspace);
        QVERIFY(app.watermark());
        // The configured text comes first and the user's name second, each as its own line.
        QCOMPARE(app.watermark()->lines(), (QStringList{QStringLiteral("Internal use only"), QStringLiteral("Demo User")}));
        settle();
        // Over the whole window, above the page, and out of the pointer's way.
        QVERIFY(app.watermark()->isVisible());
        QCOMPARE(app.watermark()->mapTo(&app, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(app.watermark()->size(), app.size());
        QVERIFY(app.watermark()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // sam signed in last and is in front, while the notification is meant for demo. Opening it has
    // to switch accounts, which shows as a new main window.
    void notificationSwitchesToItsAccountFirst() {
        Root root;
        Session &demo = root.registry.signIn(root.workspace, QStringLiteral("demo"));
        root.registry.signIn(root.workspace, QStringLiteral("sam"));
        AccountRegistry &auth = *root.registry.auth;
        OrvelApp &app = root.show(auth);
        QPointer<HomeScreen> samHome = app.home();
        // The payload names workspace 1 and user 1, matching idOf(1), which is demo. The account
        // to switch to is given separately as the first argument of openNotification().
        const auto target = NotificationTarget::parse(Json{{"workspace_id", "1"}, {"to_user_id", 1}, {"conversation_id", 5}});
        QVERIFY(target);
        wait(app.openNotification(root.workspace.idOf(1), *target));
        QCOMPARE(auth.activeId(), std::optional(root.workspace.idOf(1)));
        QCOMPARE(app.shownSession(), &demo);
        QVERIFY(app.home() && app.home() != samHome);
        // A target of an account that is not signed in leaves the account in front alone.
        wait(app.openNotification(QStringLiteral("unknown"), *target));
        QCOMPARE(app.shownSession(), &demo);
    }

    // The import during the first restore may bring an appearance: it is read once more then, and
    // only after a restore that did not fail (or was skipped).
    void themeReadAgainAfterTheFirstRestore() {
        Root root;
        wait(root.registry.store->write(QLatin1String(account_registry::kRegistryKey), QStringLiteral(R"({"accounts":{}})")));
        AccountRegistry &auth = root.unrestored();
        OrvelApp &app = root.show(auth, theme::ThemeMode::light);
        // Written after the view has started in light, so dark can appear only if the view reads
        // the store again. This stands for what an import would bring.
        wait(root.registry.store->write(QString::fromLatin1(orvel_app::kThemeKey), QStringLiteral("dark")));
        wait(auth.restore());
        QVERIFY(auth.restoreFailed());
        // Gives a mistaken second reading time to happen; without it the check below could pass
        // merely by being early.
        settle();
        QCOMPARE(app.themeMode(), theme::ThemeMode::light);
        wait(auth.skipRestore());
        QTRY_COMPARE(app.themeMode(), theme::ThemeMode::dark);
        QVERIFY(theme::of(app.pageWidget()).isDark());
        // Once only.
        wait(root.registry.store->write(QString::fromLatin1(orvel_app::kThemeKey), QStringLiteral("light")));
        // A second restore, with a different value waiting in the store: the theme staying dark
        // shows that it is not read again.
        wait(auth.restore(true));
        settle();
        QCOMPARE(app.themeMode(), theme::ThemeMode::dark);
    }

    void changingTheThemeSavesIt() {
        Root root;
        OrvelApp &app = root.show(root.registry.restored());
        // The theme is applied within the call, so it is compared at once. The save runs on its
        // own and is polled for.
        app.changeTheme(theme::ThemeMode::dark);
        QCOMPARE(app.themeMode(), theme::ThemeMode::dark);
        QVERIFY(theme::of(app.pageWidget()).isDark());
        QTRY_COMPARE(root.stored(orvel_app::kThemeKey), std::optional(QStringLiteral("dark")));
        app.changeTheme(theme::ThemeMode::system);
        QTRY_COMPARE(root.stored(orvel_app::kThemeKey), std::optional(QStringLiteral("system")));
        // A save that fails leaves a debug line, so an empty list means both saves went through.
        QVERIFY(root.debug.lines.isEmpty());
    }

    // The Me page of a main window made before the change shows the appearance in force.
    void theMePageFollowsAThemeChangedElsewhere() {
        Root root;
        AccountRegistry &auth = root.registry.restored();
        root.registry.signIn(root.workspace);
        OrvelApp &app = root.show(auth);
        QVERIFY(app.home());
        app.home()->setPage(2);
        settle();
        // Fetched before the theme changes, so the same page object has to update itself.
        auto *me = app.home()->findChild<MePage *>();
        QVERIFY(me);
        app.changeTheme(theme::ThemeMode::dark);
        // No settle() comes before this check: the page must have the new theme by the time
        // changeTheme() returns.
        QCOMPARE(me->themeMode(), theme::ThemeMode::dark);
    }

    // The Me page finds the application's hub above it: its notification switches show what the
    // hub holds, and turning notifications on there reaches the hub and the preferences.
    void theMePageShowsTheHubsSwitches() {
        Root root;
        AccountRegistry &auth = root.registry.restored();
        root.registry.signIn(root.workspace);
        OrvelApp &app = root.show(auth);
        app.home()->setPage(2);
        settle();
        auto *me = app.home()->findChild<MePage *>();
        QVERIFY(me);
        QCOMPARE(me->notificationHub(), app.communications());
        // The hub becomes ready in its own time, and the switch is clicked only after that.
        QTRY_VERIFY(app.communications()->ready());
        // findChild() returns the first match, so this relies on the notification switch being the
        // first OrvelSwitch on the page.
        auto *notifications = me->findChild<OrvelSwitch *>();
        QVERIFY(notifications && notifications->isVisible());
        QVERIFY(!notifications->isChecked());
        QTest::mouseClick(notifications, Qt::LeftButton);
        QTRY_VERIFY(app.communications()->enabled());
        QTRY_COMPARE(root.stored(native_notifications::kNotificationsKey), std::optional(QStringLiteral("true")));
    }

    void aThemeThatCannotBeSavedStaysForTheRun() {
        Root root;
        // A store apart from the host's, so that refusing writes touches the account side and the
        // theme but not the window's own records.
        auto store = std::make_shared<MemoryStore>();
        AccountRegistry &auth = root.unrestored(store);
        wait(auth.restore());
        OrvelApp &app = root.show(auth);
        // Set only after the restore and the start of the view, so the theme's save is the one
        // write meant to fail. The exact comparison of the log below would show a second failure
        // as well.
        store->failWrites = QStringLiteral("Unable to save data on this device.");
        app.changeTheme(theme::ThemeMode::dark);
        QTRY_COMPARE(root.debug.lines,
                     QStringList{QStringLiteral("Appearance preference could not be saved: Unable to save data on this device.")});
        QCOMPARE(app.themeMode(), theme::ThemeMode::dark);
        QVERIFY(theme::of(app.pageWidget()).isDark());
    }

    void prepareRestartRefusals_data() {
        // An empty refusal means that the restart goes ahead.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("restoring") << "restoring" << "Orvel is still restoring your accounts. Please try again.";
        QTest::newRow("a call") << "call" << "Finish your call before restarting to update.";
        QTest::newRow("an upload of an account in the background")
            << "uploads" << "Wait for your uploads to finish before restarting to update.";
        QTest::newRow("nothing running") << "ready" << QString();
    }
    void prepareRestartRefusals() {
        QFETCH(QString, situation);
        QFETCH(QString, refusal);
        Root root;
        AccountRegistry *auth = nullptr;
        if (situation == QLatin1String("restoring")) {
            auth = &root.unrestored();
        } else {
            // demo signs in first and ends up behind sam. The busy upload queue is given to demo,
            // so the refusal proves that background accounts are asked too.
            Session &demo = root.registry.signIn(root.workspace, QStringLiteral("demo"));
            root.registry.signIn(root.workspace, QStringLiteral("sam"));
            auth = root.registry.auth.get();
            if (situation == QLatin1String("uploads")) {
                demo.components().plug(upload_queue::kComponent, [] { return std::make_unique<BusyUploads>(); });
                demo.components().ensure(upload_queue::kComponent);
            }
        }
        OrvelApp &app = root.show(*auth);
        if (situation == QLatin1String("call")) {
            // Each of the two signed-in accounts gets a call controller, and they may come after
            // show() has returned. Ringing earlier could reach into an empty list.
            QTRY_COMPARE(root.calls.size(), 2);
            root.calls.last()->ring(33);
        }
        const auto &hook = root.host->updates().prepareRestart();
        QVERIFY(hook);
        // failureOf() yields the message the task failed with, or an empty string when it
        // succeeded, and so fits the table's column directly.
        QCOMPARE(failureOf(hook()), refusal);
        // Only a restart that goes ahead saves the window's bounds.
        QCOMPARE(root.stored(desktop::kWindowKey).has_value(), refusal.isEmpty());
    }

    void prepareRestartSavesDraftsThenBounds() {
        Root root;
        Session &demo = root.registry.signIn(root.workspace);
        // The lambda below captures a copy, and completing this one releases the flush held by the
        // component.
        async::Completer<> drafts;
        demo.components().plug(chat::kDraftsComponent, [drafts] { return std::make_unique<HeldDrafts>(drafts); });
        demo.components().ensure(chat::kDraftsComponent);
        root.show(*root.registry.auth);
        // The first call fetches the hook, the second runs it. The task is kept, since it can't
        // finish until the drafts are let go.
        auto restart = root.host->updates().prepareRestart()();
        // Lets the restart get as far as it can. With the flush still held, the bounds must not
        // have been saved yet.
        settle();
        QVERIFY(!root.stored(desktop::kWindowKey));
        drafts.complete();
        wait(restart);
        // A missing record turns into empty text, and the check of record ahead of its use makes
        // the test fail there instead of dereferencing nothing.
        const auto record = json::decode(root.stored(desktop::kWindowKey).value_or(QString()).toUtf8());
        QVERIFY(record && JsonValues(*record).number("width") == root.window.width());
    }

    // Every page of the main window takes the theme, right to the window's edges, in light and dark:
    // none of it shows the toolkit's own grey (where a part fell back to the desktop's palette). A
    // switch at run time changes every page at once: each looks as it does in a window that started
    // in that theme.
    void everyPageTakesTheTheme_data() {
        // With equal values only the colours are checked. With different ones the window starts in
        // the first theme, is switched to the second, and is also compared with a window that
        // started in the second.
        QTest::addColumn<theme::ThemeMode>("start");
        QTest::addColumn<theme::ThemeMode>("shown");
        QTest::newRow("light") << theme::ThemeMode::light << theme::ThemeMode::light;
        QTest::newRow("dark") << theme::ThemeMode::dark << theme::ThemeMode::dark;
        QTest::newRow("dark then light") << theme::ThemeMode::dark << theme::ThemeMode::light;
        QTest::newRow("light then dark") << theme::ThemeMode::light << theme::ThemeMode::dark;
    }
    void everyPageTakesTheTheme() {
        QFETCH(theme::ThemeMode, start);
        QFETCH(theme::ThemeMode, shown);
        const QPalette desktopPalette = QGuiApplication::palette();
        // Opaque values, in the form countOf() compares with.
        const QSet<QRgb> desktopGreys{desktopPalette.color(QPalette::Window).rgb(), desktopPalette.color(QPalette::Button).rgb()};
        const QRgb page = theme::orvelTheme(orvel_app::brightnessOf(shown)).pageBackground.rgb();
        const QList<int> pages{home::ChatPage, home::WorkspacePage, home::ActivityPage, home::MePage};
        // Each page as a window started in the theme shows it, or as a switch at run time leaves it.
        // One workspace for both windows: its address is on the Me page.
        Root root;
        // No reminder falls due meanwhile: its alerts dialog would dim the pages.
        root.workspace.server.route("GET", QString::fromLatin1(calendar_reminders::kDuePath),
                                    FakeReply::json({{"alerts", Json::array()}}));
        AccountRegistry &auth = root.registry.restored();
        root.registry.signIn(root.workspace);
        // Builds a new window started in the given theme and returns one picture for each page, in
        // the order of pages. The registry and its account are kept between calls, so the two
        // windows differ in nothing but how they came to their theme.
        const auto pictures = [&](theme::ThemeMode first) {
            root.app.reset();
            root.host.reset();
            // The appearance saved by the window before is the one a new window takes.
            wait(root.registry.store->write(QString::fromLatin1(orvel_app::kThemeKey), theme::themeModeName(first)));
            OrvelApp &app = root.show(auth, first);
            // Both windows must have the same size, or their pictures could not be compared pixel
            // by pixel.
            app.resize(desktop::kDefaultSize);
            QList<QImage> taken;
            for (const int index : pages) {
                app.home()->setPage(index);
                settle();
                // The switch comes while the page is open, so its live update is what gets
                // pictured. The theme is set back after the picture, so that the next page too is
                // opened in the first theme and then switched.
                if (first != shown) {
                    app.changeTheme(shown);
                    settle();
                }
                app.home()->setFocus(); // no focus ring where the two windows differ
                settle();
                taken << steadyPicture(&app);
                testing_support::screenshot(&app, QStringLiteral("app-%1-%2%3")
                                                      .arg(home::pageKey(index), theme::themeModeName(shown),
                                                           first == shown ? QString() : QStringLiteral("-switched")));
                if (first != shown) app.changeTheme(first);
            }
            // The last save finishes before the window goes.
            testing_support::waitUntil(
                [&] { return root.stored(orvel_app::kThemeKey) == std::optional(theme::themeModeName(first)); },
                "the theme's last save");
            return taken;
        };
        const QList<QImage> taken = pictures(start);
        for (int i = 0; i < pages.size(); ++i) {
            const QString name = home::pageKey(pages.at(i));
            QVERIFY2(countOf(taken.at(i), desktopGreys) == 0, qPrintable(name));
            // Guards against a blank or wrongly coloured picture, which would pass the check for
            // greys: the page colour must fill more than twenty rows' worth of pixels, that is
            // over 20000 in a picture 1000 wide.
            QVERIFY2(countOf(taken.at(i), {page}) > taken.at(i).width() * 20, qPrintable(name));
        }
        // The window started in the shown theme already, so a second one would only repeat it.
        if (start == shown) return;
        const QList<QImage> fresh = pictures(shown);
        for (int i = 0; i < pages.size(); ++i) {
            // Checked first because the loops take their bounds from the fresh picture and use
            // them to read both.
            QCOMPARE(taken.at(i).size(), fresh.at(i).size());
            int differing = 0;
            // Grows to the smallest rectangle around the differing pixels, to say where to look.
            // Differences at (3,4) and (10,6) give 3,4 with a size of 8x3.
            QRect where;
            for (int y = 0; y < fresh.at(i).height(); ++y) {
                for (int x = 0; x < fresh.at(i).width(); ++x) {
                    if (taken.at(i).pixel(x, y) == fresh.at(i).pixel(x, y)) continue;
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
            }
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1: %2 pixels differ in %3,%4 %5x%6")
                                                    .arg(home::pageKey(pages.at(i)))
                                                    .arg(differing)
                                                    .arg(where.x())
                                                    .arg(where.y())
                                                    .arg(where.width())
                                                    .arg(where.height())));
        }
    }

    // The host can outlive the view, as it does here. A hook left behind would call into a
    // destroyed view at the next update.
    void closingTheRootViewRemovesTheHook() {
        Root root;
        root.show(root.registry.restored());
        QVERIFY(root.host->updates().prepareRestart());
        root.app.reset();
        QVERIFY(!root.host->updates().prepareRestart());
    }
};

// The include below is needed because a class with Q_OBJECT is defined in this source file and not
// in a header.
ORVEL_TEST(OrvelAppTest)
#include "orvel_app_test.moc"
