#pragma once
// The storage worker: a thread that alone owns one SQLite key-value table and serves the requests
// sent to it one at a time, in the order they were sent. The user-interface thread never touches
// SQLite: it posts a request with its own reply port and awaits the reply. The cache store speaks
// to one worker (cache.sqlite3), the preferences store to another (its own file).

#include "core/base/async.h"
#include "core/base/clock.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class Store;
class PreferencesStore;

namespace cache_storage_io {

inline constexpr auto kCacheFolder = "orvel-cache";
inline constexpr auto kCacheFile = "cache.sqlite3";
inline constexpr auto kCacheTable = "cache_entries";

// Operation names of a request.
inline constexpr auto kRead = "read";
inline constexpr auto kWrite = "write";
inline constexpr auto kRemove = "remove";
inline constexpr auto kKeys = "keys";
inline constexpr auto kClear = "clear";
inline constexpr auto kClose = "close";
// Every row at once; how the preferences store fills its memory when it opens.
inline constexpr auto kLoad = "load";
// For a database that records moves (Database::recordsMoves): "move-in" writes a value that came
// from another store and records which value it was; "moved" tells whether the record of the key
// holds the given value (Reply::holds); "forget-move" drops the record once the other store's
// copy is gone.
inline constexpr auto kMoveIn = "move-in";
inline constexpr auto kMoved = "moved";
inline constexpr auto kForgetMove = "forget-move";

// The name an unreadable database is moved to: its own, ".unreadable-" and the time in ms since
// the epoch. Its companion files keep their suffixes after that name, so the copy opens as it was.
QString setAsideName(const QString &path, qint64 nowMs);

// The bulk per-account data (cached replies, the offline mail copy) that belongs in the cache
// database rather than the preferences.
bool isBulkCacheKey(const QString &key);

// The Store the application uses: a CacheStore on "orvel-cache/cache.sqlite3" in the
// application-support folder, or the preferences store itself when the cache database cannot be
// used for any reason (nothing is shown or logged; the client simply runs without it).
QCoro::Task<std::shared_ptr<Store>> createCacheStore(std::shared_ptr<PreferencesStore> preferences,
                                                     Clock &clock = Clock::system());

// The database a worker opens: the file and the table (key text primary key, value text not null),
// in write-ahead-log mode. A table name is always one of ours, never outside input.
struct Database {
    QString path;
    QString table;
    // Sync the log on every commit, so a commit survives a power cut too; without it a commit
    // survives the process being killed, and only the newest commits can be lost on a power cut.
    bool syncEveryCommit = true;
    // A file SQLite finds damaged or not a database at all, when the worker opens it or loads every
    // row, is moved aside (setAsideName) with its companion files and a fresh database started:
    // left in place it would fail every write of every later run.
    bool setAsideUnreadable = false;
    // Keeps the records of "move-in" in a second table (the table's name and "_moved").
    bool recordsMoves = false;
};

struct Request {
    QString operation;
    QString key = {}; // the prefix for "keys" and "clear"
    std::optional<QString> value = std::nullopt;
};

// Exactly one of: error, or the result of the operation.
struct Reply {
    std::optional<QString> error;
    std::optional<QString> value;                     // "read": the stored text, none when absent
    QStringList keys;                                 // "keys"
    std::vector<std::pair<QString, QString>> entries; // "load"
    bool holds = false;                               // "moved"
    // "load": where an unreadable database went before the fresh one was started.
    std::optional<QString> setAside;
};

// Where one request's reply arrives, on the thread that posted it.
using ReplyPort = async::Completer<Reply>;

// The calling side of a worker. Requests reach the worker in the order they were posted; every
// reply comes back to the user-interface thread.
class Worker {
public:
    // Starts a worker on the database and waits for it to announce itself: fails with its error
    // text when the database cannot be opened or set up, or after `limit` without an answer (the
    // worker is then abandoned and ends as soon as it can).
    static QCoro::Task<std::shared_ptr<Worker>> start(Database database,
                                                      std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                                      Clock &clock = Clock::system());

    // Everything posted so far is served before the thread ends; waits for that.
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Sends a request; its reply completes the port. After "close" (or kill) nothing more is sent:
    // the port fails at once with "Cache store is closed.".
    void post(Request request, ReplyPort reply);
    QCoro::Task<Reply> send(Request request);

    // Gives the worker up without waiting for it: it ends after what was already posted.
    void kill();

    // Where an unreadable database went when the worker opened it (Database::setAsideUnreadable).
    const std::optional<QString> &setAside() const;

private:
    struct Shared;
    class Thread;
    Worker(std::unique_ptr<Thread> thread, std::shared_ptr<Shared> shared);

    std::unique_ptr<Thread> _thread;
    std::shared_ptr<Shared> _shared;
};

} // namespace cache_storage_io
