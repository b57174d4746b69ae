#include "core/account/upgrade.h"
#include "core/approvals/pending_approvals.h"
#include "core/mail/mail_summary.h"
#include "features/accounts/accounts_screen.h"
#include "features/accounts/workspace_shortcuts.h"
#include "features/accounts/workspace_switcher.h"
#include "features/home/home_rail.h"
#include "features/home/home_screen.h"
#include "features/login/login_screen.h"
#include "features/upgrade_recovery/upgrade_recovery_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Two accounts of the local test workspace, "demo" (19 unread) and then "sam" (4 unread, active).
struct TwoAccounts {
    testing_support::Workspace first;
    testing_support::Workspace second;
    testing_support::SignedIn signedIn;
    QString demo;
    QString sam;

    explicit TwoAccounts(std::function<void(FakeWorkspaceServer &)> secondRoutes = {}) {
        if (secondRoutes) secondRoutes(second.server);
        signedIn.signIn(first, QStringLiteral("demo"));
        signedIn.signIn(second, QStringLiteral("sam"));
        demo = first.idOf(1);
        sam = second.idOf(2);
    }
    AuthController &auth() { return *signedIn.auth; }
    WorkspaceAccount account(const QString &id) {
        for (const WorkspaceAccount &account : auth().accounts()) {
            if (account.id == id) return account;
        }
        return {};
    }
    // Waits until both inboxes have answered, and sam's two pending approvals and four unread
    // emails are known.
    void unreadKnown(int64_t demoUnread, int64_t samUnread) {
        for (const WorkspaceAccount &each : auth().accounts()) home::watchBadges(*each.session);
        QTRY_COMPARE_WITH_TIMEOUT(account(demo).unread(), demoUnread, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(account(sam).unread(), samUnread, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(approvals::pendingCount(*account(sam).session), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mail::focusedUnread(*account(sam).session), int64_t(4), 10000);
    }
};

// A window with a root navigator whose main page holds the account control.
struct Window {
    QWidget window;
    Navigator *root;
    QWidget *main;
    QAbstractButton *opener;
    Window() {
        window.resize(1000, 700);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        main = new QWidget;
        auto *column = new QVBoxLayout(main);
        opener = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Switch account"), main);
        column->addWidget(opener, 0, Qt::AlignLeft);
        column->addStretch();
        root = new Navigator(main, &window);
        layout->addWidget(root);
        window.show();
    }
    WorkspaceSwitcherMenu *menu() const { return window.findChild<WorkspaceSwitcherMenu *>(); }
};

struct SwitcherRun {
    int manage = 0;
    int settings = 0;
};

QWidget *item(WorkspaceSwitcherMenu *menu, const QString &id) {
    return menu->findChild<QWidget *>(QStringLiteral("switch-workspace-") + id);
}

CornerBadge *attentionBadge(QWidget *row) { return row->findChild<CornerBadge *>(QStringLiteral("attentionBadge")); }

bool sendKey(QWidget *target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat = false,
             quint32 scanCode = 0) {
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, QString(), repeat);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

class AccountsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void attentionSummary_data() {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("approvals");
        QTest::addColumn<qint64>("notifications");
        QTest::addColumn<qint64>("mail");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<qint64>("total");
        QTest::newRow("nothing") << 0LL << 0LL << 0LL << 0LL << "" << 0LL;
        QTest::newRow("one of each, approvals hide notifications")
            << 1LL << 1LL << 4LL << 1LL << "1 unread message · 1 pending approval · 1 unread email" << 3LL;
        QTest::newRow("notifications while no approval waits")
            << 0LL << 0LL << 4LL << 0LL << "4 new notifications" << 4LL;
        QTest::newRow("plurals") << 150LL << 2LL << 0LL << 3LL
                                 << "150 unread messages · 2 pending approvals · 3 unread emails" << 155LL;
        QTest::newRow("one notification") << 0LL << 0LL << 1LL << 2LL << "1 new notification · 2 unread emails" << 3LL;
    }
    void attentionSummary() {
        QFETCH(qint64, unread);
        QFETCH(qint64, approvals);
        QFETCH(qint64, notifications);
        QFETCH(qint64, mail);
        QFETCH(QString, summary);
        QFETCH(qint64, total);
        const accounts::Attention attention{unread, approvals, notifications, mail};
        QCOMPARE(accounts::attentionSummary(attention), summary);
        QCOMPARE(attention.total(), total);
    }

    void shortcutLabels() {
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(0), std::optional<QString>(QStringLiteral("Alt+1")));
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(8), std::optional<QString>(QStringLiteral("Alt+9")));
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(9), std::optional<QString>());
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(-1), std::optional<QString>());
        QCOMPARE(count_badge::text(99), QStringLiteral("99"));
        QCOMPARE(count_badge::text(100), QStringLiteral("99+"));
    }

    void switcherShowsEveryAccountAndSwitches() {
        TwoAccounts accounts;
        accounts.unreadKnown(19, 4);
        Window w;
        SwitcherRun run;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), [&] { ++run.manage; },
                                                     [&] { ++run.settings; });
        WorkspaceSwitcherMenu *menu = w.menu();
        QVERIFY(menu && menu->isVisible());
        // Under the opener, 6 px down, min(360, window - 24) wide.
        const QPoint openerBottomLeft = w.opener->mapToGlobal(QPoint(0, w.opener->height()));
        QCOMPARE(menu->pos(), openerBottomLeft + QPoint(0, 6));
        QCOMPARE(menu->width(), 360);
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("workspace-switcher-title"))->text(), QStringLiteral("Workspaces"));

        QWidget *demo = item(menu, accounts.demo);
        QWidget *sam = item(menu, accounts.sam);
        QVERIFY(demo && sam);
        QCOMPARE(demo->findChild<QLabel *>(QStringLiteral("shortcutLabel"))->text(), QStringLiteral("Alt+1"));
        QCOMPARE(sam->findChild<QLabel *>(QStringLiteral("shortcutLabel"))->text(), QStringLiteral("Alt+2"));
        QCOMPARE(attentionBadge(demo)->label(), std::optional<QString>(QStringLiteral("19")));
        QCOMPARE(attentionBadge(demo)->badge()->toolTip(), QStringLiteral("19 unread messages"));
        QCOMPARE(attentionBadge(sam)->label(), std::optional<QString>(QStringLiteral("10")));
        QCOMPARE(attentionBadge(sam)->badge()->toolTip(),
                 QStringLiteral("4 unread messages · 2 pending approvals · 4 unread emails"));
        QVERIFY(sam->findChild<QWidget *>(QStringLiteral("activeMark")));
        QVERIFY(!demo->findChild<QWidget *>(QStringLiteral("activeMark")));
        QVERIFY(static_cast<QAbstractButton *>(sam)->isChecked());
        testing_support::screenshot(menu, QStringLiteral("workspace-switcher"));

        QTest::mouseClick(static_cast<QAbstractButton *>(demo), Qt::LeftButton);
        wait(shown);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
        QCOMPARE(run.manage + run.settings, 0);
    }

    void switcherActions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("manage");
        QTest::addColumn<int>("settings");
        QTest::newRow("manage") << "manage" << 1 << 0;
        QTest::newRow("settings") << "settings" << 0 << 1;
    }
    void switcherActions() {
        QFETCH(QString, action);
        QFETCH(int, manage);
        QFETCH(int, settings);
        TwoAccounts accounts;
        Window w;
        SwitcherRun run;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), [&] { ++run.manage; },
                                                     [&] { ++run.settings; });
        auto *button = w.menu()->findChild<QAbstractButton *>(QStringLiteral("workspace-action-") + action);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        wait(shown);
        QCOMPARE(run.manage, manage);
        QCOMPARE(run.settings, settings);
        QVERIFY(!w.menu() || !w.menu()->isVisible());
    }

    void addAccountPushesTheSignInUntilCancelled() {
        TwoAccounts accounts;
        Window w;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        QTest::mouseClick(w.menu()->findChild<QAbstractButton *>(QStringLiteral("workspace-action-add")), Qt::LeftButton);
        QTRY_COMPARE(w.root->depth(), 2);
        QVERIFY(qobject_cast<LoginScreen *>(w.root->top()));
        QVERIFY(!shown.isReady());
        w.root->pop();
        wait(shown);
        QCOMPARE(w.root->depth(), 1);
    }

    void dismissedSwitcherDoesNothing() {
        TwoAccounts accounts;
        Window w;
        SwitcherRun run;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), [&] { ++run.manage; }, {});
        QTest::keyClick(w.menu(), Qt::Key_Escape);
        wait(shown);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        QCOMPARE(run.manage, 0);
    }

    void whileSigningInEverythingWaits() {
        TwoAccounts accounts;
        accounts.first.server.route("POST", "/api/v1/auth/login", FakeReply::json({{"token", "late"}}).delayed(400ms));
        Window w;
        auto signingIn = accounts.auth().signIn(accounts.first.base(), QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_VERIFY(accounts.auth().busy());
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        WorkspaceSwitcherMenu *menu = w.menu();
        QVERIFY(!item(menu, accounts.demo)->isEnabled());
        QVERIFY(!menu->findChild<QAbstractButton *>(QStringLiteral("workspace-action-add"))->isEnabled());
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier));
        wait(signingIn);
        QTRY_VERIFY(!accounts.auth().busy());
        QTRY_VERIFY(item(w.menu(), accounts.demo)->isEnabled());
        menu->choose(std::nullopt);
        wait(shown);
    }

    void altDigitSwitchesAccounts() {
        TwoAccounts accounts;
        accounts.unreadKnown(19, 4);
        auto *field = new QLineEdit;
        WorkspaceShortcuts shortcuts(accounts.auth(), field);
        theme::ThemeScope::install(&shortcuts, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        shortcuts.show();

        QTest::keyClick(&shortcuts, Qt::Key_1, Qt::AltModifier);
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
        QCOMPARE(accounts.signedIn.auth->activeSession()->userId(), 1);
        QTest::keyClick(&shortcuts, Qt::Key_2, Qt::AltModifier);
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        // From inside a focused field too: the field leaves Alt and a digit alone.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_1, Qt::AltModifier);
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
        QCOMPARE(field->text(), QString());
    }

    void keysThatAreNotShortcutsPassOn_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Alt+Shift+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier);
        QTest::newRow("Alt+keypad 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::KeypadModifier);
        QTest::newRow("Alt+3 with two accounts") << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("Alt+0") << int(Qt::Key_0) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("1 alone") << int(Qt::Key_1) << Qt::KeyboardModifiers();
    }
    void keysThatAreNotShortcutsPassOn() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        TwoAccounts accounts;
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyPress, key, modifiers));
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyRelease, key, modifiers));
        QTest::qWait(20);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
    }

    void heldKeySwitchesOnce() {
        TwoAccounts accounts;
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        // Repeats and the key-up are consumed too, and switch nothing.
        QVERIFY(sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, true));
        QVERIFY(sendKey(&shortcuts, QEvent::KeyRelease, Qt::Key_1, Qt::AltModifier));
        QTest::qWait(20);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        QVERIFY(sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier));
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
    }

    void attentionBadgesCapInTheSwitcherOnly() {
        TwoAccounts accounts([](FakeWorkspaceServer &server) {
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"conversations", Json::array()}, {"unread_total", 150}}));
        });
        accounts.unreadKnown(19, 150);
        Window w;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        QWidget *sam = item(w.menu(), accounts.sam);
        QCOMPARE(attentionBadge(sam)->label(), std::optional<QString>(QStringLiteral("99+")));
        QCOMPARE(attentionBadge(sam)->badge()->toolTip(),
                 QStringLiteral("150 unread messages · 2 pending approvals · 4 unread emails"));
        w.menu()->choose(std::nullopt);
        wait(shown);

        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        QWidget *card = screen->cardFor(accounts.sam);
        QVERIFY(card);
        QCOMPARE(attentionBadge(card)->label(), std::optional<QString>(QStringLiteral("156")));
        QCOMPARE(attentionBadge(screen->cardFor(accounts.demo))->label(), std::optional<QString>(QStringLiteral("19")));
        QVERIFY(card->findChild<QWidget *>(QStringLiteral("activeMark"))->isVisible());
        QVERIFY(!screen->cardFor(accounts.demo)->findChild<QWidget *>(QStringLiteral("activeMark"))->isVisible());
        QCOMPARE(card->findChild<QAbstractButton *>(QStringLiteral("signOut"))->toolTip(),
                 QStringLiteral("Sign out of Orvel Test Workspace"));
        testing_support::screenshot(&w.window, QStringLiteral("accounts-screen"));
        w.root->pop();
    }

    void theMainWindowOpensTheSwitcherAndTheAccountsPage() {
        TwoAccounts accounts;
        accounts.unreadKnown(19, 4);
        QWidget window;
        window.resize(1280, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *home = new HomeScreen({.session = accounts.auth().activeSession(), .auth = &accounts.auth()});
        QPointer<Navigator> root = new Navigator(home, &window);
        layout->addWidget(root);
        window.show();

        auto *entry = home->findChild<RailItem *>(QStringLiteral("rail-accounts"));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        WorkspaceSwitcherMenu *menu = nullptr;
        QTRY_VERIFY((menu = window.findChild<WorkspaceSwitcherMenu *>()) && menu->isVisible());
        QCOMPARE(attentionBadge(item(menu, accounts.demo))->label(), std::optional<QString>(QStringLiteral("19")));
        QTest::mouseClick(menu->findChild<QAbstractButton *>(QStringLiteral("workspace-action-manage")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AccountsScreen *>(root->top()));
        auto *screen = static_cast<AccountsScreen *>(root->top());
        QVERIFY(screen->cardFor(accounts.demo) && screen->cardFor(accounts.sam));
        // "Account and settings" closes the page and shows the Me page.
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("accountSettings")), Qt::LeftButton);
        QTRY_COMPARE(root->depth(), 1);
        QCOMPARE(home->page(), int(home::MePage));
        delete root;
    }

    void signOutAsksFirst() {
        TwoAccounts accounts;
        Window w;
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        auto *signOut = screen->cardFor(accounts.demo)->findChild<QAbstractButton *>(QStringLiteral("signOut"));

        QTest::mouseClick(signOut, Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Sign out of this account?"));
        QCOMPARE(dialog->message(),
                 QStringLiteral("Demo User · @demo · ") + accounts.first.base() +
                     QStringLiteral("\n\nSaved data and drafts for this account will be removed from this device. "
                                    "Your other accounts will stay signed in."));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Sign out"));
        testing_support::screenshot(dialog, QStringLiteral("accounts-sign-out-dialog"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!ConfirmDialog::openIn(screen));
        QCOMPARE(accounts.auth().accounts().size(), 2);

        // Closing the dialog is a no as well.
        QTest::mouseClick(signOut, Qt::LeftButton);
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        dialog->reject();
        QTRY_VERIFY(!ConfirmDialog::openIn(screen));
        QCOMPARE(accounts.first.server.requests("POST", "/api/v1/auth/logout").size(), 0);

        QTest::mouseClick(signOut, Qt::LeftButton);
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(accounts.auth().accounts().size(), 1);
        QCOMPARE(accounts.first.server.requests("POST", "/api/v1/auth/logout").size(), 1);
        QTRY_VERIFY(!screen->cardFor(accounts.demo));
        QVERIFY(screen->cardFor(accounts.sam));
    }

    void tappingAnAccountSwitchesAndCloses() {
        TwoAccounts accounts;
        Window w;
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        QTest::mouseClick(static_cast<QAbstractButton *>(screen->cardFor(accounts.demo)), Qt::LeftButton);
        QTRY_COMPARE(w.root->depth(), 1);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
    }

    void settingsClosesThePageFirst() {
        TwoAccounts accounts;
        Window w;
        int depthAtSettings = 0;
        auto *screen = new AccountsScreen(accounts.auth(), {}, [&] { depthAtSettings = w.root->depth(); });
        auto pushed = w.root->pushPage(screen);
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("accountSettings")), Qt::LeftButton);
        QCOMPARE(depthAtSettings, 1);
    }

    void previousClientCard_data() {
        QTest::addColumn<QString>("record"); // "{active}" stands for the active account's id
        QTest::addColumn<bool>("shown");
        QTest::newRow("names the active account")
            << "{\"accountIds\":[\"other\",\"{active}\"],\"drafts\":[],\"pendingWrites\":[]}" << true;
        QTest::newRow("names another account") << "{\"accountIds\":[\"other\"]}" << false;
        QTest::newRow("ids not a list") << "{\"accountIds\":\"{active}\"}" << false;
        QTest::newRow("not JSON") << "{accountIds" << false;
        QTest::newRow("no record") << QString() << false;
    }
    void previousClientCard() {
        QFETCH(QString, record);
        QFETCH(bool, shown);
        TwoAccounts accounts;
        if (!record.isEmpty()) {
            wait(accounts.signedIn.store->write(QString::fromLatin1(upgrade::kRecoveryKey),
                                                QString(record).replace(QStringLiteral("{active}"), accounts.sam)));
        }
        Window w;
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        QTest::qWait(50);
        QCOMPARE(screen->previousClientCard()->isVisible(), shown);
        if (!shown) return;
        QTest::mouseClick(static_cast<QAbstractButton *>(screen->previousClientCard()), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<UpgradeRecoveryScreen *>(w.root->top()));
    }
};

ORVEL_TEST(AccountsTest)
#include "accounts_test.moc"
