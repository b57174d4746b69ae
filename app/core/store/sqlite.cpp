/*
 * Wraps a SQLite connection and its prepared statements, releasing their handles in destructors
 * and turning failed calls into exceptions. A connection is opened first and makes statements
 * through prepare; a statement is then bound, stepped until no row is left, and reset before its
 * next use. Result codes are cut to their low byte before they enter an Error, because
 * unreadableFile compares with primary codes.
 */
#include "core/store/sqlite.h"

#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sqlite {

namespace {

// Makes the file readable and writable by its owner alone; with `create`, creates it so when it is
// missing (an empty file is a new database to SQLite). Anything but a plain file is left alone, and
// so is a file that cannot be reached: opening it reports that.
void makePrivate([[maybe_unused]] const QString &path, [[maybe_unused]] bool create) {
#ifdef Q_OS_UNIX
    const QByteArray file = path.toUtf8(); // the very name SQLite opens
    // O_NONBLOCK keeps the call from waiting on a pipe of that name. The mode is given at
    // creation, so a new file is at no moment open to others.
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return;
    struct stat info {};
    // Check and change go through the descriptor, so both concern the same file even if the path
    // is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    ::close(fd);
#endif
}

} // namespace

bool Error::unreadableFile() const { return _code == SQLITE_CORRUPT || _code == SQLITE_NOTADB; }

const std::array<const char *, 3> &companionSuffixes() {
    static const std::array<const char *, 3> suffixes{"-wal", "-shm", "-journal"};
    return suffixes;
}

std::string errorText(sqlite3 *db) {
    // SQLite leaves the handle null when it could not allocate the connection itself.
    if (!db) return "out of memory";
    return sqlite3_errmsg(db);
}

Statement::Statement(sqlite3 *db, const char *sql) : _db(db) {
    const int result = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr);
    // The low byte is the primary code: 267 (SQLITE_CORRUPT_VTAB) becomes 11 (SQLITE_CORRUPT),
    // which unreadableFile recognises.
    if (result != SQLITE_OK) throw Error(errorText(db), result & 0xff);
}

Statement::~Statement() { sqlite3_finalize(_statement); }

Statement::Statement(Statement &&other) noexcept : _db(other._db), _statement(other._statement) {
    other._db = nullptr;
    other._statement = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        // Assigning an empty statement thus releases the old one; Engine::close relies on this.
        sqlite3_finalize(_statement);
        _db = other._db;
        _statement = other._statement;
        other._db = nullptr;
        other._statement = nullptr;
    }
    return *this;
}

Statement &Statement::bind(int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const int result = sqlite3_bind_text64(_statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
    if (result != SQLITE_OK) throw Error(errorText(_db), result & 0xff);
    return *this;
}

bool Statement::step() {
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw Error(errorText(_db), result & 0xff);
}

QString Statement::text(int column) const {
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
    // Asked after the text, since fetching the text may convert the value and change its length in
    // bytes.
    const int size = sqlite3_column_bytes(_statement, column);
    return QString::fromUtf8(data, size);
}

void Statement::reset() {
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
}

Database::~Database() { close(); }

void Database::open(const QString &path) {
    close();
    makePrivate(path, true);
    for (const char *suffix : companionSuffixes()) makePrivate(path + QLatin1String(suffix), false);
    const QByteArray file = path.toUtf8();
    sqlite3 *db = nullptr;
    const int result =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        const std::string text = errorText(db);
        // A failed open can still hand back a connection, which must be closed, but only after its
        // error text is read.
        sqlite3_close_v2(db);
        throw Error(text, result & 0xff);
    }
    _db = db;
    // SQLite falls back to read-only access without an error when the file cannot be opened for
    // writing.
    if (sqlite3_db_readonly(_db, "main") == 1) {
        close();
        throw Error("attempt to write a readonly database", SQLITE_READONLY);
    }
}

void Database::close() {
    if (!_db) return;
    sqlite3_close_v2(_db);
    _db = nullptr;
}

void Database::exec(const char *sql) {
    char *message = nullptr;
    const int result = sqlite3_exec(_db, sql, nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const std::string text = message ? message : errorText(_db);
        sqlite3_free(message);
        throw Error(text, result & 0xff);
    }
}

Statement Database::prepare(const char *sql) { return Statement(_db, sql); }

} // namespace sqlite
