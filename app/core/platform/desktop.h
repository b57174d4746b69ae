#pragma once
// The application's side of the desktop window: the window's options and saved bounds, the tray
// icon and its menu, closing to the tray, quitting after pending work is flushed, focus reports,
// and the toast of new unread messages raised while the notification hub is not attached.
//
// The window manager is the top-level widget the host program made; the host watches its events.
// The tray and the simple notifier are small interfaces (DesktopTray, DesktopNotifier) with a
// QSystemTrayIcon behind them by default, and the displays come from a function, so tests give
// their own.

#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ClockTimer;
class DesktopUpdates;
class Store;

namespace desktop {

// True on every desktop build (Windows, macOS, Linux).
bool isDesktop();

// The window record: {"x", "y", "width", "height", "maximized"}, logical pixels.
inline constexpr auto kWindowKey = "orvel.window";
inline constexpr auto kNotificationsKey = "orvel.notifications";
inline constexpr auto kTrayIcon = ":/assets/orvel-tray.ico";
inline constexpr auto kShowItem = "show";
inline constexpr auto kQuitItem = "quit";

inline constexpr QSize kDefaultSize{1240, 840};
inline constexpr QSize kMinimumSize{720, 600};
// Moves and resizes are saved once the window has been still this long.
inline constexpr auto kSaveDelay = std::chrono::milliseconds(300);
// How long quitting waits for pending work before it closes anyway.
inline constexpr auto kQuitWait = std::chrono::seconds(10);

// The visible area of every display (its full area when it reports no visible one), in the order
// the platform lists them.
using Displays = std::function<QList<QRect>()>;
QList<QRect> screenAreas();

// Where a saved window record goes on these displays: on the first display whose area overlaps the
// record's top-left 100 x 40 corner, at least 720 x 600, at most the area (unless the area is
// smaller than that), moved inside the area. None when the record lacks a numeric "x", "y",
// "width" or "height", is smaller than 720 x 600, or no display holds its corner.
std::optional<QRect> placeBounds(const Json &record, const QList<QRect> &displays);

// The message of the line written when quitting closes before pending work was saved.
QString quitUnsavedMessage(); // "Pending changes could not be saved before quitting: "

} // namespace desktop

// The tray icon with its context menu.
class DesktopTray : public QObject {
    Q_OBJECT
public:
    // A menu entry; an empty key is a separator.
    struct Item {
        QString key;
        QString label;
    };

    using QObject::QObject;

    // Shows the icon with the menu; throws (with the reason) when the desktop has no tray.
    virtual void setUp(const QString &iconPath, const QList<Item> &menu) = 0;
    // Pops the context menu up at the pointer without bringing the application to the front.
    virtual void popUpMenu() = 0;
    // Takes the icon and its menu off the desktop.
    virtual void destroy() = 0;
    // A message shown from the icon; throws when the tray cannot show one.
    virtual void showMessage(const QString &title, const QString &body, std::function<void()> onClick) = 0;

Q_SIGNALS:
    // A press on the icon: Qt::LeftButton for the primary button, Qt::RightButton for the secondary.
    void pressed(Qt::MouseButton button);
    void menuItemClicked(const QString &key);
};

namespace desktop {
// The desktop's tray through QSystemTrayIcon.
std::unique_ptr<DesktopTray> systemTray();
} // namespace desktop

// The simple desktop notifier the host raises its own toast through.
class DesktopNotifier {
public:
    struct Toast {
        QString id;
        QString title;
        QString body;
        bool silent = false;
        std::function<void()> onClick;
    };

    virtual ~DesktopNotifier() = default;
    // Prepares the notifier; may fail.
    virtual QCoro::Task<> setUp(QString applicationName, QString shortcutPolicy) = 0;
    // Shows a toast; throws when it cannot.
    virtual void notify(Toast toast) = 0;
};

