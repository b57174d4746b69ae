/*
 * Writes the database through SQLite's C interface, with check turning an unexpected status into
 * an exception that carries the connection's message. The constructor creates app_kv, so put works
 * at once, while outbox makes its own table when called.
 */
#include "previous_client_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// A finished sqlite3_step reports SQLITE_DONE rather than SQLITE_OK, hence the expected status.
void check(sqlite3 *db, int status, int expected = SQLITE_OK) {
    if (status != expected) throw std::runtime_error(std::string("previous client database: ") + sqlite3_errmsg(db));
}

void bindText(sqlite3 *db, sqlite3_stmt *statement, int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone before the statement is
    // stepped.
    check(db, sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

} // namespace

PreviousClientDatabase::PreviousClientDatabase(const QString &path, bool wal) : path(path) {
    QDir().mkpath(QFileInfo(path).path());
    check(_db, sqlite3_open(QFile::encodeName(path).constData(), &_db));
    if (wal) {
        exec("PRAGMA journal_mode = WAL");
        // Zero turns automatic checkpoints off, so rows stay in the log however many are written.
        // Closing the last connection still checkpoints, so a test that needs them in the log
        // keeps this object alive.
        exec("PRAGMA wal_autocheckpoint = 0");
    }
    exec("CREATE TABLE IF NOT EXISTS app_kv (key TEXT PRIMARY KEY, value)");
}

PreviousClientDatabase::~PreviousClientDatabase() { sqlite3_close(_db); }

void PreviousClientDatabase::exec(const char *sql) { check(_db, sqlite3_exec(_db, sql, nullptr, nullptr, nullptr)); }

void PreviousClientDatabase::put(const QString &key, const QString &value) {
    sqlite3_stmt *statement = nullptr;
    check(_db, sqlite3_prepare_v2(_db, "INSERT OR REPLACE INTO app_kv (key, value) VALUES (?1, ?2)", -1, &statement,
                                  nullptr));
    try {
        bindText(_db, statement, 1, key);
        bindText(_db, statement, 2, value);
        check(_db, sqlite3_step(statement), SQLITE_DONE);
    } catch (...) {
        // A statement left open would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
}

void PreviousClientDatabase::outbox(const QStringList &statuses) {
    // SQLite numbers the rows in list order, from 1 in an empty table; a second call appends.
    exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY, status TEXT)");
    for (const QString &status : statuses) {
        sqlite3_stmt *statement = nullptr;
        check(_db, sqlite3_prepare_v2(_db, "INSERT INTO outbox (status) VALUES (?1)", -1, &statement, nullptr));
        bindText(_db, statement, 1, status);
        check(_db, sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
}
