#pragma once
// The account registry of this device and what signing in needs.
//  - AuthController: the one registry of signed-in workspace accounts, each a WorkspaceAccount with
//    its Session; restores them at start-up, signs accounts in, switches, signs out, removes an
//    account whose token the server refuses, and refreshes every account's profile every minute;
//  - auth::accountId: the one id of a workspace account (registry, token keys, switcher);
//  - ClientFactory: how the registry and the QR sign-in make their ApiClients;
//  - TokenSignIn: what the QR sign-in asks of the registry.
//
// Every change of accounts (restore, skip, sign-in, switch, sign-out, removal after a 401, the
// registry write after a profile refresh) runs one at a time, in call order; a failed change never
// blocks the next.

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

// (base address, token or none, called on the client's first 401 or none) → a client.
using ClientFactory = std::function<std::unique_ptr<ApiClient>(const QString &base, std::optional<QString> token,
                                                               std::function<void()> onUnauthorized)>;

namespace auth {

// The preferences key of the account registry.
inline constexpr auto kRegistryKey = "orvel.accounts.v1";

// URL-safe Base64 (with "=" padding) of the UTF-8 bytes of the normalised base address, a line
// feed and the user id in decimal. The same workspace and user always give the same id.
QString accountId(const QString &base, int64_t userId);

// How this client names itself to the workspace when it asks for a device token:
// "Orvel Desktop (" + the operating system's name in lower case + ")".
QString deviceName();

// A plain ApiClient with those three values.
ClientFactory defaultClientFactory();

// The record of the older single-account version.
inline constexpr auto kOlderSessionKey = "orvel.session";
inline constexpr auto kRestoreDeferredKey = "orvel.restore-deferred";
// Where an unreadable registry is kept when the user skips restoring it, followed by the time.
inline constexpr auto kUnreadableRegistryKey = "orvel.accounts.v1.unreadable:";

QString invalidListMessage();        // "Invalid saved account list."
QString invalidIdentityMessage();    // "Invalid saved account identity."
QString invalidOlderRecordMessage(); // "Invalid saved account."
QString storageUnavailableMessage(); // "Saved sign-in storage is unavailable."
QString restoreFailedNotice();
QString sessionExpiredNotice();

} // namespace auth

// What the QR sign-in uses of the account registry.
class TokenSignIn {
public:
    virtual ~TokenSignIn() = default;

    // A sign-in is running.
    virtual bool busy() const = 0;
    // The one-line message of the last failed sign-in.
    virtual QString notice() const = 0;
    virtual const ClientFactory &clientFactory() const = 0;
    // Signs the account of the device token in; false (with notice() saying why) when it failed or
    // isCurrent answered false on the way.
    virtual QCoro::Task<bool> signInWithToken(QString workspace, QString token, std::function<bool()> isCurrent) = 0;
};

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

struct AuthOptions {
    // Makes every ApiClient of the registry; a plain ApiClient when none.
    ClientFactory clientFactory{};
    // Drives the 60 s profile refresh; the system clock when none.
    Clock *clock = nullptr;
    // Options of each new Session (clock, sockets, plugged components).
    std::function<SessionOptions()> sessionOptions{};
};

class AuthController : public Notifier, public TokenSignIn {
    Q_OBJECT
public:
    // Runs at every restore before the registry is read: the previous client's import.
    using Importer = std::function<QCoro::Task<>()>;

    static constexpr auto kRefreshInterval = std::chrono::seconds(60);

    AuthController(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials, Importer importer = {},
                   AuthOptions options = {}, QObject *parent = nullptr);
    // Closes no session: owners flush first (flush()) and let the process end.
    ~AuthController() override;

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
    // Records ordered as they were added; a record added again takes the new value in its old place.
    class OrderedRecords;
    struct ParsedRegistry;

    template <typename T> QCoro::Task<T> _mutate(std::function<QCoro::Task<T>()> action);
    // The registry as read (none when absent); fails when it cannot be used.
    QCoro::Task<std::optional<ParsedRegistry>> _readSavedRegistry();
    // Writes the registry: the kept keys, "active" (the given id, else the active one), then the
    // saved records not signed in, the signed-in accounts and the one being added, each once.
    QCoro::Task<> _persist(std::optional<QString> active, std::optional<Json> adding);
    QCoro::Task<> _persist() { return _persist(std::nullopt, std::nullopt); }
    WorkspaceAccount &_activate(const QString &id, const QString &base, const QString &token, const Json &me);
    QCoro::Task<> _remove(QString id);
    QCoro::Task<bool> _signIn(QString workspace, std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                              std::function<bool()> isCurrent);
    void _startRefresh();
    void _notify();

    QCoro::Task<> restoreBody(bool retry);
    QCoro::Task<> restoreOlderRecord();
    QCoro::Task<> skipBody();
    QCoro::Task<bool> signInBody(QString workspace, std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                                 std::function<bool()> isCurrent);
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
