#include "features/root/app_startup.h"

#include "core/base/debug_log.h"
#include "core/calls/calls_module.h"
#include "core/base/errors.h"
#include "core/store/cache_storage_io.h"
#include "core/store/storage.h"
#include "features/root/modules.h"
#include "ui/network_image.h"

#include <QLayout>
#include <QLocale>
#include <QPixmapCache>

namespace app_startup {

namespace {

// Runs at every restore before the registry is read: the previous client's import, then the window
// bounds once more, since the import may have brought the previous client's.
QCoro::Task<> importProfile(std::shared_ptr<UpgradeMigration> migration, QPointer<DesktopHost> host) {
    co_await migration->run();
    if (desktop::isDesktop() && host) co_await host->restoreBounds();
}

// The restore of the saved accounts; then, when the preferences file could not be read and was set
// aside, the word of it on the sign-in screen. The next start finds the fresh file: it is said once.
QCoro::Task<> restoreAccounts(QPointer<AccountRegistry> auth, bool dataSetAside) {
    co_await auth->restore();
    if (dataSetAside && auth && auth->notice().isEmpty()) auth->showNotice(storage::dataSetAsideNotice());
}

} // namespace

struct OpeningCacheStore::State {
    // The operations waiting for the cache, in call order; the first one opens it.
    async::WriteChain waiting;
    std::shared_ptr<Store> cache;
};

namespace {

using CacheState = std::shared_ptr<OpeningCacheStore::State>;

QCoro::Task<> openCache(std::shared_ptr<PreferencesStore> preferences, OpeningCacheStore::Opener open, CacheState state) {
    std::shared_ptr<Store> cache;
    try {
        cache = co_await open(preferences);
    } catch (...) {
    }
    state->cache = cache ? cache : preferences;
}

template <typename T>
QCoro::Task<> keepResult(CacheState state, std::function<QCoro::Task<T>(Store &)> operation,
                         std::shared_ptr<std::optional<T>> result) {
    result->emplace(co_await operation(*state->cache));
}

// One operation behind those already waiting; its result comes back through the shared slot.
template <typename T>
QCoro::Task<T> afterOpening(CacheState state, std::function<QCoro::Task<T>(Store &)> operation) {
    auto result = std::make_shared<std::optional<T>>();
    // Named: a lambda with captures inside the co_await would be destroyed twice (async.h).
    QCoro::Task<> queued =
        state->waiting.enqueue([state, operation, result]() { return keepResult(state, operation, result); });
    co_await std::move(queued);
    co_return static_cast<const T &>(**result);
}

QCoro::Task<> afterOpening(CacheState state, std::function<QCoro::Task<>(Store &)> operation) {
    QCoro::Task<> queued = state->waiting.enqueue([state, operation]() { return operation(*state->cache); });
    co_await std::move(queued);
}

} // namespace

OpeningCacheStore::OpeningCacheStore(std::shared_ptr<PreferencesStore> preferences, Opener open)
    : _preferences(std::move(preferences)), _state(std::make_shared<State>()) {
    if (!open) open = [](std::shared_ptr<PreferencesStore> preferences) { return cache_storage_io::createCacheStore(preferences); };
    async::spawn(_state->waiting.enqueue(
        [preferences = _preferences, open, state = _state] { return openCache(preferences, open, state); }));
}

std::shared_ptr<Store> OpeningCacheStore::opened() const { return _state->waiting.pending() == 0 ? _state->cache : nullptr; }

// The store that serves the key now, or none when it must wait behind the opening.
Store *OpeningCacheStore::now(const QString &key) const {
    if (const auto cache = opened()) return cache.get();
    if (!key.isNull() && !cache_storage_io::isBulkCacheKey(key)) return _preferences.get();
    return nullptr;
}

QCoro::Task<std::optional<QString>> OpeningCacheStore::read(QString key) {
    if (Store *store = now(key)) return store->read(key);
    return afterOpening<std::optional<QString>>(_state, [key](Store &store) { return store.read(key); });
}

QCoro::Task<> OpeningCacheStore::write(QString key, QString value) {
    if (Store *store = now(key)) return store->write(key, value);
    return afterOpening(_state, [key, value](Store &store) { return store.write(key, value); });
}

QCoro::Task<> OpeningCacheStore::remove(QString key) {
    if (Store *store = now(key)) return store->remove(key);
    return afterOpening(_state, [key](Store &store) { return store.remove(key); });
}

QCoro::Task<QStringList> OpeningCacheStore::keys(QString prefix) {
    if (Store *store = now(QString())) return store->keys(prefix);
    return afterOpening<QStringList>(_state, [prefix](Store &store) { return store.keys(prefix); });
}

QCoro::Task<> OpeningCacheStore::clearScope(QString prefix) {
    if (Store *store = now(QString())) return store->clearScope(prefix);
    return afterOpening(_state, [prefix](Store &store) { return store.clearScope(prefix); });
}

Runtime::~Runtime() {
    delete app.data();
    if (auth) auth->dispose();
    auth.reset();
    migration.reset();
    credentials.reset();
    host.reset();
    store.reset();
}

Runtime *start(QWidget *view, Options options) {
    auto *runtime = new Runtime(view);
    async::spawn(runtime->run(view, std::move(options)), [window = QPointer<QWidget>(view->window())](std::exception_ptr error) {
        debug_log::line(QStringLiteral("Orvel could not start: ") + api::errorText(error));
        // Whatever came up stays reachable: at least the window can be closed.
        DesktopHost::releaseWindow(window);
    });
    return runtime;
}

QCoro::Task<> Runtime::run(QPointer<QWidget> view, Options options) {
    QPointer self(this);
    QPixmapCache::setCacheLimit(kImageCacheKiB);
    NetworkImageCache::instance().configure(kImageCacheEntries, qint64(kImageCacheKiB) * 1024);
    network_image::installAsDefaultLoader();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt builds its accessibility tree whenever an assistive technology asks for it.

    std::shared_ptr<PreferencesStore> preferences;
    if (options.openPreferences) {
        preferences = co_await options.openPreferences();
    } else {
        preferences = co_await PreferencesStore::open();
    }
    if (!self || !view) co_return;
    // The cache database opens meanwhile: nothing before the first screen needs it.
    std::shared_ptr<Store> store = std::make_shared<OpeningCacheStore>(preferences);
    this->store = store;

    this->host = std::make_unique<DesktopHost>(*store, std::move(options.host));
    DesktopHost *host = this->host.get();
    co_await host->initialize(view->window());
    if (!self || !view) co_return;

    credentials = options.credentials ? options.credentials : std::make_shared<KeychainCredentials>();
    migration = std::make_shared<UpgradeMigration>(store, credentials, std::move(options.profileReader));
    // Before the first account signs in, so every session has the modules' stores.
    modules::registerAll();
    this->auth = std::make_unique<AccountRegistry>(
        store, credentials,
        [migration = migration, host = QPointer<DesktopHost>(host)] { return importProfile(migration, host); },
        std::move(options.auth));
    AccountRegistry *auth = this->auth.get();
    host->onQuit = [auth] { return auth->flush(); };

    std::optional<QString> themeName;
    try {
        themeName = co_await store->read(QString::fromLatin1(orvel_app::kThemeKey));
    } catch (...) {
    }
    if (!self || !view) co_return;
    const theme::ThemeMode mode = themeName ? theme::themeModeFromName(*themeName).value_or(theme::ThemeMode::system)
                                            : theme::ThemeMode::system;

    // Every account gets its call controller, and calendar meetings their room, from the calls module.
    CommunicationsOptions &hub = options.app.communications;
    if (!hub.callControllers) hub.callControllers = calls::callControllerFactory();
    if (!hub.meetingRooms) hub.meetingRooms = calls::meetingRoomFactory();
    // Not awaited: until it ends the registry counts as restoring and the splash shows. Started
    // before the root view is made: with no account saved it ends at once, and the root view opens
    // on the sign-in screen without first building and laying out a splash nobody would see.
    async::spawn(restoreAccounts(auth, preferences->setAside().has_value()));

    auto *app = new OrvelApp(*auth, *host, mode, options.app, view);
    this->app = app;
    if (view->layout()) view->layout()->addWidget(app);
    app->show();
    _shown.complete();
}

} // namespace app_startup
