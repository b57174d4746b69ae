/*
 * Keeps the accounts signed in on this device: those with a session in _accounts, stored records
 * without one in _saved, and both together as one registry text in the store. Restore, skip,
 * sign-in, switch and sign-out are queued through _mutate, so that they do not change this state
 * at the same time, and _persist merges both lists when it writes the registry. The bodies are
 * member coroutines, so after a wait they check a QPointer before using the object again. The
 * profile refresh sends its requests outside the queue and queues only the write.
 */
#include "core/account/auth.h"

#include "core/account/account_api.h"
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

using namespace std::chrono_literals;

// The stages that restoreBody can put in _failureStage, where the text of failureDetail follows
// them.
constexpr auto kStageData = "Saved account data";
constexpr auto kStageStorage = "Secure sign-in storage";
constexpr auto kStageImport = "Previous app import";
using account_api::kLogoutPath;
using account_api::kMePath;

// The result of the run, kept for the caller after the queue has run it.
template <typename T> QCoro::Task<> keepResult(std::function<QCoro::Task<T>()> run, std::shared_ptr<std::optional<T>> into) {
    *into = co_await run();
}

// The device token of a password sign-in.
QCoro::Task<QString> passwordToken(ApiClient &client, QString username, QString password) {
    // Refused before a request is made. signIn trims the user name but passes the password on as
    // typed.
    if (username.isEmpty() || password.isEmpty()) throw FormatException(QStringLiteral("Enter your username and password."));
    RequestOptions options{.method = QStringLiteral("POST"),
                           .body = Json{{"username", username.toStdString()},
                                        {"password", password.toStdString()},
                                        {"device_name", auth::deviceName().toStdString()}}};
    const QString path = QLatin1String(account_api::kLoginPath);
    const Json reply = co_await client.request(path, std::move(options));
    co_return JsonValues(reply).text("token");
}

// Gives a token already known the same task shape as a requested one, so _signIn needs one kind of
// source only.
QCoro::Task<QString> given(QString token) { co_return token; }

// The answer of a queued sign-in whose controller has gone by the time its turn comes.
QCoro::Task<bool> notSignedIn() { co_return false; }

// Tells the server that a device token is no longer used, with a client of its own.
QCoro::Task<> logOut(ClientFactory factory, QString base, QString token) {
    // Made without a callback, so a 401 to this logout does not start the removal of an account.
    std::unique_ptr<ApiClient> client = factory(base, token, {});
    RequestOptions options{.method = QStringLiteral("POST")};
    const QString path = QLatin1String(kLogoutPath);
    co_await client->request(path, std::move(options));
    client->close();
}

// Callers that store an account refuse an id below 1.
int64_t userIdOf(const Json &me) { return JsonValues(JsonValues(me).obj("user")).number("id"); }

// The detail a restore failure adds to its stage: the platform's error number or the HTTP status.
QString failureDetail(const std::exception_ptr &failure) {
    // Rethrown to sort the failure by its type. A status of 503 from the import gives "Previous
    // app import · HTTP 503"; a platform error whose details are no whole number, or a failure of
    // another type, adds nothing.
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformException &platform) {
        if (platform.details().is_number_integer()) return QStringLiteral(" · ") + json::toQString(json::textForm(platform.details()));
    } catch (const ApiException &api) {
        return QStringLiteral(" · HTTP ") + QString::number(api.status());
    } catch (...) {
    }
    return {};
}

QString toText(const Json &value) { return json::toQString(json::textForm(value)); }

} // namespace

