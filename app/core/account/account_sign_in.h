#pragma once
// Signing an account in, by user name and password or with a device token from the QR sign-in:
// obtain the device token, read the account's "me", keep the token in the credential store and the
// account in the registry, then make it the active account. A sign-in that fails leaves nothing
// behind: the new token is logged out and the previous one put back.
//  - ClientFactory: how the registry and the QR sign-in make their ApiClients;
//  - TokenSignIn: what the QR sign-in asks of the registry.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class ApiClient;

// (base address, token or none, called on the client's first 401 or none) → a client.
using ClientFactory = std::function<std::unique_ptr<ApiClient>(const QString &base, std::optional<QString> token,
                                                               std::function<void()> onUnauthorized)>;

namespace account_sign_in {

// How this client names itself to the workspace when it asks for a device token:
// "Orvel Desktop (" + the operating system's name in lower case + ")".
QString deviceName();

// A plain ApiClient with those three values.
ClientFactory defaultClientFactory();

} // namespace account_sign_in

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

// The sign-in itself, run by the registry as one of its account changes.
class AccountSignIn {
public:
    // Obtains the device token with a client of the workspace that holds none.
    using TokenSource = std::function<QCoro::Task<QString>(ApiClient &)>;

    // The device token of a password sign-in.
    static TokenSource password(QString username, QString password);
    // A device token already given.
    static TokenSource token(QString token);

    // true when signed in; false with the registry's notice saying why. isCurrent, when given, is
    // asked after each step and cancels the sign-in when it answers false.
    static QCoro::Task<bool> run(AccountRegistry &registry, QString workspace, TokenSource obtainToken,
                                 std::function<bool()> isCurrent);
};
