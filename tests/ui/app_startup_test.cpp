/*
 * Checks the store that serves preferences at once while its cache is still opening, and then the
 * whole start-up built on it. The store tests use Opening, whose gate holds the cache back until
 * the test completes it, so calls can be queued before, during and after the opening. The start-up
 * tests use Run, which starts the program in a window on a given preferences file and waits until
 * it is shown. Stored state passes from one run to the next only through that file, since each Run
 * has new credentials in memory and a new clock.
 */
#include "core/account/session.h"
#include "core/base/debug_log.h"
#include "core/store/cache_storage_io.h"
#include "fake_clock.h"
#include "features/login/login_screen.h"
#include "features/root/app_startup.h"
#include "memory_credentials.h"
#include "memory_store.h"
#include "test_registry.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using app_startup::OpeningCacheStore;
using testing_support::failureOf;
using testing_support::wait;

// Lets ThemeMode be a column of test data; it has to stand before the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(theme::ThemeMode)

namespace {

// Collects debug lines for as long as it lives, then puts the previous sink back so that later
// tests do not write into a destroyed list.
struct DebugLines {
    DebugLines() {
        previous = debug_log::setSink([this](const QString &line) { lines << line; });
    }
    ~DebugLines() { debug_log::setSink(std::move(previous)); }
    QStringList lines;
    debug_log::Sink previous;
};

// A store over real preferences whose cache opens when the test says so.
struct Opening {
    // Declared first and so destroyed last: the preferences file inside it is let go before the
    // folder is removed.
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences =
        wait(PreferencesStore::open(folder.filePath(QStringLiteral("preferences.sqlite3"))));
    std::shared_ptr<MemoryStore> cache = std::make_shared<MemoryStore>();
    // Copies of a completer share one state, so completing this member releases the coroutine that
    // waits on its own copy.
    async::Completer<> gate;
    // Read through a pointer after the gate opens, so a test may set it at any time before
    // completing the gate.
    bool fails = false;
    OpeningCacheStore store{preferences, [this](std::shared_ptr<PreferencesStore>) -> QCoro::Task<std::shared_ptr<Store>> {
                                return open(gate, cache, &fails);
                            }};

    // A static function with parameters rather than a coroutine lambda: the parameters live in the
    // coroutine frame, while a lambda's captures would be gone if the lambda were destroyed during
    // the wait.
    static QCoro::Task<std::shared_ptr<Store>> open(async::Completer<> gate, std::shared_ptr<MemoryStore> cache, const bool *fails) {
        auto waiting = gate.future();
        co_await std::move(waiting);
        if (*fails) throw std::runtime_error("the cache database cannot be opened");
        co_return cache;
    }
};

// A key that belongs to the cache, unlike "orvel.theme": its operations are expected in the
// cache's log and not in the preferences.
const QString kBulk = QStringLiteral("orvel:aHR0cA==:1:cache:/api/v1/chat/conversations");

// One run of the whole start-up in a window, on the preferences file given, with fake time and a
// fake desktop.
struct Run {
    explicit Run(const QString &preferencesPath) {
        new QVBoxLayout(&view);
        runtime = app_startup::start(
            &view, {
                       .openPreferences = [preferencesPath] { return PreferencesStore::open(preferencesPath); },
                       .credentials = std::make_shared<MemoryCredentials>(),
                       .profileReader = []() -> QCoro::Task<std::optional<LegacyProfile>> { co_return std::nullopt; },
                       .host = {.clock = &clock,
                                .displays = [] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; },
                                .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                                .endProgram = [] {}},
                       .auth = {.clock = &clock, .sessionOptions = [this] { return SessionOptions{.clock = &clock}; }},
                       .app = {.clock = &clock},
                   });
        // Returns once the window is shown, so a test can use the runtime and its page straight
        // away.
        wait(runtime->shown());
    }
    // Everything settled before the window (and the run with it) goes.
    ~Run() {
        // opened() is null until the opening has ended, whether with the cache or with the
        // preferences in its place. The cast is unchecked and relies on start-up having made this
        // kind of store.
        QTRY_VERIFY(static_cast<app_startup::OpeningCacheStore &>(*runtime->store).opened());
        wait(runtime->auth->flush());
        drainEvents();
    }

