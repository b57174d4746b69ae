/*
 * Takes a private copy of a SQLite database and reads a few rows from it. readLegacyProfile looks
 * for the file first and then hands readLegacyDatabase to a worker. That function stamps the
 * database and its two side files, copies them, stamps them again, and passes the copy to
 * _readLegacySnapshot when nothing changed in between; otherwise it starts over, up to three
 * attempts. Failures travel as exceptions, while a missing database is an empty optional. The
 * temporary folder, the connection and the statements are released by their destructors, so an
 * exception releases them too.
 */
#include "core/account/legacy_profile_io.h"

#include "core/base/errors.h"
#include "core/base/worker_task.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// What tells two moments of a file apart: its size and its modification and change times.
struct Stamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const Stamp &) const = default;
};

// None when the file does not exist (or a folder on its path does not).
std::optional<Stamp> stampOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // A missing file is an ordinary answer; any other error, such as a denied permission,
        // throws so that it is not mistaken for having no earlier profile.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw std::runtime_error("Unable to read the previous app's data: " + std::string(std::strerror(errno)));
    }
    return Stamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                 qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

// Copies over an earlier copy; throws with the file system's reason.
void copyOver(const QString &source, const QString &target) {
    // QFile::copy refuses to overwrite, so the copy left by an earlier attempt has to go first.
    if (QFile::exists(target) && !QFile::remove(target)) {
        throw std::runtime_error("Unable to copy the previous app's data: " + QFile(target).errorString().toStdString());
    }
    QFile file(source);
    if (!file.copy(target)) {
        throw std::runtime_error("Unable to copy the previous app's data: " + file.errorString().toStdString());
    }
}

// Clears a side file that an earlier attempt copied but the source no longer has. Left in place,
// SQLite could apply that old log or journal to the newer database copy.
void removeIfPresent(const QString &path) {
    if (QFile::exists(path) && !QFile::remove(path)) {
        throw std::runtime_error("Unable to copy the previous app's data: " + QFile(path).errorString().toStdString());
    }
}

// One SQLite connection, closed on every path out.
class Connection {
public:
    explicit Connection(const QString &path) {
        const QByteArray file = QFile::encodeName(path);
        // Read-write so that SQLite can replay the copied write-ahead log into the copy; never created.
        const int status = sqlite3_open_v2(file.constData(), &_db, SQLITE_OPEN_READWRITE, nullptr);
        if (status != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and must be
            // closed here: the destructor does not run when the constructor throws.
            const std::string message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(status);
            sqlite3_close(_db);
            _db = nullptr;
            throw std::runtime_error("Unable to open the previous app's data: " + message);
        }
    }
    ~Connection() { sqlite3_close(_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return _db; }

    [[noreturn]] void fail() const {
        throw std::runtime_error("Unable to read the previous app's data: " + std::string(sqlite3_errmsg(_db)));
    }
    void exec(const char *sql) const {
        if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

private:
    sqlite3 *_db = nullptr;
};

// A prepared statement. It refers to its connection, so it must be destroyed first; sqlite3_close
// refuses to close a connection that still has statements.
class Statement {
public:
    Statement(const Connection &connection, const char *sql) : _connection(connection) {
        if (sqlite3_prepare_v2(connection.handle(), sql, -1, &_statement, nullptr) != SQLITE_OK) connection.fail();
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, since utf8 is gone once bind returns.
        if (sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            _connection.fail();
        }
    }
    // True while there is a row to read, false at the end; any other status throws through fail(),
    // which never returns.
    bool step() {
        const int status = sqlite3_step(_statement);
        if (status == SQLITE_ROW) return true;
        if (status == SQLITE_DONE) return false;
        _connection.fail();
    }
    bool isText(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_TEXT; }
    QString text(int column) const {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(_statement, column));
    }
    int64_t integer(int column) const { return sqlite3_column_int64(_statement, column); }

private:
    const Connection &_connection;
    sqlite3_stmt *_statement = nullptr;
};

// Windows joins with a backslash; a value that already ends in a separator gets none.
QString windowsJoin(QString base, const QString &name) {
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('\\')) && !base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('\\');
    }
    return base + name;
}

} // namespace

namespace legacy_profile_io {

QString stillUpdatingMessage() {
    return QStringLiteral("The previous app is still updating its data. Close it and retry.");
}

std::optional<QString> legacyProfilePath(const QProcessEnvironment &environment) {
    if (!environment.contains(QStringLiteral("APPDATA"))) return std::nullopt;
    // With APPDATA at "C:\Data" the inner join gives "C:\Data\Orvel" and the outer one
    // "C:\Data\Orvel\orvel-desktop.db".
    return windowsJoin(windowsJoin(environment.value(QStringLiteral("APPDATA")), QLatin1String(kFolderName)),
                       QLatin1String(kDatabaseName));
}

std::optional<QString> legacyProfilePath() {
#ifdef Q_OS_WIN
    return legacyProfilePath(QProcessEnvironment::systemEnvironment());
#else
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) return std::nullopt;
    return QDir(config).filePath(QLatin1String(kFolderName) + QLatin1Char('/') + QLatin1String(kDatabaseName));
#endif
}

