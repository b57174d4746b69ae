#pragma once
// What this client takes over from the previous desktop client of the suite: a handful of rows of
// its key-value table and the number of writes it still had queued. legacy_profile_io reads them
// from a copy of its database; UpgradeMigration (upgrade.h) carries them into this client.

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

struct LegacyProfile {
    // Key → text value of the selected rows of the previous client's `app_kv` table.
    std::map<QString, QString> values;
    // Rows of its `outbox` whose status is "pending", "posting" or "failed".
    int64_t pendingWrites = 0;

    std::optional<QString> value(const QString &key) const;
};

namespace legacy_profile {

// The previous client's keys that are read, beside its chat drafts.
inline constexpr auto kAccountsList = "accounts.list";
inline constexpr auto kAccountsActive = "accounts.active";
inline constexpr auto kTenantUrl = "tenant.url";
inline constexpr auto kAuthToken = "auth.token";
inline constexpr auto kAuthMe = "auth.me";
inline constexpr auto kAppTheme = "app.theme";
inline constexpr auto kWindowTheme = "window:theme";
inline constexpr auto kChatDisplay = "chat.display";
inline constexpr auto kWindowBounds = "desktop.window.bounds";
inline constexpr std::array<const char *, 9> kKeys{kAccountsList, kAccountsActive, kTenantUrl,
                                                  kAuthToken,    kAuthMe,         kAppTheme,
                                                  kWindowTheme,  kChatDisplay,    kWindowBounds};
// "chat:draft:" followed by a conversation id: the unsent composer text of that conversation.
inline constexpr auto kDraftPrefix = "chat:draft:";

// The conversation id of a draft key: "chat:draft:" followed by a number without a leading zero.
std::optional<int64_t> draftConversation(const QString &key);

} // namespace legacy_profile
