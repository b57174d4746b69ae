/*
 * Checks the account switcher menu, the accounts page and the Alt+digit shortcuts against a
 * registry with two accounts, each signed in to its own fake server. TwoAccounts builds that
 * registry, the account signed in last being the active one, and Window supplies the navigator and
 * the button the menu opens from. Opening the menu gives a future: a test drives the widgets with
 * clicks or keys, waits for the future, and then reads the registry, the navigator's depth or the
 * drawn pixels. Tests that check exact counts call unreadKnown first, so that the badges are
 * settled before anything is compared.
 */
#include "core/account/module_descriptor.h"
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
#include "seed.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/accessibility.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Two accounts of the local test workspace, "demo" (19 unread) and then "sam" (4 unread, active).
struct TwoAccounts {
    // Both workspaces are declared before signedIn: members are destroyed in reverse order, so the
    // servers outlive the registry whose sessions talk to them.
    testing_support::Workspace first;
    testing_support::Workspace second;
    testing_support::SignedIn signedIn;
    // The registry's ids of the two accounts. The switcher's rows and the page's cards are looked
    // up by them.
    QString demo;
    QString sam;

    // secondRoutes changes sam's server before either sign-in, so the replaced replies already
    // answer the first request sam's session makes. Demo's server keeps its seeded replies.
    explicit TwoAccounts(std::function<void(FakeWorkspaceServer &)> secondRoutes = {}) {
        if (secondRoutes) secondRoutes(second.server);
        signedIn.signIn(first, QStringLiteral("demo"));
        // The order of the sign-ins matters twice: the last one is active, and the position in the
        // registry gives the shortcut, so demo is Alt+1 and sam is Alt+2.
        signedIn.signIn(second, QStringLiteral("sam"));
        demo = first.idOf(1);
        sam = second.idOf(2);
    }
    AccountRegistry &auth() { return *signedIn.auth; }
    // Looks the account up afresh on each call and returns a copy, so a check that polls sees the
    // current registry and not an old entry. An unknown id gives a default-constructed account;
    // callers that dereference its session must pass a registered id.
    WorkspaceAccount account(const QString &id) {
        for (const WorkspaceAccount &account : auth().accounts()) {
            if (account.id == id) return account;
        }
        return {};
    }
    // Waits until both inboxes have answered, and demo's six pending approvals, sam's three and sam's
    // four unread emails are known.
    void unreadKnown(int64_t demoUnread, int64_t samUnread) {
        // Watching is set up for both accounts before the first wait, because the waits below only
        // poll the counts.
        for (const WorkspaceAccount &each : auth().accounts()) home::watchBadges(*each.session);
        QTRY_COMPARE_WITH_TIMEOUT(account(demo).unread(), demoUnread, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(account(sam).unread(), samUnread, 10000);
        // Fixed by the seeded data, unlike the unread counts a test may override. With 19 unread,
        // demo's badge comes to 19 + 6 = 25; with 4 unread, sam's comes to 4 + 3 + 4 = 11.
        QTRY_COMPARE_WITH_TIMEOUT(approvals::pendingCount(*account(demo).session), 6, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(approvals::pendingCount(*account(sam).session), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mail::focusedUnread(*account(sam).session), int64_t(4), 10000);
    }
};

// A window with a root navigator whose main page holds the account control.
struct Window {
    // Held by value, so it goes with the fixture. The navigator is its child and the opener a
    // child of main, which is why the struct deletes nothing by hand.
    QWidget window;
    Navigator *root;
    QWidget *main;
    QAbstractButton *opener;
    explicit Window(QSize size = {1000, 700}, bool dark = false) {
        window.resize(size);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                        : theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        main = new QWidget;
        auto *column = new QVBoxLayout(main);
        opener = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Switch account"), main);
        // Left alignment keeps the button at its own width, and the stretch below holds it at the
        // top. The menu's expected position is worked out from this rectangle.
        column->addWidget(opener, 0, Qt::AlignLeft);
        column->addStretch();
        root = new Navigator(main, &window);
        layout->addWidget(root);
        window.show();
    }
    // Null when no menu exists in the window. A closed menu can still be found until it is
    // deleted, so tests poll for its absence or accept a hidden one.
    WorkspaceSwitcherMenu *menu() const { return window.findChild<WorkspaceSwitcherMenu *>(); }
    // The menu's rectangle in the window.
    QRect menuRect() const { return QRect(menu()->mapTo(&window, QPoint(0, 0)), menu()->size()); }
    // In window coordinates like menuRect, so the edges of the two rectangles can be compared
    // directly.
    QRect openerRect() const { return QRect(opener->mapTo(&window, QPoint(0, 0)), opener->size()); }
    // Takes the opener out of the layout and puts it at a place of the window.
    void moveOpener(QPoint at) {
        // The button leaves the layout first, or the next layout pass would put it back. move()
        // takes the parent's coordinates, hence the mapping from the window to main.
        main->layout()->removeWidget(opener);
        opener->move(main->mapFrom(&window, at));
    }
};

// Counts the calls of the switcher's two callbacks. Counters, unlike flags, also show a callback
// that ran twice.
struct SwitcherRun {
    int manage = 0;
    int settings = 0;
};

// A row carries its account's id in its object name. The result is null when the menu has no row
// for that id.
QWidget *item(WorkspaceSwitcherMenu *menu, const QString &id) {
    return menu->findChild<QWidget *>(QStringLiteral("switch-workspace-") + id);
}

CornerBadge *attentionBadge(QWidget *row) { return row->findChild<CornerBadge *>(QStringLiteral("attentionBadge")); }

// Returns whether a handler consumed the key. QTest's key helpers report no such result and cannot
// mark a key as an auto-repeat, so the event is built here. A new event starts out accepted, so
// the flag is cleared before sending; otherwise an ignored key would look consumed.
bool sendKey(QWidget *target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat = false,
             quint32 scanCode = 0) {
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, QString(), repeat);
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

// The class has no fields, so the tests share no state through it and can run in any order. QtTest
// pairs a slot ending in _data with the slot of the same name and runs that one once for each row.
class AccountsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The total follows the text: a kind of item left out of the summary is not counted either.
    void attentionSummary_data() {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("approvals");
        QTest::addColumn<qint64>("notifications");
        QTest::addColumn<qint64>("mail");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<qint64>("total");
        // Zero counts add neither words nor separators, so an account with nothing waiting has an
        // empty summary.
        QTest::newRow("nothing") << 0LL << 0LL << 0LL << 0LL << "" << 0LL;
        // The 4 notifications are left out because an approval waits: 1 + 1 + 1 = 3, not 7.
        QTest::newRow("one of each, approvals hide notifications")
            << 1LL << 1LL << 4LL << 1LL << "1 unread message · 1 pending approval · 1 unread email" << 3LL;
        QTest::newRow("notifications while no approval waits")
            << 0LL << 0LL << 4LL << 0LL << "4 new notifications" << 4LL;
        // The summary writes counts out in full, 150 here, and the total is 150 + 2 + 3 = 155.
        // Capping at 99+ belongs to the badge's text.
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
        // The registered modules' badges, as an account with these counts has them.
        accounts::Attention attention{.unread = unread, .notifications = notifications};
        // Goes through the registered modules so the test uses their real badge wording. A badge
        // other than approvals and mail gets 0, and so must leave the expected text alone.
        for (const auto &module : module_descriptor::all()) {
            if (!module->badge) continue;
            const qint64 count = module->name == QLatin1String("approvals") ? approvals
                                 : module->name == QLatin1String("mail")    ? mail
                                                                            : 0;
            // The entry points at the module's own badge description and holds only the count
            // beside it.
            attention.badges.append({&*module->badge, count});
        }
        QCOMPARE(accounts::attentionSummary(attention), summary);
        QCOMPARE(attention.total(), total);
    }

    void shortcutLabels() {
        // The index is zero-based and the digit is not: index 0 is Alt+1 and index 8 is Alt+9.
        // Index 9 would need a tenth digit key, so it has no label, as a negative index has none.
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(0), std::optional<QString>(QStringLiteral("Alt+1")));
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(8), std::optional<QString>(QStringLiteral("Alt+9")));
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(9), std::optional<QString>());
        QCOMPARE(workspace_shortcuts::workspaceShortcutLabel(-1), std::optional<QString>());
        // 99 is the last number written out; the cap starts at 100.
        QCOMPARE(count_badge::text(99), QStringLiteral("99"));
        QCOMPARE(count_badge::text(100), QStringLiteral("99+"));
    }

    void switcherShowsEveryAccountAndSwitches() {
        TwoAccounts accounts;
        // Waiting here lets the badge labels below be compared at once, without polling.
        accounts.unreadKnown(19, 4);
        Window w;
        SwitcherRun run;
        // The callbacks hold run by reference, so the future must finish before run goes out of
        // scope.
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), [&] { ++run.manage; },
                                                     [&] { ++run.settings; });
        WorkspaceSwitcherMenu *menu = w.menu();
        QVERIFY(menu && menu->isVisible());
        // Under the opener, 6 px down, min(360, window - 24) wide, in the window.
        QCOMPARE(menu->window(), &w.window);
        const QPoint openerBottomLeft = w.opener->mapToGlobal(QPoint(0, w.opener->height()));
        QCOMPARE(menu->mapToGlobal(QPoint(0, 0)), openerBottomLeft + QPoint(0, 6));
        // The window is 1000 wide, so min(360, 1000 - 24 = 976) is 360.
        QCOMPARE(menu->width(), 360);
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("workspace-switcher-title"))->text(), QStringLiteral("Workspaces"));

        QWidget *demo = item(menu, accounts.demo);
        QWidget *sam = item(menu, accounts.sam);
        QVERIFY(demo && sam);
        QCOMPARE(demo->findChild<QLabel *>(QStringLiteral("shortcutLabel"))->text(), QStringLiteral("Alt+1"));
        QCOMPARE(sam->findChild<QLabel *>(QStringLiteral("shortcutLabel"))->text(), QStringLiteral("Alt+2"));
        // 19 unread messages and 6 approvals make 25, and 4 + 3 + 4 make 11 for sam below. The
        // tooltip spells out the same parts.
        QCOMPARE(attentionBadge(demo)->label(), std::optional<QString>(QStringLiteral("25")));
        QCOMPARE(attentionBadge(demo)->badge()->toolTip(), QStringLiteral("19 unread messages · 6 pending approvals"));
        QCOMPARE(attentionBadge(sam)->label(), std::optional<QString>(QStringLiteral("11")));
        QCOMPARE(attentionBadge(sam)->badge()->toolTip(),
                 QStringLiteral("4 unread messages · 3 pending approvals · 4 unread emails"));
        // In the menu, the mark exists only in the active account's row. On the accounts page each
        // of the two cards has one, and its visibility tells which is active.
        QVERIFY(sam->findChild<QWidget *>(QStringLiteral("activeMark")));
        QVERIFY(!demo->findChild<QWidget *>(QStringLiteral("activeMark")));
        // item() returns a plain QWidget, while the selected state is read from a button; the rows
        // are buttons, so the cast holds.
        QVERIFY(accessibility::selected(static_cast<QAbstractButton *>(sam)));
        QVERIFY(!accessibility::selected(static_cast<QAbstractButton *>(demo)));
        testing_support::screenshot(&w.window, QStringLiteral("workspace-switcher"));

        QTest::mouseClick(static_cast<QAbstractButton *>(demo), Qt::LeftButton);
        // The switch is done by the time the future finishes, so the active id can be compared
        // without polling.
        wait(shown);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
        // Neither counter can go below zero, so a sum of 0 proves that neither callback ran.
        QCOMPARE(run.manage + run.settings, 0);
    }

    // Wherever it is opened from, the menu stays inside the window: under the opener when it fits,
    // else above it, else moved in, its rows scrolling when the window is too low for them.
    void switcherStaysInsideTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("opener");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("width");
        QTest::newRow("top left") << QSize(1000, 700) << QPoint(10, 10) << "below" << 360;
        // Only 60 px lie between the opener's top and the window's bottom edge, too few for the
        // menu, so it goes above.
        QTest::newRow("bottom of the window, as the rail's entry") << QSize(1000, 700) << QPoint(0, 640) << "above" << 360;
        // Starting at x 960, a 360 px menu would reach 1320 in a window 1000 wide, so it has to
        // shift left while staying below the opener.
        QTest::newRow("right edge") << QSize(1000, 700) << QPoint(960, 10) << "below, moved in" << 360;
        // The width gives way here: 300 - 24 = 276.
        QTest::newRow("narrow window") << QSize(300, 700) << QPoint(100, 10) << "below, moved in" << 276;
        // With the opener at y 90 of 200, the menu fits neither below nor above, so it may cover
        // the opener, and its rows may have to scroll.
        QTest::newRow("low window") << QSize(1000, 200) << QPoint(10, 90) << "moved in" << 360;
    }
    void switcherStaysInsideTheWindow() {
        QFETCH(QSize, window);
        QFETCH(QPoint, opener);
        QFETCH(QString, where);
        QFETCH(int, width);
        TwoAccounts accounts;
        Window w(window);
        w.moveOpener(opener);
        // A widget gets the keyboard focus only in an active window, and the row check below
        // depends on focus.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        QVERIFY(w.menu() && w.menu()->isVisible());
        QCOMPARE(w.menu()->window(), &w.window);
        const QRect menu = w.menuRect();
        const QRect from = w.openerRect();
        QVERIFY2(w.window.rect().contains(menu), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(menu.x()).arg(menu.y()).arg(menu.width()).arg(menu.height())));
        QCOMPARE(menu.width(), width);
        // QRect::bottom() is the last row inside the rectangle, so the + 1 gives the edge itself,
        // and 6 is the gap. The words in the where column choose the checks: "below, moved in"
        // fixes the top but not the left edge, and plain "moved in" fixes neither.
        if (where.startsWith(QLatin1String("below"))) QCOMPARE(menu.top(), from.bottom() + 1 + 6);
        if (where == QLatin1String("above")) QCOMPARE(menu.bottom() + 1, from.top() - 6);
        if (!where.contains(QLatin1String("moved in"))) QCOMPARE(menu.left(), from.left());
        // Every account is still reachable.
        for (const QString &id : {accounts.demo, accounts.sam}) {
            QAbstractButton *row = static_cast<QAbstractButton *>(item(w.menu(), id));
            // Focusing a row must scroll it into view. visibleRegion() leaves out what the scroll
            // area clips, so its height tells whether the whole row shows, give or take one pixel.
            row->setFocus();
            QTRY_VERIFY(row->visibleRegion().boundingRect().height() >= row->height() - 1);
        }
        QVERIFY(w.menu()->findChild<QWidget *>(QStringLiteral("workspace-action-add"))->isVisible());

        // A window that grows keeps the menu in place under the opener.
        w.window.resize(window.width(), window.height() + 400);
        // Polled, because the menu follows the window's new size through events that are handled
        // after resize() returns.
        QTRY_VERIFY(w.window.rect().contains(w.menuRect()));
        // Choosing nothing closes the menu and lets the future finish while the registry and the
        // window it works with still exist.
        w.menu()->choose(std::nullopt);
        wait(shown);
    }

    // The menu takes the focus (the active account's row), keeps Tab and the arrows among its own
    // controls, and gives the focus back when it closes without a choice.
    void switcherTakesTheFocusAndGivesItBack_data() {
        QTest::addColumn<bool>("escape"); // else a click outside the menu
        QTest::newRow("Escape") << true;
        QTest::newRow("click outside") << false;
    }
    void switcherTakesTheFocusAndGivesItBack() {
        QFETCH(bool, escape);
        TwoAccounts accounts;
        Window w;
        auto *field = new QLineEdit(w.main);
        w.main->layout()->addWidget(field);
        // A child added to a window that is already shown starts hidden, and a hidden field cannot
        // take the focus. Showing it at once avoids waiting for the layout to do it.
        field->show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        field->setFocus();
        // Confirms the starting point; without it the last focus check could not tell that the
        // focus was given back.
        QCOMPARE(QApplication::focusWidget(), field);

        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        WorkspaceSwitcherMenu *menu = w.menu();
        // Compared without polling: the row has the focus as soon as the call that opens the menu
        // returns.
        QCOMPARE(QApplication::focusWidget(), item(menu, accounts.sam));
        // With no widget given, QTest sends the key to the window that has the focus, so it
        // arrives at whichever control is focused at that moment, as a typed key would. The cast
        // picks the overload for widgets.
        const auto key = [](Qt::Key key) { QTest::keyClick(static_cast<QWidget *>(nullptr), key); };
        key(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), item(menu, accounts.demo));
        key(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), item(menu, accounts.sam));
        // Seven presses are more than the two rows and the add, manage and settings actions
        // together, so the focus must come round instead of leaving for the page behind.
        for (int i = 0; i < 7; ++i) {
            key(Qt::Key_Tab);
            QVERIFY(menu->isAncestorOf(QApplication::focusWidget()));
        }
        key(Qt::Key_Backtab);
        QVERIFY(menu->isAncestorOf(QApplication::focusWidget()));

        if (escape) {
            key(Qt::Key_Escape);
        } else {
            // The click goes to the native window and not to a chosen widget, so Qt itself finds
            // what lies under the point. The bottom right corner is clear of the menu, which hangs
            // from the opener at the top left.
            QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(w.window.width() - 5, w.window.height() - 5));
        }
        wait(shown);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        // The menu may outlive the future for a moment, so its deletion is polled.
        QTRY_VERIFY(!w.menu());
    }

    // Small muted type for the shortcut, a divider in the theme's colour that leaves the edges
    // free, and no drawn frame: the menu stands out by its shadow.
    void switcherLooks_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void switcherLooks() {
        QFETCH(bool, dark);
        TwoAccounts accounts;
        Window w({1000, 700}, dark);
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        WorkspaceSwitcherMenu *menu = w.menu();
        const auto &t = theme::of(menu);
        const QColor surface = t.color(t.colors.surface);
        auto *shortcut = item(menu, accounts.demo)->findChild<QLabel *>(QStringLiteral("shortcutLabel"));
        QCOMPARE(shortcut->palette().color(QPalette::WindowText), t.muted());
        // A font has its size in pixels or in points, and pixelSize() is -1 for one set in points,
        // so the limit of 12 is applied to whichever unit is in use.
        QVERIFY(shortcut->font().pixelSize() > 0 ? shortcut->font().pixelSize() <= 12 : shortcut->font().pointSizeF() <= 12);
        // As drawn: every pixel of "Alt+1" lies between the muted colour and the surface (a label
        // inside a button would otherwise take the button's text colour).
        const QImage image = menu->grab().toImage();
        const QRect label(shortcut->mapTo(menu, QPoint(0, 0)), shortcut->size());
        // Smoothed glyph edges blend the text colour with the surface, so their grays lie between
        // the two. The minimum and maximum serve both themes, as in the dark one the text is
        // lighter than its background. The margin of 12 allows for rounding.
        const int muted = qGray(t.muted().rgb());
        const int back = qGray(surface.rgb());
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                const int gray = qGray(image.pixel(x, y));
                QVERIFY2(gray >= qMin(muted, back) - 12 && gray <= qMax(muted, back) + 12, qPrintable(QString::number(gray)));
            }
        }

        // Sums the differences of the three channels: 7 off in each gives 21 and passes, 8 off in
        // each gives 24 and does not.
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 24;
        };
        // The top edge in the middle is the surface itself, not a frame.
        QVERIFY(near(image.pixelColor(image.width() / 2, 0), surface));
        // The divider's line: the theme's colour in the middle, nothing at the edges.
        auto *actions = menu->findChild<QWidget *>(QStringLiteral("workspace-switcher-actions"));
        // The divider is expected 8 px above the block of actions. Two rows either side are read
        // as well, so a small shift in rounding does not matter.
        const int lineY = actions->mapTo(menu, QPoint(0, 0)).y() - 8;
        const QColor divider = t.divider.color;
        const qreal alpha = divider.alphaF();
        // The theme's divider may be translucent, so the colour that reaches the screen is the
        // divider blended over the surface. For instance, black at alpha 0.12 over white gives
        // 0.88 in each channel.
        const QColor drawn = QColor::fromRgbF(divider.redF() * alpha + surface.redF() * (1 - alpha),
                                              divider.greenF() * alpha + surface.greenF() * (1 - alpha),
                                              divider.blueF() * alpha + surface.blueF() * (1 - alpha));
        // In the middle, one matching row of the five is enough, since the line is thinner than
        // the band. At x 4 all five must be surface, which proves that the line stops short of the
        // edge.
        bool line = false;
        for (int y = lineY - 2; y <= lineY + 2; ++y) line = line || near(image.pixelColor(image.width() / 2, y), drawn);
        QVERIFY(line);
        for (int y = lineY - 2; y <= lineY + 2; ++y) QVERIFY(near(image.pixelColor(4, y), surface));
        testing_support::screenshot(&w.window, dark ? QStringLiteral("workspace-switcher-dark") : QStringLiteral("workspace-switcher-light"));
        menu->choose(std::nullopt);
        wait(shown);
    }

    void switcherActions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("manage");
        QTest::addColumn<int>("settings");
        QTest::newRow("manage") << "manage" << 1 << 0;
        QTest::newRow("settings") << "settings" << 0 << 1;
    }
    // Each action must run its own callback exactly once and leave the other at 0.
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
        // Once the future has finished, the menu may be deleted already or only hidden and waiting
        // for deletion; both count as closed.
        QVERIFY(!w.menu() || !w.menu()->isVisible());
    }

    void addAccountPushesTheSignInUntilCancelled() {
        TwoAccounts accounts;
        Window w;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        QTest::mouseClick(w.menu()->findChild<QAbstractButton *>(QStringLiteral("workspace-action-add")), Qt::LeftButton);
        // Depth 2 is the main page with the sign-in page over it, so the menu found the navigator
        // from its opener.
        QTRY_COMPARE(w.root->depth(), 2);
        QVERIFY(qobject_cast<LoginScreen *>(w.root->top()));
        // The future covers the sign-in too, not just the menu. It stays open while the page is up
        // and finishes when the page is popped without a new account.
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
        // The key goes straight to the menu, so this test needs neither an active window nor a
        // focused row.
        QTest::keyClick(w.menu(), Qt::Key_Escape);
        wait(shown);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        QCOMPARE(run.manage, 0);
    }

    void whileSigningInEverythingWaits() {
        TwoAccounts accounts;
        // Set only after the fixture has signed in, so the delay hits just the sign-in started
        // below. The 400 ms keep the registry busy while the menu is opened and checked.
        accounts.first.server.route("POST", "/api/v1/auth/login", FakeReply::json({{"token", "late"}}).delayed(400ms));
        Window w;
        auto signingIn = accounts.auth().signIn(accounts.first.base(), QStringLiteral("demo"), QStringLiteral("demo"));
        // The menu is opened only once the registry reports itself busy, or its rows could still
        // be enabled.
        QTRY_VERIFY(accounts.auth().busy());
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        WorkspaceSwitcherMenu *menu = w.menu();
        QVERIFY(!item(menu, accounts.demo)->isEnabled());
        QVERIFY(!menu->findChild<QAbstractButton *>(QStringLiteral("workspace-action-add"))->isEnabled());
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        // While the registry is busy, Alt+1 is not consumed, although demo is there to switch to.
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier));
        wait(signingIn);
        QTRY_VERIFY(!accounts.auth().busy());
        // The menu that was open all along enables its rows again when the registry is free; it is
        // not opened a second time.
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
        // The session has changed along with the active id: user 1 is demo.
        QCOMPARE(accounts.signedIn.auth->activeSession()->userId(), 1);
        QTest::keyClick(&shortcuts, Qt::Key_2, Qt::AltModifier);
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        // From inside a focused field too: the field leaves Alt and a digit alone.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_1, Qt::AltModifier);
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
        // The digit must switch the account without also being typed into the field.
        QCOMPARE(field->text(), QString());
    }

    void keysThatAreNotShortcutsPassOn_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // Only Alt by itself makes a shortcut, so one more modifier passes the key on. The keypad
        // counts as a modifier too, which keeps Alt with keypad digits free for other uses.
        QTest::newRow("Alt+Shift+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier);
        QTest::newRow("Alt+keypad 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::AltModifier | Qt::KeypadModifier);
        // Two accounts use up Alt+1 and Alt+2; a digit with no account behind it is left to
        // others, and so is 0 in the next row.
        QTest::newRow("Alt+3 with two accounts") << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("Alt+0") << int(Qt::Key_0) << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("1 alone") << int(Qt::Key_1) << Qt::KeyboardModifiers();
    }
    void keysThatAreNotShortcutsPassOn() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        TwoAccounts accounts;
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        // Both halves of the keystroke must pass on, so that another handler sees a press together
        // with its release.
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyPress, key, modifiers));
        QVERIFY(!sendKey(&shortcuts, QEvent::KeyRelease, key, modifiers));
        // A switch would be queued at once; the flush waits for every queued account change.
        wait(accounts.auth().flush());
        // Sam is still active. The rows with the digit 1 would have made demo active had they been
        // taken for a shortcut.
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
    }

    void heldKeySwitchesOnce() {
        TwoAccounts accounts;
        WorkspaceShortcuts shortcuts(accounts.auth(), new QWidget);
        // Repeats and the key-up are consumed too, and switch nothing.
        QVERIFY(sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, true));
        QVERIFY(sendKey(&shortcuts, QEvent::KeyRelease, Qt::Key_1, Qt::AltModifier));
        wait(accounts.auth().flush());
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.sam));
        // The same key as a fresh press does switch, which proves that the repeat flag alone held
        // it back before.
        QVERIFY(sendKey(&shortcuts, QEvent::KeyPress, Qt::Key_1, Qt::AltModifier));
        QTRY_COMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
    }

    void attentionBadgesCapInTheSwitcherOnly() {
        TwoAccounts accounts([](FakeWorkspaceServer &server) {
            // The unread total comes from unread_total and not from the list, which is empty here.
            // Sam then has 150 + 3 + 4 = 157 waiting.
            server.route("GET", "/api/v1/chat/conversations",
                         FakeReply::json({{"conversations", Json::array()}, {"unread_total", 150}}));
        });
        accounts.unreadKnown(19, 150);
        Window w;
        auto shown = accounts::showWorkspaceSwitcher(w.opener, accounts.auth(), {}, {});
        QWidget *sam = item(w.menu(), accounts.sam);
        QCOMPARE(attentionBadge(sam)->label(), std::optional<QString>(QStringLiteral("99+")));
        QCOMPARE(attentionBadge(sam)->badge()->toolTip(),
                 QStringLiteral("150 unread messages · 3 pending approvals · 4 unread emails"));
        w.menu()->choose(std::nullopt);
        wait(shown);

        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        QWidget *card = screen->cardFor(accounts.sam);
        QVERIFY(card);
        // The page shows the same sum in full where the menu shows 99+.
        QCOMPARE(attentionBadge(card)->label(), std::optional<QString>(QStringLiteral("157")));
        QCOMPARE(attentionBadge(screen->cardFor(accounts.demo))->label(), std::optional<QString>(QStringLiteral("25")));
        // Each of the two cards has the mark, so its visibility is checked here and not its
        // existence.
        QVERIFY(card->findChild<QWidget *>(QStringLiteral("activeMark"))->isVisible());
        QVERIFY(!screen->cardFor(accounts.demo)->findChild<QWidget *>(QStringLiteral("activeMark"))->isVisible());
        QCOMPARE(card->findChild<QAbstractButton *>(QStringLiteral("signOut"))->toolTip(),
                 QStringLiteral("Sign out of Orvel Test Workspace"));
        // The identity line is a list tile's subtitle: muted, not the title's colour.
        const auto &t = theme::of(screen);
        const QImage identity = card->findChild<QLabel *>(QStringLiteral("accountIdentity"))->grab().toImage();
        QSet<QRgb> inks;
        for (int y = 0; y < identity.height(); ++y) {
            // Collects each colour drawn in the label. The alpha byte is forced to opaque because
            // QColor::rgb() returns opaque values, and the set compares all 32 bits.
            for (int x = 0; x < identity.width(); ++x) inks << (identity.pixel(x, y) | 0xFF000000u);
        }
        // The glyphs' solid parts carry the exact text colour, so finding muted and not finding
        // onSurface tells which one the label was drawn with.
        QVERIFY(inks.contains(t.muted().rgb()));
        QVERIFY(!inks.contains(t.color(t.colors.onSurface).rgb()));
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
        // The window owns the navigator as its child, and the test deletes it at the end. If a
        // check fails and returns early, the window deletes it instead.
        QPointer<Navigator> root = new Navigator(home, &window);
        layout->addWidget(root);
        window.show();

        auto *entry = home->findChild<RailItem *>(QStringLiteral("rail-accounts"));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        WorkspaceSwitcherMenu *menu = nullptr;
        // The macro evaluates its expression again on each poll, so the assignment inside leaves
        // menu at the widget that finally passed.
        QTRY_VERIFY((menu = window.findChild<WorkspaceSwitcherMenu *>()) && menu->isVisible());
        // The rail's entry sits low in the window: the menu opens above it, inside the window.
        QVERIFY(window.rect().contains(QRect(menu->mapTo(&window, QPoint(0, 0)), menu->size())));
        testing_support::screenshot(&window, QStringLiteral("workspace-switcher-from-the-rail"));
        QCOMPARE(attentionBadge(item(menu, accounts.demo))->label(), std::optional<QString>(QStringLiteral("25")));
        QTest::mouseClick(menu->findChild<QAbstractButton *>(QStringLiteral("workspace-action-manage")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AccountsScreen *>(root->top()));
        auto *screen = static_cast<AccountsScreen *>(root->top());
        QVERIFY(screen->cardFor(accounts.demo) && screen->cardFor(accounts.sam));
        // "Account and settings" closes the page and shows the Me page.
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("accountSettings")), Qt::LeftButton);
        // The page is gone first, then the home screen beneath it is asked which page it shows.
        QTRY_COMPARE(root->depth(), 1);
        QCOMPARE(home->page(), int(home::MePage));
        // Takes the pages down while the window around them is still whole.
        delete root;
    }

    // A long name is cut with an ellipsis; the row's badge, mark and sign-out button stay in view.
    void longNamesKeepTheRowControlsInView() {
        TwoAccounts accounts([](FakeWorkspaceServer &server) {
            // A copy of the second seeded user, sam, with just the name changed. The id stays the
            // same, so the fixture still finds the account as user 2.
            Json me = seed::users()[1]["me"];
            me["user"]["name"] = "Maximiliane Alexandra Konstantinopoulou-Wetherington of the Northern Regional Office";
            server.route("GET", "/api/v1/me", FakeReply::json(me));
        });
        accounts.unreadKnown(19, 4);
        Window w({720, 700});
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        // Positions are read only once the card is visible, since a page that is not shown yet has
        // no final layout.
        QTRY_VERIFY(screen->cardFor(accounts.sam) && screen->cardFor(accounts.sam)->isVisible());
        QWidget *card = screen->cardFor(accounts.sam);
        auto *scroll = screen->findChild<QScrollArea *>();
        // Without a horizontal scroll bar, the row had to shrink to fit and did not push its
        // controls out of view.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        const QRect view = scroll->viewport()->rect();
        for (const char *name : {"attentionBadge", "activeMark", "signOut"}) {
            auto *control = card->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(control && control->isVisible(), name);
            // Mapped into the viewport, so the check is against what the scroll area really shows.
            const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(view.contains(shown), name);
        }
        auto *identity = card->findChild<QLabel *>(QStringLiteral("accountIdentity"));
        QVERIFY(identity->text().startsWith(QStringLiteral("Maximiliane")));
        // The label keeps the full name in text() and shortens only what it draws. The first line,
        // before the line break, would need more width than the label has, which proves the cut.
        QVERIFY(identity->width() < identity->fontMetrics().horizontalAdvance(identity->text().section(QLatin1Char('\n'), 0, 0)));
        testing_support::screenshot(&w.window, QStringLiteral("accounts-screen-long-name"));
        w.root->pop();
    }

    void signOutAsksFirst() {
        TwoAccounts accounts;
        Window w;
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        auto *signOut = screen->cardFor(accounts.demo)->findChild<QAbstractButton *>(QStringLiteral("signOut"));

        QTest::mouseClick(signOut, Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        // The pointer is fetched again for each dialog, because the one before it has been closed.
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Sign out of this account?"));
        // Names the user and the server's address, so that accounts with the same user name on
        // different servers can be told apart.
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
        // And so is Enter: "Cancel" is the button it presses.
        QTest::mouseClick(signOut, Qt::LeftButton);
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QTRY_VERIFY(dialog->focusWidget());
        // The focus starts on the button that changes nothing, so pressing Enter by habit keeps
        // the account.
        QCOMPARE(dialog->focusWidget(), dialog->cancelButton());
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!ConfirmDialog::openIn(screen));
        QCOMPARE(accounts.auth().accounts().size(), 2);
        // Three refusals, by button, by closing and by Enter, must not have sent a single request
        // to the server.
        QCOMPARE(accounts.first.server.requests("POST", "/api/v1/auth/logout").size(), 0);

        QTest::mouseClick(signOut, Qt::LeftButton);
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(accounts.auth().accounts().size(), 1);
        // Compared without polling: the server has received the logout by the time the account
        // leaves the registry.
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
        // Tapping a card closes the page without a pop from the test. The switch is complete by
        // then, so the active id is compared directly.
        QTRY_COMPARE(w.root->depth(), 1);
        QCOMPARE(accounts.auth().activeId(), std::optional<QString>(accounts.demo));
    }

    void settingsClosesThePageFirst() {
        TwoAccounts accounts;
        Window w;
        // Starts at 0, a depth the navigator does not have here, so a callback that never ran is
        // told apart from one that ran too early, with the page still up at depth 2.
        int depthAtSettings = 0;
        auto *screen = new AccountsScreen(accounts.auth(), {}, [&] { depthAtSettings = w.root->depth(); });
        auto pushed = w.root->pushPage(screen);
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("accountSettings")), Qt::LeftButton);
        QCOMPARE(depthAtSettings, 1);
    }

    // The card appears only when the stored record is valid JSON whose accountIds is a list
    // holding the active account's id. Each other row breaks one of these conditions and must hide
    // the card without failing.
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
        // The row without a record skips the write altogether, so the key is absent from the store
        // and not merely empty.
        if (!record.isEmpty()) {
            // The write is waited for before the page is built, because the page reads the record
            // during its construction. The placeholder is replaced here since the id is known only
            // after the sign-in.
            wait(accounts.signedIn.store->write(QString::fromLatin1(upgrade::kRecoveryKey),
                                                QString(record).replace(QStringLiteral("{active}"), accounts.sam)));
        }
        Window w;
        auto *screen = new AccountsScreen(accounts.auth());
        auto pushed = w.root->pushPage(screen);
        // The record is read as the screen is built; the card shows once the screen does.
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->previousClientCard()->isVisible(), shown);
        // A hidden card cannot be clicked, so only the row that shows it goes on to open the
        // recovery screen.
        if (!shown) return;
        QTest::mouseClick(static_cast<QAbstractButton *>(screen->previousClientCard()), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<UpgradeRecoveryScreen *>(w.root->top()));
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included in that same file, after
// the class, which the next line does.
ORVEL_TEST(AccountsTest)
#include "accounts_test.moc"
