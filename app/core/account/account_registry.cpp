/*
 * Holds the signed-in accounts in memory and mirrors them into one stored JSON registry. A public
 * change hands a body such as switchBody to _mutate, whose queue lets one body at a time work on
 * _accounts, _saved and the active account; the body then writes through _persist and tells
 * listeners through _notify. _saved holds the records of accounts without a live session, so a
 * write keeps them too. Profile refreshes run outside the queue and queue only their write. The
 * registry can be destroyed while a coroutine waits, so resumed code checks a QPointer before
 * touching members.
 */
#include "core/account/account_registry.h"

#include "core/account/account_api.h"
#include "core/account/account_restore.h"
#include "core/account/account_sign_in.h"
#include "core/account/conversation_unread.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/account/upgrade.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QByteArray>
#include <algorithm>

namespace {

using account_api::kLogoutPath;
using account_api::kMePath;

// The result of the run, kept for the caller after the queue has run it.
template <typename T> QCoro::Task<> keepResult(std::function<QCoro::Task<T>()> run, std::shared_ptr<std::optional<T>> into) {
    *into = co_await run();
}

// Gives the sign-in lambda a task of the same type on both branches when the registry is gone by
// the time its turn comes.
QCoro::Task<bool> notSignedIn() { co_return false; }

QString toText(const Json &value) { return json::toQString(json::textForm(value)); }

} // namespace

