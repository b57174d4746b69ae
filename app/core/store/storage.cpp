/*
 * Keeps the application's key-value data and sign-in tokens on the device. PreferencesStore
 * answers reads from a map in memory and sends writes to a worker on its own database. CacheStore
 * sits on top of it, sends bulk keys to a second worker and passes other keys on; opening it first
 * moves bulk keys out of the preferences, so it is handed out only once that has succeeded.
 * Credentials puts a time limit around the calls of a token store, and KeychainCredentials
 * supplies those calls through QtKeychain.
 */
#include "core/store/storage.h"

#include "core/base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <cerrno>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace std::chrono_literals;

namespace storage {

QString saveFailedMessage() { return QStringLiteral("Unable to save data on this device."); }
QString closedMessage() { return QStringLiteral("Cache store is closed."); }
QString migrationFailedMessage() { return QStringLiteral("Cache migration could not be verified."); }
QString timeoutMessage() { return QStringLiteral("The cache did not answer in time."); }
QString dataSetAsideNotice() {
    return QStringLiteral("The data saved on this device could not be read, so Orvel started afresh. Sign in to "
                          "continue. The unreadable copy has been kept.");
}

// Creates the folder and its missing parents for the owner alone. True means that the path is a
// folder in the end, not that its mode could be changed.
bool makePrivateFolder(const QString &path) {
    if (path.isEmpty()) return false;
#ifdef Q_OS_UNIX
    QStringList missing;
    // Walks up to the nearest folder that exists, putting each missing one in front so that
    // parents are made first. For /a/b/c with only /a present, the list becomes /a/b, /a/b/c.
    for (QString at = QDir::cleanPath(path); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        // A root is its own parent, so the walk has to stop here or it would go on for ever.
        if (up == at) break;
        at = up;
    }
    for (const QString &folder : missing) {
        // Another process may have made the folder since the walk, so EEXIST is accepted; the stat
        // below finds out whether the path is a folder at all.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A folder of someone else's keeps its mode; it is still usable.
    if ((info.st_mode & 0777) != 0700) ::chmod(name.constData(), 0700);
    return true;
#else
    return QDir().mkpath(path);
#endif
}

} // namespace storage

namespace {

constexpr auto kCacheStartLimit = 15s;
// Counted from the moment a request is posted, so the time it waits behind earlier requests in the
// worker is included.
constexpr auto kCacheRequestLimit = 30s;
constexpr auto kCredentialsLimit = 15s;

QString credentialsUnavailableMessage() {
    return QStringLiteral("Unable to access secure sign-in storage. Unlock your device and try again.");
}

} // namespace

// ---- PreferencesStore

// The file and its worker. A store opened without a file makes both on its first write; the
// requests posted meanwhile wait here, in call order, and the opening runs to its end even when
// the store is gone by then, so that they are still saved.
struct PreferencesStore::Disk : std::enable_shared_from_this<PreferencesStore::Disk> {
    // A store moves from noFile to opening on its first write, and from there to open or failed.
    // It starts as failed, so a file that could not be read leaves the store refusing to save
    // instead of writing over it.
    enum class State { noFile, opening, open, failed };

    QString path;
    State state = State::failed;
    // Set only in the open state, where post uses it without a check.
    std::shared_ptr<cache_storage_io::Worker> worker;
    std::vector<std::pair<cache_storage_io::Request, cache_storage_io::ReplyPort>> waiting;

    void post(cache_storage_io::Request request, cache_storage_io::ReplyPort reply) {
        switch (state) {
        case State::open: worker->post(std::move(request), reply); return;
        case State::failed: reply.fail(std::make_exception_ptr(StateException(storage::saveFailedMessage()))); return;
        case State::noFile:
        case State::opening: break;
        }
        // The state changes before the opening is spawned, so a second request made while the
        // worker starts just joins the queue and does not start a second worker on the same file.
        waiting.emplace_back(std::move(request), reply);
        if (state == State::noFile) {
            state = State::opening;
            async::spawn(openFile(shared_from_this()));
        }
    }

