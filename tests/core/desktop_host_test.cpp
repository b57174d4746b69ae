/*
 * Runs the desktop host against a real QWidget, with the tray, notifier, clock, store and display
 * list replaced by fakes that record what they are asked. A test first puts a stored record,
 * displays or a failing tray into a Fixture, then calls start(), which builds the host and returns
 * once the window has been placed. From there it sends tray signals, window events or unread
 * counts, moves the fake clock by hand, and reads the outcome from the store's log, the debug
 * lines and the recorded toasts. Whatever affects startup must be set before start().
 */
#include "core/base/api.h"
#include "core/base/debug_log.h"
#include "core/platform/desktop.h"
#include "fake_clock.h"
#include "memory_store.h"
#include "test_registry.h"
#include "wait.h"

#include <QIcon>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <stdexcept>

using testing_support::wait;

// Test columns carry their values in a QVariant, which needs this for the list of displays in
// restoredBounds.
Q_DECLARE_METATYPE(QList<QRect>)

namespace {

// Keeps what the host asks of the tray. The tests emit its pressed and menuItemClicked signals
// themselves, in place of a user's clicks.
class FakeTray final : public DesktopTray {
public:
    void setUp(const QString &path, const QList<Item> &items) override {
        // Throwing comes first, so a tray that fails has no icon path and no menu recorded.
        if (failure) throw std::runtime_error(failure->toStdString());
        iconPath = path;
        menu = items;
    }
    void popUpMenu() override { ++popUps; }
    // Only notes the call. The object lives on until its owner deletes it, so a test can still
    // read the flag after quitting.
    void destroy() override { destroyed = true; }
    void showMessage(const QString &title, const QString &, std::function<void()>) override { messages << title; }

    std::optional<QString> failure;
    QString iconPath;
    QList<Item> menu;
    int popUps = 0;
    bool destroyed = false;
    QStringList messages;
};

class FakeNotifier final : public DesktopNotifier {
public:
    // Name and policy are taken by value, so they live in the coroutine's own frame. They are
    // joined into one text, which lets a single comparison check both values and the number of
    // calls.
    QCoro::Task<> setUp(QString name, QString policy) override {
        setUps << name + QLatin1Char(' ') + policy;
        co_return;
    }
    void notify(Toast toast) override {
        // A toast that fails is not added to the list, so an empty list means that none was shown.
        if (failure) throw std::runtime_error(failure->toStdString());
        toasts << toast;
    }

    QStringList setUps;
    QList<Toast> toasts;
    std::optional<QString> failure;
};

// The debug lines written while it lives.
struct DebugLines {
    // The sink holds a pointer to this object, so the object must stay where it was built for as
    // long as it lives.
    DebugLines() {
        previous = debug_log::setSink([this](const QString &line) { lines << line; });
    }
    // Puts the earlier sink back, since otherwise the next debug line would be written into a list
    // that no longer exists.
    ~DebugLines() { debug_log::setSink(std::move(previous)); }
    QStringList lines;
    debug_log::Sink previous;
};

constexpr QRect kScreen(0, 0, 1920, 1080);
// Where the window goes without a usable record: 1240 x 840 in the middle of the screen.
constexpr QRect kDefaultPlace(340, 120, 1240, 840);

// Members are destroyed from the last to the first, so the host goes before the notifier, window,
// store and clock it was given. Keep host below them. The debug sink goes before the host, so
// lines written while the host is being destroyed are not collected here.
struct Fixture {
    FakeClock clock;
    MemoryStore store;
    QList<QRect> displays{kScreen};
    QWidget window;
    // The host owns the tray. This pointer turns null when the tray is deleted instead of
    // dangling.
    QPointer<FakeTray> tray;
    bool trayFails = false;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::unique_ptr<DesktopHost> host;
    int programEnds = 0;
    DebugLines debug;

