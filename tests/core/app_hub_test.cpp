/*
 * Checks which workspace apps an account may open and how its pinned apps are loaded, changed,
 * saved and refreshed. Fixture builds a session over a fake server and a preferences store in a
 * temporary folder, and its open() creates the hub and waits until the hub is ready. Capabilities
 * come from the account record given to the session, or later from a refresh reply, and they
 * filter what pinned() and available() show, while pins() keeps the full list. Pins live in the
 * store under a key of the session, so a test that needs saved pins writes them before calling
 * open().
 */
#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "core/workspace/app_hub.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using testing_support::wait;

namespace {

// Keeps the order of the apps, so the comparisons below check order as well as content.
QStringList idsOf(const QList<WorkspaceApp> &apps) {
    QStringList ids;
    for (const WorkspaceApp &app : apps) ids << app.id;
    return ids;
}

Json parse(const QString &text) { return *json::decode(text.toUtf8()); }

// A session of one account over a store in the temporary home (or one that cannot save).
struct Fixture {
    // The default record names a user but has no capability lists. With storeSaves false the path
    // lies in folders that are not created here, which is how a save is made to fail.
    explicit Fixture(Json me = {{"user", {{"id", 4}}}}, bool storeSaves = true) {
        const QString path = storeSaves ? folder.filePath(QStringLiteral("preferences.sqlite3"))
                                        : folder.filePath(QStringLiteral("missing/folder/preferences.sqlite3"));
        store = wait(PreferencesStore::open(path));
        // The session gets a plain pointer to the clock, so the clock must outlive it.
        session = std::make_unique<Session>(std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token")),
                                            std::move(me), store, SessionOptions{.clock = &clock});
    }
    // The hub was built on a reference to the session, so it goes first. Closing is waited for
    // here, while the store, server and clock still exist; the members are destroyed only after
    // this body has run.
    ~Fixture() {
        hub.reset();
        wait(session->close());
    }

    // The stored pins are not dependable until ready() has finished. Calling this again after
    // hub.reset() builds a new hub over the same session and store.
    AppHub &open() {
        hub = std::make_unique<AppHub>(*session);
        wait(hub->ready());
        return *hub;
    }
    // Writes the same key that saved() reads. It has to run before open(), because the hub takes
    // its starting pins from there.
    void stored(const QString &text) { wait(store->write(session->keyPrefix() + QStringLiteral("app-hub"), text)); }
    std::optional<QString> saved() { return wait(store->read(session->keyPrefix() + QStringLiteral("app-hub"))); }

    // Members are destroyed from last to first, so the folder, clock and server declared here
    // outlive the store and session that use them.
    QTemporaryDir folder;
    FakeClock clock;
    FakeWorkspaceServer server;
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<Session> session;
    std::unique_ptr<AppHub> hub;
};

// Expenses, leave and payslips have both a module and a gate in this record; approvals, projects
// and agreements are offered on their module alone.
const Json kEverything = {{"modules", {"approvals", "my.expenses", "my.leave", "my.payslips", "projects", "my.agreements"}},
                          {"gates", {"view-expense-claims-self", "view-leave-self", "view-my-payslips"}}};

} // namespace

class AppHubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The two lists have opposite defaults: without a modules list every module counts as granted,
    // without a gates list no gate does. An app that needs both, such as leave, fails when either
    // one is lacking.
    void allowed_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no modules list: every module") << "projects" << R"({})" << true;
        QTest::newRow("no gates list: no gate") << "leave" << R"({})" << false;
        QTest::newRow("module missing") << "projects" << R"({"modules":["chat"]})" << false;
        QTest::newRow("module and gate") << "leave" << R"({"modules":["my.leave"],"gates":["view-leave-self"]})" << true;
        QTest::newRow("gate without module") << "leave" << R"({"modules":[],"gates":["view-leave-self"]})" << false;
        // A modules value of the wrong type is treated like a missing list, so the gate alone
        // decides.
        QTest::newRow("modules not a list") << "leave" << R"({"modules":"x","gates":["view-leave-self"]})" << true;
        QTest::newRow("finance with its module") << "finance" << R"({"modules":["desktop.finance"]})" << true;
        QTest::newRow("profile needs nothing") << "profile" << R"({"modules":[],"gates":[]})" << true;
    }
    void allowed() {
        QFETCH(QString, id);
        QFETCH(QString, capabilities);
        QFETCH(bool, allowed);
        // The result of find() is used without a check, so the ids in the table must exist in the
        // catalogue.
        QCOMPARE(app_hub::find(id)->allowed(parse(capabilities)), allowed);
    }

    void matches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("description") << "TASKS" << QStringList{"projects"};
        QTest::newRow("title with spaces around") << "  payslips " << QStringList{"payslips"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    // The whole catalogue is searched and the full list of hits compared, so an extra match fails
    // as much as a missing one. A new app that mentions tasks or payslips can therefore break a
    // row.
    void matches() {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QStringList found;
        for (const WorkspaceApp &app : app_hub::catalogue()) {
            if (app.matches(query)) found << app.id;
        }
        QCOMPARE(found, ids);
    }

    void catalogue() {
        const QList<WorkspaceApp> &apps = app_hub::catalogue();
        // Adding or removing an app means changing this count, the ordered list and the two match
        // totals at the end.
        QCOMPARE(apps.size(), 30);
        QCOMPARE(apps.constFirst().id, QStringLiteral("chat"));
        // The modules list their own entries; the catalogue still offers them in its one order.
        QStringList ids;
        for (const WorkspaceApp &app : apps) ids << app.id;
        QCOMPARE(ids, (QStringList{"chat",       "mail",      "projects",     "calendar",  "moments",   "discussions",
                                   "files",      "finance",   "approvals",    "sales",     "procurement", "increments",
                                   "bonuses",    "manpower",  "info-changes", "expenses",  "leave",     "payslips",
                                   "attendance", "agreements", "benefits",    "warnings",  "learning",  "shifts",
                                   "contracts",  "appraisals", "contacts",    "saved",     "profile",   "qr"}));
        QCOMPARE(app_hub::defaultPins(),
                 (QStringList{"chat", "mail", "calendar", "approvals", "expenses", "leave", "payslips"}));
        QCOMPARE(apps.constLast().description, QStringLiteral("Scan a Orvel sign-in QR code"));
        int myWork = 0, blank = 0;
        for (const WorkspaceApp &app : apps) {
            // The query "my work" finds 21 of the 30 apps, and a query of spaces is no filter at
            // all, so it finds all 30.
            myWork += app.matches(QStringLiteral("my work")) ? 1 : 0;
            blank += app.matches(QStringLiteral("   ")) ? 1 : 0;
        }
        QCOMPARE(myWork, 21);
        QCOMPARE(blank, 30);
        QVERIFY(app_hub::find(QStringLiteral("sales"))->desktopOnly);
        QVERIFY(!app_hub::find(QStringLiteral("nope")));
    }

    void defaultPins_data() {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QStringList>("pinned");
        // With no lists in the record, modules are open and gates are shut. Approvals survives,
        // while expenses, leave and payslips drop out for want of their gates.
        QTest::newRow("nothing granted") << R"({"user":{"id":4}})" << QStringList{"approvals"};
        QTest::newRow("everything") << json::toQString(json::dump(kEverything))
                                    << QStringList{"approvals", "expenses", "leave", "payslips"};
    }
    void defaultPins() {
        QFETCH(QString, me);
        QFETCH(QStringList, pinned);
        Fixture fixture(parse(me));
        AppHub &hub = fixture.open();
        // The pins themselves are not reduced by missing access, so they return once access is
        // granted. The default pins chat, mail and calendar are missing from pinned() in both
        // rows.
        QCOMPARE(hub.pins(), app_hub::defaultPins());
        QCOMPARE(idsOf(hub.pinned()), pinned);
        QVERIFY(!idsOf(hub.available()).contains(QStringLiteral("chat")));
        QVERIFY(hub.error().isEmpty());
    }

    void restoresSavedPins_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("pins");
        QTest::addColumn<QString>("error");
        // The unknown "nope", the second "leave" and the number 7 are dropped, and the rest keeps
        // its saved order. Chat stays in the pins even though the hub does not offer it.
        QTest::newRow("repeats and unknown ids dropped") << R"(["leave","nope","leave","chat",7])"
                                                         << QStringList{"leave", "chat"} << "";
        // An empty list is a choice of its own and does not bring the default pins back.
        QTest::newRow("empty") << "[]" << QStringList{} << "";
        // Valid JSON of the wrong shape falls back to the defaults without an error; only text
        // that cannot be decoded reports one.
        QTest::newRow("not a list") << R"({"a":1})" << app_hub::defaultPins() << "";
        QTest::newRow("not JSON") << "[" << app_hub::defaultPins() << "Saved app preferences could not be loaded.";
    }
    void restoresSavedPins() {
        QFETCH(QString, stored);
        QFETCH(QStringList, pins);
        QFETCH(QString, error);
        Fixture fixture(kEverything);
        fixture.stored(stored);
        AppHub &hub = fixture.open();
        QCOMPARE(hub.pins(), pins);
        QCOMPARE(hub.error(), error);
    }

    void togglePins() {
        Fixture fixture(kEverything);
        AppHub &hub = fixture.open();
        // The spy starts after open(), so signals sent while loading are not in the counts below.
        QSignalSpy changes(&hub, &Notifier::changed);
        wait(hub.toggle(QStringLiteral("chat"))); // has its own place: not offered
        wait(hub.toggle(QStringLiteral("sales"))); // not allowed
        QCOMPARE(hub.pins(), app_hub::defaultPins());
        QCOMPARE(changes.size(), 0);
        // Nothing has been written yet: using the default pins does not store them, and a toggle
        // without effect does not save.
        QVERIFY(!fixture.saved());

        // Leave is pinned by default, so this removes it. Projects is not, so the next toggle adds
        // it at the end.
        wait(hub.toggle(QStringLiteral("leave")));
        wait(hub.toggle(QStringLiteral("projects")));
        QCOMPARE(idsOf(hub.pinned()), (QStringList{"approvals", "expenses", "payslips", "projects"}));
        QCOMPARE(changes.size(), 4); // a save starts, a save ends; twice
        // The stored text also holds chat, mail and calendar, which pinned() leaves out. Saving
        // the visible list instead would lose them.
        QCOMPARE(fixture.saved(), std::optional(QStringLiteral(
                                      R"(["chat","mail","calendar","approvals","expenses","payslips","projects"])")));

        // The unknown "x" and the second "payslips" are dropped, and the first appearance sets the
        // order.
        wait(hub.setPins({QStringLiteral("payslips"), QStringLiteral("x"), QStringLiteral("payslips"), QStringLiteral("leave")}));
        QCOMPARE(hub.pins(), (QStringList{"payslips", "leave"}));
        // A new hub of the account reads them back.
        fixture.hub.reset();
        QCOMPARE(fixture.open().pins(), (QStringList{"payslips", "leave"}));
    }

    // A failed save does not throw. The pins stay as they were before the toggle, the error is
    // set, and saving() returns to false so another try is possible.
    void failedSaveKeepsThePins() {
        Fixture fixture(kEverything, false);
        AppHub &hub = fixture.open();
        wait(hub.toggle(QStringLiteral("projects")));
        QCOMPARE(hub.pins(), app_hub::defaultPins());
        QCOMPARE(hub.error(), QStringLiteral("App preferences could not be saved. Try again."));
        QVERIFY(!hub.saving());
    }

    // The rows separate three outcomes: a complete reply replaces the access, a 403 removes all
    // but profile and qr, and an incomplete reply or server failure keeps what was known before.
    void refresh_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("error");
        const QStringList before{"projects", "approvals", "expenses", "leave", "payslips", "agreements", "profile", "qr"};
        QTest::newRow("new capabilities") << 200 << R"({"modules":["my.leave"],"gates":["view-leave-self"]})"
                                          << QStringList{"leave", "profile", "qr"} << "";
        // Missing gates count as none in the session's record, but a refresh reply without them is
        // refused, so the old access stays.
        QTest::newRow("without gates") << 200 << R"({"modules":[]})" << before
                                       << "Application access could not be refreshed.";
        QTest::newRow("refused") << 403 << R"({"message":"Not for you."})" << QStringList{"profile", "qr"}
                                 << "Not for you.";
        QTest::newRow("server failure") << 500 << R"({"message":"Broken."})" << before << "Broken.";
    }
    void refresh() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QStringList, available);
        QFETCH(QString, error);
        Fixture fixture(kEverything);
        fixture.server.route("GET", "/api/v1/me", FakeReply::json(parse(reply), status));
        AppHub &hub = fixture.open();
        QSignalSpy changes(&hub, &Notifier::changed);
        wait(hub.refresh());
        QCOMPARE(idsOf(hub.available()), available);
        QCOMPARE(hub.error(), error);
        QVERIFY(!hub.refreshing());
        // One signal for the start and one for the end, in the failing rows as well.
        QCOMPARE(changes.size(), 2);
        // The session's own record is not touched.
        QVERIFY(fixture.session->me()["modules"].size() == kEverything["modules"].size());
    }

    void nothingAfterDisposeOrClose() {
        Fixture fixture(kEverything);
        AppHub &hub = fixture.open();
        QSignalSpy changes(&hub, &Notifier::changed);
        hub.dispose();
        // After dispose() the calls still finish, so waiting on them does not hang, but they
        // change nothing and send no request.
        wait(hub.setPins({QStringLiteral("leave")}));
        wait(hub.refresh());
        QCOMPARE(hub.pins(), app_hub::defaultPins());
        QCOMPARE(fixture.server.requests("GET", "/api/v1/me").size(), 0);

        // Here the hub is left alone and the session is closed under it. The Fixture destructor
        // closes that session a second time, so close() has to accept being repeated.
        Fixture closed(kEverything);
        AppHub &other = closed.open();
        wait(closed.session->close());
        wait(other.toggle(QStringLiteral("leave")));
        QCOMPARE(other.pins(), app_hub::defaultPins());
        QCOMPARE(changes.size(), 0);
    }
};

ORVEL_TEST(AppHubTest)
#include "app_hub_test.moc"
