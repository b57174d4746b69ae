#include "core/store/cache_storage_io.h"

#include "core/base/errors.h"
#include "core/store/sqlite.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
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
    if (!storage::makePrivateFolder(support) || !storage::makePrivateFolder(folder)) co_return preferences;
    std::shared_ptr<Store> store;
    try {
        store = co_await CacheStore::open(QDir(folder).filePath(QLatin1String(kCacheFile)), preferences, clock);
    } catch (...) {
        // Runs on the preferences alone; bulk keys then stay there.
        store = preferences;
    }
    co_return store;
}

QString setAsideName(const QString &path, qint64 nowMs) {
    return path + QStringLiteral(".unreadable-") + QString::number(nowMs);
}

namespace {

// Moves an unreadable database out of the way, its companion files first: a write-ahead log left
// beside a fresh database would be replayed into it. Returns the new name.
QString moveAside(const QString &path) {
    const QString aside = setAsideName(path, QDateTime::currentMSecsSinceEpoch());
    for (const char *suffix : sqlite::companionSuffixes()) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::rename(companion, aside + QLatin1String(suffix))) {
            throw sqlite::Error("the unreadable database could not be moved aside");
        }
    }
    if (!QFile::rename(path, aside)) throw sqlite::Error("the unreadable database could not be moved aside");
    return aside;
}

QString digestOf(const QString &value) {
    return QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The database side of a worker; used on the worker's thread only.
class Engine {
public:
    // Where an unreadable database went when it was opened.
    std::optional<QString> setAside;

    void open(const Database &database) {
        _database = database;
        try {
            openFile();
        } catch (const sqlite::Error &error) {
            if (!database.setAsideUnreadable || !error.unreadableFile()) throw;
            close();
            setAside = moveAside(database.path);
            openFile();
        }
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
                load(reply);
            } else if (operation == QLatin1String(kMoveIn) && _database.recordsMoves) {
                moveIn(request.key, request.value.value_or(QString()));
            } else if (operation == QLatin1String(kMoved) && _database.recordsMoves) {
                Resetter resetter{_moved.bind(1, request.key)};
                reply.holds = _moved.step() && _moved.text(0) == digestOf(request.value.value_or(QString()));
            } else if (operation == QLatin1String(kForgetMove) && _database.recordsMoves) {
                run(_forgetMove.bind(1, request.key));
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
        _recordMove = {};
        _moved = {};
        _forgetMove = {};
        _db.close();
    }

private:
    void openFile() {
        // The name goes into the statements' text: lower-case letters and "_" only. Checked by hand,
        // as a regular expression would bring its engine (and a compiled pattern) into every start.
        const QString &name = _database.table;
        const bool plainName = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
        });
        if (!plainName) throw sqlite::Error("invalid table name");
        const QByteArray table = _database.table.toUtf8();
        const auto sql = [&](const char *pattern) { return QByteArray(pattern).replace("$TABLE", table); };

        _db.open(_database.path);
        _db.exec("PRAGMA busy_timeout = 5000");
        _db.exec("PRAGMA journal_mode = WAL");
        _db.exec("PRAGMA cache_size = -2048");
        _db.exec(_database.syncEveryCommit ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        _db.exec(sql("CREATE TABLE IF NOT EXISTS $TABLE (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        _read = _db.prepare(sql("SELECT value FROM $TABLE WHERE key = ?1"));
        _write = _db.prepare(sql("INSERT INTO $TABLE (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
        _remove = _db.prepare(sql("DELETE FROM $TABLE WHERE key = ?1"));
        // Exact prefixes: LIKE would take "_" and "%" in a key (URL-safe Base64 has "_") as wildcards.
        _keys = _db.prepare(sql("SELECT key FROM $TABLE WHERE substr(key, 1, length(?1)) = ?1"));
        _clear = _db.prepare(sql("DELETE FROM $TABLE WHERE substr(key, 1, length(?1)) = ?1"));
        _load = _db.prepare(sql("SELECT key, value FROM $TABLE"));
        if (_database.recordsMoves) {
            // The digest of the value that was moved in, not the value: only equality is asked.
            _db.exec(sql("CREATE TABLE IF NOT EXISTS $TABLE_moved (key TEXT PRIMARY KEY, digest TEXT NOT NULL)"));
            _recordMove = _db.prepare(sql("INSERT INTO $TABLE_moved (key, digest) VALUES (?1, ?2) "
                                          "ON CONFLICT (key) DO UPDATE SET digest = excluded.digest"));
            _moved = _db.prepare(sql("SELECT digest FROM $TABLE_moved WHERE key = ?1"));
            _forgetMove = _db.prepare(sql("DELETE FROM $TABLE_moved WHERE key = ?1"));
        }
    }

    // Every row; a database found unreadable on the way is moved aside and the load starts afresh.
    void load(Reply &reply) {
        try {
            reply.entries = loadAll();
        } catch (const sqlite::Error &error) {
            if (!_database.setAsideUnreadable || !error.unreadableFile()) throw;
            close();
            reply.setAside = moveAside(_database.path);
            openFile();
            reply.entries.clear();
        }
    }

    // The value and the record of its move land together or not at all.
    void moveIn(const QString &key, const QString &value) {
        _db.exec("BEGIN IMMEDIATE");
        try {
            run(_write.bind(1, key).bind(2, value));
            run(_recordMove.bind(1, key).bind(2, digestOf(value)));
            _db.exec("COMMIT");
        } catch (...) {
            try {
                _db.exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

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

    Database _database;
    sqlite::Database _db;
    sqlite::Statement _read, _write, _remove, _keys, _clear, _load, _recordMove, _moved, _forgetMove;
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
    std::optional<QString> setAside; // announced with the inbox
};

class Worker::Thread final : public QThread {
public:
    using Announce = std::function<void(QObject *inbox, QString error, std::optional<QString> setAside)>;

    Thread(Database database, Announce announce) : _database(std::move(database)), _announce(std::move(announce)) {}

    Engine engine; // used on this thread only

protected:
    void run() override {
        QObject inbox; // requests are posted to it, so they run here, in order
        try {
            engine.open(_database);
        } catch (const std::exception &error) {
            engine.close();
            _announce(nullptr, QString::fromUtf8(error.what()), std::nullopt);
            return;
        }
        _announce(&inbox, {}, engine.setAside);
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
    auto thread = std::make_unique<Thread>(std::move(database), [shared, announced](QObject *inbox, QString error,
                                                                                   std::optional<QString> setAside) {
        postToUi([shared, announced, inbox, error, setAside] {
            shared->inbox = inbox;
            shared->setAside = setAside;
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

const std::optional<QString> &Worker::setAside() const { return _shared->setAside; }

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
