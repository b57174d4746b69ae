#include "core/platform/desktop.h"

#include "core/base/api.h"
#include "core/base/debug_log.h"
#include "core/base/errors.h"
#include "core/platform/desktop_updates.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr auto kHeldProperty = "orvel.desktop.held";
// The corner of a saved window that must lie on a display for the record to be used.
constexpr double kCornerWidth = 100;
constexpr double kCornerHeight = 40;

class SystemTray final : public DesktopTray {
public:
    using DesktopTray::DesktopTray;
    ~SystemTray() override { destroy(); }

    void setUp(const QString &iconPath, const QList<Item> &menu) override {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("the desktop shows no tray icons");
        const QIcon icon(iconPath);
        if (icon.isNull()) throw std::runtime_error("the tray icon could not be read");
        auto contextMenu = std::make_unique<QMenu>();
        for (const Item &item : menu) {
            if (item.key.isEmpty()) {
                contextMenu->addSeparator();
                continue;
            }
            QAction *action = contextMenu->addAction(item.label);
            connect(action, &QAction::triggered, this, [this, key = item.key] { Q_EMIT menuItemClicked(key); });
        }
        auto *trayIcon = new QSystemTrayIcon(icon, this);
        trayIcon->setToolTip(QStringLiteral("Orvel"));
        trayIcon->setContextMenu(contextMenu.get());
        connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Context) {
                Q_EMIT pressed(Qt::RightButton);
            } else if (reason == QSystemTrayIcon::Trigger) {
                Q_EMIT pressed(Qt::LeftButton);
            }
        });
        connect(trayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
            if (_onMessageClick) _onMessageClick();
        });
        trayIcon->show();
        _menu = std::move(contextMenu);
        _icon = trayIcon;
    }

    // The context menu was handed to the desktop with the icon; the desktop pops it up itself.
    void popUpMenu() override {}

    void destroy() override {
        delete _icon;
        _icon = nullptr;
        _menu.reset();
        _onMessageClick = {};
    }

    void showMessage(const QString &title, const QString &body, std::function<void()> onClick) override {
        if (!_icon) throw std::runtime_error("there is no tray icon");
        if (!QSystemTrayIcon::supportsMessages()) throw std::runtime_error("the desktop shows no tray messages");
        _onMessageClick = std::move(onClick);
        _icon->showMessage(title, body, _icon->icon());
    }

private:
    QPointer<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    std::function<void()> _onMessageClick;
};

// The host's own toasts, as messages from its tray icon.
class TrayNotifier final : public DesktopNotifier {
public:
    explicit TrayNotifier(DesktopHost &host) : _host(&host) {}

    QCoro::Task<> setUp(QString, QString) override { co_return; }

    void notify(Toast toast) override {
        DesktopTray *tray = _host && _host->trayReady() ? _host->tray() : nullptr;
        if (!tray) throw std::runtime_error("there is no tray icon to show it from");
        tray->showMessage(toast.title, toast.body, std::move(toast.onClick));
    }

private:
    QPointer<DesktopHost> _host;
};

std::optional<double> coordinate(const Json &record, const char *key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

bool mutedFlag(const Json &value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1;
    return false;
}

} // namespace

namespace desktop {

bool isDesktop() { return true; }

QList<QRect> screenAreas() {
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry();
        areas << (visible.isEmpty() ? screen->geometry() : visible);
    }
    return areas;
}

