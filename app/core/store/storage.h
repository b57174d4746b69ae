#pragma once
// Device-local state: the key-value stores every setting, registry, draft, queue, cursor and cached
// reply goes through, and the protected store of the device tokens.
//  - Store: the asynchronous key-value interface (text keys, text values);
//  - PreferencesStore: every key in memory, saved key by key to its own SQLite file by a worker;
//  - CacheStore: the preferences plus the bulk per-account data in the cache database;
//  - Credentials: device tokens in the operating system's credential store.

#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/store/cache_storage_io.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Store {
public:
    virtual ~Store() = default;

    // The stored text, or none when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Completes when the value is stored.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Every key that starts with the prefix (all keys for an empty prefix), each once.
    virtual QCoro::Task<QStringList> keys(QString prefix) = 0;
    // Completes when no key with the prefix is left.
    virtual QCoro::Task<> clearScope(QString prefix) = 0;
};

// Keeps every key in memory, read once when it opens, so reads never wait. Writes change the memory
// at once and are saved by a worker thread, one key per write, in call order: rewriting a large
// draft on every keystroke rewrites that draft alone. Values are kept as the exact text given, so a
// JSON document reads back with its types (2.0 stays a real number, "true" stays text).
class PreferencesStore final : public Store {
public:
    static constexpr auto kFileName = "preferences.sqlite3";
    static constexpr auto kTable = "preferences";

    // Opens "preferences.sqlite3" in the application's config folder (made private, 0700).
    static QCoro::Task<std::shared_ptr<PreferencesStore>> open();
    // Opens the given file. Without a file there is nothing to read: the store starts empty at once
    // and the file and its worker are made on the first write. A file SQLite finds damaged or not a
    // database is moved aside (setAside() tells where) and a fresh one started. A file that cannot
    // be opened for another reason (no access, a folder in its place) is left untouched: the store
    // then starts empty and every write fails with "Unable to save data on this device.".
    static QCoro::Task<std::shared_ptr<PreferencesStore>> open(QString path);

    // Writes already made are saved before the store is gone (waits for the worker).
    ~PreferencesStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    // The memory holds the value as soon as this is called; the task completes once it is on disk,
    // or fails with "Unable to save data on this device." (not retried).
    QCoro::Task<> write(QString key, QString value) override;
    // The worker's answer is not waited for beyond the removal itself; a failed removal is ignored.
    QCoro::Task<> remove(QString key) override;
    // Removes the key like remove(); true once the file no longer holds it.
    QCoro::Task<bool> removeSaved(QString key);
    // Lists the memory, which is the only writer's view of the file.
    QCoro::Task<QStringList> keys(QString prefix) override;
    QCoro::Task<> clearScope(QString prefix) override;

    // Whether values reach the disk (false when the file could not be opened).
    bool isPersistent() const;
    // Where an unreadable preferences file went when the store opened; none when it was read.
    const std::optional<QString> &setAside() const { return _setAside; }

    // The file and its worker (defined in the source).
    struct Disk;

private:
    explicit PreferencesStore(std::shared_ptr<Disk> disk);

    std::map<QString, QString> _values;
    std::shared_ptr<Disk> _disk;
    std::optional<QString> _setAside;
};

// Bulk per-account keys (cache_storage_io::isBulkCacheKey) go to the cache worker's database; every
// other key to the preferences store. Opening moves bulk keys left in the preferences into SQLite.
// A database SQLite finds damaged or not a database is moved aside and a fresh one started: it is
// a cache, filled again from the workspace.
class CacheStore final : public Store {
public:
    // Starts the worker on the database file and moves the bulk keys; fails (with the worker
    // stopped) when the worker cannot open the database, does not start within 15 s, or a moved key
    // does not read back the same.
    static QCoro::Task<std::shared_ptr<CacheStore>> open(QString path, std::shared_ptr<PreferencesStore> preferences,
                                                         Clock &clock = Clock::system());

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // A bulk key is removed from the database and, when it is still there, from the preferences.
    QCoro::Task<> remove(QString key) override;
    // The preferences' keys first, then the database's, without duplicates.
    QCoro::Task<QStringList> keys(QString prefix) override;
    QCoro::Task<> clearScope(QString prefix) override;

