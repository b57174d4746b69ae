/*
 * Each entry operation logs its call, then passes through _answer, which may hold it or make it
 * fail, and touches the map only after that.
 */
#include "memory_credentials.h"

MemoryCredentials::MemoryCredentials(Clock &clock) : Credentials(clock) {}

MemoryCredentials::~MemoryCredentials() = default;

// The list is emptied before the first gate completes, so a call that starts waiting meanwhile
// does not disturb the loop. hanging stays set, so later calls still wait.
void MemoryCredentials::release() {
    auto waiting = std::move(_waiting);
    _waiting.clear();
    for (auto &gate : waiting) gate.complete();
}

QCoro::Task<> MemoryCredentials::_answer() {
    if (hanging) {
        async::Completer<> gate;
        _waiting.push_back(gate);
        co_await gate.future();
    }
    // Looked at after the wait, so a failure set while a call hangs still reaches it.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> MemoryCredentials::readEntry(QString key) {
    calls << QStringLiteral("read:") + key;
    co_await _answer();
    const auto found = entries.find(key);
    if (found == entries.end()) co_return std::nullopt;
    co_return std::optional<QString>(found->second); // a copy: co_return would move from the map
}

QCoro::Task<> MemoryCredentials::writeEntry(QString key, QString value) {
    calls << QStringLiteral("write:") + key;
    co_await _answer();
    entries[key] = value;
}

QCoro::Task<> MemoryCredentials::deleteEntry(QString key) {
    calls << QStringLiteral("delete:") + key;
    co_await _answer();
    entries.erase(key);
}