    static QCoro::Task<> openFile(std::shared_ptr<Disk> disk) {
        cache_storage_io::Database database{
            .path = disk->path, .table = QLatin1String(kTable), .syncEveryCommit = true, .setAsideUnreadable = true};
        std::shared_ptr<cache_storage_io::Worker> worker;
        try {
            // No time limit is given, so queued requests wait as long as the start takes. A failed
            // start leaves the worker null, which becomes the failed state below.
            worker = co_await cache_storage_io::Worker::start(std::move(database));
        } catch (...) {
        }
        disk->worker = worker;
        disk->state = worker ? State::open : State::failed;
        // The state is settled before the queue is replayed: post now hands each request to the
        // worker or fails its port. Under the opening state it would queue them all again.
        auto waiting = std::move(disk->waiting);
        disk->waiting.clear();
        for (auto &[request, reply] : waiting) disk->post(std::move(request), reply);
    }
};

PreferencesStore::PreferencesStore(std::shared_ptr<Disk> disk) : _disk(std::move(disk)) {}

PreferencesStore::~PreferencesStore() = default;

// Also true before a file exists, when nothing has been saved yet but a write would still create
// one.
bool PreferencesStore::isPersistent() const { return _disk->state != Disk::State::failed; }

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    storage::makePrivateFolder(folder); // a folder that cannot be made shows as a file that cannot be opened
    co_return co_await open(QDir(folder).filePath(QLatin1String(kFileName)));
}

// Hands out a store even when the file cannot be read. It then starts empty, keeps its values in
// memory only, and reports itself as not persistent.
QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString path) {
    auto disk = std::make_shared<Disk>();
    disk->path = path;
    std::shared_ptr<PreferencesStore> store(new PreferencesStore(disk));
    // Nothing to read (a log without its database is still read: it may hold every write).
    if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        disk->state = Disk::State::noFile;
        co_return store;
    }

    std::shared_ptr<cache_storage_io::Worker> worker;
    std::optional<cache_storage_io::Reply> loaded;
    // Named locals, never braced lists, as arguments in co_await: g++ 12 destroys those twice.
    cache_storage_io::Database database{
        .path = path, .table = QLatin1String(kTable), .syncEveryCommit = true, .setAsideUnreadable = true};
    cache_storage_io::Request load{.operation = QLatin1String(cache_storage_io::kLoad)};
    try {
        worker = co_await cache_storage_io::Worker::start(std::move(database));
        loaded = co_await worker->send(std::move(load));
    } catch (...) {
        worker.reset();
    }
    if (!loaded || loaded->error) worker.reset(); // never write over a file that could not be read
    if (worker) {
        for (auto &[key, value] : loaded->entries) store->_values.emplace(std::move(key), std::move(value));
        // The file can be set aside at two moments, when the worker opens it or later while its
        // rows are loaded; the first is reported if it happened.
        store->_setAside = worker->setAside() ? worker->setAside() : loaded->setAside;
        disk->worker = std::move(worker);
        disk->state = Disk::State::open;
    }
    co_return store;
}

// Does not go to the disk: the map was filled with every row at opening, and writes and removals
// change it before they post.
QCoro::Task<std::optional<QString>> PreferencesStore::read(QString key) {
    const auto found = _values.find(key);
    if (found == _values.end()) co_return std::nullopt;
    // A copy made here: QCoro 0.8 moves from any other lvalue given to co_return.
    co_return std::optional<QString>(found->second);
}

QCoro::Task<> PreferencesStore::write(QString key, QString value) {
    // Memory changes first, so a read made before the disk answers already sees the new value. If
    // saving fails, the caller gets an exception but the value stays readable for this run.
    _values[key] = value;
    cache_storage_io::ReplyPort reply;
    _disk->post({.operation = QLatin1String(cache_storage_io::kWrite), .key = std::move(key), .value = std::move(value)},
                reply);
    // Only locals are used after this wait, so the store itself may be gone by then.
    const cache_storage_io::Reply answer = co_await reply.future();
    if (answer.error) throw StateException(storage::saveFailedMessage());
}

QCoro::Task<> PreferencesStore::remove(QString key) {
    // As documented: the outcome of a removal is not reported.
    co_await removeSaved(std::move(key));
}

