#include "core/store/storage.h"

#include "core/base/errors.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;

namespace storage {

QString saveFailedMessage() { return QStringLiteral("Unable to save data on this device."); }
QString closedMessage() { return QStringLiteral("Cache store is closed."); }
QString migrationFailedMessage() { return QStringLiteral("Cache migration could not be verified."); }
QString timeoutMessage() { return QStringLiteral("The cache did not answer in time."); }

} // namespace storage

namespace {

constexpr auto kCacheStartLimit = 15s;
constexpr auto kCacheRequestLimit = 30s;
constexpr auto kCredentialsLimit = 15s;

QString credentialsUnavailableMessage() {
    return QStringLiteral("Unable to access secure sign-in storage. Unlock your device and try again.");
}

} // namespace

// ---- PreferencesStore

PreferencesStore::PreferencesStore(std::shared_ptr<cache_storage_io::Worker> worker) : _worker(std::move(worker)) {}

PreferencesStore::~PreferencesStore() = default;

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder); // a folder that cannot be made shows as a file that cannot be opened
    co_return co_await open(QDir(folder).filePath(QLatin1String(kFileName)));
}

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString path) {
    std::shared_ptr<cache_storage_io::Worker> worker;
    std::optional<cache_storage_io::Reply> loaded;
    // Named locals, never braced lists, as arguments in co_await: g++ 12 destroys those twice.
    cache_storage_io::Database database{.path = path, .table = QLatin1String(kTable), .syncEveryCommit = true};
    cache_storage_io::Request load{.operation = QLatin1String(cache_storage_io::kLoad)};
    try {
        worker = co_await cache_storage_io::Worker::start(std::move(database));
        loaded = co_await worker->send(std::move(load));
    } catch (...) {
        worker.reset();
    }
    if (!loaded || loaded->error) worker.reset(); // never write over a file that could not be read
    std::shared_ptr<PreferencesStore> store(new PreferencesStore(worker));
    if (worker) {
        for (auto &[key, value] : loaded->entries) store->_values.emplace(std::move(key), std::move(value));
    }
    co_return store;
}

QCoro::Task<std::optional<QString>> PreferencesStore::read(QString key) {
    const auto found = _values.find(key);
    if (found == _values.end()) co_return std::nullopt;
    // A copy made here: QCoro 0.8 moves from any other lvalue given to co_return.
    co_return std::optional<QString>(found->second);
}

QCoro::Task<> PreferencesStore::write(QString key, QString value) {
    _values[key] = value;
    auto worker = _worker;
    if (!worker) throw StateException(storage::saveFailedMessage());
    cache_storage_io::Request request{
        .operation = QLatin1String(cache_storage_io::kWrite), .key = std::move(key), .value = std::move(value)};
    const cache_storage_io::Reply reply = co_await worker->send(std::move(request));
    if (reply.error) throw StateException(storage::saveFailedMessage());
}

QCoro::Task<> PreferencesStore::remove(QString key) {
    _values.erase(key);
    auto worker = _worker;
    if (!worker) co_return;
    try {
        cache_storage_io::Request request{.operation = QLatin1String(cache_storage_io::kRemove), .key = std::move(key)};
        co_await worker->send(std::move(request));
    } catch (...) {
        // As documented: the outcome of a removal is not reported.
    }
}

QCoro::Task<QStringList> PreferencesStore::keys(QString prefix) {
    QStringList keys;
    for (auto it = _values.lower_bound(prefix); it != _values.end() && it->first.startsWith(prefix); ++it) {
        keys << it->first;
    }
    co_return keys;
}

QCoro::Task<> PreferencesStore::clearScope(QString prefix) {
    const QStringList matching = co_await keys(prefix);
    for (const QString &key : matching) co_await remove(key);
}

// ---- CacheStore

CacheStore::CacheStore(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<cache_storage_io::Worker> worker,
                       Clock &clock)
    : _preferences(std::move(preferences)), _worker(std::move(worker)), _clock(&clock) {}

