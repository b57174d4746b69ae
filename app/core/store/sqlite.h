#pragma once
// A thin RAII layer over the SQLite C API: a connection and its prepared statements. Values only
// ever reach SQL as bound parameters. Every failure throws sqlite::Error with SQLite's own text.
// A connection and its statements belong to the one thread that opened it.
//
// The files are the user's private data: a database file is created readable and writable by its
// owner alone (0600), and SQLite gives the -wal, -shm and -journal files it makes the database
// file's mode.

#include <QString>
#include <array>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class Error : public std::runtime_error {
public:
    // The code is SQLite's primary result code, 0 for a failure of our own.
    explicit Error(const std::string &message, int code = 0) : std::runtime_error(message), _code(code) {}

    int code() const { return _code; }
    // The file is damaged or is no database at all: trying again will not read it.
    bool unreadableFile() const;

private:
    int _code;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters are numbered from 1. The text is copied, so it may die before step().
    Statement &bind(int index, const QString &text);
    // Runs to the next row: true when a row is there, false when the statement is done.
    bool step();
    QString text(int column) const;
    // Makes the statement ready to run again and releases its bound values.
    void reset();

private:
    sqlite3 *_db = nullptr;
    sqlite3_stmt *_statement = nullptr;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the file for reading and writing, creating it when missing. A file that can only be
    // read counts as a failure: a store that cannot save must not look open. The database and the
    // companion files already there are made private (0600) first.
    void open(const QString &path);
    void close();
    bool isOpen() const { return _db != nullptr; }

    // Runs SQL without parameters (pragmas, schema) and steps through any rows it returns.
    void exec(const char *sql);
    Statement prepare(const char *sql);

    sqlite3 *handle() const { return _db; }

private:
    sqlite3 *_db = nullptr;
};

// SQLite's text for the last failure on the connection.
std::string errorText(sqlite3 *db);

// The files SQLite keeps beside a database: "-wal", "-shm", "-journal".
const std::array<const char *, 3> &companionSuffixes();

} // namespace sqlite
