#pragma once
// How the application starts inside the view the host program hands over, one service after the
// other, each waiting for the one it needs: the image cache and locale, the key-value stores, the
// desktop host (window, saved bounds, tray), the credential store, the previous client's importer,
// the account registry, the theme, the restore of the saved accounts (begun, not awaited) and the
// root view, which shows the splash while that restore runs on. Nothing here blocks the
// user-interface thread: every step that waits is awaited.

#include "core/account/account_registry.h"
#include "core/account/upgrade.h"
#include "core/base/async.h"
#include "core/platform/desktop.h"
#include "core/store/storage.h"
#include "features/root/orvel_app.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace app_startup {

// The decoded-image cache of the desktop (Qt's pixmap cache is bounded by size alone).
inline constexpr int kImageCacheKiB = 64 * 1024;
inline constexpr int kImageCacheEntries = 256;

// The run's Store while the cache database opens beside the rest of start-up, off the path to the
// first screen: preferences keys go to the preferences store at once; bulk cache keys, key listings
// and scope clearing wait, in call order, until the cache store is open (or has turned out not to
// open, when the preferences alone serve them, as createCacheStore decides).
class OpeningCacheStore final : public Store {
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<Store>>(std::shared_ptr<PreferencesStore>)>;

    // Without an opener: cache_storage_io::createCacheStore.
    explicit OpeningCacheStore(std::shared_ptr<PreferencesStore> preferences, Opener open = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<QStringList> keys(QString prefix) override;
    QCoro::Task<> clearScope(QString prefix) override;

    // The store behind, once open.
    std::shared_ptr<Store> opened() const;

    // The opening and the operations waiting for it (defined in the source).
    struct State;

private:
    // The store that serves the key now (a null key: every key), or none while it must wait.
    Store *now(const QString &key) const;

    std::shared_ptr<PreferencesStore> _preferences;
    std::shared_ptr<State> _state;
};

struct Options {
    // Opens the preferences store; "preferences.sqlite3" in the config folder when none.
    std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()> openPreferences{};
    // The protected token store; the desktop's credential store (qtkeychain) when none.
    std::shared_ptr<Credentials> credentials{};
    // The previous client's profile; read from its place on this platform when none.
    UpgradeMigration::ProfileReader profileReader{};
    DesktopHostOptions host{};
    AccountRegistryOptions auth{};
    OrvelApp::Options app{};
};

class Runtime;

// Starts the application in the view; returns at once with the run's services, which belong to
// the view. A failure of start-up is written as one line.
Runtime *start(QWidget *view, Options options = {});

// The services of one run, made in start-up order and released in the reverse order: the root view
// first, the stores last (their workers finish the writes already made).
class Runtime : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Runtime() override;

    std::shared_ptr<Store> store;
    std::unique_ptr<DesktopHost> host;
    std::shared_ptr<Credentials> credentials;
    std::shared_ptr<UpgradeMigration> migration;
    std::unique_ptr<AccountRegistry> auth;
    QPointer<OrvelApp> app;

    // Completes once the root view is shown (the restore of the accounts may still run).
    QCoro::Task<> shown() const { return _shown.future(); }

private:
    friend Runtime *start(QWidget *view, Options options);
    QCoro::Task<> run(QPointer<QWidget> view, Options options);

    async::Completer<> _shown;
};

} // namespace app_startup