QCoro::Task<std::shared_ptr<CacheStore>> CacheStore::open(QString path, std::shared_ptr<PreferencesStore> preferences,
                                                          Clock &clock) {
    cache_storage_io::Database database{
        .path = path, .table = QLatin1String(cache_storage_io::kCacheTable), .syncEveryCommit = false};
    auto worker = co_await cache_storage_io::Worker::start(std::move(database), kCacheStartLimit, clock);
    std::shared_ptr<CacheStore> store(new CacheStore(std::move(preferences), worker, clock));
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
        worker->kill();
        std::rethrow_exception(failure);
    }
    co_return store;
}

QCoro::Task<> CacheStore::_moveBulkKeys() {
    const QStringList candidates = co_await _preferences->keys(QStringLiteral("orvel:"));
    QStringList moved;
    for (const QString &key : candidates) {
        if (!cache_storage_io::isBulkCacheKey(key)) continue;
        const std::optional<QString> value = co_await _preferences->read(key);
        if (!value) continue;
        // A bulk key still in the preferences can only have been written by a run on the
        // preferences alone, after anything the database holds for it: that copy is the newer one
        // and replaces the database's.
        co_await _request(QLatin1String(cache_storage_io::kWrite), key, *value);
        const cache_storage_io::Reply stored = co_await _request(QLatin1String(cache_storage_io::kRead), key);
        if (stored.value != value) throw StateException(storage::migrationFailedMessage());
        moved << key;
    }
    // Only once every key is safely in the database do the preferences let go of them.
    for (const QString &key : moved) {
        try {
            co_await _preferences->remove(key);
        } catch (...) {
        }
    }
}

QCoro::Task<cache_storage_io::Reply> CacheStore::_request(QString operation, QString key,
                                                          std::optional<QString> value) {
    if (_closed) throw StateException(storage::closedMessage());
    cache_storage_io::ReplyPort reply;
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
    auto preferences = _preferences;
    if (!cache_storage_io::isBulkCacheKey(key)) {
        co_await preferences->remove(std::move(key));
        co_return;
    }
    co_await _request(QLatin1String(cache_storage_io::kRemove), key);
    if (co_await preferences->read(key)) co_await preferences->remove(key);
}

QCoro::Task<QStringList> CacheStore::keys(QString prefix) {
    auto preferences = _preferences;
    QStringList keys = co_await preferences->keys(prefix);
    const cache_storage_io::Reply reply = co_await _request(QLatin1String(cache_storage_io::kKeys), prefix);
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
    co_await _request(QLatin1String(cache_storage_io::kClear), prefix);
    co_await preferences->clearScope(prefix);
}

QCoro::Task<> CacheStore::close() {
    if (_closed) co_return;
    co_await _request(QLatin1String(cache_storage_io::kClose));
    _closed = true;
}

// ---- Credentials

Credentials::Credentials(Clock &clock) : _clock(&clock) {}

Credentials::~Credentials() = default;

QString Credentials::_key(const std::optional<QString> &accountId) {
    const QString base = QLatin1String(kTokenKey);
    return accountId ? base + QLatin1Char('.') + *accountId : base;
}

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

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Runs a keychain job to its end. The job deletes itself once finished, also when nobody waits any
// more (a call that ran past its time bound).
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    async::Completer<JobOutcome> finished;
    QObject::connect(job, &QKeychain::Job::finished, [finished](QKeychain::Job *done) mutable {
        JobOutcome outcome{done->error(), done->errorString(), {}};
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done)) outcome.text = read->textData();
        finished.complete(outcome);
    });
    job->start();
    co_return co_await finished.future();
}

// The store's own failure, passed on as it reported it, with its error number as the details.
[[noreturn]] void throwPlatformError(const JobOutcome &outcome) {
    throw PlatformException(QStringLiteral("keychain"), outcome.errorText, Json(static_cast<int>(outcome.error)));
}

} // namespace

KeychainCredentials::KeychainCredentials(Clock &clock) : Credentials(clock) {}

QCoro::Task<std::optional<QString>> KeychainCredentials::readEntry(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job);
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
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) throwPlatformError(outcome);
}