LegacyProfile _readLegacySnapshot(const QString &copyPath) {
    const Connection connection(copyPath);
    connection.exec("PRAGMA query_only = ON");
    sqlite3_busy_timeout(connection.handle(), 2000);
    // One transaction around both queries makes the rows and the pending count come from the same
    // state.
    connection.exec("BEGIN");

    LegacyProfile profile;
    {
        // The nine placeholders of the IN list match the size of kKeys; another key needs another
        // placeholder here and moves the GLOB pattern to the next number.
        Statement rows(connection, "SELECT key, value FROM app_kv WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                                   "OR key GLOB ?10");
        int index = 1;
        for (const char *key : legacy_profile::kKeys) rows.bind(index++, QLatin1String(key));
        // After nine keys index is 10, the pattern's place. The pattern checks just the first
        // character after the prefix, so "chat:draft:12ab" is read as well; draftConversation is
        // the exact test.
        rows.bind(index, QLatin1String(legacy_profile::kDraftPrefix) + QStringLiteral("[0-9]*"));
        while (rows.step()) {
            // Rows whose key or value is NULL, a number or a blob are left out rather than
            // converted.
            if (!rows.isText(0) || !rows.isText(1)) continue;
            profile.values.insert_or_assign(rows.text(0), rows.text(1));
        }
    }
    {
        // A database without an outbox table leaves pendingWrites at 0. Without this look the
        // count would fail to prepare and the whole reading would throw; a missing app_kv table
        // does throw.
        Statement table(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        table.bind(1, QStringLiteral("outbox"));
        if (table.step()) {
            Statement count(connection, "SELECT COUNT(*) FROM outbox WHERE status IN (?1, ?2, ?3)");
            count.bind(1, QStringLiteral("pending"));
            count.bind(2, QStringLiteral("posting"));
            count.bind(3, QStringLiteral("failed"));
            if (count.step()) profile.pendingWrites = count.integer(0);
        }
    }
    connection.exec("COMMIT");
    return profile;
}

std::optional<LegacyProfile> readLegacyDatabase(const QString &path, const ReadOptions &options) {
    if (!stampOf(path)) return std::nullopt;

    // Removed with everything in it on every way out, also when reading fails.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QLatin1String(kCopyFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!folder.isValid()) {
        throw std::runtime_error("Unable to copy the previous app's data: " + folder.errorString().toStdString());
    }
    const QString copy = folder.filePath(QFileInfo(path).fileName());
    // The empty suffix is the database itself. The copies keep the same endings because SQLite
    // finds a log or journal by the database's name.
    const std::array<QString, 3> suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-journal")};

    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::array<std::optional<Stamp>, 3> before;
        // Stamped before the first byte is copied, so that a write during the copying shows up as
        // a difference afterwards.
        for (size_t i = 0; i < suffixes.size(); ++i) before[i] = stampOf(path + suffixes[i]);
        try {
            for (size_t i = 0; i < suffixes.size(); ++i) {
                if (before[i]) {
                    copyOver(path + suffixes[i], copy + suffixes[i]);
                } else {
                    removeIfPresent(copy + suffixes[i]);
                }
            }
        } catch (const std::runtime_error &) {
            // The previous client may have swapped a file under us; only the last attempt gives up.
            if (attempt == kAttempts) throw;
            continue;
        }
        if (options.afterCopy) options.afterCopy(attempt);
        bool stable = true;
        // Comparing optionals also catches a file that came or went: if there was no "-wal" before
        // the copy and there is one now, the attempt does not count.
        for (size_t i = 0; i < suffixes.size(); ++i) stable = stable && stampOf(path + suffixes[i]) == before[i];
        // Outside the try block, so an error in reading a stable copy goes straight to the caller
        // without another attempt.
        if (stable) return _readLegacySnapshot(copy);
    }
    // Reached when the files still changed during the third attempt; a third copy that failed has
    // already rethrown its own error.
    throw StateException(stillUpdatingMessage());
}

QCoro::Task<std::optional<LegacyProfile>> readLegacyProfile(std::optional<QString> path, ReadOptions options) {
    if (!path) co_return std::nullopt;
    // Most starts find no previous client: one look at the file spares them the worker thread.
    if (!stampOf(*path)) co_return std::nullopt;
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary's captures twice.
    auto reading = worker::run([file = *path, options = std::move(options)] { return readLegacyDatabase(file, options); });
    co_return co_await std::move(reading);
}

} // namespace legacy_profile_io
