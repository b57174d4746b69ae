/*
 * Carries accounts, tokens, settings and drafts out of an old profile, with run as the coroutine
 * that drives the rest. It checks the stored registry, reads the profile, then turns each old
 * account into an id, a stored token and a record held in memory. Preferences and the recovery
 * record follow, and the registry with its import mark is written last. A throw before that write
 * leaves the registry as it was, so a later run starts over from the same input.
 */
#include "core/account/upgrade.h"

#include "core/account/account_api.h"
#include "core/account/account_registry.h"
#include "core/account/legacy_profile_io.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace {

// A JSON text that must decode; the failure is the import's "could not be read".
Json decodeOrFail(const QString &text) {
    // Only the syntax is checked here; callers check the shape themselves and throw the same
    // message.
    auto decoded = json::decode(text.toUtf8());
    if (!decoded) throw FormatException(upgrade::unreadableListMessage());
    return std::move(*decoded);
}

// An empty array passes, since all_of is true for no items; a value that is no array fails.
bool isListOfObjects(const Json &value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &item) { return item.is_object(); });
}

// A missing or non-numeric time counts as 0, so such an account loses to one with a positive time.
double lastActive(const Json &account) {
    const Json &value = JsonValues(account).value("lastActiveAt");
    return value.is_number() ? value.get<double>() : 0.0;
}

int64_t userIdOf(const Json &me) {
    const Json user = JsonValues(me).obj("user");
    return api::parseInteger(json::textForm(JsonValues(user).value("id")));
}

// Rethrows the stored exception to learn its type; anything but an ApiException gives false,
// whatever the status asked for.
bool isApiStatus(const std::exception_ptr &error, int status) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        return api.status() == status;
    } catch (...) {
        return false;
    }
}

} // namespace

namespace upgrade {

QString unreadableListMessage() { return QStringLiteral("The saved account list could not be read."); }
QString missingCredentialMessage() { return QStringLiteral("A saved account credential is unavailable."); }
QString missingIdentityMessage() { return QStringLiteral("Account identity unavailable."); }
QString unverifiedStorageMessage() { return QStringLiteral("Unable to verify saved sign-in storage."); }

} // namespace upgrade

UpgradeMigration::UpgradeMigration(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials,
                                   ProfileReader profileReader, IdentityResolver identityResolver)
    : _store(std::move(store)), _credentials(std::move(credentials)), _profileReader(std::move(profileReader)),
      _identityResolver(std::move(identityResolver)) {
    // Empty functions are replaced here, so run can call both without checking. The profile path
    // is looked up at each read, not at construction.
    if (!_profileReader) {
        _profileReader = [] { return legacy_profile_io::readLegacyProfile(legacy_profile_io::legacyProfilePath()); };
    }
    if (!_identityResolver) _identityResolver = &UpgradeMigration::_resolveIdentity;
}

// The parameters are taken by value so that they live in the coroutine frame across the request.
QCoro::Task<Json> UpgradeMigration::_resolveIdentity(QString base, QString token) {
    ApiClient client(base, token);
    std::exception_ptr failure;
    Json me;
    try {
        const QString path = QLatin1String(account_api::kMePath);
        me = co_await client.request(path);
    } catch (...) {
        // The failure is kept rather than rethrown at once, so that the client is closed on both
        // paths before the caller sees it.
        failure = std::current_exception();
    }
    client.close();
    if (failure) std::rethrow_exception(failure);
    co_return me;
}

// Any value already stored under the key wins, even an empty text. The store is a reference, so
// the caller must keep it alive until this completes; run does so with its own shared pointer.
QCoro::Task<> UpgradeMigration::copyPreference(Store &store, QString key, std::optional<QString> value) {
    if (!value) co_return;
    const auto existing = co_await store.read(key);
    if (existing) co_return;
    co_await store.write(key, *value);
}

