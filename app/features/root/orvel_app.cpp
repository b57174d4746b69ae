#include "features/root/orvel_app.h"

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/debug_log.h"
#include "core/base/errors.h"
#include "core/platform/desktop.h"
#include "core/platform/desktop_updates.h"
#include "core/store/storage.h"
#include "features/accounts/workspace_shortcuts.h"
#include "features/calls/call_overlay.h"
#include "features/calls/call_scope.h"
#include "features/home/communications_scope.h"
#include "features/home/desktop_update_banner.h"
#include "features/home/home_screen.h"
#include "features/login/login_screen.h"
#include "features/root/share_handoff.h"
#include "features/upgrade_recovery/restore_accounts_screen.h"
#include "ui/anchored_message_list.h"
#include "ui/navigator.h"
#include "ui/startup_splash.h"
#include "ui/status_bar.h"
#include "ui/watermark.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cstdio>

namespace orvel_app {

QString stillRestoringMessage() { return QStringLiteral("Orvel is still restoring your accounts. Please try again."); }
QString callInProgressMessage() { return QStringLiteral("Finish your call before restarting to update."); }
QString uploadsRunningMessage() { return QStringLiteral("Wait for your uploads to finish before restarting to update."); }
QString themeNotSavedMessage() { return QStringLiteral("Appearance preference could not be saved: "); }

theme::Brightness brightnessOf(theme::ThemeMode mode) {
    switch (mode) {
    case theme::ThemeMode::light: return theme::Brightness::Light;
    case theme::ThemeMode::dark: return theme::Brightness::Dark;
    case theme::ThemeMode::system: break;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? theme::Brightness::Dark : theme::Brightness::Light;
}

} // namespace orvel_app

namespace {

// Ends the program after a start-up probe's line. The benchmark reads the process's resident memory
// when the line arrives; ending at once would free memory (the window's backing store first) while
// it reads. So the program waits, blocked, until its standard input ends, which the benchmark closes
// once it has read.
void endAfterProbeLine() {
    while (std::fgetc(stdin) != EOF) {
    }
    QCoreApplication::exit(0);
}

// The start-up benchmark's probe: once the sign-in screen has been painted (the whole frame, as
// the report runs on the next turn), print the time and end the program. The page itself may get no
// paint of its own (what it shows covers it), so the probe watches the paints of the application
// for the page's or anything inside it (only when armed).
class FirstPaintProbe final : public QObject {
public:
    explicit FirstPaintProbe(QWidget *page) : QObject(page), _page(page) {}

    static void watch(QWidget *page) {
        static bool armed = qEnvironmentVariableIsSet(orvel_app::kFirstPaintProbe);
        if (!armed) return;
        armed = false;
        qApp->installEventFilter(new FirstPaintProbe(page));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || _seen || !watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != _page && !_page->isAncestorOf(widget)) return false;
        _seen = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                std::printf("first sign-in paint %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
                endAfterProbeLine();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QWidget *const _page;
    bool _seen = false;
};

// The start-up benchmark's probes of a signed-in start. Once the conversation list of the home's
// first page has been painted with rows in it, the probe prints the time and ends the program; or,
// asked to open a conversation, prints it, opens the first row from the keyboard, prints the time
// again once the conversation's messages have been painted and lets the program run on. Lists paint
// their viewports, so the probe watches every paint of the application until then (only when
// armed). The conversation list is known by its class name: the root knows no screen of the chat
// module.
class FirstInboxPaintProbe final : public QObject {
public:
    FirstInboxPaintProbe(QWidget *home, bool openConversation) : QObject(home), _open(openConversation) {}

