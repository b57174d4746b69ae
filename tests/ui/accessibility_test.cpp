// What assistive technology reads of the sign-in screen and the main window, through Qt's
// accessible interfaces (the tree a screen reader walks over the desktop's accessibility bus).

#include "core/chat/chat_module.h"
#include "features/accounts/workspace_switcher.h"
#include "features/home/home_rail.h"
#include "features/home/home_screen.h"
#include "features/login/login_screen.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractButton>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

QString describe(QAccessibleInterface *node) {
    QObject *object = node->object();
    const QRect box = node->rect();
    return QStringLiteral("%1 \"%2\" (role %3, %4x%5 at %6,%7)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"),
             object ? object->objectName() : node->text(QAccessible::Name))
        .arg(int(node->role()))
        .arg(box.width())
        .arg(box.height())
        .arg(box.x())
        .arg(box.y());
}

// Every node a user can reach: the hidden ones (and everything inside them) are skipped, as a
// screen reader skips them. Rows of item views are their views' accessible children and are
// checked like any other node.
void walk(QAccessibleInterface *node, QStringList &problems, int depth = 0) {
    if (!node || !node->isValid() || depth > 64) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    const QString name = node->text(QAccessible::Name).trimmed();
    if (state.focusable && name.isEmpty()) problems << QStringLiteral("focusable without a name: ") + describe(node);
    // Containers (pages, panes, scroll areas) are no Tab stops: the controls inside them are.
    static const QList<QAccessible::Role> containers{QAccessible::Client, QAccessible::Pane, QAccessible::LayeredPane,
                                                     QAccessible::Grouping};
    if (state.focusable && containers.contains(node->role())) problems << QStringLiteral("focusable container: ") + describe(node);
    if (node->role() == QAccessible::Graphic && name.isEmpty()) problems << QStringLiteral("unnamed image: ") + describe(node);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), problems, depth + 1);
}

QStringList problemsIn(QWidget *window) {
    QStringList problems;
    walk(QAccessible::queryAccessibleInterface(window), problems);
    return problems;
}

// The first shown node with this name, searched from the window's root.
QAccessibleInterface *findNamed(QAccessibleInterface *node, const QString &name, int depth = 0) {
    if (!node || !node->isValid() || depth > 64 || node->state().invisible) return nullptr;
    if (node->text(QAccessible::Name) == name) return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface *found = findNamed(node->child(i), name, depth + 1)) return found;
    }
    return nullptr;
}

QWidget *themedWindow(QWidget &window, QSize size) {
    window.resize(size);
    theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    return &window;
}

// The main window of a signed-in account as the root view shows it; `second` adds another
// account first, so the switcher has two rows.
struct MainWindow {
    testing_support::Workspace first;
    testing_support::Workspace second;
    testing_support::SignedIn signedIn;
    QWidget window;
    QPointer<Navigator> root;
    HomeScreen *home = nullptr;

    explicit MainWindow(bool twoAccounts = false) {
        if (twoAccounts) signedIn.signIn(second, QStringLiteral("sam"));
        signedIn.signIn(first, QStringLiteral("demo"));
        themedWindow(window, {1280, 800});
        home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        root = new Navigator(home, &window);
        window.layout()->addWidget(root);
        window.show();
    }
    ~MainWindow() { delete root; }

    // Lets the shown page start its loads after its first frame, take every answer and lay it out.
    bool settle() {
        drainEvents();
        const QNetworkAccessManager *http = signedIn.auth->activeSession()->client().httpClient();
        const bool answered = QTest::qWaitFor([http] { return http->findChildren<QNetworkReply *>().isEmpty(); }, 5000);
        drainEvents();
        return answered;
    }

