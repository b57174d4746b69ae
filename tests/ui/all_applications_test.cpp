// Every application of the catalogue, every record kind and every page of the main window, opened
// the way the rail, the launcher and a notification open them, on an account that may use all of
// them. Only applications whose module is not registered may show "… is not available in this
// version yet."; a module that is built and still shows it somewhere fails here, so a module that
// forgets one of its ids, or a stand-in left behind in a section, is caught.

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/workspace/app_hub.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "features/home/module_registry.h"
#include "seed.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

constexpr int64_t kRecordId = 1;

// The seeded "demo" record without a module list (every module present) and with every gate the
// catalogue names.
Json everythingAllowed() {
    Json me = Json::object();
    for (const Json &user : seed::users()) {
        if (user["username"] == "demo") me = user["me"];
    }
    me.erase("modules");
    Json gates = Json::array();
    for (const WorkspaceApp &app : app_hub::catalogue()) {
        if (app.gate) gates.push_back(app.gate->toStdString());
    }
    me["gates"] = std::move(gates);
    return me;
}

struct Window {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    QPointer<Navigator> root;
    QPointer<HomeScreen> home;

    Window() {
        const TestWorkspace &routes = workspace.routes;
        workspace.server.route("GET", "/api/v1/me", [&routes, me = everythingAllowed()](const FakeRequest &request) {
            const Json user = routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            return FakeReply::json(user["username"] == "demo" ? me : user["me"]);
        });
        // A profile change opens only while the list still holds it.
        workspace.server.route("GET", "/api/v1/me/info-changes",
                               FakeReply::json({{"requests", Json::array({{{"id", kRecordId}, {"number", "PC-1"}}})}}));
        signedIn.signIn(workspace);
        window.resize(1280, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        root = new Navigator(home, &window);
        window.layout()->addWidget(root);
        window.show();
    }
    ~Window() {
        closeSheets();
        delete root;
    }

    static QList<ModalSheet *> sheets() {
        QList<ModalSheet *> shown;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *sheet = qobject_cast<ModalSheet *>(top); sheet && sheet->isVisible()) shown << sheet;
        }
        return shown;
    }
    static void closeSheets() {
        for (ModalSheet *sheet : sheets())
            sheet->reject();
        QTRY_VERIFY(sheets().isEmpty());
    }
    QWidget *topPage() const {
        Navigator *active = home->navigator()->current();
        return active ? active->top() : nullptr;
    }
};

// Where a "not available" page is, among every widget that exists now (shown or kept in a stack):
// empty when there is none.
QString notAvailableShown() {
    const QString sentence = ModulePlaceholder::message(QString()).trimmed();
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *placeholder = qobject_cast<ModulePlaceholder *>(widget))
            return QStringLiteral("placeholder of ") + placeholder->appId();
        const auto *label = qobject_cast<QLabel *>(widget);
        if (label && label->text().endsWith(sentence))
            return QStringLiteral("\"") + label->text() + QStringLiteral("\"");
    }
    return {};
}

// The module that answers for a record kind: the one added last that has an opener for it.
std::shared_ptr<const ShellModule> moduleOfKind(const QString &kind) {
    const auto all = module_registry::all();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->records.contains(kind)) return *it;
    }
    return nullptr;
}

} // namespace

class AllApplicationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueApplicationsOpen_data() {
        QTest::addColumn<QString>("app");
        int built = 0;
        for (const WorkspaceApp &app : app_hub::catalogue()) {
            const auto module = module_registry::forApp(app.id);
            if (!module || module->placeholder) continue;
            QTest::newRow(qPrintable(app.id)) << app.id;
            ++built;
        }
        // The guard itself: the built modules are found.
        QVERIFY(built > 5);
    }
    void catalogueApplicationsOpen() {
        QFETCH(QString, app);
        Window w;
        const auto entry = app_hub::find(app);
        QVERIFY(entry);
        QVERIFY(entry->allowed(w.signedIn.auth->activeSession()->me()));
        const QWidget *before = w.topPage();
        w.home->openApplication(*entry);
        // Opened as a page of its own, over the current one, or as a modal.
        QTRY_VERIFY(w.home->activeApp() == app || w.topPage() != before || !Window::sheets().isEmpty());
        drainEvents();
        QVERIFY2(notAvailableShown().isEmpty(), qPrintable(notAvailableShown()));
    }

    void recordKindsOpen_data() {
        QTest::addColumn<QString>("kind");
        QSet<QString> kinds;
        for (const auto &module : module_registry::all()) {
            for (auto it = module->records.cbegin(); it != module->records.cend(); ++it)
                kinds.insert(it.key());
        }
        for (const QString &kind : kinds) {
            if (!moduleOfKind(kind)->placeholder) QTest::newRow(qPrintable(kind)) << kind;
        }
    }
    void recordKindsOpen() {
        QFETCH(QString, kind);
        Window w;
        const auto target = NotificationTarget::parse({{"type", "activity"},
                                                       {"app", kind.toStdString()},
                                                       {"record_id", kRecordId},
                                                       {"workspace_id", "1"},
                                                       {"to_user_id", 1}});
        QVERIFY(target);
        wait(w.home->openNotification(*target));
        Navigator *active = w.home->navigator()->current();
        QVERIFY(active);
        QTRY_COMPARE(active->depth(), 2);
        drainEvents();
        QVERIFY2(notAvailableShown().isEmpty(), qPrintable(notAvailableShown()));
    }

    void mainWindowPagesOpen_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("messages") << int(home::ChatPage);
        QTest::newRow("workspace") << int(home::WorkspacePage);
        QTest::newRow("activity") << int(home::ActivityPage);
        QTest::newRow("me") << int(home::MePage);
    }
    void mainWindowPagesOpen() {
        QFETCH(int, page);
        Window w;
        w.home->setPage(page);
        QTRY_COMPARE(w.home->activeApp(), home::pageKey(page));
        QTRY_VERIFY(w.topPage() != nullptr);
        drainEvents();
        QVERIFY2(notAvailableShown().isEmpty(), qPrintable(notAvailableShown()));
    }
};

ORVEL_TEST(AllApplicationsTest)
#include "all_applications_test.moc"