namespace account_registry {

// The line feed keeps the two parts apart: without it, base "x1" with user 2 and base "x" with
// user 12 would share an id. Base "b" with user 7 gives the bytes "b\n7" and so "Ygo3". Tokens are
// stored under this id, so a changed format would no longer find them.
QString accountId(const QString &base, int64_t userId) {
    const QByteArray bytes = (base + QLatin1Char('\n') + QString::number(userId)).toUtf8();
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

int64_t userIdOf(const Json &me) { return JsonValues(JsonValues(me).obj("user")).number("id"); }

QString invalidListMessage() { return QStringLiteral("Invalid saved account list."); }
QString invalidIdentityMessage() { return QStringLiteral("Invalid saved account identity."); }

} // namespace account_registry

// ---------------------------------------------------------------------------------------------
// WorkspaceAccount

Json WorkspaceAccount::saved() const {
    // _readSavedRegistry needs only "base" and the user id inside "me" to compute the id again.
    // The token is not part of the record; it is kept in Credentials under the id.
    return {{"id", id.toStdString()}, {"base", session->client().base().toStdString()}, {"me", session->me()}};
}

int64_t WorkspaceAccount::unread() const {
    return session::conversationUnread(*session);
}

QString WorkspaceAccount::identityLabel() const {
    const Json user = JsonValues(session->me()).obj("user");
    const JsonValues values(user);
    const QString name = values.text("name");
    const QString username = values.text("username");
    QString second = username.isEmpty() ? values.text("email") : QStringLiteral("@") + username;
    // The comparison comes after the "@" is added, so name "kim" with username "kim" still reads
    // "kim · @kim", while an e-mail equal to the name is dropped.
    if (second == name) second.clear();
    QStringList parts;
    if (!name.isEmpty()) parts.append(name);
    if (!second.isEmpty()) parts.append(second);
    return parts.join(QStringLiteral(" · "));
}

// ---------------------------------------------------------------------------------------------
// The registry as stored

void AccountRegistry::OrderedRecords::put(const QString &id, Json record) {
    // Replacing in place keeps the order in which _persist later writes the records.
    for (auto &entry : _entries) {
        if (entry.first == id) {
            entry.second = std::move(record);
            return;
        }
    }
    _entries.emplace_back(id, std::move(record));
}

void AccountRegistry::OrderedRecords::remove(const QString &id) {
    std::erase_if(_entries, [&id](const auto &entry) { return entry.first == id; });
}

// ---------------------------------------------------------------------------------------------
// AccountRegistry

AccountRegistry::AccountRegistry(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials,
                               Importer importer, AccountRegistryOptions options, QObject *parent)
    : Notifier(parent), _store(std::move(store)), _credentials(std::move(credentials)),
      _clientFactory(options.clientFactory ? std::move(options.clientFactory) : account_sign_in::defaultClientFactory()),
      _importer(std::move(importer)), _clock(options.clock ? options.clock : &Clock::system()),
      _sessionOptions(std::move(options.sessionOptions)), _saved(std::make_unique<OrderedRecords>()) {}

AccountRegistry::~AccountRegistry() { _disposed = true; }

QList<WorkspaceAccount> AccountRegistry::accounts() const { return QList<WorkspaceAccount>(_accounts.begin(), _accounts.end()); }

// The index holds only until _accounts next changes, so code that has awaited something looks the
// id up again.
std::optional<size_t> AccountRegistry::indexOf(const QString &id) const {
    for (size_t i = 0; i < _accounts.size(); ++i) {
        if (_accounts[i].id == id) return i;
    }
    return std::nullopt;
}

// Keeps _activeId and _activeSession in step; an id that is not signed in clears both.
// _activeSession is a plain pointer to a session owned by _accounts, so this must run again after
// an account is erased or replaced. The id is taken by value, which lets a caller pass _activeId
// itself.
void AccountRegistry::setActive(std::optional<QString> id) {
    const auto index = id ? indexOf(*id) : std::nullopt;
    _activeId = index ? id : std::nullopt;
    _activeSession = index ? _accounts[*index].session.get() : nullptr;
}

void AccountRegistry::_notify() {
    if (!_disposed) notifyChanged();
}

void AccountRegistry::showNotice(QString text) {
    _notice = std::move(text);
    _notify();
}

void AccountRegistry::dispose() {
    // The flag silences later _notify calls and makes refreshProfiles return at once. Account
    // changes already queued are not cancelled here.
    _disposed = true;
    if (_refreshTimer) _refreshTimer->stop();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

// The queue takes tasks without a result, so a value travels through a shared optional that
// keepResult fills. An action must not await another _mutate: the inner change would wait for the
// outer one to end, and the outer one for the inner.
template <typename T> QCoro::Task<T> AccountRegistry::_mutate(std::function<QCoro::Task<T>()> action) {
    if constexpr (std::is_void_v<T>) {
        co_await _mutations.enqueue(std::move(action));
    } else {
        auto result = std::make_shared<std::optional<T>>();
        // Named: a lambda with captures inside the co_await would be destroyed twice (async.h).
        QCoro::Task<> queued = _mutations.enqueue([action = std::move(action), result] { return keepResult(action, result); });
        co_await std::move(queued);
        // Relies on the await above passing on a failure of the action, since the optional stays
        // empty when the action throws.
        co_return std::move(**result);
    }
}

// Reads and checks into local values, then replaces _saved and _otherKeys in one go without an
// await between. A FormatException therefore leaves the earlier state as it was. _persist calls
// this before its first write, and the restore calls it to learn which accounts to bring back.
QCoro::Task<std::optional<AccountRegistry::ParsedRegistry>> AccountRegistry::_readSavedRegistry() {
    QPointer<AccountRegistry> self(this);
    const QString key = QLatin1String(account_registry::kRegistryKey);
    const std::optional<QString> text = co_await _store->read(key);
    if (!self) throw api::cancelledError();
    if (!text) {
        // No registry is a known state too: without the flag, the next write would read the
        // registry written meanwhile and keep an account removed since as a saved record.
        _saved->clear();
        _otherKeys = Json::object();
        _registryRead = true;
        co_return std::nullopt;
    }

    // Nothing changes until the whole registry has been checked.
    const auto decoded = json::decode(text->toUtf8());
    if (!decoded) throw FormatException(account_registry::invalidListMessage());
    // Valid JSON that is not an object is treated as an empty one, and the check for an "accounts"
    // array then refuses it.
    const Json object = decoded->is_object() ? *decoded : Json::object();
    const Json &accounts = JsonValues(object).value("accounts");
    if (!accounts.is_array() ||
        !std::all_of(accounts.begin(), accounts.end(), [](const Json &record) { return record.is_object(); })) {
        throw FormatException(account_registry::invalidListMessage());
    }
    ParsedRegistry parsed;
    OrderedRecords saved;
    for (const Json &record : accounts) {
        const JsonValues values(record);
        const QString base = api::normalizeWorkspace(values.text("base"));
        const Json me = values.obj("me");
        const int64_t userId = api::parseInteger(json::textForm(JsonValues(JsonValues(me).obj("user")).value("id")));
        // One record without a positive user id fails the whole read, because no account id can be
        // computed for it.
        if (userId < 1) throw FormatException(account_registry::invalidIdentityMessage());
        // The id is computed afresh and written into the kept record, so a stored "id" that
        // differs from it has no effect.
        const QString id = account_registry::accountId(base, userId);
        Json kept = record;
        kept["id"] = id.toStdString();
        // A signed-in account is left out of _saved because _persist writes it from its session;
        // in both places it would be stored twice. parsed.entries still receives each record,
        // duplicates included.
        if (!indexOf(id)) saved.put(id, kept);
        parsed.entries.push_back({id, base, me, std::move(kept)});
    }
    for (const auto &[key, value] : object.items()) {
        // Unknown top-level keys survive a rewrite: from {"active", "accounts", "x": 1} the part
        // {"x": 1} is kept, and _persist builds the next registry on top of it.
        if (key != "active" && key != "accounts") parsed.otherKeys[key] = value;
    }
    const Json &active = JsonValues(object).value("active");
    parsed.active = active.is_null() ? QString() : toText(active);

    *_saved = std::move(saved);
    _otherKeys = parsed.otherKeys;
    _registryRead = true;
    co_return parsed;
}

// Rebuilds the whole registry from memory, so it belongs inside a queued change, where no other
// change alters the lists between the read and the write. Passing an id as active lets a switch be
// stored before _activeId itself changes.
QCoro::Task<> AccountRegistry::_persist(std::optional<QString> active, std::optional<Json> adding) {
    QPointer<AccountRegistry> self(this);
    // Writing from the empty starting state would erase stored accounts this run has not seen yet.
    // A registry that cannot be read makes the read throw, and nothing is overwritten.
    if (!_registryRead) {
        co_await _readSavedRegistry();
        if (!self) throw api::cancelledError();
    }
    Json object = _otherKeys;
    const std::optional<QString> activeId = active ? active : _activeId;
    object["active"] = activeId ? Json(activeId->toStdString()) : Json(nullptr);
    const QString addingId = adding ? toText(JsonValues(*adding).value("id")) : QString();
    Json list = Json::array();
    for (const auto &[id, record] : _saved->entries()) {
        // The record being added replaces the one with the same id and goes last: with A saved, B
        // signed in and B added again, the list becomes A, new B. The two loops need no check
        // against each other, since _activate takes an id out of _saved and _readSavedRegistry
        // leaves signed-in ids out.
        if (!adding || id != addingId) list.push_back(record);
    }
    for (const WorkspaceAccount &account : _accounts) {
        if (!adding || account.id != addingId) list.push_back(account.saved());
    }
    if (adding) list.push_back(*adding);
    object["accounts"] = std::move(list);

    const QString key = QLatin1String(account_registry::kRegistryKey);
    const QString text = json::toQString(json::dump(object));
    co_await _store->write(key, text);
}

// Builds the client and the session and puts them into _accounts, but neither chooses the active
// account nor writes the registry. The caller does both, and must call setActive even when it
// replaced the active account, because _activeSession would otherwise still point to the old
// session. The returned reference holds only until _accounts next changes.
WorkspaceAccount &AccountRegistry::_activate(const QString &id, const QString &base, const QString &token,
                                            const Json &me) {
    _saved->remove(id);
    // The callback must recognise its own client: a 401 of a client replaced by a newer sign-in of
    // the same account removes nothing.
    auto client_ = std::make_shared<const ApiClient *>(nullptr);
    QPointer<AccountRegistry> self(this);
    // The callback has to exist before the client does, so it captures a shared cell that is
    // filled right after the factory returns. The address in it is only compared with the current
    // client's and is not followed, so it may outlive its client.
    std::unique_ptr<ApiClient> client = _clientFactory(base, token, [self, id, client_] {
        if (self) self->onUnauthorized(id, *client_);
    });
    *client_ = client.get();
    SessionOptions options = _sessionOptions ? _sessionOptions() : SessionOptions{};
    // The last reference may be dropped while a call from the session or its client is still on
    // the stack, so deletion is left to the event loop.
    std::shared_ptr<Session> session(new Session(std::move(client), me, _store, std::move(options)),
                                     [](Session *done) { done->deleteLater(); });
    watchInbox(*session);
    // A new sign-in of a known account takes over its slot, which keeps the order of accounts()
    // and leaves one entry for each id.
    if (const auto index = indexOf(id)) {
        _accounts[*index] = WorkspaceAccount{id, std::move(session)};
        return _accounts[*index];
    }
    _accounts.push_back(WorkspaceAccount{id, std::move(session)});
    return _accounts.back();
}

// An inbox change counts as a registry change, so listeners know to read unread() again. _remove
// undoes this connection.
void AccountRegistry::watchInbox(Session &session) {
    connect(&session::conversationList(session), &Notifier::changed, this, &AccountRegistry::_notify);
}

// Called from the client's callback, which cannot wait, so the removal is queued and left to run,
// and a failure ends up in the notice. When two requests of one client are refused, two removals
// are queued and the second finds the account gone.
void AccountRegistry::onUnauthorized(const QString &id, const ApiClient *client) {
    QPointer<AccountRegistry> self(this);
    QCoro::Task<> change =
        _mutate<void>([self, id, client] { return self ? self->removeRefused(id, client) : async::done(); });
    async::spawn(std::move(change), [self](std::exception_ptr failure) {
        if (!self) return;
        self->_notice = api::errorText(failure);
        self->_notify();
    });
}

QCoro::Task<> AccountRegistry::removeRefused(QString id, const ApiClient *client) {
    QPointer self(this);
    // Never inside the client's own reply handling.
    co_await async::nextTurn();
    if (!self) co_return;
    const auto index = indexOf(id);
    // While this change waited, the account may have been removed or signed in again. Comparing
    // client addresses spares the newer session.
    if (!index || &_accounts[*index].session->client() != client) co_return;
    co_await _remove(id);
}

// ---------------------------------------------------------------------------------------------
// Restore

QCoro::Task<> AccountRegistry::restore(bool retry) {
    // The QPointer is tested when the queue reaches the change, not when it is requested; with the
    // registry gone by then, the change does nothing. The other queued calls follow the same
    // pattern.
    QPointer<AccountRegistry> self(this);
    return _mutate<void>([self, retry] { return self ? AccountRestore::run(*self, retry) : async::done(); });
}

QCoro::Task<> AccountRegistry::skipRestore() {
    QPointer<AccountRegistry> self(this);
    return _mutate<void>([self] { return self ? AccountRestore::skip(*self) : async::done(); });
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<bool> AccountRegistry::signIn(QString workspace, QString username, QString password) {
    // Both kinds of sign-in share _signIn and differ in how the token is obtained; only
    // signInWithToken hands over a caller's isCurrent.
    return _signIn(std::move(workspace), AccountSignIn::password(std::move(username), std::move(password)), {});
}

QCoro::Task<bool> AccountRegistry::signInWithToken(QString workspace, QString token, std::function<bool()> isCurrent) {
    return _signIn(std::move(workspace), AccountSignIn::token(std::move(token)), std::move(isCurrent));
}

QCoro::Task<bool> AccountRegistry::_signIn(QString workspace, std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                                           std::function<bool()> isCurrent) {
    // Refuses at once instead of queueing. _restoring starts out true, so no sign-in is accepted
    // before the first restore has ended. After a failed restore, sign-in opens again only once
    // the user has skipped it, which sets _restoreDeferred.
    if (_busy || _restoring || (_restoreFailed && !_restoreDeferred)) co_return false;
    QPointer<AccountRegistry> self(this);
    // Set before the change is queued, so a second attempt is refused even while the first is
    // still waiting for its turn.
    _busy = true;
    _notice.clear();
    _notify();

    std::exception_ptr failure;
    bool result = false;
    try {
        QCoro::Task<bool> change = _mutate<bool>([self, workspace, obtainToken, isCurrent] {
            if (!self) return notSignedIn();
            return AccountSignIn::run(*self, workspace, obtainToken, isCurrent);
        });
        result = co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Cleared on success and failure alike, which is why the exception is held back until
        // after it; a flag left set would refuse each later sign-in.
        self->_busy = false;
        self->_notify();
    }
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// ---------------------------------------------------------------------------------------------
// Switching, signing out, removal

QCoro::Task<> AccountRegistry::switchAccount(QString id) {
    QPointer<AccountRegistry> self(this);
    return _mutate<void>([self, id] { return self ? self->switchBody(id) : async::done(); });
}

QCoro::Task<> AccountRegistry::switchBody(QString id) {
    QPointer<AccountRegistry> self(this);
    // The order is typed text, stored registry, then memory. If the flush or the write throws, the
    // old account stays active and listeners hear nothing.
    if (!indexOf(id) || _activeId == id) co_return;
    if (_activeId) {
        // What the user typed in the account being left is saved before anything else happens.
        const std::shared_ptr<Session> current = _accounts[*indexOf(*_activeId)].session;
        co_await current->components().flush(FlushPhase::Typed);
        if (!self) co_return;
    }
    const std::optional<QString> active = id;
    const std::optional<Json> adding;
    // The new id is passed explicitly because _activeId still names the account being left.
    co_await _persist(active, adding);
    if (!self) co_return;
    setActive(id);
    _notify();
    if (_activeSession) _activeSession->refresh();
}

QCoro::Task<> AccountRegistry::signOut(std::optional<QString> id) {
    QPointer<AccountRegistry> self(this);
    return _mutate<void>([self, id] { return self ? self->signOutBody(id) : async::done(); });
}

QCoro::Task<> AccountRegistry::signOutBody(std::optional<QString> id) {
    QPointer<AccountRegistry> self(this);
    const QString target = id ? *id : _activeId.value_or(QString());
    const auto index = indexOf(target);
    if (!index) co_return;
    const std::shared_ptr<Session> session = _accounts[*index].session;
    std::exception_ptr failure;
    try {
        RequestOptions options{.method = QStringLiteral("POST")};
        const QString path = QLatin1String(kLogoutPath);
        co_await session->client().request(path, std::move(options));
    } catch (...) {
        // Held back so that the account is removed from this device even when the server cannot be
        // reached. If _remove fails as well, its failure is the one passed on, since the rethrow
        // below is then not reached.
        failure = std::current_exception();
    }
    if (!self) co_return;
    co_await _remove(target);
    if (failure) std::rethrow_exception(failure);
}

// Takes the account out of memory and tells listeners first, then deletes what is stored for it.
// It must run inside a queued change.
QCoro::Task<> AccountRegistry::_remove(QString id) {
    QPointer<AccountRegistry> self(this);
    const auto index = indexOf(id);
    if (!index) co_return;
    const std::shared_ptr<Session> session = _accounts[*index].session;
    _accounts.erase(_accounts.begin() + std::ptrdiff_t(*index));
    if (_activeId == id) {
        // The first remaining account takes over: of A, B and C with A active, removing A
        // activates B, while removing B leaves A active.
        setActive(_accounts.empty() ? std::nullopt : std::optional(_accounts.front().id));
    } else {
        setActive(_activeId);
    }
    // The session lives on through the local pointer while it is purged; without this, inbox
    // changes during the purge would still notify the registry's listeners.
    disconnect(&session::conversationList(*session), nullptr, this, nullptr);
    _notify();

    // Every step runs even after a failed one, so that a failed purge never leaves the device token
    // or the account's data behind; the first failure is passed on at the end.
    const std::shared_ptr<Store> store = _store;
    // Local copies let the clean-up continue when the registry is destroyed during one of the
    // awaits; only the final write needs the registry itself.
    const std::shared_ptr<Credentials> credentials = _credentials;
    const QString prefix = session->keyPrefix();
    std::exception_ptr failure;
    // Works only inside a catch block, where the current exception is set. Later failures are
    // dropped in favour of the first.
    const auto remember = [&failure] {
        if (!failure) failure = std::current_exception();
    };

    try {
        co_await session->purgeQueues();
    } catch (...) {
        remember();
    }
    co_await session->close();
    try {
        const std::optional<QString> account = id;
        co_await credentials->clear(account);
    } catch (...) {
        remember();
    }
    try {
        co_await session->purgeStoredData();
    } catch (...) {
        remember();
    }
    try {
        co_await store->clearScope(prefix);
    } catch (...) {
        remember();
    }
    try {
        const QString recoveryKey = QLatin1String(upgrade::kRecoveryKey);
        const auto text = co_await store->read(recoveryKey);
        if (text) {
            const auto decoded = json::decode(text->toUtf8());
            Json record = decoded && decoded->is_object() ? *decoded : Json::object();
            Json remaining = Json::array();
            const Json &ids = JsonValues(record).value("accountIds");
            for (const Json &entry : ids.is_array() ? ids : Json::array()) {
                if (toText(entry) != id) remaining.push_back(entry);
            }
            // The recovery record lives as long as it names an account: removing A from [A, B]
            // writes [B] with the other fields unchanged, and removing B then deletes the key.
            // Text that is not a JSON object counts as an empty list and is deleted too.
            if (!remaining.empty()) {
                record["accountIds"] = std::move(remaining);
                const QString recoveryText = json::toQString(json::dump(record));
                co_await store->write(recoveryKey, recoveryText);
            } else {
                co_await store->remove(recoveryKey);
            }
        }
    } catch (...) {
        remember();
    }
    if (self) {
        try {
            // The account is already gone from _accounts, and _activate took its record out of
            // _saved, so this write leaves it out.
            co_await self->_persist();
        } catch (...) {
            remember();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Profile refresh, flush

void AccountRegistry::_startRefresh() {
    // Reached after each restore that may go on and after a skip. The timer is created once and
    // keeps running, while the refresh below starts at once on each call.
    if (!_refreshTimer) {
        _refreshTimer = _clock->createTimer(this);
        connect(_refreshTimer, &ClockTimer::timeout, this, [this] { async::spawn(refreshProfiles()); });
        _refreshTimer->start(kRefreshInterval);
    }
    async::spawn(refreshProfiles());
}

QCoro::Task<> AccountRegistry::refreshProfiles() {
    // During a restore, or after a failed one that was not skipped, the call completes without
    // asking the server.
    if (_disposed || _restoring || (_restoreFailed && !_restoreDeferred)) return async::done();
    // While a refresh runs, a caller waits for it instead of starting another.
    QPointer<AccountRegistry> self(this);
    return _refreshing.run([self] { return self ? self->refreshAll() : async::done(); });
}

QCoro::Task<> AccountRegistry::refreshAll() {
    std::vector<QCoro::Task<>> running;
    // QCoro tasks start when called, so this loop sends the requests side by side and the next one
    // only waits. refreshAccount catches its own exceptions, so one account does not stop the wait
    // for the others.
    for (const WorkspaceAccount &account : _accounts) running.push_back(refreshAccount(account));
    for (QCoro::Task<> &task : running) co_await std::move(task);
}

// Takes the account by value, which keeps its session alive while the request is out, even if the
// account is removed meanwhile.
QCoro::Task<> AccountRegistry::refreshAccount(WorkspaceAccount account) {
    QPointer<AccountRegistry> self(this);
    try {
        const QString path = QLatin1String(kMePath);
        const Json reply = co_await account.session->client().request(path);
        if (!self || _disposed) co_return;
        const auto index = indexOf(account.id);
        Session &session = *account.session;
        // The reply may come too late: the account can be gone, its session closed, or replaced by
        // that of a newer sign-in, whose record must not be overwritten.
        if (!index || _accounts[*index].session != account.session || session.isClosed()) co_return;
        // The account id is derived from the user id, so a record of another user would no longer
        // belong to this id.
        if (account_registry::userIdOf(reply) != account_registry::userIdOf(session.me())) co_return;
        // An unchanged record stops here; otherwise each timer tick would notify listeners and
        // rewrite the registry.
        if (refresh::sameJson(reply, session.me())) co_return;
        session.setMe(reply);
        session.refresh();
        _notify();
        // Only the write takes a turn in the queue, behind pending changes. The refresh does not
        // wait for it.
        async::spawn(_mutate<void>([self] {
            return self ? self->_persist() : async::done();
        }));
    } catch (...) {
        // One account's failed refresh is tried again at the next one.
    }
}

QCoro::Task<> AccountRegistry::flush() {
    QPointer<AccountRegistry> self(this);
    // Pending changes can still add or remove accounts, so the list of sessions is taken only
    // afterwards.
    co_await _mutations.idle();
    if (!self) co_return;
    std::vector<std::shared_ptr<Session>> sessions;
    for (const WorkspaceAccount &account : _accounts) sessions.push_back(account.session);
    std::vector<QCoro::Task<>> running;
    // The flushes start together, and the local pointers keep the sessions alive until the last
    // one has ended.
    for (const auto &session : sessions) running.push_back(session->flushDrafts());
    std::exception_ptr failure;
    for (QCoro::Task<> &task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            // The loop goes on after a failure so that the remaining drafts are still waited for;
            // the first failure is passed on at the end.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