    RailItem *rail(const QString &key) const { return home->findChild<RailItem *>(QStringLiteral("rail-") + key); }
    QAccessibleInterface *accessible(QWidget *widget) const { return QAccessible::queryAccessibleInterface(widget); }
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tab reaches only controls, and each says what it is: no nameless container, field or button.
    void signInScreenNamesEveryControl_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("adding");
        QTest::newRow("wide, with the QR panel") << 1100 << false;
        QTest::newRow("narrow") << 600 << false;
        QTest::newRow("adding an account") << 1100 << true;
    }
    void signInScreenNamesEveryControl() {
        QFETCH(int, width);
        QFETCH(bool, adding);
        testing_support::SignedIn registry;
        registry.restored();
        QWidget window;
        themedWindow(window, {width, 760});
        auto *screen = new LoginScreen(*registry.auth,
                                       {.onCancel = adding ? std::function<void()>([] {}) : nullptr, .clock = &registry.clock},
                                       &window);
        window.layout()->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(screen->wide(), width >= LoginScreen::kWideWidth);
        const QStringList problems = problemsIn(&window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        delete screen;
    }

    void mainWindowNamesEveryControl() {
        MainWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_VERIFY(chat::inbox(*w.signedIn.auth->activeSession()).data());
        QVERIFY(w.settle()); // the inbox's rows are laid out
        QStringList problems = problemsIn(&w.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // Every top-level page.
        for (const char *key : {"workspace", "me", "activity"}) {
            QTest::mouseClick(w.rail(QLatin1String(key)), Qt::LeftButton);
            QVERIFY(w.settle());
            problems = problemsIn(&w.window);
            QVERIFY2(problems.isEmpty(), qPrintable(QLatin1String(key) + QLatin1String(": ") + problems.join(QLatin1Char('\n'))));
        }
        QTest::mouseClick(w.rail(QStringLiteral("chat")), Qt::LeftButton);

        // With the workspace switcher open as well.
        auto shown = accounts::showWorkspaceSwitcher(w.rail(QStringLiteral("accounts")), *w.signedIn.auth, {}, {});
        QTRY_VERIFY(w.window.findChild<WorkspaceSwitcherMenu *>());
        problems = problemsIn(&w.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        w.window.findChild<WorkspaceSwitcherMenu *>()->choose(std::nullopt);
        wait(shown);
    }

    // Each rail entry is read as a button with its selected state, its label once, and pressing it
    // through the accessible action opens its page.
    void railEntriesAreButtonsWithASelectedState() {
        MainWindow w;
        for (RailItem *item : w.home->findChildren<RailItem *>()) {
            QAccessibleInterface *node = w.accessible(item);
            QVERIFY(node);
            QCOMPARE(node->role(), QAccessible::Button);
            QCOMPARE(node->text(QAccessible::Name), item->label());
            QVERIFY2(node->text(QAccessible::Description).isEmpty(), qPrintable(item->label()));
            QVERIFY(node->state().selectable);
            QVERIFY(!node->state().checkable);
            QCOMPARE(bool(node->state().selected), item->selected());
        }
        QVERIFY(w.accessible(w.rail(QStringLiteral("chat")))->state().selected);

        QAccessibleInterface *me = w.accessible(w.rail(QStringLiteral("me")));
        QVERIFY(me->actionInterface());
        QVERIFY(me->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        me->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(w.home->page(), int(home::MePage));
        QVERIFY(me->state().selected);
        QVERIFY(!w.accessible(w.rail(QStringLiteral("chat")))->state().selected);

        // The avatar standing in for the accounts entry's icon is not read; the entry is.
        QAccessibleInterface *accounts = w.accessible(w.rail(QStringLiteral("accounts")));
        QCOMPARE(accounts->text(QAccessible::Name), QStringLiteral("Accounts"));
        for (int i = 0; i < accounts->childCount(); ++i) {
            QAccessibleInterface *child = accounts->child(i);
            QVERIFY2(child->state().invisible || !child->text(QAccessible::Name).isEmpty(), qPrintable(describe(child)));
        }
    }

    // The switcher is part of the window's tree: its rows are found by name (the account and what
    // waits in it), the active one selected, and "Add account" is there to press.
    void switcherRowsAreFoundByName() {
        MainWindow w(true);
        const QString demoId = w.first.idOf(1);
        const QString samId = w.second.idOf(2);
        for (const WorkspaceAccount &account : w.signedIn.auth->accounts()) home::watchBadges(*account.session);
        // sam: 4 unread, 3 approvals, 4 emails; demo, shown in front: 19 unread and 6 approvals
        // (which ride on the activity badge ahead of its notifications).
        QTRY_COMPARE_WITH_TIMEOUT(accounts::attentionOf(w.signedIn.auth->accounts().at(0)).total(), int64_t(11), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(accounts::attentionOf(w.signedIn.auth->accounts().at(1)).total(), int64_t(25), 10000);

        QTest::mouseClick(w.rail(QStringLiteral("accounts")), Qt::LeftButton);
        QTRY_VERIFY(w.window.findChild<WorkspaceSwitcherMenu *>());
        QAccessibleInterface *root = w.accessible(&w.window);
        QAccessibleInterface *demo =
            findNamed(root, QStringLiteral("Orvel Test Workspace, Demo User · @demo, 19 unread messages · 6 pending approvals"));
        QAccessibleInterface *sam = findNamed(
            root, QStringLiteral("Orvel Test Workspace, Sam Rivera · @sam, 4 unread messages · 3 pending approvals · 4 unread emails"));
        QVERIFY(demo);
        QVERIFY(sam);
        QCOMPARE(demo->role(), QAccessible::Button);
        QVERIFY(demo->state().selected); // demo signed in last: the active account
        QVERIFY(!sam->state().selected);
        QAccessibleInterface *add = findNamed(root, QStringLiteral("Add account"));
        QVERIFY(add);
        QCOMPARE(add->role(), QAccessible::Button);
        QVERIFY(add->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // Pressing a row through its accessible action switches to its account.
        sam->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(w.signedIn.auth->activeId(), std::optional<QString>(samId));
        QVERIFY(demoId != samId);
    }
};

ORVEL_TEST(AccessibilityTest)
#include "accessibility_test.moc"