// Tells whether the removal reached the file, which _moveBulkKeys needs to know before it drops
// the record of a move. The value leaves memory in either case.
QCoro::Task<bool> PreferencesStore::removeSaved(QString key) {
    _values.erase(key);
    // Without a file there is nothing to delete. While the file is being opened, the removal goes
    // through the queue instead, behind the writes it has to undo.
    if (_disk->state == Disk::State::noFile) co_return true;
    cache_storage_io::ReplyPort reply;
    _disk->post({.operation = QLatin1String(cache_storage_io::kRemove), .key = std::move(key)}, reply);
    try {
        const cache_storage_io::Reply answer = co_await reply.future();
        co_return !answer.error;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QStringList> PreferencesStore::keys(QString prefix) {
    QStringList keys;
    // The map is ordered, so the keys with a prefix stand side by side and the walk ends at the
    // first one without it. With a:1, a:2 and b:1, the prefix "a:" gives the first two; an empty
    // prefix gives all keys.
    for (auto it = _values.lower_bound(prefix); it != _values.end() && it->first.startsWith(prefix); ++it) {
        keys << it->first;
    }
    co_return keys;
}

QCoro::Task<> PreferencesStore::clearScope(QString prefix) {
    // The list is taken beforehand because each removal changes the map. A removal that fails on
    // disk does not stop the others.
    const QStringList matching = co_await keys(prefix);
    for (const QString &key : matching) co_await remove(key);
}

// ---- CacheStore

CacheStore::CacheStore(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<cache_storage_io::Worker> worker,
                       Clock &clock)
    : _preferences(std::move(preferences)), _worker(std::move(worker)), _clock(&clock) {}

// Throws when the worker does not start in time or the move fails; createCacheStore then falls
// back on the preferences.
QCoro::Task<std::shared_ptr<CacheStore>> CacheStore::open(QString path, std::shared_ptr<PreferencesStore> preferences,
                                                          Clock &clock) {
    cache_storage_io::Database database{
        .path = path,
        .table = QLatin1String(cache_storage_io::kCacheTable),
        .syncEveryCommit = false,
        .setAsideUnreadable = true,
        .recordsMoves = true};
    auto worker = co_await cache_storage_io::Worker::start(std::move(database), kCacheStartLimit, clock);
    std::shared_ptr<CacheStore> store(new CacheStore(std::move(preferences), worker, clock));
    // A handler cannot contain co_await, so the exception is kept here and the cleanup runs after
    // the catch block.
    std::exception_ptr failure;
    try {
        co_await store->_moveBulkKeys();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await store->close();
        } catch (...) {
        }
        // Closing may itself time out on a worker that is stuck. Killing it lets go of the thread,
        // so that destroying the worker does not wait for it.
        worker->kill();
        std::rethrow_exception(failure);
    }
    co_return store;
}

// Works in two passes: copy and check every bulk key, then remove them from the preferences. An
// exception in the first pass leaves all the preferences' copies where they were.
QCoro::Task<> CacheStore::_moveBulkKeys() {
    auto preferences = _preferences;
    // isBulkCacheKey demands this same prefix, so the list cannot miss a bulk key.
    const QStringList candidates = co_await preferences->keys(QStringLiteral("orvel:"));
    QStringList moved;
    for (const QString &key : candidates) {
        if (!cache_storage_io::isBulkCacheKey(key)) continue;
        const std::optional<QString> value = co_await preferences->read(key);
        if (!value) continue;
        // A bulk key still in the preferences was written there by a run on the preferences alone,
        // after anything the database holds for it: that copy is the newer one and replaces the
        // database's. Unless it is the very copy an earlier move took over and then failed to
        // remove from the preferences: the database's value has been written since and stays.
        const cache_storage_io::Reply earlier = co_await _request(QLatin1String(cache_storage_io::kMoved), key, *value);
        // Say an earlier run moved A, could not remove it from the preferences, and B was written
        // to the database later. If the preferences still hold A, its digest matches the record
        // and B stays. If they hold C, the digests differ and C replaces B.
        if (!earlier.holds) {
            co_await _request(QLatin1String(cache_storage_io::kMoveIn), key, *value);
            const cache_storage_io::Reply stored = co_await _request(QLatin1String(cache_storage_io::kRead), key);
            if (stored.value != value) throw StateException(storage::migrationFailedMessage());
        }
        // Keys whose value was left alone are listed too, so the removal that failed earlier is
        // tried again.
        moved << key;
    }
    // Only once every key is safely in the database do the preferences let go of them. The record
    // of a move goes once the preferences' copy is gone; while it stays, so does the record.
    for (const QString &key : moved) {
        if (!co_await preferences->removeSaved(key)) continue;
        // The data has already moved by now, so a record that cannot be dropped must not make the
        // opening fail.
        try {
            co_await _request(QLatin1String(cache_storage_io::kForgetMove), key);
        } catch (...) {
        }
    }
}

// Lets the worker's reply and a timer race for the same port. The caller gets the reply, or an
// exception for a closed store, an error reported by the worker, or a timeout.
QCoro::Task<cache_storage_io::Reply> CacheStore::_request(QString operation, QString key,
                                                          std::optional<QString> value) {
    if (_closed) throw StateException(storage::closedMessage());
    cache_storage_io::ReplyPort reply;
    // The timeout connection ends with this object, so the timer cannot reach the port once the
    // coroutine has finished, by return or by exception.
    QObject context;
    ClockTimer *timer = _clock->createTimer(&context);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, &context, [reply]() mutable {
        // The worker may still carry the request out; its late reply is dropped.
        reply.fail(std::make_exception_ptr(StateException(storage::timeoutMessage())));
    });
    timer->start(kCacheRequestLimit);
    _worker->post({.operation = std::move(operation), .key = std::move(key), .value = std::move(value)}, reply);
    cache_storage_io::Reply answer = co_await reply.future();
    if (answer.error) throw StateException(*answer.error);
    co_return answer;
}