    // Builds the host and brings it to rest, so that a test begins with the window placed. The
    // reference it returns is good until the fixture ends or start() is called again.
    DesktopHost &start() {
        host = std::make_unique<DesktopHost>(store, DesktopHostOptions{
                                                        .clock = &clock,
                                                        .displays = [this] { return displays; },
                                                        .makeTray =
                                                            [this] {
                                                                auto made = std::make_unique<FakeTray>();
                                                                // The failure is set before the host receives the
                                                                // tray, because the host's setUp call is what throws
                                                                // it.
                                                                if (trayFails) made->failure = QStringLiteral("no tray here");
                                                                // The plain pointer must be taken before the move
                                                                // below, which leaves made empty.
                                                                tray = made.get();
                                                                // The conversion is spelt out so that the lambda
                                                                // returns the base type the option expects.
                                                                return std::unique_ptr<DesktopTray>(std::move(made));
                                                            },
                                                        .notifier = notifier,
                                                        .endProgram = [this] { ++programEnds; },
                                                    });
        wait(host->initialize(&window));
        // The turns on which the window system answers the placing.
        while (host->restoring()) wait(async::nextTurn());
        return *host;
    }
    // Call it before start(), as the record is read while the host initialises.
    void saveRecord(const QString &text) { store.values[QString::fromLatin1(desktop::kWindowKey)] = text; }
    // In Qt, x() and y() count the window frame, while width() and height() do not.
    QRect bounds() const { return QRect(window.x(), window.y(), window.width(), window.height()); }
    // Gives nothing when no record is stored or its text is not JSON. Callers dereference the
    // result, so they call it only after a write or a saved record.
    std::optional<Json> saved() const {
        const auto text = store.value(QString::fromLatin1(desktop::kWindowKey));
        return text ? json::decode(text->toUtf8()) : std::nullopt;
    }
    // Counts entries in the store's log, so writing the same record twice counts as two. The key
    // is spelt out here and must stay equal to kWindowKey, or the checks for zero writes would
    // pass without testing anything.
    int windowWrites() const { return static_cast<int>(store.log.count(QStringLiteral("write orvel.window"))); }
};

// The id goes in as text. A null muted or title leaves the key out altogether instead of storing a
// null.
Json conversation(int64_t id, int64_t unread, Json muted = nullptr, Json title = "General") {
    Json row{{"id", std::to_string(id)}, {"unread", unread}};
    if (!muted.is_null()) row["muted"] = muted;
    if (!title.is_null()) row["title"] = title;
    return row;
}

} // namespace

// Each test makes its own Fixture, so no window, store or clock time carries over from one test or
// row to the next.
class DesktopHostTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowOptionsTrayAndMenu() {
        Fixture fixture;
        // This stored text is what turns notificationsEnabled on below. The test without a tray
        // stores nothing and finds it off.
        fixture.store.values[QString::fromLatin1(desktop::kNotificationsKey)] = QStringLiteral("true");
        DesktopHost &host = fixture.start();
        QVERIFY(fixture.window.isVisible());
        QCOMPARE(fixture.window.windowTitle(), QStringLiteral("Orvel"));
        QCOMPARE(fixture.window.minimumSize(), QSize(720, 600));
        // Nothing is stored for the window, so it is centred: (1920 - 1240) / 2 = 340 and (1080 -
        // 840) / 2 = 120.
        QCOMPARE(fixture.bounds(), kDefaultPlace);
        QVERIFY(host.trayReady());
        QVERIFY(!host.restoring());
        QVERIFY(host.notificationsEnabled);
        QCOMPARE(fixture.notifier->setUps, QStringList{QStringLiteral("Orvel requireCreate")});
        QCOMPARE(fixture.tray->iconPath, QStringLiteral(":/assets/orvel-tray.ico"));
        QVERIFY(!QIcon(fixture.tray->iconPath).isNull());
        QCOMPARE(fixture.tray->menu.size(), 3);
        QCOMPARE(fixture.tray->menu[0].key, QStringLiteral("show"));
        QCOMPARE(fixture.tray->menu[0].label, QStringLiteral("Open Orvel"));
        QVERIFY(fixture.tray->menu[1].key.isEmpty());
        QCOMPARE(fixture.tray->menu[2].key, QStringLiteral("quit"));
        QCOMPARE(fixture.tray->menu[2].label, QStringLiteral("Quit Orvel"));
        QVERIFY(fixture.debug.lines.isEmpty());

