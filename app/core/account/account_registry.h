#pragma once
// The account registry of this device: the one list of signed-in workspace accounts, each a
// WorkspaceAccount with its Session, and the record of them kept in the preferences. It switches,
// signs out, removes an account whose token the server refuses, and refreshes every account's
// profile every minute. Signing in (account_sign_in), the start-up restore of the saved accounts
// (account_restore) and the import of the older single-account record (older_account_import) are
// units of their own that change the registry through it.
//
// Every change of accounts (restore, skip, sign-in, switch, sign-out, removal after a 401, the
// registry write after a profile refresh) runs one at a time, in call order; a failed change never
// blocks the next.

#include "core/account/account_sign_in.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class ApiClient;
class ClockTimer;
class Credentials;
class Session;
class Store;
struct SessionOptions;

namespace account_registry {

// The preferences key of the account registry.
inline constexpr auto kRegistryKey = "orvel.accounts.v1";

// URL-safe Base64 (with "=" padding) of the UTF-8 bytes of the normalised base address, a line
// feed and the user id in decimal. The same workspace and user always give the same id.
QString accountId(const QString &base, int64_t userId);

// The user id of a "me" record; 0 when it has none.
int64_t userIdOf(const Json &me);

QString invalidListMessage();     // "Invalid saved account list."
QString invalidIdentityMessage(); // "Invalid saved account identity."

} // namespace account_registry

// One signed-in account: its id and its Session.
struct WorkspaceAccount {
    QString id;
    std::shared_ptr<Session> session;

    // The registry record: {"id", "base" (the client's base address), "me" (the session's)}.
    Json saved() const;
    // The unread total of the account's conversation inbox; 0 before the inbox has data.
    int64_t unread() const;
    // "Name · @username" (or the e-mail without a username); parts that are empty or repeat the
    // name are left out.
    QString identityLabel() const;
};

struct AccountRegistryOptions {
    // Makes every ApiClient of the registry; a plain ApiClient when none.
    ClientFactory clientFactory{};
    // Drives the 60 s profile refresh; the system clock when none.
    Clock *clock = nullptr;
    // Options of each new Session (clock, sockets, plugged components).
    std::function<SessionOptions()> sessionOptions{};
};

class AccountRegistry : public Notifier, public TokenSignIn {
    Q_OBJECT
public:
    // Runs at every restore before the registry is read: the previous client's import.
    using Importer = std::function<QCoro::Task<>()>;

    static constexpr auto kRefreshInterval = std::chrono::seconds(60);

    AccountRegistry(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials, Importer importer = {},
                    AccountRegistryOptions options = {}, QObject *parent = nullptr);
    // Closes no session: owners flush first (flush()) and let the process end.
    ~AccountRegistry() override;

    const std::shared_ptr<Store> &store() const { return _store; }
    const ClientFactory &clientFactory() const override { return _clientFactory; }

    // The signed-in accounts in registry order (a new account is appended, an account signed in
    // again keeps its place).
    QList<WorkspaceAccount> accounts() const;
    Session *activeSession() const { return _activeSession; }
    const std::optional<QString> &activeId() const { return _activeId; }
    bool busy() const override { return _busy; }
    bool restoring() const { return _restoring; }
    QString notice() const override { return _notice; }
    bool restoreFailed() const { return _restoreFailed; }
    bool restoreDeferred() const { return _restoreDeferred; }
    const QString &failureStage() const { return _failureStage; }

