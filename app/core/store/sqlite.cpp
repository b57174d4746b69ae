#include "core/store/sqlite.h"

#include <sqlite3.h>

namespace sqlite {

std::string errorText(sqlite3 *db) {
    if (!db) return "out of memory";
    return sqlite3_errmsg(db);
}

Statement::Statement(sqlite3 *db, const char *sql) : _db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK) throw Error(errorText(db));
}

Statement::~Statement() { sqlite3_finalize(_statement); }

Statement::Statement(Statement &&other) noexcept : _db(other._db), _statement(other._statement) {
    other._db = nullptr;
    other._statement = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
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
    if (sqlite3_bind_text64(_statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        throw Error(errorText(_db));
    }
    return *this;
}

bool Statement::step() {
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw Error(errorText(_db));
}

QString Statement::text(int column) const {
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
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
    const QByteArray file = path.toUtf8();
    sqlite3 *db = nullptr;
    const int result =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        const std::string text = errorText(db);
        sqlite3_close_v2(db);
        throw Error(text);
    }
    _db = db;
    if (sqlite3_db_readonly(_db, "main") == 1) {
        close();
        throw Error("attempt to write a readonly database");
    }
}

void Database::close() {
    if (!_db) return;
    sqlite3_close_v2(_db);
    _db = nullptr;
}

void Database::exec(const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : errorText(_db);
        sqlite3_free(message);
        throw Error(text);
    }
}

Statement Database::prepare(const char *sql) { return Statement(_db, sql); }

} // namespace sqlite