        // The secondary button pops the menu up; the primary one and "Open Orvel" bring the window back.
        Q_EMIT fixture.tray->pressed(Qt::RightButton);
        QCOMPARE(fixture.tray->popUps, 1);
        fixture.window.hide();
        Q_EMIT fixture.tray->pressed(Qt::LeftButton);
        // The window may come back on a later turn of the event loop, so the check is repeated
        // until it holds or times out.
        QTRY_VERIFY(fixture.window.isVisible());
        fixture.window.showMinimized();
        Q_EMIT fixture.tray->menuItemClicked(QStringLiteral("show"));
        QTRY_VERIFY(!fixture.window.isMinimized());
    }

    // With no tray there would be no way back to a hidden window, so closing has to quit here,
    // while closingWithATrayHidesTheWindow expects the opposite.
    void withoutATrayClosingEndsTheProgram() {
        Fixture fixture;
        // makeTray reads this flag while start() runs, so setting it later would change nothing.
        fixture.trayFails = true;
        DesktopHost &host = fixture.start();
        QVERIFY(!host.trayReady());
        QVERIFY(!host.notificationsEnabled);
        // The tray's exception ends up as one debug line carrying its text, and the rest of the
        // startup goes on.
        QCOMPARE(fixture.debug.lines, QStringList{QStringLiteral("Tray unavailable: no tray here")});
        QStringList order;
        host.onQuit = [&order]() -> QCoro::Task<> {
            order << QStringLiteral("flush");
            co_return;
        };
        QVERIFY(fixture.window.isVisible());
        // The result of close() is not checked, because the window stays open until the saving is
        // done and goes only on a later turn.
        fixture.window.close();
        // Closing still saves what is pending first, then the window really closes.
        QTRY_VERIFY(!fixture.window.isVisible());
        QCOMPARE(order, QStringList{QStringLiteral("flush")});
        QCOMPARE(fixture.programEnds, 1);
        // The bounds are written on quitting although the window was never moved.
        QCOMPARE(fixture.windowWrites(), 1);
    }

    // The rows pin down these rules: a record counts only if its size is at least 720 x 600 and
    // its top left corner lies on a display. The size is then cut to that display, but not below
    // the minimum, and the window is moved so that it fits. Otherwise the default place is used.
    void restoredBounds_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QList<QRect>>("displays");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("maximized");
        const QList<QRect> one{kScreen};
        const QList<QRect> two{kScreen, QRect(1920, 0, 1280, 1024)};
        QTest::newRow("fits") << R"({"x":100,"y":50,"width":1300,"height":900,"maximized":false})" << one
                              << QRect(100, 50, 1300, 900) << false;
        // 100.4 becomes 100 and 50.6 becomes 51, so coordinates are rounded, not cut off. A
        // missing maximized counts as false.
        QTest::newRow("real numbers") << R"({"x":100.4,"y":50.6,"width":1300.0,"height":900.0})" << one
                                      << QRect(100, 51, 1300, 900) << false;
        QTest::newRow("on the second display") << R"({"x":2000,"y":100,"width":1000,"height":700})" << two
                                               << QRect(2000, 100, 1000, 700) << false;
        // 700 is below the minimum width of 720, and the whole record is dropped, its position
        // included.
        QTest::newRow("width 700 is ignored") << R"({"x":100,"y":50,"width":700,"height":900})" << one << kDefaultPlace
                                              << false;
        QTest::newRow("its display is gone") << R"({"x":2000,"y":100,"width":1000,"height":700})" << one
                                             << kDefaultPlace << false;
        // x = 1850 is on the screen, but the right edge would be at 2850, so the window moves left
        // to 1920 - 1000 = 920.
        QTest::newRow("only the corner counts") << R"({"x":1850,"y":100,"width":1000,"height":700})" << one
                                                << QRect(920, 100, 1000, 700) << false;
        QTest::newRow("corner just off the display") << R"({"x":-100,"y":100,"width":1000,"height":700})" << one
                                                     << kDefaultPlace << false;
        // The width is cut from 2500 to 1920, which leaves x = 1920 - 1920 = 0 as the only place
        // where it fits.
        QTest::newRow("wider than the display: narrowed and moved in")
            << R"({"x":1500,"y":0,"width":2500,"height":900})" << one << QRect(0, 0, 1920, 900) << false;
        // The height is cut from 2000 to 1080 and y goes to 0. x stays at 10, since 10 + 800 fits.
        QTest::newRow("taller than the display, low down") << R"({"x":10,"y":900,"width":800,"height":2000})" << one
                                                           << QRect(10, 0, 800, 1080) << false;
        // The minimum size wins over the display, so the window sticks out to the right and below
        // while its corner stays at 0,0.
        QTest::newRow("display narrower than 720") << R"({"x":10,"y":10,"width":800,"height":700})"
                                                   << QList<QRect>{QRect(0, 0, 640, 480)} << QRect(0, 0, 720, 600)
                                                   << false;
        QTest::newRow("maximised") << R"({"x":100,"y":50,"width":1300,"height":900,"maximized":true})" << one
                                   << QRect(100, 50, 1300, 900) << true;
        QTest::newRow("not JSON") << R"({"x":100,)" << one << kDefaultPlace << false;
        QTest::newRow("a list") << R"([100,50,1300,900])" << one << kDefaultPlace << false;
        QTest::newRow("height missing") << R"({"x":100,"y":50,"width":1300})" << one << kDefaultPlace << false;
        // Numbers written as text are refused here, unlike an unread count, which may be text.
        QTest::newRow("coordinates as text") << R"({"x":"100","y":"50","width":1300,"height":900})" << one
                                             << kDefaultPlace << false;
        // There is nothing to centre in, so only the default size applies, at the corner 0,0.
        QTest::newRow("no displays") << R"({"x":100,"y":50,"width":1300,"height":900})" << QList<QRect>{}
                                     << QRect(0, 0, 1240, 840) << false;
    }
    void restoredBounds() {
        QFETCH(QString, record);
        QFETCH(QList<QRect>, displays);
        QFETCH(QRect, expected);
        QFETCH(bool, maximized);
        Fixture fixture;
        fixture.displays = displays;
        // Gives the window a known corner before the host sees it, which the row without displays
        // relies on.
        fixture.window.move(0, 0);
        fixture.saveRecord(record);
        DesktopHost &host = fixture.start();
        // Placing the window at start is not a move of the user's: nothing is written back.
        fixture.clock.advance(std::chrono::seconds(1));
        // One second is well past the 300 ms after which a move is saved, so a save set off by the
        // placing would have shown by now.
        QCOMPARE(fixture.windowWrites(), 0);
        QCOMPARE(bool(fixture.window.windowState() & Qt::WindowMaximized), maximized);
        // The normal bounds are known (and set before maximising, so leaving the maximised state
        // comes back to them).
        if (!maximized) QCOMPARE(fixture.bounds(), expected);
        const QRect known(JsonValues(host.lastBounds()).number("x"), JsonValues(host.lastBounds()).number("y"),
                          JsonValues(host.lastBounds()).number("width"), JsonValues(host.lastBounds()).number("height"));
        // An empty lastBounds passes as four zeros, and a filled one must match the row. For the
        // maximised row this is the only check of the normal bounds.
        QCOMPARE(known, host.lastBounds().empty() ? QRect(0, 0, 0, 0) : expected);
    }

    // The host hands back a key it was not asked to change, here dock, as long as the stored
    // bounds still hold. Once the window has new bounds the record is built afresh and dock is
    // gone.
    void savedRecordKeepsFurtherKeysUntilTheBoundsChange() {
        Fixture fixture;
        fixture.saveRecord(R"({"x":100,"y":50,"width":1300,"height":900,"maximized":true,"dock":"left"})");
        DesktopHost &host = fixture.start();
        // While maximised the normal bounds (with the further key) are kept and written.
        wait(host.saveBounds());
        QVERIFY(json::same(*fixture.saved(),
                           Json{{"x", 100}, {"y", 50}, {"width", 1300}, {"height", 900}, {"maximized", true}, {"dock", "left"}}));
        // The maximised state has to be left first, because a maximised window saves the
        // remembered bounds instead of its present ones.
        fixture.window.setWindowState(Qt::WindowNoState);
        fixture.window.setGeometry(200, 60, 1000, 700);
        wait(host.saveBounds());
        // setGeometry places the inside of the window while x() and y() count the frame, so the
        // corner is read from the window and not taken as 200, 60.
        QVERIFY(json::same(*fixture.saved(),
                           Json{{"x", fixture.window.x()}, {"y", fixture.window.y()}, {"width", 1000}, {"height", 700}, {"maximized", false}}));
    }

    void nothingSavedWhileMinimisedOrFullScreen_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        // With no stored record the host has no normal bounds to write beside maximized. In the
        // test above the record had supplied them, so a maximised window was saved there.
        QTest::newRow("maximised since start, no normal bounds known") << int(Qt::WindowMaximized);
    }
    void nothingSavedWhileMinimisedOrFullScreen() {
        QFETCH(int, state);
        Fixture fixture;
        DesktopHost &host = fixture.start();
        fixture.window.setWindowState(Qt::WindowStates(state));
        wait(host.saveBounds());
        // The direct save has already finished. This also gives a delayed save, set off by the
        // change of state, time to come due.
        fixture.clock.advance(std::chrono::seconds(1));
        QCOMPARE(fixture.windowWrites(), 0);
    }

    // Each change starts the 300 ms wait again. The move is at 0 ms and the resize at 200 ms, so
    // the save is due at 500 ms: nothing is written at 499, and one write holding both changes
    // follows at 500.
    void movesAreSavedOnceTheWindowIsStill() {
        Fixture fixture;
        fixture.start();
        QCOMPARE(fixture.windowWrites(), 0);
        fixture.window.move(200, 100);
        fixture.clock.advance(std::chrono::milliseconds(200));
        fixture.window.resize(1000, 700);
        fixture.clock.advance(std::chrono::milliseconds(299));
        // Gives a save begun too early a turn to reach the store, without which the zero below
        // would prove little.
        testing_support::wait(async::nextTurn());
        QCOMPARE(fixture.windowWrites(), 0);
        fixture.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(fixture.windowWrites(), 1);
        QVERIFY(json::same(*fixture.saved(), Json{{"x", 200}, {"y", 100}, {"width", 1000}, {"height", 700}, {"maximized", false}}));
        // Maximising is saved too, keeping the normal bounds.
        fixture.window.setWindowState(Qt::WindowMaximized);
        fixture.clock.advance(std::chrono::milliseconds(300));
        QTRY_COMPARE(fixture.windowWrites(), 2);
        // The maximised window is larger than this, so the 1000 x 700 comes from the bounds
        // remembered before.
        QVERIFY(json::same(*fixture.saved(), Json{{"x", 200}, {"y", 100}, {"width", 1000}, {"height", 700}, {"maximized", true}}));
    }

    void closingWithATrayHidesTheWindow() {
        Fixture fixture;
        DesktopHost &host = fixture.start();
        QList<bool> foreground;
        // Reads focused() at the moment of the call, so the state must be up to date before the
        // hook runs.
        host.onForeground = [&] { foreground << host.focused(); };
        bool quitCalled = false;
        host.onQuit = [&quitCalled]() -> QCoro::Task<> {
            quitCalled = true;
            co_return;
        };
        QVERIFY(host.focused());
        // close() returns false because the host refuses the close event and hides the window
        // instead.
        QVERIFY(!fixture.window.close());
        QVERIFY(!fixture.window.isVisible());
        QVERIFY(!host.focused());
        // At least one call must have come, and none while the host still counted as focused.
        QVERIFY(!foreground.isEmpty() && !foreground.contains(true));
        // The clock has not been moved, so hiding saves the bounds at once, without the 300 ms
        // wait.
        QTRY_COMPARE(fixture.windowWrites(), 1);
        QVERIFY(!quitCalled);
        QVERIFY(!fixture.tray->destroyed);
    }

    void quitSavesWaitsForTheHookThenCloses() {
        Fixture fixture;
        DesktopHost &host = fixture.start();
        // Holds the hook open until the test completes it, so the state in the middle of quitting
        // can be looked at.
        async::Completer<> flushed;
        int hookCalls = 0;
        host.onQuit = [&]() -> QCoro::Task<> {
            ++hookCalls;
            return flushed.future();
        };
        Q_EMIT fixture.tray->menuItemClicked(QStringLiteral("quit"));
        QTRY_COMPARE(hookCalls, 1);
        // The bounds are saved before the hook runs; the window waits for it.
        QCOMPARE(fixture.windowWrites(), 1);
        // A host that did not wait for the hook would use this turn to close the window.
        testing_support::wait(async::nextTurn());
        QVERIFY(fixture.window.isVisible());
        QVERIFY(!fixture.tray->destroyed);
        // A second "Quit" meanwhile joins the first.
        Q_EMIT fixture.tray->menuItemClicked(QStringLiteral("quit"));
        testing_support::wait(async::nextTurn());
        QCOMPARE(hookCalls, 1);
        QCOMPARE(fixture.programEnds, 0);
        flushed.complete();
        // The two checks below are made without retrying, so the window must be closed and the
        // tray destroyed by the time endProgram is called.
        QTRY_COMPARE(fixture.programEnds, 1);
        QVERIFY(!fixture.window.isVisible());
        QVERIFY(fixture.tray->destroyed);
        QVERIFY(fixture.debug.lines.isEmpty());
    }

    // A write that keeps failing (a full disk) must not keep the program from ending.
    void quitWaitsForTheHookOnlySoLong_data() {
        // The rows cover both ways a save can go wrong: one uses up the whole 10 s, the other
        // fails at once.
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("line");
        QTest::newRow("never finishes") << false
                                        << "Pending changes could not be saved before quitting: still saving after 10 s.";
        QTest::newRow("fails") << true
                               << "Pending changes could not be saved before quitting: Unable to save data on this device.";
    }
    void quitWaitsForTheHookOnlySoLong() {
        QFETCH(bool, fails);
        QFETCH(QString, line);
        Fixture fixture;
        DesktopHost &host = fixture.start();
        async::Completer<> never;
        host.onQuit = [&]() -> QCoro::Task<> {
            // The lambda has no co_return or co_await and so is no coroutine: the exception leaves
            // the call itself, before there is a task to wait for. The host has to catch it there
            // too.
            if (fails) throw StateException(QStringLiteral("Unable to save data on this device."));
            return never.future();
        };
        // The task is kept and not yet waited for, so that the clock can be moved while quitting
        // is under way.
        auto quitting = host.quit();
        if (!fails) {
            // At 9999 ms the host must still be waiting, and the one further millisecond below
            // reaches the limit of 10 s.
            fixture.clock.advance(std::chrono::milliseconds(9999));
            testing_support::wait(async::nextTurn());
            QVERIFY(fixture.window.isVisible());
            QVERIFY(fixture.debug.lines.isEmpty());
            fixture.clock.advance(std::chrono::milliseconds(1));
        }
        // In the failing row the fake clock has not moved at all, so a failed save must end the
        // waiting without the 10 s.
        wait(quitting);
        QVERIFY(!fixture.window.isVisible());
        QCOMPARE(fixture.debug.lines, QStringList{line});
        // Finishes the hook after the host has given up on it, and the turn that follows lets
        // anything still waiting on it run out while the fixture exists.
        never.complete();
        testing_support::wait(async::nextTurn());
    }

    void focusFollowsTheWindow() {
        Fixture fixture;
        DesktopHost &host = fixture.start();
        QStringList seen;
        host.onForeground = [&] { seen << (host.focused() ? QStringLiteral("focused") : QStringLiteral("blurred")); };
        QEvent deactivate(QEvent::WindowDeactivate);
        // sendEvent delivers before it returns, so the hook has run by the time the list is
        // compared, and no real change of focus is needed.
        QCoreApplication::sendEvent(&fixture.window, &deactivate);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&fixture.window, &activate);
        // The outer parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(seen, (QStringList{QStringLiteral("blurred"), QStringLiteral("focused")}));
    }

    // Each row holds the unread lists of successive passes as JSON. A toast is due when a
    // conversation's count rises above the one last recorded for it, unless it is muted, the
    // window has focus, notifications are off or a hub is attached.
    void unreadToasts_data() {
        QTest::addColumn<QString>("passes");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hub");
        QTest::addColumn<QStringList>("toasts");
        // Passes in order; "reset" forgets the account's baseline.
        const QString twoThenThree = QStringLiteral(R"([[{"id":"1","unread":2,"title":"General"}],
                                                       [{"id":"1","unread":3,"title":"General"}],
                                                       [{"id":"1","unread":3,"title":"General"}]])");
        // The third pass repeats the 3, so this row also shows that an unchanged count stays
        // quiet.
        QTest::newRow("2 then 3 raises one toast") << twoThenThree << false << true << false << QStringList{"General"};
        QTest::newRow("the first pass is only a baseline")
            << R"([[{"id":"1","unread":5,"title":"General"}]])" << false << true << false << QStringList{};
        QTest::newRow("muted 1") << R"([[{"id":"1","unread":0,"muted":1}],[{"id":"1","unread":4,"muted":1}]])" << false
                                 << true << false << QStringList{};
        QTest::newRow("muted true") << R"([[{"id":"1","unread":0,"muted":true}],[{"id":"1","unread":4,"muted":true}]])"
                                    << false << true << false << QStringList{};
        // Only a muted value that is set silences, and 0 does not. The conversation has no title,
        // so the toast is named Orvel.
        QTest::newRow("muted 0 still counts") << R"([[{"id":"1","unread":0,"muted":0}],[{"id":"1","unread":4,"muted":0}]])"
                                              << false << true << false << QStringList{"Orvel"};
        QTest::newRow("window focused") << twoThenThree << true << true << false << QStringList{};
        QTest::newRow("notifications off") << twoThenThree << false << false << false << QStringList{};
        QTest::newRow("hub attached") << twoThenThree << false << true << true << QStringList{};
        // The count is held against the pass before and not against the highest seen: from 3 to 1
        // is quiet, from 1 to 2 raises a toast.
        QTest::newRow("falls and rises again")
            << R"([[{"id":"1","unread":3,"title":"A"}],[{"id":"1","unread":1,"title":"A"}],[{"id":"1","unread":2,"title":"A"}]])"
            << false << true << false << QStringList{"A"};
        // After the baseline an unknown conversation counts as having had 0, so 1 is a rise. The
        // id may be a number and the count a text.
        QTest::newRow("a conversation new after the baseline")
            << R"([[],[{"id":7,"unread":"1","title":"New"}]])" << false << true << false << QStringList{"New"};
        // The recorded 2 outlives the pass without it. Were it forgotten, the last pass would look
        // like a rise from 0 to 2.
        QTest::newRow("a conversation left out keeps its count")
            << R"([[{"id":"1","unread":2,"title":"A"}],[],[{"id":"1","unread":2,"title":"A"}]])" << false << true << false
            << QStringList{};
        // The 3 after the reset is a baseline again, and only the step to 4 raises a toast.
        // Without the reset there would be two.
        QTest::newRow("reset makes a new baseline")
            << R"([[{"id":"1","unread":2,"title":"A"}],"reset",[{"id":"1","unread":3,"title":"A"}],[{"id":"1","unread":4,"title":"A"}]])"
            << false << true << false << QStringList{"A"};
    }
    void unreadToasts() {
        QFETCH(QString, passes);
        QFETCH(bool, focused);
        QFETCH(bool, enabled);
        QFETCH(bool, hub);
        QFETCH(QStringList, toasts);
        Fixture fixture;
        DesktopHost &host = fixture.start();
        // A started host counts as focused, which would hold back every toast, so the blur handler
        // is called directly.
        if (!focused) host.onWindowBlur();
        // Set after start(), which takes its own value from the store.
        host.notificationsEnabled = enabled;
        host.hubAttached = hub;
        const Json all = json::decode(passes.toUtf8()).value();
        for (const Json &pass : all) {
            // A pass is an array and never equals this text, so only the marker itself leads to
            // the reset.
            if (pass == "reset") {
                host.resetAccount();
            } else {
                host.updateUnread(pass);
            }
        }
        QStringList titles;
        for (const auto &toast : fixture.notifier->toasts) {
            titles << toast.title;
            QCOMPARE(toast.body, QStringLiteral("You have a new message."));
            QVERIFY(!toast.silent);
            // fromString gives a null id for text that is not a UUID, so this checks the form of
            // the toast's id.
            QVERIFY(!QUuid::fromString(toast.id).isNull());
        }
        QCOMPARE(titles, toasts);
    }

    void clickingTheToastOpensTheConversation() {
        Fixture fixture;
        DesktopHost &host = fixture.start();
        host.onWindowBlur();
        host.notificationsEnabled = true;
        QList<int64_t> opened;
        host.onOpenConversation = [&](int64_t id) {
            // The window must be back before the hook runs. A failure here leaves only the lambda,
            // so the id would not be added and the check below would fail as well.
            QVERIFY(fixture.window.isVisible());
            opened << id;
        };
        // The first pass is the baseline at 0, and the next one, at 1, raises the single toast.
        host.updateUnread(Json::array({conversation(42, 0)}));
        host.updateUnread(Json::array({conversation(42, 1)}));
        QCOMPARE(fixture.notifier->toasts.size(), 1);
        fixture.window.hide();
        // Calls the handler stored in the toast, as a notification service would on a click.
        fixture.notifier->toasts.first().onClick();
        QTRY_COMPARE(opened, QList<int64_t>{42});
        QVERIFY(fixture.window.isVisible());
    }

    void aToastThatCannotShowIsOneLine() {
        Fixture fixture;
        DesktopHost &host = fixture.start();
        host.onWindowBlur();
        host.notificationsEnabled = true;
        // Set only now, after the host has started, so that showing the toast is what fails.
        fixture.notifier->failure = QStringLiteral("no notification service");
        host.updateUnread(Json::array({conversation(1, 0)}));
        host.updateUnread(Json::array({conversation(1, 2)}));
        QCOMPARE(fixture.debug.lines, QStringList{QStringLiteral("Notification unavailable: no notification service")});
        // The count was recorded all the same: the same count raises nothing again.
        fixture.notifier->failure.reset();
        // The notifier works again, so a toast would be recorded if the host tried. None is,
        // because the 2 was kept although its toast had failed.
        host.updateUnread(Json::array({conversation(1, 2)}));
        QVERIFY(fixture.notifier->toasts.isEmpty());
    }
};

ORVEL_TEST(DesktopHostTest)
#include "desktop_host_test.moc"
