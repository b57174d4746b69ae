/*
 * Puts a MePage into a window, works it with simulated clicks and keys, and checks both what it
 * shows and what it hands on. Apart from versionText, the tests build their own Page harness,
 * which signs in against a fake workspace, and then call show(), since the page does not exist
 * before that. Page callbacks land in the harness's recorder fields, notification calls in
 * FakeHub's log and HTTP requests in the fake server. What the page should start from, such as a
 * stored layout, is written before show(). Results that come through the event loop are polled
 * with the QTRY macros, immediate ones compared directly.
 */
#include "core/account/session.h"
#include "core/base/errors.h"
#include "core/chat/display_preference.h"
#include "core/platform/desktop_updates.h"
#include "core/platform/notification_settings.h"
#include "features/home/me_page.h"
#include "features/home/desktop_update_banner.h"
#include "screenshot.h"
#include "seed.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/overlay.h"
#include "ui/scope.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <utility>

using namespace std::chrono_literals;
using testing_support::wait;

// addColumn and QFETCH carry their values in a QVariant, so the watermark column needs Json to be
// a known meta type.
Q_DECLARE_METATYPE(Json)

namespace {

// The notification hub as the page sees it: flags that change when set, a failure to give once,
// and a log of the calls.
class FakeHub : public NotificationSettings {
public:
    // notificationSwitches depends on these starting values: the first click on "Notifications"
    // must log "enabled off", and the first on previews "preview on".
    bool on = true;
    bool sounds = true;
    bool previews = false;
    // Has priority over push in the status entry; initialize() empties it.
    QString errorText;
    QString push;
    // Message of the next failing change; empty means that changes succeed. change() takes it out
    // when it uses it, so one assignment gives one failure.
    QString failNext;
    // Calls in the order they came, as "enabled off" or "initialize", so a test can compare the
    // whole list and notice an extra or misplaced call.
    QStringList calls;

    bool enabled() const override { return on; }
    bool sound() const override { return sounds; }
    bool preview() const override { return previews; }
    QString error() const override { return errorText; }
    QString pushStatus() const override { return push; }

    QCoro::Task<> setEnabled(bool value) override { return change(QStringLiteral("enabled"), on, value); }
    QCoro::Task<> setSound(bool value) override { return change(QStringLiteral("sound"), sounds, value); }
    QCoro::Task<> setPreview(bool value) override { return change(QStringLiteral("preview"), previews, value); }
    // The error is cleared before the notification, so a listener that reads error() in reply
    // already sees it empty. This is a plain function and not a coroutine: its effects are there
    // when the call returns.
    QCoro::Task<> initialize() override {
        calls << QStringLiteral("initialize");
        errorText.clear();
        notifyChanged();
        return done();
    }

private:
    static QCoro::Task<> done() { co_return; }
    // The message is taken by value so that it lives in the coroutine frame across the await. The
    // exception stays in the returned task and reaches whoever awaits it.
    static QCoro::Task<> failing(QString message) {
        co_await async::nextTurn();
        throw ApiException(500, QStringLiteral("failed"), message);
    }
    // The setting changes first; what follows may fail.
    QCoro::Task<> change(const QString &name, bool &flag, bool value) {
        calls << name + (value ? QStringLiteral(" on") : QStringLiteral(" off"));
        flag = value;
        notifyChanged();
        if (failNext.isEmpty()) return done();
        // The exchange empties failNext while handing its text on, so the change after this one
        // succeeds again.
        return failing(std::exchange(failNext, QString()));
    }
};

// The window around the page with everything the page is given, and recorders for what it reports.
// The order of the members matters: session is initialized from signedIn and workspace, so both
// must be declared before it, and they are destroyed after the window.
struct Page {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    // Only points to what signIn() returns; the harness does not delete it.
    Session *session = &signedIn.signIn(workspace);
    DesktopUpdates updates;
    QWidget window;
    // Null until show() is called, so a test must not use it earlier.
    MePage *page = nullptr;
    // Null unless show(true) was called or the test provides a hub itself.
    FakeHub *hub = nullptr;
    // Each callback of the page adds an entry here, so comparing with a list of one also proves
    // that the callback ran once.
    QList<theme::ThemeMode> themes;
    QList<QWidget *> switcherAt;
    int manageAccounts = 0;

