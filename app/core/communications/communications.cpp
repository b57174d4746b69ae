/*
 * Watches the signed-in accounts from one hub. The clock's tick and realtime events named by feeds
 * lead through poll() and pollFeed() to runFeed(), and what a feed delivers goes to receive().
 * syncAccounts() keeps _accounts in step with the registry, while syncLauncherBadge() sums the
 * modules' counts over the registry's open sessions. Polling does nothing until initializeBody()
 * has raised _ready, and _closed ends it for good. Coroutines such as initializeBody() and
 * runFeed() test a QPointer after waiting, because the hub may be destroyed while they are
 * suspended.
 */
#include "core/communications/communications.h"
#include "core/communications/communications_account_state.h"

#include "core/account/account_registry.h"
#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"
#include "core/store/storage.h"

#include <QGuiApplication>

namespace communications {

QString otherAccountMessage() {
    return QStringLiteral("This notification belongs to an account that is no longer signed in.");
}
QString calendarUnavailableMessage() { return QStringLiteral("Calendar access is unavailable."); }
QString accountGoneMessage() { return QStringLiteral("This account is no longer signed in."); }
QString meetingEndedMessage() { return QStringLiteral("The meeting session has ended."); }

// The target's key in front keeps equal tags of two targets apart: target key "a" and tag "7" give
// "a:7".
std::optional<QString> chatToastKey(const NotificationTarget &target, const Json &payload) {
    return target.key() + QLatin1Char(':') + JsonValues(payload).text("tag");
}

std::optional<QString> reminderToastKey(const NotificationTarget &target, const Json &payload) {
    return target.key() + QLatin1Char(':') + JsonValues(payload).text("alert_id");
}

} // namespace communications

namespace {

// Whole seconds, the fraction dropped: 44,999 ms apart gives 44, which still counts as less than a
// spacing of 45.
qint64 wholeSecondsBetween(qint64 earlierMs, qint64 laterMs) {
    return (laterMs - earlierMs) / 1000;
}

// A controller that leaves the hub closes on its own, and goes once it has.
QCoro::Task<> closeDroppedController(std::unique_ptr<CallController> controller) {
    // The coroutine owns the controller through its by-value parameter, so the object outlives the
    // account state it came from and is destroyed when closing ends.
    co_await controller->close();
}

// A feed's key within its account: its module's name and its place among the module's feeds.
QString feedKey(const ModuleDescriptor &module, size_t index) {
    // The second feed of a module named "chat" gets "chat#1". The key identifies a feed only while
    // the module keeps its feeds in the same order.
    return module.name + QLatin1Char('#') + QString::number(index);
}

// The store is taken by value so that the shared pointer keeps it alive until the read has
// finished.
QCoro::Task<std::optional<QString>> readSetting(std::shared_ptr<Store> store, const char *key) {
    co_return co_await store->read(QLatin1String(key));
}

} // namespace

