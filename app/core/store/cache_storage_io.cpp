#include "core/store/cache_storage_io.h"

#include "core/base/errors.h"
#include "core/store/sqlite.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <exception>
#include <functional>

namespace cache_storage_io {

bool isBulkCacheKey(const QString &key) {
    return key.startsWith(QLatin1String("orvel:")) &&
           (key.contains(QLatin1String(":cache:")) || key.contains(QLatin1String(":offline-mail:")));
}

QCoro::Task<std::shared_ptr<Store>> createCacheStore(std::shared_ptr<PreferencesStore> preferences, Clock &clock) {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty()) co_return preferences;
    const QString folder = QDir(support).filePath(QLatin1String(kCacheFolder));
    if (!QDir().mkpath(folder)) co_return preferences;
    std::shared_ptr<Store> store;
    try {
        store = co_await CacheStore::open(QDir(folder).filePath(QLatin1String(kCacheFile)), preferences, clock);
    } catch (...) {
        // Runs on the preferences alone; bulk keys then stay there.
        store = preferences;
    }
    co_return store;
}

namespace {

// The database side of a worker; used on the worker's thread only.
class Engine {
public:
    void open(const Database &database) {
        static const QRegularExpression plainName(QStringLiteral("^[a-z_]+$"));
        if (!plainName.match(database.table).hasMatch()) throw sqlite::Error("invalid table name");
        const QByteArray table = database.table.toUtf8();
        const auto sql = [&](const char *pattern) { return QByteArray(pattern).replace("$TABLE", table); };

        _db.open(database.path);
        _db.exec("PRAGMA busy_timeout = 5000");
        _db.exec("PRAGMA journal_mode = WAL");
        _db.exec("PRAGMA cache_size = -2048");
        _db.exec(database.syncEveryCommit ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        _db.exec(sql("CREATE TABLE IF NOT EXISTS $TABLE (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        _read = _db.prepare(sql("SELECT value FROM $TABLE WHERE key = ?1"));
        _write = _db.prepare(sql("INSERT INTO $TABLE (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
        _remove = _db.prepare(sql("DELETE FROM $TABLE WHERE key = ?1"));
        // Exact prefixes: LIKE would take "_" and "%" in a key (URL-safe Base64 has "_") as wildcards.
        _keys = _db.prepare(sql("SELECT key FROM $TABLE WHERE substr(key, 1, length(?1)) = ?1"));
        _clear = _db.prepare(sql("DELETE FROM $TABLE WHERE substr(key, 1, length(?1)) = ?1"));
        _load = _db.prepare(sql("SELECT key, value FROM $TABLE"));
    }

    Reply serve(const Request &request) {
        Reply reply;
        try {
            const QString &operation = request.operation;
            if (operation == QLatin1String(kRead)) {
                reply.value = readValue(request.key);
            } else if (operation == QLatin1String(kWrite)) {
                run(_write.bind(1, request.key).bind(2, request.value.value_or(QString())));
            } else if (operation == QLatin1String(kRemove)) {
                run(_remove.bind(1, request.key));
            } else if (operation == QLatin1String(kKeys)) {
                reply.keys = listKeys(request.key);
            } else if (operation == QLatin1String(kClear)) {
                run(_clear.bind(1, request.key));
            } else if (operation == QLatin1String(kLoad)) {
                reply.entries = loadAll();
            } else if (operation == QLatin1String(kClose)) {
                close();
            } else {
                reply.error = QStringLiteral("Unknown cache operation.");
            }
        } catch (const std::exception &error) {
            reply.error = QString::fromUtf8(error.what());
        }
        return reply;
    }

    void close() {
        // Statements go before the connection they belong to.
        _read = {};
        _write = {};
        _remove = {};
        _keys = {};
        _clear = {};
        _load = {};
        _db.close();
    }

private:
    // Runs a statement without rows and leaves it ready for the next request, also on failure.
    static void run(sqlite::Statement &statement) {
        Resetter resetter{statement};
        statement.step();
    }

    std::optional<QString> readValue(const QString &key) {
        Resetter resetter{_read.bind(1, key)};
        if (!_read.step()) return std::nullopt;
        return _read.text(0);
    }

    QStringList listKeys(const QString &prefix) {
        Resetter resetter{_keys.bind(1, prefix)};
        QStringList keys;
        while (_keys.step()) keys << _keys.text(0);
        return keys;
    }

    std::vector<std::pair<QString, QString>> loadAll() {
        Resetter resetter{_load};
        std::vector<std::pair<QString, QString>> entries;
        while (_load.step()) entries.emplace_back(_load.text(0), _load.text(1));
        return entries;
    }

    struct Resetter {
        sqlite::Statement &statement;
        ~Resetter() { statement.reset(); }
    };

    sqlite::Database _db;
    sqlite::Statement _read, _write, _remove, _keys, _clear, _load;
};

void postToUi(std::function<void()> action) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

// Ends the worker's event loop after everything posted before it.
void postStop(QObject *inbox) {
    QMetaObject::invokeMethod(inbox, [] { QThread::currentThread()->exit(); }, Qt::QueuedConnection);
}

} // namespace

// The calling side's view of the worker, touched on the user-interface thread only.
struct Worker::Shared {
    QObject *inbox = nullptr; // the worker's request port, once announced; alive until a stop is served
    bool stopSent = false;    // nothing may be posted after the stop
    bool killed = false;
};

class Worker::Thread final : public QThread {
public:
    using Announce = std::function<void(QObject *inbox, QString error)>;

    Thread(Database database, Announce announce) : _database(std::move(database)), _announce(std::move(announce)) {}

    Engine engine; // used on this thread only

protected:
    void run() override {
        QObject inbox; // requests are posted to it, so they run here, in order
        try {
            engine.open(_database);
        } catch (const std::exception &error) {
            engine.close();
            _announce(nullptr, QString::fromUtf8(error.what()));
            return;
        }
        _announce(&inbox, {});
        exec();
        engine.close();
    }

private:
    Database _database;
    Announce _announce;
};

Worker::Worker(std::unique_ptr<Thread> thread, std::shared_ptr<Shared> shared)
    : _thread(std::move(thread)), _shared(std::move(shared)) {}

QCoro::Task<std::shared_ptr<Worker>> Worker::start(Database database, std::optional<std::chrono::milliseconds> limit,
                                                   Clock &clock) {
    auto shared = std::make_shared<Shared>();
    async::Completer<QString> announced; // the error text, empty once the worker is ready
    auto thread = std::make_unique<Thread>(std::move(database), [shared, announced](QObject *inbox, QString error) {
        postToUi([shared, announced, inbox, error] {
            shared->inbox = inbox;
            // A worker given up while it was starting is stopped as soon as it can be reached.
            if (inbox && shared->killed && !shared->stopSent) {
                shared->stopSent = true;
                postStop(inbox);
            }
            auto port = announced;
            port.complete(error);
        });
    });
    thread->setObjectName(QStringLiteral("storage worker"));
    thread->start();
    std::shared_ptr<Worker> worker(new Worker(std::move(thread), shared));

    QObject context;
    if (limit) {
        ClockTimer *timer = clock.createTimer(&context);
        timer->setSingleShot(true);
        QObject::connect(timer, &ClockTimer::timeout, &context, [announced]() mutable {
            announced.fail(std::make_exception_ptr(StateException(QStringLiteral("The cache did not start in time."))));
        });
        timer->start(*limit);
    }
    QString error;
    try {
        error = co_await announced.future();
    } catch (...) {
        worker->kill();
        throw;
    }
    if (!error.isEmpty()) throw StateException(error);
    co_return worker;
}

Worker::~Worker() {
    if (!_thread) return; // killed: the thread ends and deletes itself
    if (_shared->inbox && !_shared->stopSent) {
        _shared->stopSent = true;
        postStop(_shared->inbox);
    }
    // Only at shutdown: the writes already made must reach the disk.
    _thread->wait();
}

void Worker::post(Request request, ReplyPort reply) {
    if (_shared->stopSent || _shared->killed || !_shared->inbox) {
        reply.fail(std::make_exception_ptr(StateException(storage::closedMessage())));
        return;
    }
    const bool last = request.operation == QLatin1String(kClose);
    Engine *engine = &_thread->engine;
    QMetaObject::invokeMethod(
        _shared->inbox,
        [engine, request = std::move(request), reply] {
            Reply result = engine->serve(request);
            if (request.operation == QLatin1String(kClose)) QThread::currentThread()->exit();
            postToUi([reply, result = std::move(result)] {
                auto port = reply;
                port.complete(result);
            });
        },
        Qt::QueuedConnection);
    if (last) _shared->stopSent = true;
}

QCoro::Task<Reply> Worker::send(Request request) {
    ReplyPort reply;
    post(std::move(request), reply);
    co_return co_await reply.future();
}

void Worker::kill() {
    if (!_thread) return;
    _shared->killed = true;
    if (_shared->inbox && !_shared->stopSent) {
        _shared->stopSent = true;
        postStop(_shared->inbox);
    }
    Thread *thread = _thread.release();
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) thread->deleteLater();
}

} // namespace cache_storage_io
