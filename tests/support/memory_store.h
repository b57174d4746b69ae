#pragma once
// A Store kept in memory for tests: every operation is logged, writes can be made to fail or to
// wait until the test releases them, so pending and failed writes can be observed.

#include "core/base/async.h"
#include "core/store/storage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class MemoryStore final : public Store {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<QStringList> keys(QString prefix) override;
    QCoro::Task<> clearScope(QString prefix) override;

    // Direct access, without logging.
    std::map<QString, QString> values;
    std::optional<QString> value(const QString &key) const;

    // "write <key>", "remove <key>", "read <key>", "keys <prefix>", "clear <prefix>", in call order.
    QStringList log;
    int writes() const;

    // While set, every write (and remove) fails with this message, storing nothing.
    std::optional<QString> failWrites;
    // While set, writes wait until release(); the value is stored when released.
    bool holdWrites = false;
    void release();

private:
    async::Completer<> _gate;
};