// _clock, _toasts and _badge are built from _options, so _options must stay declared before them
// in the class: members are initialized in declaration order.
Communications::Communications(AccountRegistry &auth, DesktopHost *host, OpenCallback open,
                               CommunicationsOptions options, QObject *parent)
    : NotificationSettings(parent)
    , _auth(auth)
    , _host(host)
    , _open(std::move(open))
    , _options(std::move(options))
    , _clock(_options.clock ? *_options.clock : Clock::system())
    , _toasts(_options.toasts ? *_options.toasts : native_notifications::localNotifications())
    , _badge(_options.nativeChannel) {
    // Construction counts as activity, so heartbeats need not wait for a first pointer event.
    _lastActivityMs = _clock.nowMs();
    if (!_options.ringPlayer) _options.ringPlayer = ring_tone::soundEffectPlayer;

    // The callbacks below can be called after the hub is gone; they then find a null pointer and
    // do nothing.
    QPointer<Communications> self(this);
    MobilePush::Handlers handlers{
        .onCallEvent = {},
        .onTokens = [self]() { return self ? self->registerTokens() : async::done(); },
        .receive = [self](Json payload) { return self ? self->receive(std::move(payload)) : async::done(); },
        .open = [self](Json payload) {
            if (self) async::spawn(self->open(std::move(payload)));
        },
    };
    _push = std::make_unique<MobilePush>(std::move(handlers), _options.push, this);

    _authConnection = connect(&_auth, &AccountRegistry::changed, this, &Communications::syncAccounts);
    // The signal tells only of later changes, so the present state is read first. When this branch
    // is skipped, the state stays inactive and foreground() is false until lifecycleChanged() is
    // called.
    if (_options.followApplicationState && qGuiApp) {
        _state = QGuiApplication::applicationState();
        _stateConnection = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   &Communications::lifecycleChanged);
    }
    if (_host) {
        _host->hubAttached = true;
        _host->onForeground = [self] {
            if (self) self->syncForeground();
        };
    }
    // _ready is still false here, so this call builds the account states but leaves the badge,
    // tokens and pending work to initializeBody().
    syncAccounts();

    _tick = _clock.createTimer(this);
    connect(_tick, &ClockTimer::timeout, this, [this] {
        // Unforced and for all accounts: a tick starts only the feeds whose spacing is over.
        async::spawn(poll(std::nullopt, false));
        heartbeat();
    });
    _tick->start(communications::kTickInterval);

    // A QCoro task runs at once up to its first suspension, so this comes last, when the push
    // object, accounts and timer exist.
    async::spawn(initialize());
}

// A destructor cannot wait, so this only cuts the timer, connections and host callback. Winding
// down the meeting, push service and controllers in order takes close().
Communications::~Communications() {
    _closed = true;
    if (_tick) _tick->stop();
    disconnect(_authConnection);
    disconnect(_stateConnection);
    if (_host) _host->onForeground = {};
    for (auto &state : _accounts) state->disconnectAll();
}

QString Communications::pushStatus() const {
    return _push ? _push->status() : QString();
}

void Communications::notify() {
    if (!_closed) notifyChanged();
}

// Only stores the text; listeners learn of it from a notify() afterwards, as in initialize().
void Communications::fail(const std::exception_ptr &error) {
    _error = api::errorText(error);
}

// --- initialization and closing ------------------------------------------------------------------

QCoro::Task<> Communications::initialize() {
    if (_initializing || _closed) co_return;
    QPointer self(this);
    _initializing = true;
    try {
        co_await initializeBody();
    } catch (...) {
        // A first run that fails before _ready is raised leaves polling off until a later run gets
        // through. A failure after that point is recorded while polling stays on.
        if (self) fail(std::current_exception());
    }
    if (!self) co_return;
    _initializing = false;
    notify();
}

QCoro::Task<> Communications::initializeBody() {
    QPointer self(this);
    const std::shared_ptr<Store> store = _auth.store();
    const std::optional<QString> enabled = co_await readSetting(store, native_notifications::kNotificationsKey);
    const std::optional<QString> sound = co_await readSetting(store, native_notifications::kSoundKey);
    const std::optional<QString> preview = co_await readSetting(store, native_notifications::kPreviewKey);
    if (!self) co_return;
    // With nothing stored, notifications start on where push is mobile and off elsewhere. A stored
    // value turns them on only when it is exactly "true".
    _enabled = enabled ? *enabled == QLatin1String("true") : _options.push.mobile;
    // Tested the other way round from _enabled: a missing value differs from "false", so sound and
    // preview default to on.
    _sound = sound != QStringLiteral("false");
    _preview = preview != QStringLiteral("false");
    if (_host) _host->notificationsEnabled = _enabled;

    native_notifications::ConfigureOptions configure{
        .onResponse = [self](const native_notifications::NotificationResponse &response) {
            if (self) async::spawn(self->notificationResponse(response));
        },
    };
    co_await native_notifications::configureLocalNotifications(std::move(configure), _toasts);
    if (!self) co_return;
    // The native channel's handler is nativeEvent(); on the desktop nothing ever calls it.
    co_await syncLauncherBadge();
    if (!self) co_return;
    if (_options.push.mobile && _enabled && !_auth.accounts().isEmpty()) {
        co_await _push->initialize();
        if (!self) co_return;
    }
    // Must be raised before the final poll(), which returns at once without it. That poll uses the
    // defaults, all accounts and forced, so it does not wait for any spacing.
    _ready = true;
    _error.clear();
    co_await drainPending();
    if (!self) co_return;
    co_await registerTokens();
    if (!self) co_return;
    co_await poll();
}