    // Ends the worker once what was sent before is done; every later operation on a bulk key fails
    // with "Cache store is closed.".
    QCoro::Task<> close();
    bool isClosed() const { return _closed; }

private:
    CacheStore(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<cache_storage_io::Worker> worker,
               Clock &clock);

    // One request to the worker, answered within 30 s; a reply with an error fails with its text.
    QCoro::Task<cache_storage_io::Reply> _request(QString operation, QString key = {},
                                                  std::optional<QString> value = std::nullopt);
    QCoro::Task<> _moveBulkKeys();

    std::shared_ptr<PreferencesStore> _preferences;
    std::shared_ptr<cache_storage_io::Worker> _worker;
    bool _closed = false;
    Clock *_clock;
};

namespace storage {

QString saveFailedMessage();     // "Unable to save data on this device."
QString closedMessage();         // "Cache store is closed."
QString migrationFailedMessage(); // "Cache migration could not be verified."
QString timeoutMessage();        // a request the cache worker did not answer within 30 s
// Shown once on the sign-in screen when the preferences file could not be read and was set aside.
QString dataSetAsideNotice();

// Makes the folder and the folders missing on its way readable by the user alone (0700), and an
// existing folder so; false when it is not a folder after that.
bool makePrivateFolder(const QString &path);

} // namespace storage

// The device token of every signed-in account, one entry per account in the operating system's
// protected credential store. Every call to that store is bounded to 15 s; a failure the store
// reports itself is passed on unchanged (a PlatformException with the store's error number).
class Credentials {
public:
    static constexpr auto kTokenKey = "orvel.device-token";
    // A desktop that offers no usable credential store fails every call with a PlatformException
    // of this code and this message, the one line shown at sign-in and at restore; its details keep
    // the store's error number.
    static constexpr auto kStoreMissingCode = "credential_store_missing";
    static constexpr auto kStoreMissingMessage =
        "No password store is available to keep your sign-in. Start a keyring such as GNOME Keyring or "
        "KWallet, with an unlocked default collection, and try again.";

    explicit Credentials(Clock &clock = Clock::system());
    virtual ~Credentials();

    // The token, or none when the key holds nothing. Without an account id: the token of the
    // older single-account version.
    QCoro::Task<std::optional<QString>> read(std::optional<QString> accountId = std::nullopt);
    QCoro::Task<> write(QString token, std::optional<QString> accountId = std::nullopt);
    // Deleting a key that does not exist succeeds.
    QCoro::Task<> clear(std::optional<QString> accountId = std::nullopt);

protected:
    // The protected store's own calls.
    virtual QCoro::Task<std::optional<QString>> readEntry(QString key) = 0;
    virtual QCoro::Task<> writeEntry(QString key, QString value) = 0;
    virtual QCoro::Task<> deleteEntry(QString key) = 0;

private:
    static QString _key(const std::optional<QString> &accountId);
    // Fails with "Unable to access secure sign-in storage. Unlock your device and try again." when
    // the call has not finished within 15 s; the call itself runs on and its late result is dropped.
    template <typename T> QCoro::Task<T> _bounded(QCoro::Task<T> call);

    Clock *_clock;
};

// Credentials over qtkeychain, the desktop's credential store, with its insecure fallback (a plain
// file) switched off: without a credential store every call fails, and the token is kept nowhere.
class KeychainCredentials final : public Credentials {
public:
    static constexpr auto kService = "orvel";

    explicit KeychainCredentials(Clock &clock = Clock::system());

    // The failure a keychain job reported (its QKeychain::Error and text) as the caller sees it.
    // The library says "no usable store" in several ways that name neither the cause nor the cure:
    // no backend, or an "other" error for a keyring library it could not load, no session bus, no
    // Secret Service on the bus, or a Secret Service without a default collection. All of them
    // become kStoreMissingMessage; any other failure passes on as the library worded it.
    static PlatformException failure(int error, const QString &text);

protected:
    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<> writeEntry(QString key, QString value) override;
    QCoro::Task<> deleteEntry(QString key) override;
};