namespace auth {

QString accountId(const QString &base, int64_t userId) {
    // The same workspace and user give the same id each time, which is how a repeated sign-in
    // finds the existing account. The line break separates the two parts: base "b" with user 7 is
    // encoded as "Ygo3". Changing this form would orphan the tokens stored under the old ids.
    const QByteArray bytes = (base + QLatin1Char('\n') + QString::number(userId)).toUtf8();
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString deviceName() {
#if defined(Q_OS_WIN)
    const auto system = "windows";
#elif defined(Q_OS_MACOS)
    const auto system = "macos";
#elif defined(Q_OS_LINUX)
    const auto system = "linux";
#else
    // Other Unix systems supported by Qt, such as FreeBSD, end up here.
    const auto system = "unix";
#endif
    return QStringLiteral("Orvel Desktop (%1)").arg(QLatin1String(system));
}

ClientFactory defaultClientFactory() {
    return [](const QString &base, std::optional<QString> token, std::function<void()> onUnauthorized) {
        return std::make_unique<ApiClient>(base, std::move(token),
                                           ApiClientOptions{.onUnauthorized = std::move(onUnauthorized)});
    };
}

QString invalidListMessage() { return QStringLiteral("Invalid saved account list."); }
QString invalidIdentityMessage() { return QStringLiteral("Invalid saved account identity."); }
QString invalidOlderRecordMessage() { return QStringLiteral("Invalid saved account."); }
QString storageUnavailableMessage() { return QStringLiteral("Saved sign-in storage is unavailable."); }
QString restoreFailedNotice() {
    return QStringLiteral("Your saved accounts are still on this device. Unlock your device and check your connection, "
                          "then retry restoring them. You can also skip for now and sign in again.");
}
QString sessionExpiredNotice() {
    return QStringLiteral(
        "Your previous session has expired. Sign in to continue. Your previous app data has been kept.");
}

} // namespace auth

// ---------------------------------------------------------------------------------------------
// WorkspaceAccount

Json WorkspaceAccount::saved() const {
    // Built from the live session, so a profile refreshed since the sign-in is what gets stored.
    // The device token is not part of the record; it lives in the credential store.
    return {{"id", id.toStdString()}, {"base", session->client().base().toStdString()}, {"me", session->me()}};
}

int64_t WorkspaceAccount::unread() const {
    const SharedJson data = session::conversationList(*session).data();
    if (!data) return 0;
    const JsonValues values(*data);
    // A total in the document wins, even when it is 0. Without one the rows are added up: unread
    // counts of 2, 0 and 3 give 5.
    if (!values.value("unread_total").is_null()) return values.number("unread_total");
    int64_t total = 0;
    for (const Json &conversation : api::rows(values.value("conversations"))) total += JsonValues(conversation).number("unread");
    return total;
}

QString WorkspaceAccount::identityLabel() const {
    const Json user = JsonValues(session->me()).obj("user");
    const JsonValues values(user);
    const QString name = values.text("name");
    const QString username = values.text("username");
    // Name "Ada" with user name "ada" gives "Ada · @ada". The email stands in when there is no
    // user name, and a second part equal to the name is dropped so that it is not shown twice.
    QString second = username.isEmpty() ? values.text("email") : QStringLiteral("@") + username;
    if (second == name) second.clear();
    QStringList parts;
    if (!name.isEmpty()) parts.append(name);
    if (!second.isEmpty()) parts.append(second);
    return parts.join(QStringLiteral(" · "));
}

// ---------------------------------------------------------------------------------------------
// The registry as stored

class AuthController::OrderedRecords {
public:
    // A known id keeps its place and gets the new record; a new one goes to the end. The registry
    // is written in this order, so accounts do not jump about.
    void put(const QString &id, Json record) {
        for (auto &entry : _entries) {
            if (entry.first == id) {
                entry.second = std::move(record);
                return;
            }
        }
        _entries.emplace_back(id, std::move(record));
    }
    void remove(const QString &id) {
        std::erase_if(_entries, [&id](const auto &entry) { return entry.first == id; });
    }
    void clear() { _entries.clear(); }
    const std::vector<std::pair<QString, Json>> &entries() const { return _entries; }

private:
    std::vector<std::pair<QString, Json>> _entries;
};

// What _readSavedRegistry found after checking the whole text. An id may occur twice in entries;
// the users of the list let the later values win.
struct AuthController::ParsedRegistry {
    struct Entry {
        QString id;
        QString base;
        Json me;
        Json record; // as stored, with "id" set to the computed id
    };
    std::vector<Entry> entries;
    Json otherKeys = Json::object();
    // Empty when the registry names no active account.
    QString active;
};

// ---------------------------------------------------------------------------------------------
// AuthController

AuthController::AuthController(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials,
                               Importer importer, AuthOptions options, QObject *parent)
    : Notifier(parent), _store(std::move(store)), _credentials(std::move(credentials)),
      _clientFactory(options.clientFactory ? std::move(options.clientFactory) : auth::defaultClientFactory()),
      _importer(std::move(importer)), _clock(options.clock ? options.clock : &Clock::system()),
      _sessionOptions(std::move(options.sessionOptions)), _saved(std::make_unique<OrderedRecords>()) {}

// A QPointer to this object stays set until the QObject base is destroyed, so the flag is what
// keeps _notify silent while the members go.
AuthController::~AuthController() { _disposed = true; }

QList<WorkspaceAccount> AuthController::accounts() const { return QList<WorkspaceAccount>(_accounts.begin(), _accounts.end()); }

// The index is good only until _accounts changes, so it must be looked up again after a wait.
std::optional<size_t> AuthController::indexOf(const QString &id) const {
    for (size_t i = 0; i < _accounts.size(); ++i) {
        if (_accounts[i].id == id) return i;
    }
    return std::nullopt;
}

// Sets the id and the session pointer together; an id without a live account clears both.
// _activeSession only borrows from _accounts, so this has to be called after a session there is
// replaced or removed.
void AuthController::setActive(std::optional<QString> id) {
    const auto index = id ? indexOf(*id) : std::nullopt;
    _activeId = index ? id : std::nullopt;
    _activeSession = index ? _accounts[*index].session.get() : nullptr;
}

void AuthController::_notify() {
    if (!_disposed) notifyChanged();
}

void AuthController::showNotice(QString text) {
    _notice = std::move(text);
    _notify();
}

// Ends notifications and the periodic refresh, but cancels no queued change: those run on, and the
// flag keeps them from notifying.
void AuthController::dispose() {
    _disposed = true;
    if (_refreshTimer) _refreshTimer->stop();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

template <typename T> QCoro::Task<T> AuthController::_mutate(std::function<QCoro::Task<T>()> action) {
    // A void action is queued as it is. For one with a result, keepResult leaves the value in a
    // shared slot, as the queue is given a task without a value; the lambda's share keeps the slot
    // alive even if the waiting caller goes away first.
    if constexpr (std::is_void_v<T>) {
        co_await _mutations.enqueue(std::move(action));
    } else {
        auto result = std::make_shared<std::optional<T>>();
        // Named: a lambda with captures inside the co_await would be destroyed twice (async.h).
        QCoro::Task<> queued = _mutations.enqueue([action = std::move(action), result] { return keepResult(action, result); });
        co_await std::move(queued);
        co_return std::move(**result);
    }
}

// Reads and checks the registry, then replaces _saved and _otherKeys together; a throw leaves both
// as they were. No value means that nothing is stored, which is not an error.
QCoro::Task<std::optional<AuthController::ParsedRegistry>> AuthController::_readSavedRegistry() {
    QPointer<AuthController> self(this);
    const QString key = QLatin1String(auth::kRegistryKey);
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
    if (!decoded) throw FormatException(auth::invalidListMessage());
    // JSON that is no object becomes an empty one, which then fails the check for the account
    // list.
    const Json object = decoded->is_object() ? *decoded : Json::object();
    const Json &accounts = JsonValues(object).value("accounts");
    if (!accounts.is_array() ||
        !std::all_of(accounts.begin(), accounts.end(), [](const Json &record) { return record.is_object(); })) {
        throw FormatException(auth::invalidListMessage());
    }
    ParsedRegistry parsed;
    OrderedRecords saved;
    for (const Json &record : accounts) {
        const JsonValues values(record);
        const QString base = api::normalizeWorkspace(values.text("base"));
        const Json me = values.obj("me");
        // Parsed from the text form, so that 7 and "7" mean the same user. One bad identity
        // refuses the whole registry rather than dropping a single account unnoticed.
        const int64_t userId = api::parseInteger(json::textForm(JsonValues(JsonValues(me).obj("user")).value("id")));
        if (userId < 1) throw FormatException(auth::invalidIdentityMessage());
        const QString id = auth::accountId(base, userId);
        Json kept = record;
        // The id is computed anew from the address and user, whatever the record says, so it
        // matches the key of the device token.
        kept["id"] = id.toStdString();
        // An account that is already live is written from _accounts; kept here as well, it would
        // be listed twice.
        if (!indexOf(id)) saved.put(id, kept);
        parsed.entries.push_back({id, base, me, std::move(kept)});
    }
    for (const auto &[key, value] : object.items()) {
        // Keys that this code does not interpret are carried along, so that _persist does not lose
        // them when it rewrites the registry.
        if (key != "active" && key != "accounts") parsed.otherKeys[key] = value;
    }
    const Json &active = JsonValues(object).value("active");
    parsed.active = active.is_null() ? QString() : toText(active);

    *_saved = std::move(saved);
    _otherKeys = parsed.otherKeys;
    _registryRead = true;
    co_return parsed;
}

QCoro::Task<> AuthController::_persist(std::optional<QString> active, std::optional<Json> adding) {
    QPointer<AuthController> self(this);
    // Without this read, records still unknown here would be overwritten and lost. If it throws,
    // nothing is written.
    if (!_registryRead) {
        co_await _readSavedRegistry();
        if (!self) throw api::cancelledError();
    }
    Json object = _otherKeys;
    // No argument keeps the current active account. A sign-in or switch passes its id, because it
    // stores the choice before it changes _activeId.
    const std::optional<QString> activeId = active ? active : _activeId;
    object["active"] = activeId ? Json(activeId->toStdString()) : Json(nullptr);
    const QString addingId = adding ? toText(JsonValues(*adding).value("id")) : QString();
    Json list = Json::array();
    // The added record replaces an entry with the same id and goes last: with A saved, B live and
    // a new B added, the list becomes A and the new B. This changes only the store, not _saved or
    // _accounts.
    for (const auto &[id, record] : _saved->entries()) {
        if (!adding || id != addingId) list.push_back(record);
    }
    for (const WorkspaceAccount &account : _accounts) {
        if (!adding || account.id != addingId) list.push_back(account.saved());
    }
    if (adding) list.push_back(*adding);
    object["accounts"] = std::move(list);

    const QString key = QLatin1String(auth::kRegistryKey);
    const QString text = json::toQString(json::dump(object));
    co_await _store->write(key, text);
}

WorkspaceAccount &AuthController::_activate(const QString &id, const QString &base, const QString &token,
                                            const Json &me) {
    // The account becomes live now and is written from _accounts; if it stayed in _saved too,
    // _persist would list it twice.
    _saved->remove(id);
    // The callback must recognise its own client: a 401 of a client replaced by a newer sign-in of
    // the same account removes nothing.
    auto client_ = std::make_shared<const ApiClient *>(nullptr);
    // The callback belongs to the client, and a session held elsewhere can keep that client alive
    // longer than the controller.
    QPointer<AuthController> self(this);
    std::unique_ptr<ApiClient> client = _clientFactory(base, token, [self, id, client_] {
        if (self) self->onUnauthorized(id, *client_);
    });
    *client_ = client.get();
    SessionOptions options = _sessionOptions ? _sessionOptions() : SessionOptions{};
    // The last release only schedules the deletion, so a session can be let go from within one of
    // its own signals and is still there when the handler returns.
    std::shared_ptr<Session> session(new Session(std::move(client), me, _store, std::move(options)),
                                     [](Session *done) { done->deleteLater(); });
    watchInbox(*session);
    // A repeated sign-in takes the account's old place in the list. The caller must call setActive
    // afterwards, as _activeSession may still point to the session replaced here.
    if (const auto index = indexOf(id)) {
        _accounts[*index] = WorkspaceAccount{id, std::move(session)};
        return _accounts[*index];
    }
    _accounts.push_back(WorkspaceAccount{id, std::move(session)});
    return _accounts.back();
}

// The unread count is computed from this list, so its changes are passed on as changes of the
// controller. The link must be cut when the session is replaced or removed.
void AuthController::watchInbox(Session &session) {
    connect(&session::conversationList(session), &Notifier::changed, this, &AuthController::_notify);
}

void AuthController::onUnauthorized(const QString &id, const ApiClient *client) {
    QPointer<AuthController> self(this);
    // Only queues the removal, so it waits its turn behind a sign-in or switch that was queued
    // before. The pointer is checked when that turn comes.
    QCoro::Task<> change =
        _mutate<void>([self, id, client] { return self ? self->removeRefused(id, client) : async::done(); });
    async::spawn(std::move(change), [self](std::exception_ptr failure) {
        if (!self) return;
        self->_notice = api::errorText(failure);
        self->_notify();
    });
}

QCoro::Task<> AuthController::removeRefused(QString id, const ApiClient *client) {
    QPointer self(this);
    // Never inside the client's own reply handling.
    co_await async::nextTurn();
    if (!self) co_return;
    const auto index = indexOf(id);
    // The client pointer is only compared, never followed: by now a newer sign-in may have
    // replaced and freed that client. The id alone would not tell the two apart.
    if (!index || &_accounts[*index].session->client() != client) co_return;
    co_await _remove(id);
}

// ---------------------------------------------------------------------------------------------
// Restore

QCoro::Task<> AuthController::restore(bool retry) {
    QPointer<AuthController> self(this);
    // The lambda is a plain function that returns the body's task, so its captures need not
    // outlive the call; the body's frame holds its own copies of the arguments. The other queued
    // changes follow the same pattern.
    return _mutate<void>([self, retry] { return self ? self->restoreBody(retry) : async::done(); });
}

QCoro::Task<> AuthController::restoreBody(bool retry) {
    QPointer<AuthController> self(this);
    // Reset before the first wait, so that listeners see a running restore and no trace of an
    // earlier failure.
    _restoring = true;
    _restoreFailed = false;
    _restoreDeferred = false;
    _failureStage.clear();
    _notice.clear();
    _registryRead = false;
    _notify();

    QString stage = QLatin1String(kStageData);
    std::exception_ptr failure;
    try {
        // A retry does not look at the stored choice to go on without the accounts: the user is
        // asking for them again, so a new failure brings the notice back.
        if (!retry) {
            const QString key = QLatin1String(auth::kRestoreDeferredKey);
            const auto deferred = co_await _store->read(key);
            if (!self) co_return;
            _restoreDeferred = deferred == QStringLiteral("true");
        }

        const QString olderKey = QLatin1String(auth::kOlderSessionKey);
        const auto older = co_await _store->read(olderKey);
        if (!self) co_return;
        if (older) {
            co_await restoreOlderRecord();
            if (!self) co_return;
        }

        // The import may rewrite the registry.
        _registryRead = false;
        // Held back until the registry has been restored, so that a failed import does not keep
        // accounts that are already saved from coming up.
        std::exception_ptr importFailure;
        if (_importer) {
            try {
                co_await _importer();
            } catch (...) {
                importFailure = std::current_exception();
            }
            if (!self) co_return;
        }

        // Read again even if restoreOlderRecord has just done so: the record it added went to the
        // store but not into _saved.
        const auto registry = co_await _readSavedRegistry();
        if (!self) co_return;
        if (registry) {
            stage = QLatin1String(kStageStorage);
            struct Mark {
                QString base;
                QString token;
                Json me;
            };
            std::vector<std::pair<QString, Mark>> marks;
            std::exception_ptr tokenFailure;
            for (const auto &entry : registry->entries) {
                // On a retry, accounts that came up the first time keep their session.
                if (indexOf(entry.id)) continue;
                // The record stays in _saved until _activate takes it out. An account whose token
                // cannot be read is therefore still written back by each later _persist.
                _saved->put(entry.id, entry.record);
                try {
                    const std::optional<QString> account = entry.id;
                    const auto token = co_await _credentials->read(account);
                    if (!self) co_return;
                    if (token && !token->isEmpty()) {
                        // A record listed twice is activated once, with the later values, in the first place.
                        const auto same = std::find_if(marks.begin(), marks.end(),
                                                       [&entry](const auto &mark) { return mark.first == entry.id; });
                        Mark mark{entry.base, *token, entry.me};
                        if (same != marks.end()) {
                            same->second = std::move(mark);
                        } else {
                            marks.emplace_back(entry.id, std::move(mark));
                        }
                    } else {
                        // A missing token does not end the loop: the other accounts are still
                        // brought up, and the failure is raised after that.
                        _restoreFailed = true;
                    }
                } catch (...) {
                    if (!self) co_return;
                    _restoreFailed = true;
                    if (!tokenFailure) tokenFailure = std::current_exception();
                }
            }
            // Done after the last token has been read and without a wait in between, so other code
            // does not meet a half-filled list.
            for (const auto &[id, mark] : marks) _activate(id, mark.base, mark.token, mark.me);
            // If the account that was active could not be brought up, the first live one takes its
            // place; with no live account there is no active one.
            if (!registry->active.isEmpty() && indexOf(registry->active)) {
                setActive(registry->active);
            } else {
                setActive(_accounts.empty() ? std::nullopt : std::optional(_accounts.front().id));
            }
            if (_restoreFailed) {
                // A storage error goes before the plain message about missing tokens, as it may
                // carry an error number for failureDetail. Only the first one was kept.
                if (tokenFailure) std::rethrow_exception(tokenFailure);
                throw FormatException(auth::storageUnavailableMessage());
            }
        }
        // Also serves a run that found no registry: an active id that is not live is dropped, and
        // the session pointer is taken anew.
        setActive(_activeId);
        if (importFailure) {
            stage = QLatin1String(kStageImport);
            std::rethrow_exception(importFailure);
        }

        const QString deferredKey = QLatin1String(auth::kRestoreDeferredKey);
        // Reached only after the stages above have passed, so a failed run leaves the stored
        // choice in place for the next start.
        co_await _store->remove(deferredKey);
        if (!self) co_return;
        _restoreDeferred = false;
        // An expired earlier session is worth a notice only when no account came up; with an
        // active account the user has nothing to do.
        if (!_activeId && JsonValues(_otherKeys).flag(upgrade::kLegacySessionExpired)) {
            _notice = auth::sessionExpiredNotice();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        _restoreFailed = true;
        _failureStage = stage + failureDetail(failure);
        // Someone who chose to go on without the accounts is not shown the notice again at each
        // start. The failure still shows in _restoreFailed and _failureStage.
        _notice = _restoreDeferred ? QString() : auth::restoreFailedNotice();
    }
    _restoring = false;
    _notify();
    // The same condition guards refreshProfiles: after a failed restore, refreshing waits until
    // the user retries with success or skips.
    if (!_restoreFailed || _restoreDeferred) _startRefresh();
}

// The older version kept one account under "orvel.session" and its token under the bare key.
QCoro::Task<> AuthController::restoreOlderRecord() {
    QPointer<AuthController> self(this);
    const QString olderKey = QLatin1String(auth::kOlderSessionKey);
    const auto text = co_await _store->read(olderKey);
    if (!self) throw api::cancelledError();
    // A text that cannot be decoded becomes an empty object and is refused by the checks that
    // follow, before anything is written.
    const auto decoded = text ? json::decode(text->toUtf8()) : std::nullopt;
    const Json older = decoded && decoded->is_object() ? *decoded : Json::object();
    const QString base = api::normalizeWorkspace(JsonValues(older).text("base"));
    const Json me = JsonValues(older).obj("me");
    const int64_t userId = userIdOf(me);
    if (userId < 1) throw FormatException(auth::invalidOlderRecordMessage());
    const QString id = auth::accountId(base, userId);

    const auto registry = co_await _readSavedRegistry();
    if (!self) throw api::cancelledError();
    // What the registry already holds for this account is preferred to the older record. If it is
    // listed twice, the last entry counts.
    std::optional<Json> registryRecord;
    if (registry) {
        for (const auto &entry : registry->entries) {
            if (entry.id == id) registryRecord = entry.record;
        }
    }

    const std::optional<QString> account = id;
    const std::optional<QString> olderAccount;
    // The account's own key is tried first, so a token copied there by an interrupted earlier run
    // is used. The bare key, read with no account, is only the fallback.
    std::optional<QString> token = co_await _credentials->read(account);
    if (!self) throw api::cancelledError();
    const bool fromOlderKey = !token;
    if (fromOlderKey) {
        token = co_await _credentials->read(olderAccount);
        if (!self) throw api::cancelledError();
    }
    if (!token) throw FormatException(auth::storageUnavailableMessage());
    if (fromOlderKey) {
        co_await _credentials->write(*token, account);
        if (!self) throw api::cancelledError();
    }
    // The copy is read back before the older one is given up, so a store that did not keep the
    // token is noticed while the original still exists.
    const auto readBack = co_await _credentials->read(account);
    if (!self) throw api::cancelledError();
    if (readBack != token) throw FormatException(auth::storageUnavailableMessage());

    const std::optional<Json> record =
        registryRecord ? *registryRecord : Json{{"id", id.toStdString()}, {"base", base.toStdString()}, {"me", me}};
    // An active account named in the registry stays active; the older account takes that place
    // only when there is none.
    const std::optional<QString> active = registry && !registry->active.isEmpty() ? registry->active : id;
    // The older record is removed only after this write. A move that stops before then finds it at
    // the next restore and starts over.
    co_await _persist(active, record);
    if (!self) throw api::cancelledError();
    co_await _store->remove(olderKey);
    if (!self) throw api::cancelledError();
    co_await _credentials->clear(olderAccount);
}

QCoro::Task<> AuthController::skipRestore() {
    QPointer<AuthController> self(this);
    return _mutate<void>([self] { return self ? self->skipBody() : async::done(); });
}

QCoro::Task<> AuthController::skipBody() {
    QPointer<AuthController> self(this);
    // Skipping makes sense only after a restore that has failed. As this runs in the queue, the
    // state is checked here and not when the user asked.
    if (_restoring || _busy || !_restoreFailed) co_return;

    // A registry that cannot be read would fail every later sign-in when it is written: keep its
    // text under a key of its own and start afresh, so nothing is lost and signing in works.
    const QString key = QLatin1String(auth::kRegistryKey);
    const auto text = co_await _store->read(key);
    if (!self) co_return;
    bool unreadable = false;
    if (text) {
        // Forces the read below to go to the store. When the registry turns out readable, its
        // accounts are in _saved afterwards, and later sign-ins write them back along with the new
        // one.
        _registryRead = false;
        try {
            co_await _readSavedRegistry();
        } catch (const FormatException &) {
            // Only a text that fails the checks counts as unreadable. Another failure, such as one
            // of the store, leaves this method as an exception, and the registry is not touched.
            unreadable = true;
        }
        if (!self) co_return;
    }
    if (unreadable) {
        const QString backupKey = QLatin1String(auth::kUnreadableRegistryKey) + QString::number(_clock->nowMs());
        // The copy is written before the original is removed, so the text exists in at least one
        // place if either step fails.
        co_await _store->write(backupKey, *text);
        if (!self) co_return;
        co_await _store->remove(key);
        if (!self) co_return;
        _saved->clear();
        _otherKeys = Json::object();
        _registryRead = true;
    }

    const QString deferredKey = QLatin1String(auth::kRestoreDeferredKey);
    const QString yes = QStringLiteral("true");
    co_await _store->write(deferredKey, yes);
    if (!self) co_return;
    // Set only once the choice is stored. It opens _signIn and refreshProfiles, which refuse work
    // after a failed restore that has not been skipped.
    _restoreDeferred = true;
    _notice.clear();
    _notify();
    _startRefresh();
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<bool> AuthController::signIn(QString workspace, QString username, QString password) {
    auto obtain = [username = username.trimmed(), password](ApiClient &client) {
        return passwordToken(client, username, password);
    };
    return _signIn(std::move(workspace), std::move(obtain), {});
}

QCoro::Task<bool> AuthController::signInWithToken(QString workspace, QString token, std::function<bool()> isCurrent) {
    auto obtain = [token](ApiClient &) { return given(token); };
    return _signIn(std::move(workspace), std::move(obtain), std::move(isCurrent));
}

QCoro::Task<bool> AuthController::_signIn(QString workspace, std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                                          std::function<bool()> isCurrent) {
    // A second sign-in is turned away, not queued. After a failed restore the user must first
    // retry or skip, since an unreadable registry could not be extended with the new account.
    if (_busy || _restoring || (_restoreFailed && !_restoreDeferred)) co_return false;
    QPointer<AuthController> self(this);
    // Set before the change is queued, so that another call made while this one waits for its turn
    // is already refused.
    _busy = true;
    _notice.clear();
    _notify();

    std::exception_ptr failure;
    bool result = false;
    try {
        QCoro::Task<bool> change = _mutate<bool>([self, workspace, obtainToken, isCurrent] {
            if (!self) return notSignedIn();
            return self->signInBody(workspace, obtainToken, isCurrent);
        });
        result = co_await std::move(change);
    } catch (...) {
        // Held back so that _busy is cleared and listeners are told on this path too; without
        // that, each later sign-in would be refused.
        failure = std::current_exception();
    }
    if (self) {
        self->_busy = false;
        self->_notify();
    }
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> AuthController::signInBody(QString workspace,
                                             std::function<QCoro::Task<QString>(ApiClient &)> obtainToken,
                                             std::function<bool()> isCurrent) {
    QPointer<AuthController> self(this);
    // The undo after the try block uses these copies, as it must run even when the controller has
    // gone.
    const ClientFactory factory = _clientFactory;
    const std::shared_ptr<Credentials> credentials = _credentials;
    std::unique_ptr<ApiClient> client;
    bool clientHoldsNewToken = false;
    bool tokenStored = false;
    bool committed = false;
    QString id;
    std::optional<QString> previousToken;
    std::exception_ptr failure;
    // Throwing sends a cancelled sign-in down the same path as a failed one, so whatever was done
    // by then is undone.
    const auto ensureCurrent = [&isCurrent] {
        if (isCurrent && !isCurrent()) throw StateException(QStringLiteral("Sign-in cancelled."));
    };

    try {
        const QString base = api::normalizeWorkspace(workspace);
        client = factory(base, std::nullopt, {});
        const QString token = co_await obtainToken(*client);
        if (token.isEmpty()) throw FormatException(QStringLiteral("The workspace did not return a device token."));
        // The first client was needed only to obtain the token. The next one carries it, so
        // reading the account also proves that the token works.
        client->close();
        client = factory(base, token, {});
        // Marks that the server now knows a token that has to be logged out if a later step fails.
        clientHoldsNewToken = true;

        const QString mePath = QLatin1String(kMePath);
        const Json me = co_await client->request(mePath);
        if (userIdOf(me) < 1) throw FormatException(QStringLiteral("The workspace did not return your account."));
        ensureCurrent();
        if (!self) throw api::cancelledError();

        id = auth::accountId(base, userIdOf(me));
        const std::optional<QString> account = id;
        // Read before it is overwritten, because a failed sign-in has to put it back.
        previousToken = co_await credentials->read(account);
        co_await credentials->write(token, account);
        tokenStored = true;
        ensureCurrent();
        if (!self) throw api::cancelledError();

        const std::optional<QString> active = id;
        const std::optional<Json> record = Json{{"id", id.toStdString()}, {"base", base.toStdString()}, {"me", me}};
        // The new record is passed in, as the account is not yet in _accounts. If the write fails,
        // the accounts in memory have not changed.
        co_await _persist(active, record);
        if (!self) throw api::cancelledError();

        const auto index = indexOf(id);
        // This share keeps the old session alive after _activate has overwritten its place, so
        // that it can still be closed below.
        const std::shared_ptr<Session> replaced = index ? _accounts[*index].session : nullptr;
        _activate(id, base, token, me);
        setActive(id);
        // Once the account is live, the undo code must leave its token alone.
        committed = true;
        _notify();

        if (replaced) {
            // Without this, a late change of the old list would still notify as if it belonged to
            // a current account.
            disconnect(&session::conversationList(*replaced), nullptr, this, nullptr);
            co_await replaced->close();
        }
        // The account's previous device token is no longer used by anyone: tell the server, so it
        // does not stay valid. Best effort, in the background.
        if (previousToken && !previousToken->isEmpty() && *previousToken != token) {
            async::spawn(logOut(factory, base, *previousToken));
        }
        if (self) self->_startRefresh();
        co_return true;
    } catch (...) {
        // A handler cannot contain co_await, so the failure is kept and the undo runs after the
        // block.
        failure = std::current_exception();
    }

    // Undo what was done before the sign-in counted, so a failed sign-in leaves nothing behind.
    if (!committed && clientHoldsNewToken && client) {
        try {
            RequestOptions options{.method = QStringLiteral("POST")};
            const QString path = QLatin1String(kLogoutPath);
            co_await client->request(path, std::move(options));
        } catch (...) {
            // The server forgets an unused token by itself eventually.
        }
    }
    if (client) client->close();
    // Acts only if the new token reached the credential store: the former token goes back, or the
    // entry is cleared when there was none.
    if (!committed && tokenStored) {
        const std::optional<QString> account = id;
        if (previousToken) {
            co_await credentials->write(*previousToken, account);
        } else {
            co_await credentials->clear(account);
        }
    }
    if (self) self->_notice = api::errorText(failure);
    co_return false;
}

// ---------------------------------------------------------------------------------------------
// Switching, signing out, removal

QCoro::Task<> AuthController::switchAccount(QString id) {
    QPointer<AuthController> self(this);
    return _mutate<void>([self, id] { return self ? self->switchBody(id) : async::done(); });
}

QCoro::Task<> AuthController::switchBody(QString id) {
    QPointer<AuthController> self(this);
    // An unknown account or the one already active changes nothing, not even the store.
    if (!indexOf(id) || _activeId == id) co_return;
    if (_activeId) {
        // What the user typed in the account being left is saved before anything else happens.
        const std::shared_ptr<Session> current = _accounts[*indexOf(*_activeId)].session;
        // A session that never made one of these components has no drafts to save there. A flush
        // that fails ends the switch with the old account still active.
        for (const SessionSlot slot : {SessionSlot::ChatDrafts, SessionSlot::MailDrafts}) {
            if (SessionComponent *drafts = current->components().find(slot)) co_await drafts->flush();
        }
        if (!self) co_return;
    }
    const std::optional<QString> active = id;
    const std::optional<Json> adding;
    // The choice is stored first; if that fails, the active account in memory stays the same and
    // matches the store.
    co_await _persist(active, adding);
    if (!self) co_return;
    setActive(id);
    _notify();
    if (_activeSession) _activeSession->refresh();
}

QCoro::Task<> AuthController::signOut(std::optional<QString> id) {
    QPointer<AuthController> self(this);
    return _mutate<void>([self, id] { return self ? self->signOutBody(id) : async::done(); });
}

QCoro::Task<> AuthController::signOutBody(std::optional<QString> id) {
    QPointer<AuthController> self(this);
    // Without an id the active account is meant. If there is none, no entry matches and nothing
    // happens.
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
        // A failed logout, for instance without a network, does not keep the account here. It is
        // removed all the same and the failure passed on afterwards.
        failure = std::current_exception();
    }
    if (!self) co_return;
    co_await _remove(target);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AuthController::_remove(QString id) {
    QPointer<AuthController> self(this);
    const auto index = indexOf(id);
    if (!index) co_return;
    const std::shared_ptr<Session> session = _accounts[*index].session;
    // Taken out of the list before the first wait, so the account disappears at once while its
    // data is still being cleared. The local share keeps the session alive for those steps.
    _accounts.erase(_accounts.begin() + std::ptrdiff_t(*index));
    if (_activeId == id) {
        setActive(_accounts.empty() ? std::nullopt : std::optional(_accounts.front().id));
    } else {
        // Even for another account the call is needed as a rule after each change of the list; the
        // id stays the same.
        setActive(_activeId);
    }
    disconnect(&session::conversationList(*session), nullptr, this, nullptr);
    _notify();

    // Every step runs even after a failed one, so that a failed purge never leaves the device token
    // or the account's data behind; the first failure is passed on at the end.
    const std::shared_ptr<Store> store = _store;
    const std::shared_ptr<Credentials> credentials = _credentials;
    const QString prefix = session->keyPrefix();
    std::exception_ptr failure;
    const auto remember = [&failure] {
        // Called from within the handlers below, where std::current_exception still gives the
        // failure being handled; later ones are dropped.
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
            // Takes this account out of the ids in the recovery record: from A and B, removing A
            // leaves B. When no id is left, the whole record is deleted.
            Json remaining = Json::array();
            const Json &ids = JsonValues(record).value("accountIds");
            for (const Json &entry : ids.is_array() ? ids : Json::array()) {
                if (toText(entry) != id) remaining.push_back(entry);
            }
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
            // Writes the registry without the account, with the active one chosen above. It comes
            // last and needs the controller, unlike the steps before it.
            co_await self->_persist();
        } catch (...) {
            remember();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Profile refresh, flush

void AuthController::_startRefresh() {
    // The timer is made once, however often this is called. Each call also refreshes at once,
    // since the timer first fires only after a full interval.
    if (!_refreshTimer) {
        _refreshTimer = _clock->createTimer(this);
        connect(_refreshTimer, &ClockTimer::timeout, this, [this] { async::spawn(refreshProfiles()); });
        _refreshTimer->start(kRefreshInterval);
    }
    async::spawn(refreshProfiles());
}

QCoro::Task<> AuthController::refreshProfiles() {
    if (_disposed || _restoring || (_restoreFailed && !_restoreDeferred)) return async::done();
    // While a refresh runs, a caller waits for it instead of starting another.
    QPointer<AuthController> self(this);
    return _refreshing.run([self] { return self ? self->refreshAll() : async::done(); });
}

QCoro::Task<> AuthController::refreshAll() {
    std::vector<QCoro::Task<>> running;
    // QCoro tasks start when they are created, so the requests run side by side, and the loop
    // below only waits for them. refreshAccount swallows its failures, so one account does not
    // stop the others.
    for (const WorkspaceAccount &account : _accounts) running.push_back(refreshAccount(account));
    for (QCoro::Task<> &task : running) co_await std::move(task);
}

// Takes the account by value: the copy in the frame keeps the session alive while the request
// runs, even if the account is removed meanwhile.
QCoro::Task<> AuthController::refreshAccount(WorkspaceAccount account) {
    QPointer<AuthController> self(this);
    try {
        const QString path = QLatin1String(kMePath);
        const Json reply = co_await account.session->client().request(path);
        if (!self || _disposed) co_return;
        const auto index = indexOf(account.id);
        Session &session = *account.session;
        // During the request the account may have been removed or signed in anew. The reply then
        // belongs to a session no longer in use and is dropped.
        if (!index || _accounts[*index].session != account.session || session.isClosed()) co_return;
        // The account id is computed from the user id, so a profile of another user must not end
        // up under it.
        if (userIdOf(reply) != userIdOf(session.me())) co_return;
        // An unchanged profile ends here, which saves a notification and a registry write at each
        // interval.
        if (refresh::sameJson(reply, session.me())) co_return;
        session.setMe(reply);
        session.refresh();
        _notify();
        // Queued, so that this write does not cross a sign-in or removal in progress, and not
        // awaited, so the refresh does not wait for the queue.
        async::spawn(_mutate<void>([self] {
            return self ? self->_persist() : async::done();
        }));
    } catch (...) {
        // One account's failed refresh is tried again at the next one.
    }
}

QCoro::Task<> AuthController::flush() {
    QPointer<AuthController> self(this);
    // Changes still queued may add or remove accounts, so the sessions are collected only after
    // them.
    co_await _mutations.idle();
    if (!self) co_return;
    // Shares of the sessions, so that they live until their drafts are saved, even if the list
    // changes during the waits.
    std::vector<std::shared_ptr<Session>> sessions;
    for (const WorkspaceAccount &account : _accounts) sessions.push_back(account.session);
    std::vector<QCoro::Task<>> running;
    for (const auto &session : sessions) running.push_back(session->flushDrafts());
    std::exception_ptr failure;
    // Each task is awaited even after a failure, so one account's error does not leave the drafts
    // of another unfinished. The first failure is passed on at the end.
    for (QCoro::Task<> &task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