// New work is cut off first, then the toast, meeting, push service and controllers are wound down
// in turn. _closed is set before the first wait, so a second call returns at once, without waiting
// for the first to finish.
QCoro::Task<> Communications::close() {
    if (_closed) co_return;
    QPointer self(this);
    _closed = true;
    _tick->stop();
    if (_host) _host->onForeground = {};
    for (auto &state : _accounts) state->disconnectAll();
    disconnect(_authConnection);
    disconnect(_stateConnection);
    _ringPlayer.reset();
    native_notifications::ToastService &toasts = _toasts;
    // The id is taken out before the wait so that nothing else dismisses the same toast meanwhile.
    // A failed dismissal is dropped, as it must not keep the rest from closing.
    if (const auto shown = std::exchange(_shownCallToast, std::nullopt)) {
        try {
            co_await native_notifications::dismissIncomingCallNotification(*shown, toasts);
        } catch (...) {
        }
        if (!self) co_return;
    }
    if (_meeting) {
        try {
            co_await releaseMeeting(_meeting.get());
        } catch (...) {
        }
        if (!self) co_return;
    }
    co_await _push->close();
    if (!self) co_return;
    // Moved to a local so that stateOf() finds no account while the controllers close, yet the
    // states live until the loop is done.
    std::vector<std::unique_ptr<AccountState>> accounts = std::move(_accounts);
    _accounts.clear();
    for (auto &state : accounts) {
        if (!state->controller) continue;
        // Cut before closing, so changes the controller announces while it closes no longer reach
        // callsChanged().
        disconnect(state->controller.get(), nullptr, this, nullptr);
        co_await state->controller->close();
    }
}

// --- accounts ------------------------------------------------------------------------------------

Communications::AccountState *Communications::stateOf(const QString &accountId) const {
    // States are held by unique_ptr, so the returned pointer survives growth of the vector. It is
    // invalid once the account is dropped, so look it up again after a wait.
    for (const auto &state : _accounts) {
        if (state->id == accountId) return state.get();
    }
    return nullptr;
}

