#pragma once
// The account registry of this device and what signing in needs.
//  - auth::accountId: the one id of a workspace account (registry, token keys, switcher);
//  - ClientFactory: how the registry and the QR sign-in make their ApiClients;
//  - TokenSignIn: what the QR sign-in asks of the registry.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;

namespace auth {

// The preferences key of the account registry.
inline constexpr auto kRegistryKey = "orvel.accounts.v1";

// URL-safe Base64 (with "=" padding) of the UTF-8 bytes of the normalised base address, a line
// feed and the user id in decimal. The same workspace and user always give the same id.
QString accountId(const QString &base, int64_t userId);

// How this client names itself to the workspace when it asks for a device token:
// "Orvel Desktop (" + the operating system's name in lower case + ")".
QString deviceName();

} // namespace auth

// (base address, token or none, called on the client's first 401 or none) → a client.
using ClientFactory = std::function<std::unique_ptr<ApiClient>(const QString &base, std::optional<QString> token,
                                                               std::function<void()> onUnauthorized)>;

namespace auth {
// A plain ApiClient with those three values.
ClientFactory defaultClientFactory();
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