struct DesktopHostOptions {
    // Drives the delayed save of the bounds and the quit wait; the system clock when none.
    Clock *clock = nullptr;
    // The displays; desktop::screenAreas when none.
    desktop::Displays displays{};
    // Makes the tray; desktop::systemTray when none.
    std::function<std::unique_ptr<DesktopTray>()> makeTray{};
    // The simple notifier; messages from the tray icon when none.
    std::shared_ptr<DesktopNotifier> notifier{};
    std::chrono::milliseconds quitWait = desktop::kQuitWait;
    // Ends the program once quitting has closed the window (a window hidden in the tray ends
    // nothing when it closes); QCoreApplication::quit when none.
    std::function<void()> endProgram{};
};

class DesktopHost : public QObject {
    Q_OBJECT
public:
    explicit DesktopHost(Store &store, QObject *parent = nullptr);
    DesktopHost(Store &store, DesktopHostOptions options, QObject *parent = nullptr);
    ~DesktopHost() override;

    // Keeps a top-level window the host program is about to show off the screen until
    // initialize() has placed it, so it never appears first at the wrong place.
    static void holdWindow(QWidget *window);
    // Lets a held window onto the screen (initialize does; start-up does when it fails before).
    static void releaseWindow(QWidget *window);

    DesktopUpdates &updates() const { return *_updates; }

    // Takes charge of the top-level window: options, saved bounds, tray, prevent-close.
    QCoro::Task<> initialize(QWidget *window);
    // Shows the window (restoring it when minimised) and gives it the focus.
    QCoro::Task<> show();

    // The active account's conversation list ("id", "unread", "muted", "title").
    void updateUnread(const Json &conversations);
    // Forgets the unread baseline and the open-conversation callback.
    void resetAccount();

    QCoro::Task<> restoreBounds();
    QCoro::Task<> saveBounds();
    void saveBoundsSoon();

    // Saves the bounds, waits (at most the quit wait) for onQuit, then closes the window for good
    // and ends the program. A second call while one runs shares it.
    QCoro::Task<> quit();

    bool focused() const { return _focused; }
    bool trayReady() const { return _trayReady; }
    bool restoring() const { return _restoring; }
    const Json &lastBounds() const { return _lastBounds; }
    QWidget *window() const { return _window; }
    DesktopTray *tray() const { return _tray.get(); }

    // The window's events.
    void onWindowFocus();
    void onWindowBlur();
    void onWindowClose();
    void onWindowMaximize();
    void onWindowUnmaximize();
    void onWindowMove();
    void onWindowResize();
    // The tray's events.
    void onTrayIconMouseDown();
    void onTrayIconRightMouseDown();
    void onTrayMenuItemClick(const QString &key);

    // Written by others (the notification hub, the main window, start-up).
    std::function<void()> onForeground;
    bool notificationsEnabled = false;
    bool hubAttached = false;
    std::function<void(int64_t conversationId)> onOpenConversation;
    std::function<QCoro::Task<>()> onQuit;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyWindowOptions();
    void setUpTray();
    QCoro::Task<> _quit();
    QCoro::Task<> _awaitQuitHook();
    QCoro::Task<> _setupNotifications();
    // Shows the window, then opens the conversation of a clicked toast.
    QCoro::Task<> openConversation(int64_t id);
    void foreground();

    Store &_store;
    std::unique_ptr<DesktopUpdates> _updates;
    Clock *_clock;
    desktop::Displays _displays;
    std::function<std::unique_ptr<DesktopTray>()> _makeTray;
    std::shared_ptr<DesktopNotifier> _notifier;
    std::chrono::milliseconds _quitWait;
    std::function<void()> _endProgram;

    QPointer<QWidget> _window;
    std::unique_ptr<DesktopTray> _tray;
    bool _focused = true;
    bool _trayReady = false;
    bool _preventClose = false;
    bool _closing = false;
    std::optional<bool> _quitOnLastWindowClosed;
    std::map<int64_t, int64_t> _lastUnread;
    bool _baselineReady = false;
    ClockTimer *_boundsTimer = nullptr;
    Json _lastBounds = Json::object();
    bool _restoring = true;
    async::SingleFlight<> _quitting;
};