// Works in order: release a meeting whose session is gone, drop states that no longer match, then
// add the missing ones. Dropping comes before adding so that an account with the same id but a new
// session gets a fresh state.
void Communications::syncAccounts() {
    if (_closed) return;
    const QList<WorkspaceAccount> accounts = _auth.accounts();

    if (_meeting) {
        const Session *reserved = &_meeting->session();
        // Compared by session object, not account id: a new session for the same account also ends
        // the reservation.
        const bool signedIn = std::any_of(accounts.begin(), accounts.end(), [reserved](const WorkspaceAccount &account) {
            return account.session.get() == reserved;
        });
        if (!signedIn) async::spawn(releaseMeeting(_meeting.get()));
    }

    // The ids are copied first because dropAccount() erases from _accounts, which would break a
    // loop running over it.
    QStringList known;
    for (const auto &state : _accounts) known << state->id;
    for (const QString &id : known) {
        const AccountState *state = stateOf(id);
        const bool same = std::any_of(accounts.begin(), accounts.end(), [state](const WorkspaceAccount &account) {
            return account.id == state->id && account.session == state->session;
        });
        if (!same) dropAccount(id);
    }

    for (const WorkspaceAccount &account : accounts) {
        Session *session = account.session.get();
        if (!session || session->isClosed()) continue;
        // The badge counts of the account's modules load early, so every account's total is known
        // without the account having been in front.
        module_descriptor::watchBadges(*session);
        if (!stateOf(account.id)) addAccount(account);
        AccountState *state = stateOf(account.id);
        if (!state) continue;
        for (const auto &module : module_descriptor::all()) {
            const auto &watch = module->attention.watch;
            // A watch that returns false is not recorded and is tried again at the next sync; one
            // that returned true is not run again for this state.
            if (!watch || state->watched.contains(module->name) || session->isClosed()) continue;
            if (watch(*session)) state->watched.insert(module->name);
        }
    }

    // Before _ready, initializeBody() takes these steps itself once the settings are read.
    if (_ready) {
        async::spawn(syncLauncherBadge());
        if (_options.push.mobile && _enabled && !accounts.isEmpty() && !_push->started()) async::spawn(_push->initialize());
        async::spawn(registerTokens());
        async::spawn(drainPending());
    }
    syncForeground();
    notify();
}

void Communications::addAccount(const WorkspaceAccount &account) {
    auto state = std::make_unique<AccountState>();
    state->id = account.id;
    state->session = account.session;
    Session &session = *account.session;
    const QPointer<Communications> self(this);
    const QString id = account.id;

    // Without a factory the controller stays null, so code using it must test for that.
    if (_options.callControllers) state->controller = _options.callControllers(session);
    if (CallController *controller = state->controller.get()) {
        // The mayStart hook answers no once the hub is gone.
        controller->setHooks({
            .mayStart = [self, controller] { return self && self->mayStartCall(controller); },
            // A joined call needs nothing of the hub; an ended one matters to the phone's call screen only.
            .joined = [](const Json &) {},
            .ended = [](const Json &) {},
        });
        connect(controller, &Notifier::changed, this, &Communications::callsChanged);
    }
    for (const auto &module : module_descriptor::all()) {
        const auto &launcher = module->attention.launcher;
        Notifier *changes = launcher && launcher->changes ? launcher->changes(session) : nullptr;
        if (!changes) continue;
        state->connections.push_back(connect(changes, &Notifier::changed, this, [this] {
            if (_ready && !_closed) async::spawn(syncLauncherBadge());
        }));
    }
    // A realtime event a feed names polls the account at once.
    state->connections.push_back(connect(&session, &Session::events, this, [this, id](const QString &name) {
        for (const auto &module : module_descriptor::all()) {
            for (const ModuleAlertFeed &feed : module->attention.feeds) {
                if (feed.pollOn.contains(name)) {
                    // One poll goes through all feeds of the account, so the first match is
                    // enough. Because an account is named, force overrides the spacing of eager
                    // feeds only.
                    async::spawn(poll(id, true));
                    return;
                }
            }
        }
    }));
    _accounts.push_back(std::move(state));
}

void Communications::dropAccount(const QString &accountId) {
    const auto found = std::find_if(_accounts.begin(), _accounts.end(),
                                    [&accountId](const auto &state) { return state->id == accountId; });
    if (found == _accounts.end()) return;
    // Taken out before the erase, which would otherwise destroy the state while its connections
    // and controller are still needed.
    std::unique_ptr<AccountState> state = std::move(*found);
    _accounts.erase(found);
    state->disconnectAll();
    if (state->controller) {
        disconnect(state->controller.get(), nullptr, this, nullptr);
        async::spawn(closeDroppedController(std::move(state->controller)));
    }
}

// --- polling -------------------------------------------------------------------------------------

QCoro::Task<> Communications::poll(std::optional<QString> accountId, bool force) {
    if (!_ready || _closed) return async::done();
    return pollBody(std::move(accountId), force);
}