    static void watch(QWidget *home) {
        static bool armed = qEnvironmentVariableIsSet(orvel_app::kFirstInboxPaintProbe) ||
                            qEnvironmentVariableIsSet(orvel_app::kFirstPanePaintProbe);
        if (!armed) return;
        armed = false;
        qApp->installEventFilter(new FirstInboxPaintProbe(home, qEnvironmentVariableIsSet(orvel_app::kFirstPanePaintProbe)));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        if (!_inbox) {
            auto *list = qobject_cast<QAbstractItemView *>(watched->parent());
            if (!list || list->viewport() != watched || !list->inherits("ConversationListView")) return false;
            if (!list->model() || list->model()->rowCount() == 0) return false;
            _inbox = list;
            QMetaObject::invokeMethod(this, [this] { inboxPainted(); }, Qt::QueuedConnection);
        } else if (_open && !_paneSeen) {
            auto *messages = qobject_cast<AnchoredMessageList *>(watched->parent());
            if (!messages || messages->viewport() != watched || !messages->model() || messages->model()->rowCount() == 0) {
                return false;
            }
            _paneSeen = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    report("first pane paint");
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void report(const char *what) {
        std::printf("%s %lld\n", what, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    }

    void inboxPainted() {
        report("first inbox paint");
        if (!_open) {
            endAfterProbeLine();
            return;
        }
        if (!_inbox) return;
        // As the user opens it: the first row made current, then Return.
        _inbox->setFocus();
        _inbox->setCurrentIndex(_inbox->model()->index(0, 0));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(_inbox, &press);
    }

    const bool _open;
    QPointer<QAbstractItemView> _inbox;
    bool _paneSeen = false;
};

// Pointer presses and wheel turns anywhere in the window count as the user's activity, which keeps
// the presence heartbeat going.
class PointerActivity final : public QObject {
public:
    PointerActivity(QWidget *root, Communications *hub) : QObject(root), _root(root), _hub(hub) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::Wheel) return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (_hub && _root && widget && widget->window() == _root->window()) _hub->activity();
        return false;
    }

private:
    QPointer<QWidget> _root;
    QPointer<Communications> _hub;
};

// Takes a widget out of view now and deletes it on a later turn: it may be the sender of the very
// signal that led here.
void retire(QWidget *widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

QCoro::Task<> saveTheme(std::shared_ptr<Store> store, theme::ThemeMode mode) {
    try {
        co_await store->write(QString::fromLatin1(orvel_app::kThemeKey), theme::themeModeName(mode));
    } catch (...) {
        debug_log::line(orvel_app::themeNotSavedMessage() + api::errorText(std::current_exception()));
    }
}

} // namespace

OrvelApp::OrvelApp(AccountRegistry &auth, DesktopHost &host, theme::ThemeMode themeMode, QWidget *parent)
    : OrvelApp(auth, host, themeMode, Options(), parent) {}

OrvelApp::OrvelApp(AccountRegistry &auth, DesktopHost &host, theme::ThemeMode themeMode, Options options, QWidget *parent)
    : QWidget(parent), _auth(auth), _host(host), _clock(options.clock ? options.clock : &Clock::system()), _theme(themeMode) {
    setObjectName(QStringLiteral("orvelApp"));
    setWindowTitle(QStringLiteral("Orvel"));

    // The hub first: it follows the accounts from before their restore, so toasts opened during the
    // restore wait for it, and every page below finds it.
    CommunicationsOptions hubOptions = std::move(options.communications);
    if (!hubOptions.clock) hubOptions.clock = _clock;
    _communications = new Communications(
        _auth, &_host,
        [self = QPointer<OrvelApp>(this)](QString accountId, NotificationTarget target) -> QCoro::Task<> {
            return self ? self->openNotification(std::move(accountId), std::move(target)) : async::done();
        },
        std::move(hubOptions));
    CommunicationsScope::provide(this, _communications);
    // Files shared with the application (its command line, drops) go to a conversation the user picks.
    ShareHandoff::install(this, _auth);
    new PointerActivity(this, _communications);

    // The frame, from the outside in: the account shortcuts; the hub's scope and its activity
    // listener (on this view); the call scope; the theme; in the themed stack the update banner
    // around the root navigator, the call overlay above it and the watermark above both.
    _themed = new QWidget;
    _themed->setObjectName(QStringLiteral("themedContent"));
    _themedLayout = new QGridLayout(_themed);
    _themedLayout->setContentsMargins(0, 0, 0, 0);
    _themedLayout->setSpacing(0);
    _themeScope = theme::ThemeScope::install(_themed, theme::orvelTheme(orvel_app::brightnessOf(_theme)));

    _frame = new QWidget;
    _frame->setObjectName(QStringLiteral("navigatorFrame"));
    _frameLayout = new QVBoxLayout(_frame);
    _frameLayout->setContentsMargins(0, 0, 0, 0);
    _frameLayout->setSpacing(0);
    _themedLayout->addWidget(new DesktopUpdateBanner(_host.updates(), _frame), 0, 0);
    _callScope = CallScope::provide(this);
    _callOverlay = new CallOverlay(_themed);
    connect(_communications, &Notifier::changed, this, &OrvelApp::updateCallLayer);

    auto *shortcuts = new WorkspaceShortcuts(_auth, _themed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shortcuts);
    applyTheme();

    _host.updates().setPrepareRestart(
        [&auth = _auth, &host = _host, hub = QPointer<Communications>(_communications)]() -> QCoro::Task<> {
            return prepareRestartFor(auth, host, hub);
        });
    async::spawn(_host.updates().start());

    renewNavigator();
    connect(&_auth, &AccountRegistry::changed, this, &OrvelApp::authChanged);
    authChanged();
}

OrvelApp::~OrvelApp() {
    disconnect(&_auth, nullptr, this, nullptr);
    // What the hub does at once (its tick, listeners, the tone) stops now; it goes with the view.
    if (_communications) async::spawn(_communications->close());
    _host.updates().setPrepareRestart({});
    _host.updates().dispose();
}

Navigator *OrvelApp::navigator() const { return _navigator; }

WorkspaceWatermark *OrvelApp::watermark() const { return _watermark; }

CallScope *OrvelApp::callScope() const { return _callScope; }

CallOverlay *OrvelApp::callOverlay() const { return _callOverlay; }

HomeScreen *OrvelApp::home() const { return _pageKind == Page::home ? qobject_cast<HomeScreen *>(_page.data()) : nullptr; }

void OrvelApp::authChanged() {
    if (!_auth.restoring() && (!_auth.restoreFailed() || _auth.restoreDeferred()) && !_themeRestored) {
        _themeRestored = true;
        async::spawn(restoreTheme());
    }
    Session *active = _auth.activeSession();
    if (active != _shownSession || (_shownSession && !_shownGuard)) {
        _shownSession = active;
        _shownGuard = active;
        renewNavigator();
    }
    rebuild();
}

// A new account in front gets a main window and a root navigator of its own: nothing opened for
// the previous account (an add-account sign-in page included) stays.
void OrvelApp::renewNavigator() {
    retire(_placed != _navigator ? _placed.data() : nullptr);
    retire(_navigator);
    _page = nullptr;
    _pageKind = Page::none;
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("rootPage"));
    _pageLayout = new QStackedLayout(host);
    _pageLayout->setContentsMargins(0, 0, 0, 0);
    _pageHost = host;
    _navigator = new Navigator(host);
    _navigator->setObjectName(QStringLiteral("rootNavigator"));
    _placed = nullptr;
}

OrvelApp::Page OrvelApp::pageFor() const {
    if (_auth.restoring()) return Page::splash;
    if (_auth.restoreFailed() && !_auth.restoreDeferred()) return Page::restore;
    if (!_shownSession) return Page::login;
    return Page::home;
}

QWidget *OrvelApp::makePage(Page kind) {
    // Each page is made inside the root page: from its first widget on it has the theme (fonts,
    // palette) and the window (whose width picks a layout) it will show in, so it is not styled and
    // measured a second time as it arrives.
    QWidget *host = _pageHost;
    switch (kind) {
    case Page::splash: return new OrvelStartupSplash(host);
    case Page::restore: return new RestoreAccountsScreen(_auth, host);
    case Page::login: {
        auto *login = new LoginScreen(_auth, host);
        FirstPaintProbe::watch(login);
        return login;
    }
    case Page::home: {
        auto *home = new HomeScreen({
            .session = _shownSession,
            .auth = &_auth,
            .host = &_host,
            .themeMode = _theme,
            .changeTheme = [self = QPointer<OrvelApp>(this)](theme::ThemeMode mode) {
                if (self) self->changeTheme(mode);
            },
        }, host);
        FirstInboxPaintProbe::watch(home);
        return home;
    }
    case Page::none: break;
    }
    return nullptr;
}

void OrvelApp::rebuild() {
    const Page kind = pageFor();
    bool changed = false;
    // The root navigator takes its place in the frame first, so a new page is made in its theme.
    placeNavigator();
    if (kind != _pageKind || !_page) {
        retire(_page);
        _page = makePage(kind);
        _pageKind = kind;
        if (_page) {
            _pageLayout->addWidget(_page);
            _pageLayout->setCurrentWidget(_page);
        }
        changed = true;
    }
    updateWatermark();
    updateCallLayer();
    if (changed) Q_EMIT pageChanged();
}

// While accounts are restoring the navigator stands alone; afterwards the status-bar strip wraps it.
void OrvelApp::placeNavigator() {
    QWidget *wanted = _auth.restoring() ? _navigator.data() : status_bar::orvelStatusBar(_navigator);
    if (wanted == _placed) return;
    if (_placed && _placed != _navigator) {
        _navigator->setParent(_frame);
        retire(_placed);
    }
    _frameLayout->addWidget(wanted);
    wanted->show();
    _placed = wanted;
}

// The watermark a workspace may require lies over everything while its account is shown; a new
// account gets a watermark of its own, a refreshed profile only new maps.
void OrvelApp::updateWatermark() {
    if (_watermark && (_watermarkSession != _shownSession || !_shownSession || _auth.restoring())) {
        retire(_watermark);
        _watermark = nullptr;
        _watermarkSession = nullptr;
    }
    if (!_shownSession || _auth.restoring()) return;
    const Json &me = _shownSession->me();
    Json user = JsonValues(me).obj("user");
    Json settings = JsonValues(JsonValues(me).obj("settings")).obj("watermark");
    if (_watermark) {
        _watermark->setMaps(std::move(user), std::move(settings));
        return;
    }
    _watermark = new WorkspaceWatermark(std::move(user), std::move(settings), *_clock);
    _watermarkSession = _shownSession;
    _themedLayout->addWidget(_watermark, 0, 0);
    _watermark->raise();
}

// The scope follows the account in front; the overlay follows the call the hub shows (a ringing
// or running call of another account included). No call layer without a signed-in account.
void OrvelApp::updateCallLayer() {
    const bool signedIn = _communications && _communications->active();
    if (_callScope) _callScope->setController(signedIn ? _communications->active() : nullptr);
    if (_callOverlay) _callOverlay->setController(signedIn ? _communications->overlay() : nullptr);
    if (_watermark) _watermark->raise();
}

void OrvelApp::applyTheme() {
    if (HomeScreen *shown = home()) shown->setThemeMode(_theme);
    theme::Theme current = theme::orvelTheme(orvel_app::brightnessOf(_theme));
    if (theme::desktopLayout(this)) current = theme::desktopTheme(current);
    const theme::Theme &now = _themeScope->theme();
    if (now.brightness == current.brightness && now.desktop == current.desktop) return;
    _themeScope->setTheme(std::move(current));
}

void OrvelApp::changeTheme(theme::ThemeMode mode) {
    _theme = mode;
    applyTheme();
    async::spawn(saveTheme(_auth.store(), mode));
}

// The import during the first restore may have brought the previous client's appearance.
QCoro::Task<> OrvelApp::restoreTheme() {
    QPointer self(this);
    std::shared_ptr<Store> store = _auth.store();
    std::optional<QString> text;
    try {
        text = co_await store->read(QString::fromLatin1(orvel_app::kThemeKey));
    } catch (...) {
        co_return;
    }
    if (!self || !text) co_return;
    const auto mode = theme::themeModeFromName(*text);
    if (!mode) co_return;
    _theme = *mode;
    applyTheme();
}

QCoro::Task<> OrvelApp::prepareRestart() {
    return prepareRestartFor(_auth, _host, _communications);
}

QCoro::Task<> OrvelApp::prepareRestartFor(AccountRegistry &auth, DesktopHost &host, QPointer<Communications> hub) {
    if (auth.restoring()) throw StateException(orvel_app::stillRestoringMessage());
    if (hub && hub->callsInProgress()) throw StateException(orvel_app::callInProgressMessage());
    for (const WorkspaceAccount &account : auth.accounts()) {
        if (account.session && account.session->components().busy()) throw StateException(orvel_app::uploadsRunningMessage());
    }
    co_await auth.flush();
    co_await host.saveBounds();
}

QCoro::Task<> OrvelApp::openNotification(QString accountId, NotificationTarget target) {
    QPointer<OrvelApp> self(this);
    co_await _auth.switchAccount(accountId);
    co_await async::nextTurn();
    if (!self) co_return;
    // The main window of the account may just have been made: one more turn to let it settle.
    co_await async::nextTurn();
    if (!self) co_return;
    // An account that is not signed in (removed meanwhile) stays unopened: its target means
    // nothing in another account's main window.
    if (self->_auth.activeId() != accountId) co_return;
    QPointer<HomeScreen> home = self->home();
    if (home) co_await home->openNotification(std::move(target));
}

void OrvelApp::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange && _theme == theme::ThemeMode::system) applyTheme();
}

void OrvelApp::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyTheme();
}