    // The order matters: members are destroyed from the last to the first, so the view goes while
    // the clock and the debug sink it uses still exist.
    DebugLines debug;
    FakeClock clock;
    QWidget view;
    app_startup::Runtime *runtime = nullptr;
};

} // namespace

class AppStartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The gate stays closed during the write and both reads, so waiting for them would never end
    // if this key depended on the cache.
    void preferencesDoNotWaitForTheCache() {
        Opening opening;
        wait(opening.store.write(QStringLiteral("orvel.theme"), QStringLiteral("dark")));
        QCOMPARE(wait(opening.store.read(QStringLiteral("orvel.theme"))), std::optional(QStringLiteral("dark")));
        QCOMPARE(wait(opening.preferences->read(QStringLiteral("orvel.theme"))), std::optional(QStringLiteral("dark")));
        QVERIFY(!opening.store.opened());
        QVERIFY(opening.cache->log.isEmpty());
        // Lets the opening end within the test instead of leaving its coroutine suspended when the
        // fixture goes.
        opening.gate.complete();
        QTRY_VERIFY(opening.store.opened());
    }

    // Bulk keys, listings and clearing wait for the cache, and keep their call order across the
    // moment it opens.
    void cacheKeysWaitInCallOrder() {
        Opening opening;
        // These calls are not waited for here: they cannot finish before the gate is completed,
        // and a wait would hang.
        auto first = opening.store.write(kBulk, QStringLiteral("1"));
        auto listing = opening.store.keys(QStringLiteral("orvel:"));
        auto second = opening.store.write(kBulk, QStringLiteral("2"));
        // Gives the event loop a turn, in which an operation that did not wait for the cache would
        // show up in its log.
        wait(async::nextTurn());
        QVERIFY(opening.cache->log.isEmpty());
        opening.gate.complete();
        // Called after the gate is completed, yet it must still run behind the queued calls. If it
        // overtook the second write, the final read would give "2" instead of "3".
        auto third = opening.store.write(kBulk, QStringLiteral("3"));
        auto reading = opening.store.read(kBulk);
        wait(first);
        QCOMPARE(wait(listing), QStringList{kBulk});
        wait(second);
        wait(third);
        QCOMPARE(wait(reading), std::optional(QStringLiteral("3")));
        QCOMPARE(opening.cache->log, (QStringList{"write " + kBulk, "keys orvel:", "write " + kBulk, "write " + kBulk, "read " + kBulk}));
        QCOMPARE(opening.store.opened(), std::shared_ptr<Store>(opening.cache));
        QVERIFY(!wait(opening.preferences->read(kBulk)));
    }

    // A write already waiting when the opening fails is not lost: it goes to the preferences, and
    // opened() then returns that store.
    void withoutACacheThePreferencesServeEverything() {
        Opening opening;
        opening.fails = true;
        auto writing = opening.store.write(kBulk, QStringLiteral("1"));
        opening.gate.complete();
        wait(writing);
        QCOMPARE(wait(opening.preferences->read(kBulk)), std::optional(QStringLiteral("1")));
        QCOMPARE(opening.store.opened(), std::shared_ptr<Store>(opening.preferences));
        QVERIFY(opening.cache->log.isEmpty());
    }

    // The error reaches the caller of the failed write alone. The read queued behind it still
    // runs, and finds nothing because nothing was saved.
    void aFailedCacheOperationFailsAloneInTheQueue() {
        Opening opening;
        opening.cache->failWrites = QStringLiteral("Unable to save data on this device.");
        auto failing = opening.store.write(kBulk, QStringLiteral("1"));
        auto reading = opening.store.read(kBulk);
        opening.gate.complete();
        QCOMPARE(failureOf(std::move(failing)), QStringLiteral("Unable to save data on this device."));
        QCOMPARE(wait(reading), std::optional<QString>());
    }

    // The whole start-up order in a window: stores, desktop host, registry, stored theme, the restore
    // begun, then the root view.
    void startUpWithTheStoredTheme_data() {
        QTest::addColumn<QString>("stored");
        // Kept apart from the dark column because "system" is a mode and not an appearance; the
        // rows that end in it expect a light page.
        QTest::addColumn<theme::ThemeMode>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << theme::ThemeMode::dark << true;
        QTest::newRow("light") << "light" << theme::ThemeMode::light << false;
        QTest::newRow("system") << "system" << theme::ThemeMode::system << false;
        QTest::newRow("unknown text") << "sepia" << theme::ThemeMode::system << false;
        // A null string, not an empty one: the test then skips the write, and start-up finds no
        // preferences file at all.
        QTest::newRow("nothing stored") << QString() << theme::ThemeMode::system << false;
    }
    void startUpWithTheStoredTheme() {
        QFETCH(QString, stored);
        QFETCH(theme::ThemeMode, mode);
        QFETCH(bool, dark);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
        if (!stored.isNull()) {
            // Local to this block, so this handle on the file is released before the run opens the
            // same path.
            auto preferences = wait(PreferencesStore::open(path));
            wait(preferences->write(QString::fromLatin1(orvel_app::kThemeKey), stored));
        }
        Run run(path);
        QWidget &view = run.view;
        app_startup::Runtime *runtime = run.runtime;
        QVERIFY(view.isVisible());
        QCOMPARE(view.windowTitle(), QStringLiteral("Orvel"));
        QCOMPARE(view.size(), QSize(1240, 840));
        OrvelApp *app = runtime->app;
        QVERIFY(app && app->isVisible());
        QVERIFY(runtime->host->onQuit);
        QCOMPARE(app->themeMode(), mode);
        QCOMPARE(theme::of(app->pageWidget()).isDark(), dark);
        QVERIFY(theme::of(app->pageWidget()).desktop);
        // The credentials are empty, so the restore finds no session and ends at the sign-in page.
        // It is polled for because the restore goes on after the window is shown.
        QTRY_COMPARE(app->page(), OrvelApp::Page::login);
        // Checked again because the page may have changed since the first check; the theme has to
        // hold for the sign-in page too.
        QCOMPARE(theme::of(app->pageWidget()).isDark(), dark);
        // The fake desktop returns no tray, which gives this one line; comparing the whole list
        // also shows that start-up logged nothing else.
        QCOMPARE(run.debug.lines, QStringList{QStringLiteral("Tray unavailable: no tray on this platform")});
        QVERIFY(runtime->auth->notice().isEmpty());
    }

    // A preferences file that cannot be read is set aside at start: signing in can save again, and
    // the sign-in screen says once what happened.
    void unreadablePreferencesAreSetAsideAndSaidOnce() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // These bytes lack the header a SQLite file begins with, so it cannot be opened as a
            // database. The block closes the file, which puts them on disk before the run starts.
            file.write(QByteArray(8192, 'x'));
        }
        const QString said = QStringLiteral("The data saved on this device could not be read, so Orvel started afresh. "
                                            "Sign in to continue. The unreadable copy has been kept.");
        {
            // The run ends with this block, so its writes are flushed before the folder is listed
            // and the second run opens the same path.
            Run run(path);
            OrvelApp *app = run.runtime->app;
            QTRY_COMPARE(app->page(), OrvelApp::Page::login);
            auto *login = qobject_cast<LoginScreen *>(app->pageWidget());
            QVERIFY(login);
            QTRY_COMPARE(login->notice()->message(), said);
            QVERIFY(login->notice()->isVisible());
            // Saving works again, as a sign-in's last step needs.
            wait(run.runtime->store->write(QString::fromLatin1(orvel_app::kThemeKey), QStringLiteral("light")));
        }
        // Exactly one copy: the bad file was kept under a new name, and set aside only once.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("preferences.sqlite3.unreadable-*")}).size(), 1);

        // The second start finds "light", so the earlier write reached the new file, and an empty
        // notice shows that the message is not repeated.
        Run again(path);
        QCOMPARE(again.runtime->app->themeMode(), theme::ThemeMode::light);
        QTRY_COMPARE(again.runtime->app->page(), OrvelApp::Page::login);
        QVERIFY(again.runtime->auth->notice().isEmpty());
    }

};

ORVEL_TEST(AppStartupTest)
#include "app_startup_test.moc"