    // The theme is installed on the window before show() creates the page as its child, so the
    // page is built under the chosen brightness.
    explicit Page(bool dark = false) {
        window.resize(1000, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                        : theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        // A layout constructed with a widget installs itself there and belongs to it, which is why
        // the pointer is not kept.
        new QVBoxLayout(&window);
        // Without margins the page can use the full 1000 pixels, and showsTheAccount needs it to
        // be wider than 760.
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // The body of a destructor runs before the members go. Left to the window, its parent, the
    // page would be deleted only after themes and switcherAt, which are declared later than the
    // window and which its callbacks write to. Deleting null, when show() was not called, does
    // nothing.
    ~Page() { delete page; }

    // Builds the page and shows the window. The hub has to be provided before the page is
    // constructed for it to be there from the start; noHubNoSwitches covers the other order.
    MePage &show(bool withHub = false) {
        // The cast back from the interface holds because the object handed in here is a FakeHub.
        if (withHub) hub = static_cast<FakeHub *>(scope::provide<NotificationSettings>(&window, new FakeHub));
        // The theme mode is light even if the harness is dark: dark decides only which theme the
        // window has, and appearanceAndMessageLayout expects the box to start at "Light".
        page = new MePage({.session = session,
                           .auth = signedIn.auth.get(),
                           .updates = &updates,
                           .themeMode = theme::ThemeMode::light,
                           .onThemeMode = [this](theme::ThemeMode mode) { themes << mode; },
                           .accounts = [this](QWidget *context) { switcherAt << context; },
                           .manageAccounts = [this] { ++manageAccounts; }},
                          &window);
        window.layout()->addWidget(page);
        window.show();
        return *page;
    }

    // Searches the whole tree below the window by object name and type, and gives null if there is
    // no match. The type is part of the key: "Notifications" names both a SettingsRow and an
    // OrvelSwitch. A null name matches any object of the type.
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
    SettingsRow *row(const QString &title) const { return find<SettingsRow>(title); }
    OrvelSwitch *toggle(const QString &name) const { return find<OrvelSwitch>(name); }
    // Treats a hidden dialog like a missing one, so the same call can be polled for opening and,
    // negated, for closing.
    QDialog *dialog(const QString &name) const {
        auto *found = find<QDialog>(name);
        return found && found->isVisible() ? found : nullptr;
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    OrvelButton *signOutButton() const { return find<OrvelButton>(QStringLiteral("signOut")); }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". A Page is
// local to the run that uses it, so accounts, routes and recorders do not carry over from one row
// to the next.
class MePageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, also after a failed one, so the platform forced by
    // noMessageLayoutOnPhones cannot reach the next test.
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    // What the page shows of the user and the workspace; the header opens the switcher and the
    // accounts entry the accounts screen.
    void showsTheAccount_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void showsTheAccount() {
        QFETCH(bool, dark);
        Page page(dark);
        page.show(true);
        QCOMPARE(page.find<QLabel>(QStringLiteral("meTitle"))->text(), QStringLiteral("Me"));
        QCOMPARE(page.find<QLabel>(QStringLiteral("meName"))->text(), QStringLiteral("Demo User"));
        QCOMPARE(page.find<QLabel>(QStringLiteral("meEmail"))->text(), QStringLiteral("demo@example.test"));
        QCOMPARE(page.find<QLabel>(QStringLiteral("meBrand"))->text(), QLatin1String(seed::kBrand));
        QCOMPARE(page.row(QStringLiteral("Workspace"))->subtitle(), page.workspace.base());
        QVERIFY(!page.row(QStringLiteral("Workspace"))->tappable());
        // Without an update service the update row stays out of sight.
        QVERIFY(page.find<DesktopUpdateSettings>(QString()));
        // isVisibleTo() asks whether the widget would show if the page did, so the result depends
        // on the widget's own state and not on the window's.
        QVERIFY(!page.find<DesktopUpdateSettings>(QString())->isVisibleTo(page.page));
        QVERIFY(page.page->width() > 760);
        // The layout may settle only in the event loop, so the width is polled first. The two
        // bounds together show that the row grows with the window but stops at 760 pixels although
        // the page is wider.
        QTRY_VERIFY(page.row(QStringLiteral("Workspace"))->width() > 500);
        QVERIFY(page.row(QStringLiteral("Workspace"))->width() <= 760);
        testing_support::screenshot(&page.window, dark ? QStringLiteral("me-dark") : QStringLiteral("me-light"));

        auto *avatar = page.find<QAbstractButton>(QStringLiteral("switchWorkspace"));
        QCOMPARE(avatar->toolTip(), QStringLiteral("Switch workspace"));
        QTest::mouseClick(avatar, Qt::LeftButton);
        // The callback gets the clicked widget itself as its context, and one entry means that it
        // was called once.
        QCOMPARE(page.switcherAt, QList<QWidget *>{avatar});
        QTest::mouseClick(page.row(QStringLiteral("Accounts and workspaces")), Qt::LeftButton);
        QCOMPARE(page.manageAccounts, 1);
    }

    // The entries are buttons: Space, Return and Enter all activate the focused one.
    void entriesActivateWithTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void entriesActivateWithTheKeyboard() {
        QFETCH(int, key);
        Page page;
        page.show(true);
        // Gives the entry the focus before the key, as a user would have reached it by keyboard.
        const auto press = [key](QWidget *entry) {
            entry->setFocus();
            QTest::keyClick(entry, Qt::Key(key));
        };
        auto *avatar = page.find<QAbstractButton>(QStringLiteral("switchWorkspace"));
        press(avatar);
        QTRY_COMPARE(page.switcherAt, QList<QWidget *>{avatar});
        press(page.row(QStringLiteral("Accounts and workspaces")));
        QTRY_COMPARE(page.manageAccounts, 1);
        press(page.toggle(QStringLiteral("Notifications")));
        // The hub starts switched on, so a single activation logs exactly "enabled off"; a key
        // handled twice would add "enabled on".
        QTRY_COMPARE(page.hub->calls, QStringList{QStringLiteral("enabled off")});
    }

    void watermark_data() {
        QTest::addColumn<Json>("watermark");
        QTest::addColumn<QString>("subtitle");
        const QString on = QStringLiteral("Enabled by your workspace");
        const QString off = QStringLiteral("Not enabled by your workspace");
        QTest::newRow("true") << Json{{"enabled", true}} << on;
        QTest::newRow("1") << Json{{"enabled", 1}} << on;
        // The number 1 counts as enabled but the text "1" does not, so the page must look at the
        // type of the value and not only at how it reads.
        QTest::newRow("text 1") << Json{{"enabled", "1"}} << off;
        QTest::newRow("false") << Json{{"enabled", false}} << off;
        // Null is a marker for watermark() to leave the settings as they came from the sign-in.
        QTest::newRow("absent") << Json(nullptr) << off;
    }
    void watermark() {
        QFETCH(Json, watermark);
        QFETCH(QString, subtitle);
        Page page;
        Json me = page.session->me();
        // me is a copy, so the change counts only once setMe() gives it back, and that happens
        // before show() builds the page from it.
        if (!watermark.is_null()) me["settings"]["watermark"] = watermark;
        page.session->setMe(me);
        page.show();
        QCOMPARE(page.row(QStringLiteral("Watermark"))->subtitle(), subtitle);
    }

    // Appearance goes to the main window; the message layout is stored for every account.
    void appearanceAndMessageLayout() {
        Page page;
        // Stored before the page exists, so that "Compact" below can only come from reading the
        // store.
        wait(page.session->store().write(QLatin1String(chat_display::kKey), QStringLiteral("compact")));
        page.show();
        auto *appearance = page.find<QComboBox>(QStringLiteral("Appearance"));
        QCOMPARE(appearance->currentText(), QStringLiteral("Light"));
        appearance->setFocus();
        // Down moves one entry from "Light", so this also fixes the order of the list, with dark
        // right after light.
        QTest::keyClick(appearance, Qt::Key_Down);
        QCOMPARE(page.themes, QList<theme::ThemeMode>{theme::ThemeMode::dark});
        // The other direction: a mode set from outside has to move the selection of the box.
        page.page->setThemeMode(theme::ThemeMode::system);
        QCOMPARE(appearance->currentText(), QStringLiteral("System"));

        auto *layout = page.find<QComboBox>(QStringLiteral("Message layout"));
        // Polled because the stored layout may arrive after the page is shown.
        QTRY_COMPARE(layout->currentText(), QStringLiteral("Compact"));
        QCOMPARE(page.row(QStringLiteral("Message layout"))->subtitle(), QStringLiteral("One flat column, grouped by sender"));
        layout->setFocus();
        // Up goes from compact to the entry above it, expanded. The subtitle and the preference
        // must follow at once, while the write to the store may finish later and is read again
        // until it matches.
        QTest::keyClick(layout, Qt::Key_Up);
        QCOMPARE(page.row(QStringLiteral("Message layout"))->subtitle(),
                 QStringLiteral("Bubbles, with your messages on the right"));
        QCOMPARE(ChatDisplayPreference::of(*page.session).mode(), ChatDisplayMode::expanded);
        QTRY_COMPARE(wait(page.session->store().read(QLatin1String(chat_display::kKey))),
                     std::optional<QString>(QStringLiteral("expanded")));
    }

    void noMessageLayoutOnPhones() {
        // Set before the page is built, which is when the rows are made; cleanup() takes it back.
        theme::setPlatformForTesting(theme::Platform::Android);
        Page page;
        page.window.resize(500, 900);
        page.show();
        // On phones the row does not exist at all, unlike the notification rows without a hub,
        // which exist but are hidden. Finding "Appearance" shows that the page itself was built.
        QVERIFY(!page.row(QStringLiteral("Message layout")));
        QVERIFY(page.row(QStringLiteral("Appearance")));
    }

    // The notification switches show the hub's flags and change them; sounds and previews keep
    // their values but cannot change while notifications are off.
    void notificationSwitches() {
        Page page;
        page.show(true);
        FakeHub &hub = *page.hub;
        auto *notifications = page.toggle(QStringLiteral("Notifications"));
        auto *sound = page.toggle(QStringLiteral("Notification sounds"));
        auto *preview = page.toggle(QStringLiteral("Show message previews"));
        QVERIFY(notifications->isChecked() && sound->isChecked() && !preview->isChecked());
        QVERIFY(sound->isEnabled() && preview->isEnabled());

        QTest::mouseClick(notifications, Qt::LeftButton);
        QCOMPARE(hub.calls, QStringList{QStringLiteral("enabled off")});
        QVERIFY(!notifications->isChecked());
        QVERIFY(sound->isChecked());
        QVERIFY(!sound->isEnabled() && !preview->isEnabled());
        // Clicks on disabled switches must not reach the hub; the log still holding one call is
        // the proof.
        QTest::mouseClick(sound, Qt::LeftButton);
        QTest::mouseClick(preview, Qt::LeftButton);
        QCOMPARE(hub.calls.size(), 1);

        // Notifications go on again first, since the other two switches take clicks only then. The
        // log is compared as a whole to fix this order as well.
        QTest::mouseClick(notifications, Qt::LeftButton);
        QTest::mouseClick(preview, Qt::LeftButton);
        QTest::mouseClick(sound, Qt::LeftButton);
        QCOMPARE(hub.calls, (QStringList{QStringLiteral("enabled off"), QStringLiteral("enabled on"),
                                         QStringLiteral("preview on"), QStringLiteral("sound off")}));
        QVERIFY(preview->isChecked() && !sound->isChecked());

        // A failure after the setting changed: the switch shows the setting, the toast says why.
        hub.failNext = QStringLiteral("The push token could not be removed.");
        // The hub is on here, so the click switches it off: change() clears the flag, then fails
        // with the message above. The toast is polled because the failure comes through a task.
        QTest::mouseClick(notifications, Qt::LeftButton);
        QTRY_COMPARE(page.snackBar(), QStringLiteral("The push token could not be removed."));
        QVERIFY(!notifications->isChecked());
    }

    // The status entry shows the hub's error, else the push status, with a retry.
    void notificationStatus_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("push");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << QString() << QString() << QString();
        QTest::newRow("push status") << QString() << QStringLiteral("Push is not registered yet.")
                                     << QStringLiteral("Push is not registered yet.");
        QTest::newRow("error first") << QStringLiteral("Notifications could not start.")
                                     << QStringLiteral("Push is not registered yet.")
                                     << QStringLiteral("Notifications could not start.");
    }
    void notificationStatus() {
        QFETCH(QString, error);
        QFETCH(QString, push);
        QFETCH(QString, shown);
        Page page;
        page.show(true);
        page.hub->errorText = error;
        page.hub->push = push;
        // Writing the fields directly skips notifyChanged(), so the signal is emitted by hand to
        // make the page read them again.
        Q_EMIT page.hub->changed();
        auto *status = page.row(QStringLiteral("Notification status"));
        // The row exists in all cases and only its visibility depends on the text, so it can be
        // looked up before the check.
        QCOMPARE(status->isVisibleTo(page.page), !shown.isEmpty());
        // With nothing to report the row is hidden, and there is no retry to press.
        if (shown.isEmpty()) return;
        QCOMPARE(status->subtitle(), shown);
        QTest::mouseClick(page.find<OrvelButton>(QStringLiteral("retryNotifications")), Qt::LeftButton);
        QCOMPARE(page.hub->calls, QStringList{QStringLiteral("initialize")});
    }

    void noHubNoSwitches() {
        Page page;
        page.show();
        for (const char *name : {"Notifications", "Notification sounds", "Show message previews", "Notification status"}) {
            // The rows are there without a hub but stay hidden. QVERIFY2 prints the name, as a
            // failure inside the loop would not tell which row it was.
            QVERIFY2(!page.row(QLatin1String(name))->isVisibleTo(page.page), name);
        }
        // A hub provided later is found once the page is shown again.
        page.page->hide();
        page.hub = static_cast<FakeHub *>(scope::provide<NotificationSettings>(&page.window, new FakeHub));
        page.page->show();
        QVERIFY(page.row(QStringLiteral("Notifications"))->isVisibleTo(page.page));
    }

    void versionText_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with build") << QStringLiteral("1.20.22+47") << QStringLiteral("1.20.22 (47)");
        QTest::newRow("without build") << QStringLiteral("2.0.1") << QStringLiteral("2.0.1");
        QTest::newRow("empty build") << QStringLiteral("2.0.1+") << QStringLiteral("2.0.1");
        // The version is the part before the plus sign and the build the part after it. Without a
        // build the brackets go too, and without a version nothing is shown, even if there is a
        // build.
        QTest::newRow("no version") << QStringLiteral("+12") << QString();
        QTest::newRow("nothing") << QString() << QString();
    }
    void versionText() {
        QFETCH(QString, package);
        QFETCH(QString, shown);
        QCOMPARE(me_page::versionText(package), shown);
    }

    // The connection test times "/api/v1/me" and shows it with the version and the address.
    void connectionTest_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("status");
        QTest::newRow("connected") << FakeReply::json({{"user", {{"id", 1}}}}) << QStringLiteral("Connected \u00B7 0 ms");
        QTest::newRow("unreachable") << FakeReply::drop()
                                     << QStringLiteral("Unable to reach your workspace. Check your connection and try again.");
        QTest::newRow("refused") << FakeReply::json({{"message", "The workspace is down for maintenance."}}, 503)
                                 << QStringLiteral("The workspace is down for maintenance.");
    }
    void connectionTest() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, status);
        Page page;
        page.show();
        // Replaced only after the sign-in and show(), so that a dropped or refused reply hits the
        // connection test and not the setup.
        page.workspace.server.route("GET", QStringLiteral("/api/v1/me"), reply);
        // Counts all requests for the address so far. Others may have asked before the test does,
        // so the checks compare with a count taken just before the press and not with a fixed
        // number.
        const auto asked = [&page] { return int(page.workspace.server.requests("GET", QStringLiteral("/api/v1/me")).size()); };
        const int before = asked();
        QTest::mouseClick(page.row(QStringLiteral("About and connection test")), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("aboutDialog")));
        QDialog *about = page.dialog(QStringLiteral("aboutDialog"));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("About Orvel"));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(),
                 QStringLiteral("Version ") + me_page::versionText(QStringLiteral(ORVEL_VERSION)));
        QVERIFY(!me_page::applicationVersion().isEmpty());
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutAddress"))->text(), page.workspace.base());
        QVERIFY(about->findChild<QLabel *>(QStringLiteral("aboutAddress"))->textInteractionFlags() &
                Qt::TextSelectableByMouse);
        // Read once, without polling, as soon as the dialog is visible: the result must be in
        // place when the dialog opens.
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("aboutStatus"))->text(), status);
        testing_support::screenshot(about, QStringLiteral("me-about"));
        QTest::mouseClick(about->findChild<OrvelButton *>(QStringLiteral("close")), Qt::LeftButton);
        QTRY_VERIFY(!page.dialog(QStringLiteral("aboutDialog")));
        QVERIFY(asked() > before);

        // Every press asks again.
        const int first = asked();
        QTest::mouseClick(page.row(QStringLiteral("About and connection test")), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("aboutDialog")));
        QVERIFY(asked() > first);
        page.dialog(QStringLiteral("aboutDialog"))->reject();
    }

    // The question names the unsent messages; only "Sign out" signs the page's account out.
    void signOutAsks_data() {
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("answer"); // 0 cancel, 1 escape, 2 sign out, 3 Enter (Cancel is the default)
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("Your saved workspace data will be removed from this device.");
        QTest::newRow("empty queue, cancel") << 0 << 0 << none;
        QTest::newRow("three queued, dismissed") << 3 << 1
                                                 << QStringLiteral("3 unsent messages are still on this device. "
                                                                   "Signing out will remove them.");
        QTest::newRow("one queued, sign out") << 1 << 2
                                              << QStringLiteral("1 unsent messages are still on this device. "
                                                                "Signing out will remove them.");
        QTest::newRow("empty queue, sign out") << 0 << 2 << none;
        QTest::newRow("empty queue, Enter") << 0 << 3 << none;
    }
    void signOutAsks() {
        QFETCH(int, queued);
        QFETCH(int, answer);
        QFETCH(QString, text);
        Page page;
        Json entries = Json::array();
        // The number of entries is what the question reports. No queued message still writes an
        // empty array, so that case means an empty queue and not a missing key.
        for (int i = 0; i < queued; ++i) entries.push_back({{"ref", "ref-" + std::to_string(i)}, {"conversation_id", 4}});
        // The outbox key carries the prefix of the session, so the messages belong to this
        // account.
        wait(page.session->store().write(page.session->keyPrefix() + QStringLiteral("outbox"),
                                         QString::fromStdString(entries.dump())));
        page.show();
        // The delay keeps the request open long enough to observe the "Signing out…" state; an
        // instant reply could end it between two polls.
        page.workspace.server.route("POST", QStringLiteral("/api/v1/auth/logout"), FakeReply::empty(204).delayed(150ms));

        QTest::mouseClick(page.signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("signOutDialog")));
        QDialog *question = page.dialog(QStringLiteral("signOutDialog"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Sign out of Orvel?"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("dialogText"))->text(), text);
        if (answer == 2) testing_support::screenshot(question, QStringLiteral("me-sign-out"));

        if (answer == 0) QTest::mouseClick(question->findChild<OrvelButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        if (answer == 1) QTest::keyClick(question, Qt::Key_Escape);
        if (answer == 2) QTest::mouseClick(question->findChild<OrvelButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        if (answer == 3) {
            QTRY_VERIFY(question->focusWidget());
            // focusWidget() of the dialog is the child that holds the focus within it, whether or
            // not the window is active. Return is sent to that widget, so the check proves that
            // Enter means cancel.
            QCOMPARE(question->focusWidget(), question->findChild<OrvelButton *>(QStringLiteral("cancel")));
            QTest::keyClick(question->focusWidget(), Qt::Key_Return);
        }
        QTRY_VERIFY(!page.dialog(QStringLiteral("signOutDialog")));

        if (answer != 2) {
            // A sign-out would be queued as the dialog closes; the flush waits for queued changes.
            wait(page.signedIn.auth->flush());
            QCOMPARE(page.signedIn.auth->accounts().size(), 1);
            QVERIFY(!page.page->signingOut());
            QCOMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/auth/logout")).size(), 0);
            return;
        }
        // The steps are checked in the order they happen: busy while the reply is delayed, then
        // the account gone, then the button back to its normal text. One request and no toast
        // complete a successful sign-out.
        QTRY_VERIFY(page.page->signingOut());
        QCOMPARE(page.signOutButton()->text(), QStringLiteral("Signing out\u2026"));
        QVERIFY(!page.signOutButton()->isEnabled());
        QTRY_VERIFY(page.signedIn.auth->accounts().isEmpty());
        QTRY_VERIFY(!page.page->signingOut());
        QCOMPARE(page.signOutButton()->text(), QStringLiteral("Sign out"));
        QCOMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/auth/logout")).size(), 1);
        QVERIFY(page.snackBar().isEmpty());
    }

    // A failed logout still removes the account, and the page says why.
    void failedLogoutIsShown() {
        Page page;
        page.show();
        page.workspace.server.route("POST", QStringLiteral("/api/v1/auth/logout"),
                                    FakeReply::json({{"message", "Logout failed on the server."}}, 500));
        QTest::mouseClick(page.signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("signOutDialog")));
        QTest::mouseClick(page.dialog(QStringLiteral("signOutDialog"))->findChild<OrvelButton *>(QStringLiteral("confirm")),
                          Qt::LeftButton);
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Logout failed on the server."));
        // Not polled: by the time the toast is up, the account must be gone and the busy state
        // over.
        QVERIFY(page.signedIn.auth->accounts().isEmpty());
        QVERIFY(!page.page->signingOut());
    }

    // In the dark theme both dialogs are light text on the dark surface over the dimmed window, and
    // Enter in the sign-out question keeps the account.
    void dialogsInTheDarkTheme() {
        Page page(true);
        page.show();
        // Taken from the theme in force at the page, so the test follows the palette instead of
        // fixing a colour.
        const QColor text = theme::of(page.page).color(theme::of(page.page).colors.onSurface);
        QTest::mouseClick(page.row(QStringLiteral("About and connection test")), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("aboutDialog")));
        QDialog *about = page.dialog(QStringLiteral("aboutDialog"));
        for (const char *name : {"dialogTitle", "aboutVersion", "aboutAddress"}) {
            QCOMPARE(about->findChild<QLabel *>(QString::fromLatin1(name))->palette().color(QPalette::WindowText), text);
        }
        QVERIFY(OverlayLayer::of(&page.window)->barrierShown());
        testing_support::screenshotWithDialogs(&page.window, QStringLiteral("me-about-dark"));
        // The first dialog has to be gone before the sign-out question is opened and looked up.
        about->reject();
        QTRY_VERIFY(!page.dialog(QStringLiteral("aboutDialog")));

        QTest::mouseClick(page.signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(page.dialog(QStringLiteral("signOutDialog")));
        QDialog *question = page.dialog(QStringLiteral("signOutDialog"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("dialogText"))->palette().color(QPalette::WindowText), text);
        testing_support::screenshotWithDialogs(&page.window, QStringLiteral("me-sign-out-dark"));
        // Asks for the focus of the whole application, a stricter check than the one in
        // signOutAsks, which looks only inside the dialog. It is polled because the focus may
        // arrive after the dialog is visible.
        QTRY_COMPARE(QApplication::focusWidget(), question->findChild<OrvelButton *>(QStringLiteral("cancel")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!page.dialog(QStringLiteral("signOutDialog")));
        // A sign-out would be queued as the dialog closes; the flush waits for queued changes.
        wait(page.signedIn.auth->flush());
        QCOMPARE(page.signedIn.auth->accounts().size(), 1);
        QCOMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/auth/logout")).size(), 0);
    }
};

// The class has Q_OBJECT in a .cpp file, so its generated meta-object code must be included below,
// after the class definition.
ORVEL_TEST(MePageTest)
#include "me_page_test.moc"