    // Start-up restore, and the retry from the restore screen. Never fails: a failure shows in
    // restoreFailed(), failureStage() and notice().
    QCoro::Task<> restore(bool retry = false);
    // After a failed restore: go on without the saved accounts (they stay on the device). A registry
    // that cannot be read at all is kept aside under a key of its own and a fresh one begins.
    QCoro::Task<> skipRestore();
    // true when signed in; false with notice() saying why.
    QCoro::Task<bool> signIn(QString workspace, QString username, QString password);
    QCoro::Task<bool> signInWithToken(QString workspace, QString token, std::function<bool()> isCurrent) override;
    QCoro::Task<> switchAccount(QString id);
    // The account is removed even when the server's logout fails; that failure is passed on after.
    QCoro::Task<> signOut(std::optional<QString> id = std::nullopt);
    // Reads every account's "me" again, all in parallel; while a refresh runs, the caller waits for it.
    QCoro::Task<> refreshProfiles();
    // Waits for every pending account change, then for every account's unsaved drafts and writes.
    QCoro::Task<> flush();
    // Final: no more notifications or refreshes.
    void dispose();
    // A notice from outside the registry (the device's own storage), shown where the registry's
    // notices are until the next account change replaces it.
    void showNotice(QString text);

private:
    friend class AccountSignIn;
    friend class AccountRestore;
    friend class OlderAccountImport;

    // Records ordered as they were added; a record added again takes the new value in its old place.
    class OrderedRecords {
    public:
        void put(const QString &id, Json record);
        void remove(const QString &id);
        void clear() { _entries.clear(); }
        const std::vector<std::pair<QString, Json>> &entries() const { return _entries; }

    private:
        std::vector<std::pair<QString, Json>> _entries;
    };
    // The registry as read.
    struct ParsedRegistry {
        struct Entry {
            QString id;
            QString base;
            Json me;
            Json record; // as stored, with "id" set to the computed id
        };
        std::vector<Entry> entries;
        Json otherKeys = Json::object();
        QString active;
    };

    template <typename T> QCoro::Task<T> _mutate(std::function<QCoro::Task<T>()> action);
    // The registry as read (none when absent); fails when it cannot be used.
    QCoro::Task<std::optional<ParsedRegistry>> _readSavedRegistry();
    // Writes the registry: the kept keys, "active" (the given id, else the active one), then the
    // saved records not signed in, the signed-in accounts and the one being added, each once.
    QCoro::Task<> _persist(std::optional<QString> active, std::optional<Json> adding);
    QCoro::Task<> _persist() { return _persist(std::nullopt, std::nullopt); }
    WorkspaceAccount &_activate(const QString &id, const QString &base, const QString &token, const Json &me);
    QCoro::Task<> _remove(QString id);
    // Runs a sign-in as an account change, with busy() set while it waits and runs.
    QCoro::Task<bool> _signIn(QString workspace, std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                              std::function<bool()> isCurrent);
    void _startRefresh();
    void _notify();

    QCoro::Task<> switchBody(QString id);
    QCoro::Task<> signOutBody(std::optional<QString> id);
    QCoro::Task<> refreshAll();
    QCoro::Task<> refreshAccount(WorkspaceAccount account);
    void onUnauthorized(const QString &id, const ApiClient *client);
    // Removes the account after its client's first 401, unless a newer client has replaced it.
    QCoro::Task<> removeRefused(QString id, const ApiClient *client);
    void watchInbox(Session &session);
    std::optional<size_t> indexOf(const QString &id) const;
    void setActive(std::optional<QString> id);

    std::shared_ptr<Store> _store;
    std::shared_ptr<Credentials> _credentials;
    ClientFactory _clientFactory;
    Importer _importer;
    Clock *_clock;
    std::function<SessionOptions()> _sessionOptions;

    std::unique_ptr<OrderedRecords> _saved;
    Json _otherKeys = Json::object();
    bool _registryRead = false;
    bool _restoreFailed = false;
    bool _restoreDeferred = false;
    QString _failureStage;
    std::vector<WorkspaceAccount> _accounts;
    Session *_activeSession = nullptr;
    bool _restoring = true;
    bool _busy = false;
    QString _notice;
    std::optional<QString> _activeId;
    bool _disposed = false;
    async::SingleFlight<> _refreshing;
    ClockTimer *_refreshTimer = nullptr;
    async::WriteChain _mutations;
};
