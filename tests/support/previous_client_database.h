#pragma once
// A database in the previous desktop client's layout, written with plain SQL by tests of the import:
// its key-value table `app_kv` and, when asked for, its `outbox`. Failures throw std::runtime_error.

#include "core/base/json.h"

#include <QString>
#include <QStringList>

struct sqlite3;

class PreviousClientDatabase {
public:
    // Creates the file (and its folder); wal: keep writes in the write-ahead log, as a running client does.
    explicit PreviousClientDatabase(const QString &path, bool wal = false);
    ~PreviousClientDatabase();
    PreviousClientDatabase(const PreviousClientDatabase &) = delete;
    PreviousClientDatabase &operator=(const PreviousClientDatabase &) = delete;

    void exec(const char *sql);
    // Stores the text under the key (replacing).
    void put(const QString &key, const QString &value);
    void put(const QString &key, const Json &value) { put(key, json::toQString(json::dump(value))); }
    // Creates the outbox with one row per status.
    void outbox(const QStringList &statuses);

    const QString path;

private:
    sqlite3 *_db = nullptr;
};