QCoro::Task<> Communications::pollBody(std::optional<QString> accountId, bool force) {
    // One clock reading serves the whole round, so the feeds it starts share the same lastMs.
    const qint64 now = _clock.nowMs();
    const QList<std::shared_ptr<const ModuleDescriptor>> modules = module_descriptor::all();
    for (const WorkspaceAccount &account : _auth.accounts()) {
        if (accountId && account.id != *accountId) continue;
        AccountState *state = stateOf(account.id);
        // The registry can be ahead of _accounts; a state that still holds another session is
        // passed over until syncAccounts() replaces it.
        if (!state || state->session != account.session || account.session->isClosed()) continue;
        for (const auto &module : modules) {
            for (size_t index = 0; index < module->attention.feeds.size(); ++index) {
                const ModuleAlertFeed &feed = module->attention.feeds[index];
                // Phones hear of these alerts by push.
                if (feed.desktopOnly && _options.push.mobile) continue;
                pollFeed(account, feedKey(*module, index), feed, now, force, accountId.has_value());
            }
        }
    }
    // The feeds run on their own, so the badge is updated without waiting for their results.
    co_await syncLauncherBadge();
}

void Communications::pollFeed(const WorkspaceAccount &account, const QString &key, const ModuleAlertFeed &feed,
                              qint64 now, bool force, bool oneAccount) {
    AccountState *state = stateOf(account.id);
    if (!state || !feed.poll || account.session->isClosed()) return;
    // Creates the entry on first use. While lastMs is unset the feed does not count as recent, so
    // its first poll is due at once.
    FeedState &feedState = state->feeds[key];
    const int spacing = feed.spacingSeconds ? feed.spacingSeconds(*account.session) : 0;
    // With a spacing of 30, a poll 29,999 ms ago gives 29 and is recent; at 30,000 ms the feed is
    // due. A spacing of 0 makes it due each time.
    const bool recent = feedState.lastMs && wholeSecondsBetween(*feedState.lastMs, now) < spacing;
    // A forced poll of all accounts overrides the spacing of any feed, a forced poll of one
    // account only that of eager feeds.
    const bool forced = force && (!oneAccount || feed.eager);
    if (recent && !forced) return;
    // One run at a time per feed and account. Forced requests during it share a single flag, so
    // they lead to at most one repeat; an unforced one is dropped, since a later tick asks again.
    if (feedState.running) {
        if (forced) feedState.again = true;
        return;
    }
    feedState.running = true;
    // Spacing counts from the start of a run, so a slow or failed poll does not push the next one
    // back.
    feedState.lastMs = now;
    async::spawn(runFeed(account.id, account.session, key, feed));
}

QCoro::Task<> Communications::runFeed(QString accountId, std::shared_ptr<Session> session, QString key,
                                      ModuleAlertFeed feed) {
    // The parameters are copies because this coroutine outlives the loops in pollBody() that
    // supplied them.
    QPointer self(this);
    const auto deliver = [self](Json payload) { return self ? self->receive(std::move(payload)) : async::done(); };
    const auto active = [self] { return self && !self->_closed; };
    try {
        co_await feed.poll(session, deliver, active);
    } catch (...) {
        // What the poll did not deal with comes again with the next one.
    }
    if (!self) co_return;
    AccountState *state = stateOf(accountId);
    // The account may have been dropped or given a new session during the poll. A new state has
    // flags of its own, which this run must not clear.
    if (!state || state->session != session) co_return;
    FeedState &feedState = state->feeds[key];
    feedState.running = false;
    // The flag is cleared before the repeat starts, so a request arriving during the repeat is
    // noted afresh.
    if (std::exchange(feedState.again, false) && !_closed && !session->isClosed()) {
        for (const WorkspaceAccount &account : _auth.accounts()) {
            if (account.id == accountId && account.session == session) {
                pollFeed(account, key, feed, _clock.nowMs(), true, true);
                break;
            }
        }
    }
}