QCoro::Task<> UpgradeMigration::run() {
    // Everything this run needs stays alive with it, whatever happens to the migration object.
    const std::shared_ptr<Store> store = _store;
    const std::shared_ptr<Credentials> credentials = _credentials;
    const ProfileReader readProfile = _profileReader;
    const IdentityResolver resolveIdentity = _identityResolver;

    // 1-2. The registry as it stands; nothing to do once imported.
    const QString registryKey = QLatin1String(account_registry::kRegistryKey);
    Json registry = Json::object();
    if (const auto text = co_await store->read(registryKey)) {
        registry = decodeOrFail(*text);
        if (!registry.is_object() || !isListOfObjects(JsonValues(registry).value("accounts"))) {
            throw FormatException(upgrade::unreadableListMessage());
        }
    } else {
        registry["accounts"] = Json::array();
    }
    // Checked before the profile is read, so an imported registry costs one store read and nothing
    // else.
    if (JsonValues(registry).flag(upgrade::kLegacyImported)) co_return;

    // 3. The previous client's data; without it nothing is marked and the next start looks again.
    const std::optional<LegacyProfile> profile = co_await readProfile();
    if (!profile) co_return;

    // 4. Its accounts; the oldest layout had a single account without a list.
    Json previous = Json::array();
    if (const auto list = profile->value(QLatin1String(legacy_profile::kAccountsList))) {
        previous = decodeOrFail(*list);
        if (!isListOfObjects(previous)) throw FormatException(upgrade::unreadableListMessage());
    }
    const QString singleToken = profile->value(QLatin1String(legacy_profile::kAuthToken)).value_or(QString());
    // Reached with no list and also with an empty one. The user id 0 makes the account loop below
    // ask the server who the token belongs to.
    if (previous.empty() && !singleToken.isEmpty()) {
        previous.push_back({{"id", "legacy"},
                            {"baseUrl", profile->value(QLatin1String(legacy_profile::kTenantUrl)).value_or(QString()).toStdString()},
                            {"token", singleToken.toStdString()},
                            {"userId", 0}});
    }

    // 5. The account the previous client showed last.
    std::optional<size_t> preferred;
    const auto activeText = profile->value(QLatin1String(legacy_profile::kAccountsActive));
    // Without a stored active id the loop does not run and the choice falls to the activity times.
    for (size_t i = 0; activeText && i < previous.size(); ++i) {
        if (JsonValues(previous[i]).text("id") == *activeText) {
            preferred = i;
            break;
        }
    }
    if (!preferred && !previous.empty()) {
        size_t latest = 0;
        for (size_t j = 1; j < previous.size(); ++j) {
            // The strict comparison keeps the earlier account on a tie: times 5, 9, 9 choose index
            // 1, and no times at all choose index 0.
            if (lastActive(previous[j]) > lastActive(previous[latest])) latest = j;
        }
        preferred = latest;
    }

    // 6. Each account into the registry and the credential store.
    const Json &registryAccounts = registry["accounts"];
    // An active account already in the registry keeps its place; the preferred one is used only
    // when this is empty.
    QString activeId = JsonValues(registry).text("active");
    QStringList recoveryIds;
    // New records wait here and the registry object stays untouched until step 9, which also keeps
    // the reference to its account list valid.
    Json added = Json::array();
    bool sessionExpired = false;
    for (size_t i = 0; i < previous.size(); ++i) {
        const JsonValues account(previous[i]);
        const QString base = api::normalizeWorkspace(account.text("baseUrl"));
        const QString token = account.text("token");
        // One account without a token ends the whole import, though tokens stored for earlier
        // accounts remain in the credential store.
        if (token.isEmpty()) throw FormatException(upgrade::missingCredentialMessage());

        int64_t userId = api::parseInteger(account.textUtf8("userId"));
        std::optional<Json> resolved;
        // A positive stored id is used as it is, without a request.
        if (userId <= 0) {
            std::exception_ptr failure;
            try {
                resolved = co_await resolveIdentity(base, token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // A refused token skips the account before it gets an id, so it appears neither in
                // the registry additions nor in the recovery ids. Any other failure, such as a
                // 500, ends the run and leaves the import to be tried again.
                if (isApiStatus(failure, 401)) {
                    sessionExpired = true;
                    continue;
                }
                std::rethrow_exception(failure);
            }
            userId = userIdOf(*resolved);
            if (userId < 1) throw FormatException(upgrade::missingIdentityMessage());
        }

        const QString id = account_registry::accountId(base, userId);
        // The account id doubles as the credential key, so a repeated run writes a token to the
        // same place.
        const std::optional<QString> tokenKey = id;
        // Accounts already in the registry are listed too; the check is for old entries that share
        // one id.
        if (!recoveryIds.contains(id)) recoveryIds.append(id);
        // If the preferred account was skipped above, this never matches and step 9 falls back to
        // the first account.
        if (activeId.isEmpty() && preferred == i) activeId = id;

        const auto hasId = [&id](const Json &record) { return JsonValues(record).text("id") == id; };
        if (std::any_of(registryAccounts.begin(), registryAccounts.end(), hasId)) {
            const auto stored = co_await credentials->read(tokenKey);
            // For an account the registry already has, a non-empty stored token is kept over the
            // old one; only a missing or empty one is filled in, and the record itself is not
            // changed.
            if (stored && !stored->isEmpty()) continue;
            co_await credentials->write(token, tokenKey);
            const auto readBack = co_await credentials->read(tokenKey);
            // A read that finds nothing also differs from the token, so it fails here as well.
            if (readBack != token) throw FormatException(upgrade::unverifiedStorageMessage());
            continue;
        }
        // Of two old entries with the same id, the first one's token and record are kept.
        if (std::any_of(added.begin(), added.end(), hasId)) continue;

        Json me;
        if (resolved) {
            me = std::move(*resolved);
        } else {
            // Rebuilt from the old fields in the shape userIdOf reads. It has no "modules" or
            // "gates", so WorkspaceApp::allowed on this record admits apps without a gate and
            // refuses those with one.
            me = {{"user",
                   {{"id", userId},
                    {"name", account.text("userName").toStdString()},
                    {"username", account.text("username").toStdString()}}},
                  {"brand", account.text("brand", QStringLiteral("Orvel")).toStdString()},
                  {"workspace_id", account.value("workspaceId")}};
        }
        // The token is stored and read back before the record is added, so no new account reaches
        // the registry without a token that could be read.
        co_await credentials->write(token, tokenKey);
        const auto readBack = co_await credentials->read(tokenKey);
        if (readBack != token) throw FormatException(upgrade::unverifiedStorageMessage());
        added.push_back({{"id", id.toStdString()}, {"base", base.toStdString()}, {"me", std::move(me)}});
    }

    // 7. Settings, only into keys this client has not set.
    const auto valueIn = [&profile](const char *key, const QStringList &allowed) -> std::optional<QString> {
        const auto value = profile->value(QLatin1String(key));
        // A value outside the list counts as absent, and copyPreference then writes nothing.
        if (!value || !allowed.contains(*value)) return std::nullopt;
        return value;
    };
    // The mere presence of the app theme decides: if it holds an unlisted value while the window
    // theme is "dark", no theme is copied.
    const char *themeKey = profile->value(QLatin1String(legacy_profile::kAppTheme)) ? legacy_profile::kAppTheme
                                                                                     : legacy_profile::kWindowTheme;
    const QString themeTarget = QLatin1String(upgrade::kThemeKey);
    const auto theme = valueIn(themeKey, {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")});
    co_await copyPreference(*store, themeTarget, theme);
    const QString displayTarget = QLatin1String(upgrade::kChatDisplayKey);
    const auto display = valueIn(legacy_profile::kChatDisplay, {QStringLiteral("compact"), QStringLiteral("expanded")});
    co_await copyPreference(*store, displayTarget, display);
    const QString windowTarget = QLatin1String(upgrade::kWindowKey);
    // The bounds are carried over as raw text, with no list of allowed values.
    const auto bounds = profile->value(QLatin1String(legacy_profile::kWindowBounds));
    co_await copyPreference(*store, windowTarget, bounds);

    // 8. What could not be carried over, for the recovery screen.
    std::map<int64_t, QString> drafts;
    for (const auto &[key, text] : profile->values) {
        const auto conversation = legacy_profile::draftConversation(key);
        // Blank drafts are dropped, but a kept one retains its surrounding whitespace. For two
        // keys of one conversation, emplace keeps the first; the map orders the drafts by
        // conversation.
        if (conversation && !text.trimmed().isEmpty()) drafts.emplace(*conversation, text);
    }
    Json recovery = {{"accountIds", Json::array()}, {"drafts", Json::array()}, {"pendingWrites", profile->pendingWrites}};
    for (const QString &id : recoveryIds) recovery["accountIds"].push_back(id.toStdString());
    for (const auto &[conversation, text] : drafts) {
        recovery["drafts"].push_back({{"conversation", conversation}, {"text", text.toStdString()}});
    }
    const QString recoveryKey = QLatin1String(upgrade::kRecoveryKey);
    const QString recoveryText = json::toQString(json::dump(recovery));
    // Must come before the registry write: once the mark is stored, run returns early and would
    // never write this record. It is written even with empty lists, replacing that of a failed
    // run.
    co_await store->write(recoveryKey, recoveryText);

    // 9. The registry, marked as imported.
    Json accounts = registryAccounts;
    // Existing accounts stay in front, so they come first in the fallback below.
    for (Json &record : added) accounts.push_back(std::move(record));
    if (!activeId.isEmpty()) {
        registry["active"] = activeId.toStdString();
    } else if (!accounts.empty()) {
        registry["active"] = accounts.front()["id"];
    } else {
        registry["active"] = nullptr;
    }
    registry["accounts"] = std::move(accounts);
    registry[upgrade::kLegacyImported] = true;
    if (sessionExpired) registry[upgrade::kLegacySessionExpired] = true;
    const QString registryText = json::toQString(json::dump(registry));
    // Accounts, active id and marks go out in a single write, so the mark is never stored without
    // the accounts it stands for.
    co_await store->write(registryKey, registryText);
}