QCoro::Task<std::optional<QString>> CacheStore::read(QString key) {
    if (!cache_storage_io::isBulkCacheKey(key)) co_return co_await _preferences->read(std::move(key));
    const cache_storage_io::Reply reply = co_await _request(QLatin1String(cache_storage_io::kRead), std::move(key));
    co_return reply.value;
}

QCoro::Task<> CacheStore::write(QString key, QString value) {
    if (!cache_storage_io::isBulkCacheKey(key)) {
        co_await _preferences->write(std::move(key), std::move(value));
        co_return;
    }
    co_await _request(QLatin1String(cache_storage_io::kWrite), std::move(key), std::move(value));
}

QCoro::Task<> CacheStore::remove(QString key) {
    // Held locally because the store may be destroyed while the database request is awaited; after
    // that only this copy is used.
    auto preferences = _preferences;
    if (!cache_storage_io::isBulkCacheKey(key)) {
        co_await preferences->remove(std::move(key));
        co_return;
    }
    co_await _request(QLatin1String(cache_storage_io::kRemove), key);
    // A copy can remain here when the move could not remove it. Left in place, keys would go on
    // listing it and a run on the preferences alone would read it. Looking first costs only a map
    // lookup and spares the usual case a request to the disk.
    if (co_await preferences->read(key)) co_await preferences->remove(key);
}

QCoro::Task<QStringList> CacheStore::keys(QString prefix) {
    auto preferences = _preferences;
    QStringList keys = co_await preferences->keys(prefix);
    const cache_storage_io::Reply reply = co_await _request(QLatin1String(cache_storage_io::kKeys), prefix);
    // The same bulk key can be in both stores after a removal that failed during the move. The
    // preferences' keys come first and the database adds those not yet listed.
    QSet<QString> seen(keys.cbegin(), keys.cend());
    for (const QString &key : reply.keys) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    co_return keys;
}

QCoro::Task<> CacheStore::clearScope(QString prefix) {
    auto preferences = _preferences;
    // The database goes first: if this request throws, the preferences are not touched.
    co_await _request(QLatin1String(cache_storage_io::kClear), prefix);
    co_await preferences->clearScope(prefix);
}

// The worker serves what was posted earlier before it ends. The preferences stay open, so other
// than bulk keys can still be read and written afterwards.
QCoro::Task<> CacheStore::close() {
    if (_closed) co_return;
    co_await _request(QLatin1String(cache_storage_io::kClose));
    // Not reached when the request fails or times out, yet the worker takes nothing after a posted
    // close, so later requests fail all the same.
    _closed = true;
}

// ---- Credentials

Credentials::Credentials(Clock &clock) : _clock(&clock) {}