// --- presence and the front ----------------------------------------------------------------------

void Communications::heartbeat() {
    if (_closed) return;
    Session *session = _auth.activeSession();
    const qint64 now = _clock.nowMs();
    if (!foreground() || !session || session->isClosed()) return;
    // Whole minutes: 299 s without activity gives 4 and still sends, 300 s gives 5 and stops.
    if (wholeSecondsBetween(_lastActivityMs, now) / 60 >= communications::kIdleMinutes) return;
    // On six-second ticks after a heartbeat, 42 s is too early and 48 s sends; activity() may send
    // from 45 s on.
    if (_lastHeartbeatMs && wholeSecondsBetween(*_lastHeartbeatMs, now) < communications::kHeartbeatSeconds) return;
    // Stamped before the request goes out, so a failing one is not repeated any sooner.
    _lastHeartbeatMs = now;
    RequestOptions options{.method = QStringLiteral("POST")};
    async::spawn(session->client().request(QLatin1String(communications::kHeartbeatPath), std::move(options)));
}

void Communications::activity() {
    // Set before heartbeat(), which would otherwise still see the user as idle.
    _lastActivityMs = _clock.nowMs();
    heartbeat();
}

bool Communications::foreground() const {
    if (_state != Qt::ApplicationActive) return false;
    if (!_options.desktop) return true;
    // On the desktop an active application is not enough: the window must have focus, and without
    // a host it counts as not in front.
    return _host && _host->focused();
}

bool Communications::inFront(const WorkspaceAccount &account) const {
    return foreground() && _auth.activeId() == account.id;
}

void Communications::syncForeground() {
    if (_closed) return;
    async::spawn(syncDesktopRinging());
    for (const WorkspaceAccount &account : _auth.accounts()) {
        if (account.session) account.session->setForeground(inFront(account));
    }
}

void Communications::lifecycleChanged(Qt::ApplicationState state) {
    if (_closed) return;
    // Stored first, since syncForeground() decides through foreground(), which reads it.
    _state = state;
    syncForeground();
    // Leaving the front needs only the update above; the rest is catching up after a return.
    if (state != Qt::ApplicationActive) return;
    activity();
    async::spawn(drainPending());
    async::spawn(poll());
    for (const WorkspaceAccount &account : _auth.accounts()) {
        Session *session = account.session.get();
        if (!session || session->isClosed()) continue;
        session->refresh();
        for (const auto &module : module_descriptor::all()) {
            if (module->attention.resumed && !session->isClosed()) module->attention.resumed(*session);
        }
    }
}

// --- the launcher badge --------------------------------------------------------------------------

QCoro::Task<> Communications::syncLauncherBadge() {
    // While accounts are being restored the list may be incomplete, and the total would come out
    // too low.
    if (_auth.restoring() || _closed) co_return;
    int64_t count = 0;
    bool allLoaded = true;
    const QList<std::shared_ptr<const ModuleDescriptor>> modules = module_descriptor::all();
    for (const WorkspaceAccount &account : _auth.accounts()) {
        Session *session = account.session.get();
        if (!session || session->isClosed()) continue;
        for (const auto &module : modules) {
            const auto &launcher = module->attention.launcher;
            if (!launcher || !launcher->count) continue;
            const auto [counted, loaded] = launcher->count(*session);
            count += counted;
            allLoaded = allLoaded && loaded;
        }
    }
    // If one account has loaded 3 and another is still loading, 3 would be a partial total, so the
    // old badge stays. With notifications off the update goes ahead regardless and passes that
    // setting on.
    if (_enabled && !allLoaded) co_return;
    LauncherBadge::UpdateOptions options{.preview = _preview, .sound = _sound};
    try {
        co_await _badge.update(count, _enabled, std::move(options));
    } catch (...) {
        // Nothing answers the badge on the desktop.
    }
}
