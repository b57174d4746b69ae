#pragma once
// Carrying a user of the previous desktop client over: its accounts and device tokens into the
// account registry and the credential store, its theme, chat display mode and window bounds into
// the preferences (never over a setting this client already has), and a recovery record of the
// unsent chat drafts and queued writes that could not be carried over.
//
// Runs at every start-up restore until the registry says "legacyImported". A run that fails marks
// nothing, so the next restore tries again; what it already wrote is looked up, not written twice.

#include "core/account/legacy_profile.h"
#include "core/base/json.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Credentials;
class Store;

namespace upgrade {

inline constexpr auto kRecoveryKey = "orvel.upgrade.recovery.v1";
// Registry marks.
inline constexpr auto kLegacyImported = "legacyImported";
inline constexpr auto kLegacySessionExpired = "legacySessionExpired";

// Preferences the previous client's settings go to.
inline constexpr auto kThemeKey = "orvel.theme";
inline constexpr auto kChatDisplayKey = "orvel-chat-display";
inline constexpr auto kWindowKey = "orvel.window";

QString unreadableListMessage();    // "The saved account list could not be read."
QString missingCredentialMessage(); // "A saved account credential is unavailable."
QString missingIdentityMessage();   // "Account identity unavailable."
QString unverifiedStorageMessage(); // "Unable to verify saved sign-in storage."

} // namespace upgrade

class UpgradeMigration {
public:
    // The previous client's profile, or none when there is no previous client.
    using ProfileReader = std::function<QCoro::Task<std::optional<LegacyProfile>>()>;
    // The "me" record of an account, from its base address and device token.
    using IdentityResolver = std::function<QCoro::Task<Json>(QString base, QString token)>;

    // Without a reader: the previous client's database at its place on this platform. Without a
    // resolver: _resolveIdentity.
    UpgradeMigration(std::shared_ptr<Store> store, std::shared_ptr<Credentials> credentials,
                     ProfileReader profileReader = {}, IdentityResolver identityResolver = {});

    // The import. Fails with the first problem; a token the server refuses (401) is no failure:
    // that account is left out and the registry marked "legacySessionExpired".
    QCoro::Task<> run();

    // GETs "/api/v1/me" with a client of that token (no unauthorised callback), closed afterwards.
    static QCoro::Task<Json> _resolveIdentity(QString base, QString token);

private:
    static QCoro::Task<> copyPreference(Store &store, QString key, std::optional<QString> value);

    std::shared_ptr<Store> _store;
    std::shared_ptr<Credentials> _credentials;
    ProfileReader _profileReader;
    IdentityResolver _identityResolver;
};