Credentials::~Credentials() = default;

// For account 42 this is kTokenKey followed by ".42"; without an account it is kTokenKey alone.
QString Credentials::_key(const std::optional<QString> &accountId) {
    const QString base = QLatin1String(kTokenKey);
    return accountId ? base + QLatin1Char('.') + *accountId : base;
}

// The spawned lambda captures nothing and takes what it needs as parameters. Those live in its
// coroutine frame, while captures would be gone with the lambda at the end of the statement.
template <typename T> QCoro::Task<T> Credentials::_bounded(QCoro::Task<T> call) {
    async::Completer<T> outcome;
    // The call runs on by itself: a store that answers late completes an outcome nobody awaits.
    async::spawn(
        [](QCoro::Task<T> call, async::Completer<T> outcome) -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(call);
                    outcome.complete();
                } else {
                    outcome.complete(co_await std::move(call));
                }
            } catch (...) {
                // A failure of the store itself passes through unchanged, so a caller can tell it
                // from the FormatException that a timeout gives.
                outcome.fail(std::current_exception());
            }
        }(std::move(call), outcome));
    QObject context;
    ClockTimer *timer = _clock->createTimer(&context);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, &context, [outcome]() mutable {
        outcome.fail(std::make_exception_ptr(FormatException(credentialsUnavailableMessage())));
    });
    timer->start(kCredentialsLimit);
    co_return co_await outcome.future();
}

QCoro::Task<std::optional<QString>> Credentials::read(std::optional<QString> accountId) {
    co_return co_await _bounded(readEntry(_key(accountId)));
}

QCoro::Task<> Credentials::write(QString token, std::optional<QString> accountId) {
    co_await _bounded(writeEntry(_key(accountId), std::move(token)));
}

QCoro::Task<> Credentials::clear(std::optional<QString> accountId) {
    co_await _bounded(deleteEntry(_key(accountId)));
}

// ---- KeychainCredentials

namespace {

// The result is copied out of the job because the job deletes itself after finishing. The text
// stays empty for writing and deleting.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Runs a keychain job to its end. The job deletes itself once finished, also when nobody waits any
// more (a call that ran past its time bound).
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job) {
    job->setAutoDelete(true);
    // Without a secure backend the job then fails, where the fallback would keep the token in
    // plain text.
    job->setInsecureFallback(false);
    async::Completer<JobOutcome> finished;
    QObject::connect(job, &QKeychain::Job::finished, [finished](QKeychain::Job *done) mutable {
        JobOutcome outcome{done->error(), done->errorString(), {}};
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done)) outcome.text = read->textData();
        finished.complete(outcome);
    });
    // Started only after the handler is connected, so the end of the job cannot be missed.
    job->start();
    co_return co_await finished.future();
}

[[noreturn]] void throwPlatformError(const JobOutcome &outcome) {
    throw KeychainCredentials::failure(outcome.error, outcome.errorText);
}

} // namespace

KeychainCredentials::KeychainCredentials(Clock &clock) : Credentials(clock) {}

// The two errors below share one code and a fixed message. Others, AccessDenied for example, keep
// the keychain's own text under the code "keychain".
PlatformException KeychainCredentials::failure(int error, const QString &text) {
    // The error number stays in the details either way: the restore shows it beside its stage.
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError) {
        return PlatformException(QLatin1String(kStoreMissingCode), QLatin1String(kStoreMissingMessage), Json(error));
    }
    return PlatformException(QStringLiteral("keychain"), text, Json(error));
}

QCoro::Task<std::optional<QString>> KeychainCredentials::readEntry(QString key) {
    // Not freed here: runJob sets the job to delete itself.
    auto *job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job);
    // An absent entry is an answer and not a failure; an empty result is returned for nothing
    // else.
    if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (outcome.error != QKeychain::NoError) throwPlatformError(outcome);
    co_return outcome.text;
}

QCoro::Task<> KeychainCredentials::writeEntry(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(QLatin1String(kService));
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job);
    if (outcome.error != QKeychain::NoError) throwPlatformError(outcome);
}

QCoro::Task<> KeychainCredentials::deleteEntry(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job);
    // An entry that is already gone counts as deleted, so clearing twice succeeds.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) throwPlatformError(outcome);
}
