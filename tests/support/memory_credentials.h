#pragma once
// Credentials kept in a map, for tests: no test may reach the real credential store. It can also
// play a platform without a credential store (every call fails) and a locked store that never
// answers.

#include "core/base/async.h"
#include "core/store/storage.h"

#include <QString>
#include <exception>
#include <map>
#include <vector>

class MemoryCredentials final : public Credentials {
public:
    explicit MemoryCredentials(Clock &clock = Clock::system());
    ~MemoryCredentials() override;

    // Storage key → token.
    std::map<QString, QString> entries;
    // When set, every call fails with it, as the platform reported it.
    std::exception_ptr failure;
    // When set, calls wait until release() is called.
    bool hanging = false;
    // Storage keys in call order, with the operation: "read:<key>", "write:<key>", "delete:<key>".
    QStringList calls;

    // Lets every waiting call finish (with the map's state at that moment). A test that set
    // `hanging` calls it, and lets the calls end, before the credentials go.
    void release();

protected:
    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<> writeEntry(QString key, QString value) override;
    QCoro::Task<> deleteEntry(QString key) override;

private:
    QCoro::Task<> _answer();

    std::vector<async::Completer<>> _waiting;
};