std::optional<QRect> placeBounds(const Json &record, const QList<QRect> &displays) {
    if (!record.is_object()) return std::nullopt;
    const auto x = coordinate(record, "x");
    const auto y = coordinate(record, "y");
    const auto width = coordinate(record, "width");
    const auto height = coordinate(record, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;

    const QRect *area = nullptr;
    for (const QRect &display : displays) {
        const double left = display.x(), top = display.y();
        const double right = left + display.width(), bottom = top + display.height();
        if (right > *x && *x + kCornerWidth > left && bottom > *y && *y + kCornerHeight > top) {
            area = &display;
            break;
        }
    }
    if (!area) return std::nullopt;
    if (*width < kMinimumSize.width() || *height < kMinimumSize.height()) return std::nullopt;

    const double minimumWidth = kMinimumSize.width(), minimumHeight = kMinimumSize.height();
    const double w = std::clamp(*width, minimumWidth, std::max<double>(area->width(), minimumWidth));
    const double h = std::clamp(*height, minimumHeight, std::max<double>(area->height(), minimumHeight));
    const double left = area->x(), top = area->y();
    const double placedX = std::clamp(*x, left, std::max(left, left + area->width() - w));
    const double placedY = std::clamp(*y, top, std::max(top, top + area->height() - h));
    return QRect(static_cast<int>(std::lround(placedX)), static_cast<int>(std::lround(placedY)),
                 static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

QString quitUnsavedMessage() { return QStringLiteral("Pending changes could not be saved before quitting: "); }

std::unique_ptr<DesktopTray> systemTray() { return std::make_unique<SystemTray>(); }

} // namespace desktop

DesktopHost::DesktopHost(Store &store, QObject *parent) : DesktopHost(store, DesktopHostOptions(), parent) {}

DesktopHost::DesktopHost(Store &store, DesktopHostOptions options, QObject *parent)
    : QObject(parent), _store(store), _updates(std::make_unique<DesktopUpdates>()),
      _clock(options.clock ? options.clock : &Clock::system()),
      _displays(options.displays ? std::move(options.displays) : desktop::Displays(desktop::screenAreas)),
      _makeTray(options.makeTray ? std::move(options.makeTray) : desktop::systemTray),
      _notifier(options.notifier ? std::move(options.notifier) : std::make_shared<TrayNotifier>(*this)),
      _quitWait(options.quitWait),
      _endProgram(options.endProgram ? std::move(options.endProgram) : [] { QCoreApplication::quit(); }) {
    _boundsTimer = _clock->createTimer(this);
    _boundsTimer->setSingleShot(true);
    connect(_boundsTimer, &ClockTimer::timeout, this, [this] { async::spawn(saveBounds()); });
}

DesktopHost::~DesktopHost() {
    if (_window) _window->removeEventFilter(this);
    if (_tray) _tray->destroy();
    if (_quitOnLastWindowClosed) QGuiApplication::setQuitOnLastWindowClosed(*_quitOnLastWindowClosed);
}

void DesktopHost::holdWindow(QWidget *window) {
    if (!window || window->isVisible()) return;
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->setProperty(kHeldProperty, true);
}

void DesktopHost::releaseWindow(QWidget *window) {
    if (!window || !window->property(kHeldProperty).toBool()) return;
    window->setProperty(kHeldProperty, QVariant());
    const bool shown = window->isVisible();
    window->hide();
    window->setAttribute(Qt::WA_DontShowOnScreen, false);
    if (shown) window->show();
}

QCoro::Task<> DesktopHost::initialize(QWidget *window) {
    if (!desktop::isDesktop() || !window) co_return;
    QPointer<DesktopHost> self(this);
    _window = window;
    _window->installEventFilter(this);
    applyWindowOptions();

    // Ready to show: the saved bounds first, so the window appears where it was left.
    co_await restoreBounds();
    if (!self || !_window) co_return;
    releaseWindow(_window);
    _window->show();
    _window->raise();
    _window->activateWindow();
    // Once the window system has answered the placing: its moves and resizes are not the user's
    // and are not saved. Its events come after the timers of a turn, hence a second turn. Start-up
    // goes on meanwhile, so the first frame the window paints already holds the root view.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { _restoring = false; }); });

    std::optional<QString> setting;
    try {
        setting = co_await _store.read(QString::fromLatin1(desktop::kNotificationsKey));
    } catch (...) {
    }
    if (!self) co_return;
    notificationsEnabled = setting == QStringLiteral("true");

    setUpTray();
    if (notificationsEnabled) co_await _setupNotifications();
}

void DesktopHost::applyWindowOptions() {
    _window->setWindowTitle(QStringLiteral("Orvel"));
    _window->setMinimumSize(desktop::kMinimumSize);
    _window->resize(desktop::kDefaultSize);
    // Centred on the display that holds the pointer, else on the first one.
    const QList<QRect> areas = _displays();
    const QPoint pointer = QCursor::pos();
    const auto under = std::find_if(areas.begin(), areas.end(), [&](const QRect &area) { return area.contains(pointer); });
    const QRect area = under != areas.end() ? *under : (areas.isEmpty() ? QRect() : areas.first());
    if (area.isValid()) {
        _window->move(area.x() + (area.width() - desktop::kDefaultSize.width()) / 2,
                      area.y() + (area.height() - desktop::kDefaultSize.height()) / 2);
    }
}

void DesktopHost::setUpTray() {
    try {
        auto tray = _makeTray();
        if (!tray) throw std::runtime_error("no tray on this platform");
        tray->setUp(QString::fromLatin1(desktop::kTrayIcon),
                    {{QString::fromLatin1(desktop::kShowItem), QStringLiteral("Open Orvel")},
                     {},
                     {QString::fromLatin1(desktop::kQuitItem), QStringLiteral("Quit Orvel")}});
        connect(tray.get(), &DesktopTray::pressed, this, [this](Qt::MouseButton button) {
            if (button == Qt::RightButton) {
                onTrayIconRightMouseDown();
            } else {
                onTrayIconMouseDown();
            }
        });
        connect(tray.get(), &DesktopTray::menuItemClicked, this, &DesktopHost::onTrayMenuItemClick);
        _tray = std::move(tray);
        _trayReady = true;
        _preventClose = true;
        // Hidden in the tray, the window is still the program: closing some other window (a
        // dialog) must not end it. Quitting puts this back before it closes the window.
        _quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    } catch (...) {
        debug_log::line(QStringLiteral("Tray unavailable: ") + api::errorText(std::current_exception()));
    }
}

QCoro::Task<> DesktopHost::_setupNotifications() {
    auto notifier = _notifier;
    try {
        co_await notifier->setUp(QStringLiteral("Orvel"), QStringLiteral("requireCreate"));
    } catch (...) {
        // The toast is a fallback; start-up goes on without it.
        debug_log::line(QStringLiteral("Notification unavailable: ") + api::errorText(std::current_exception()));
    }
}

QCoro::Task<> DesktopHost::show() {
    if (!desktop::isDesktop() || !_window) co_return;
    if (_window->isMinimized()) _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

QCoro::Task<> DesktopHost::restoreBounds() {
    QPointer<DesktopHost> self(this);
    std::optional<QString> text;
    try {
        text = co_await _store.read(QString::fromLatin1(desktop::kWindowKey));
    } catch (...) {
        co_return;
    }
    if (!self || !text || !_window) co_return;
    const auto record = json::decode(text->toUtf8());
    if (!record || !record->is_object()) co_return;
    const auto placed = desktop::placeBounds(*record, _displays());
    if (!placed) co_return;

    Json bounds = *record;
    bounds["x"] = placed->x();
    bounds["y"] = placed->y();
    bounds["width"] = placed->width();
    bounds["height"] = placed->height();
    _lastBounds = std::move(bounds);

    // The normal bounds first, so that leaving the maximised state later comes back to them.
    if (_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        _window->setWindowState(_window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    }
    _window->move(placed->topLeft());
    _window->resize(placed->size());
    if (JsonValues(*record).flag("maximized")) _window->setWindowState(_window->windowState() | Qt::WindowMaximized);
}

QCoro::Task<> DesktopHost::saveBounds() {
    if (!_window) co_return;
    const Qt::WindowStates state = _window->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowFullScreen)) co_return;
    const bool maximized = state & Qt::WindowMaximized;
    if (!maximized) {
        _lastBounds = Json{{"x", _window->x()}, {"y", _window->y()}, {"width", _window->width()}, {"height", _window->height()}};
    }
    if (_lastBounds.empty()) co_return;
    Json record = _lastBounds;
    record["maximized"] = maximized;
    try {
        co_await _store.write(QString::fromLatin1(desktop::kWindowKey), json::toQString(json::dump(record)));
    } catch (...) {
        // The next save writes the record again.
    }
}

void DesktopHost::saveBoundsSoon() {
    if (_restoring) return;
    _boundsTimer->start(desktop::kSaveDelay);
}

QCoro::Task<> DesktopHost::quit() {
    return _quitting.run([self = QPointer<DesktopHost>(this)] { return self ? self->_quit() : async::done(); });
}

QCoro::Task<> DesktopHost::_quit() {
    QPointer<DesktopHost> self(this);
    _boundsTimer->stop();
    co_await saveBounds();
    if (!self) co_return;
    if (onQuit) {
        co_await _awaitQuitHook();
        if (!self) co_return;
    }
    _preventClose = false;
    if (_trayReady && _tray) _tray->destroy();
    if (_quitOnLastWindowClosed) {
        QGuiApplication::setQuitOnLastWindowClosed(*_quitOnLastWindowClosed);
        _quitOnLastWindowClosed.reset();
    }
    // On a later turn: the close that led here may still be under way.
    co_await async::nextTurn();
    if (!self) co_return;
    _closing = true;
    if (_window) _window->close();
    _endProgram();
}

// A pending write that keeps failing (a full disk) must not keep the program from ending: the wait
// is bounded, and what went wrong is written as one line.
QCoro::Task<> DesktopHost::_awaitQuitHook() {
    QPointer<DesktopHost> self(this);
    async::Completer<> done;
    try {
        async::completeWith(done, onQuit());
    } catch (...) {
        done.fail(std::current_exception());
    }
    QPointer<ClockTimer> timer = _clock->createTimer(this);
    timer->setSingleShot(true);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(_quitWait).count();
    connect(timer, &ClockTimer::timeout, this, [done, seconds]() mutable {
        done.fail(std::make_exception_ptr(StateException(QStringLiteral("still saving after %1 s.").arg(seconds))));
    });
    timer->start(_quitWait);
    try {
        co_await done.future();
    } catch (...) {
        debug_log::line(desktop::quitUnsavedMessage() + api::errorText(std::current_exception()));
    }
    if (self && timer) delete timer.data();
}

QCoro::Task<> DesktopHost::openConversation(int64_t id) {
    QPointer self(this);
    co_await show();
    if (self && onOpenConversation) onOpenConversation(id);
}

void DesktopHost::foreground() {
    if (onForeground) onForeground();
}

void DesktopHost::onWindowFocus() {
    _focused = true;
    foreground();
}

void DesktopHost::onWindowBlur() {
    _focused = false;
    foreground();
}

void DesktopHost::onWindowClose() {
    if (!_trayReady) {
        // Without a tray, closing ends the program, after the same saving as quitting.
        async::spawn(quit());
        return;
    }
    async::spawn(saveBounds());
    _focused = false;
    foreground();
    if (_window) _window->hide();
}

void DesktopHost::onWindowMaximize() { saveBoundsSoon(); }
void DesktopHost::onWindowUnmaximize() { saveBoundsSoon(); }
void DesktopHost::onWindowMove() { saveBoundsSoon(); }
void DesktopHost::onWindowResize() { saveBoundsSoon(); }

void DesktopHost::onTrayIconMouseDown() { async::spawn(show()); }

void DesktopHost::onTrayIconRightMouseDown() {
    if (_tray) _tray->popUpMenu();
}

void DesktopHost::onTrayMenuItemClick(const QString &key) {
    if (key == QLatin1String(desktop::kShowItem)) {
        async::spawn(show());
    } else if (key == QLatin1String(desktop::kQuitItem)) {
        async::spawn(quit());
    }
}

bool DesktopHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _window) return false;
    switch (event->type()) {
    case QEvent::WindowActivate: onWindowFocus(); break;
    case QEvent::WindowDeactivate: onWindowBlur(); break;
    case QEvent::Move: onWindowMove(); break;
    case QEvent::Resize: onWindowResize(); break;
    case QEvent::WindowStateChange: {
        const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMaximized;
        const bool now = _window->windowState() & Qt::WindowMaximized;
        if (!was && now) onWindowMaximize();
        if (was && !now) onWindowUnmaximize();
        break;
    }
    case QEvent::Close:
        // Quitting closes for good; any other close is ours to handle.
        if (_closing) break;
        event->ignore();
        onWindowClose();
        return true;
    default: break;
    }
    return false;
}

