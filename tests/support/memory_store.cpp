/*
 * Entries live in an ordered map, and each Store operation is logged before it acts, so a write
 * that fails or waits is already in the log. A held write waits on _gate and reaches the map only
 * after release() completes that gate.
 */
#include "memory_store.h"

#include <stdexcept>
#include <utility>

QCoro::Task<std::optional<QString>> MemoryStore::read(QString key) {
    log << QStringLiteral("read ") + key;
    co_return value(key);
}

QCoro::Task<> MemoryStore::write(QString key, QString value) {
    log << QStringLiteral("write ") + key;
    // Checked before the hold: with both set, a write throws at once instead of waiting.
    if (failWrites) throw std::runtime_error(failWrites->toStdString());
    if (holdWrites) {
        const auto gate = _gate;
        auto waiting = gate.future();
        co_await std::move(waiting);
    }
    values[key] = value;
}

QCoro::Task<> MemoryStore::remove(QString key) {
    log << QStringLiteral("remove ") + key;
    if (failWrites) throw std::runtime_error(failWrites->toStdString());
    values.erase(key);
    co_return;
}

QCoro::Task<QStringList> MemoryStore::keys(QString prefix) {
    log << QStringLiteral("keys ") + prefix;
    QStringList out;
    for (const auto &[key, value] : values) {
        if (key.startsWith(prefix)) out << key;
    }
    co_return out;
}

QCoro::Task<> MemoryStore::clearScope(QString prefix) {
    log << QStringLiteral("clear ") + prefix;
    for (auto it = values.begin(); it != values.end();) {
        // erase returns the following iterator, so the loop never steps from an erased entry.
        it = it->first.startsWith(prefix) ? values.erase(it) : std::next(it);
    }
    co_return;
}

std::optional<QString> MemoryStore::value(const QString &key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

int MemoryStore::writes() const {
    int count = 0;
    // Counts attempts, failed and held ones included: "write a", "remove a", "write b" gives 2.
    for (const auto &entry : log) count += entry.startsWith(QLatin1String("write ")) ? 1 : 0;
    return count;
}

void MemoryStore::release() {
    holdWrites = false;
    // A fresh gate is in place before the old one completes, so a write held from then on waits
    // for the next release.
    auto gate = std::exchange(_gate, async::Completer<>());
    gate.complete();
}