void DesktopHost::updateUnread(const Json &conversations) {
    if (!desktop::isDesktop() || hubAttached) return;
    for (const Json &conversation : api::rows(conversations)) {
        const JsonValues values(conversation);
        const int64_t id = api::parseInteger(values.textUtf8("id"));
        const int64_t unread = api::parseInteger(values.textUtf8("unread"));
        const auto previous = _lastUnread.find(id);
        const int64_t before = previous == _lastUnread.end() ? 0 : previous->second;
        if (_baselineReady && !_focused && notificationsEnabled && !mutedFlag(values.value("muted")) && before < unread) {
            QString title = values.text("title");
            if (title.isEmpty()) title = QStringLiteral("Orvel");
            DesktopNotifier::Toast toast{
                .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                .title = title,
                .body = QStringLiteral("You have a new message."),
                .silent = false,
                .onClick =
                    [self = QPointer<DesktopHost>(this), id] {
                        if (self) async::spawn(self->openConversation(id));
                    },
            };
            try {
                _notifier->notify(std::move(toast));
            } catch (...) {
                debug_log::line(QStringLiteral("Notification unavailable: ") + api::errorText(std::current_exception()));
            }
        }
        _lastUnread[id] = unread;
    }
    _baselineReady = true;
}

void DesktopHost::resetAccount() {
    _lastUnread.clear();
    _baselineReady = false;
    onOpenConversation = {};
}
