/*
 * Signs one account in on behalf of the registry. password() and token() wrap the way a device
 * token is obtained; run() calls that source with a client holding no token, proves the token by
 * reading the account with a second client, then changes the credential store, the stored registry
 * and the registry's memory, in that order. Flags record how far it got, and the code after the
 * try block takes those steps back if the commit point was not reached. The registry may be
 * destroyed during a wait, so a QPointer is checked before it is used again.
 */
#include "core/account/account_sign_in.h"

#include "core/account/account_api.h"
#include "core/account/account_registry.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QPointer>
#include <exception>
#include <utility>

namespace {

using account_api::kLogoutPath;
using account_api::kMePath;

QCoro::Task<QString> passwordToken(ApiClient &client, QString username, QString password) {
    // Refused before a request goes out. password() has already trimmed the user name, so one made
    // of spaces counts as empty, while a password of spaces passes.
    if (username.isEmpty() || password.isEmpty()) throw FormatException(QStringLiteral("Enter your username and password."));
    RequestOptions options{.method = QStringLiteral("POST"),
                           .body = Json{{"username", username.toStdString()},
                                        {"password", password.toStdString()},
                                        {"device_name", account_sign_in::deviceName().toStdString()}}};
    const QString path = QLatin1String(account_api::kLoginPath);
    const Json reply = co_await client.request(path, std::move(options));
    co_return JsonValues(reply).text("token");
}

// A coroutine, so that a token already known has the same shape as one that must be requested; its
// frame owns the copy.
QCoro::Task<QString> given(QString token) { co_return token; }

// Tells the server that a device token is no longer used, with a client of its own.
QCoro::Task<> logOut(ClientFactory factory, QString base, QString token) {
    // With no callback given, a 401 to this request touches no account in the registry.
    std::unique_ptr<ApiClient> client = factory(base, token, {});
    RequestOptions options{.method = QStringLiteral("POST")};
    const QString path = QLatin1String(kLogoutPath);
    co_await client->request(path, std::move(options));
    client->close();
}

} // namespace

namespace account_sign_in {

QString deviceName() {
#if defined(Q_OS_WIN)
    const auto system = "windows";
#elif defined(Q_OS_MACOS)
    const auto system = "macos";
#elif defined(Q_OS_LINUX)
    const auto system = "linux";
#else
    // Other Unix systems that Qt runs on, such as FreeBSD, share this name.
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

} // namespace account_sign_in

AccountSignIn::TokenSource AccountSignIn::password(QString username, QString password) {
    // The lambda is no coroutine: it hands copies to passwordToken, whose frame then owns them.
    // The client is only borrowed and must outlive the task.
    return [username = username.trimmed(), password](ApiClient &client) { return passwordToken(client, username, password); };
}

AccountSignIn::TokenSource AccountSignIn::token(QString token) {
    return [token](ApiClient &) { return given(token); };
}

QCoro::Task<bool> AccountSignIn::run(AccountRegistry &registry, QString workspace, TokenSource obtainToken,
                                     std::function<bool()> isCurrent) {
    QPointer<AccountRegistry> self(&registry);
    // Copied, because the undo below must still work when the registry has gone during a wait.
    const ClientFactory factory = registry._clientFactory;
    const std::shared_ptr<Credentials> credentials = registry._credentials;
    std::unique_ptr<ApiClient> client;
    bool clientHoldsNewToken = false;
    bool tokenStored = false;
    bool committed = false;
    QString id;
    std::optional<QString> previousToken;
    std::exception_ptr failure;
    const auto ensureCurrent = [&isCurrent] {
        if (isCurrent && !isCurrent()) throw StateException(QStringLiteral("Sign-in cancelled."));
    };

    try {
        const QString base = api::normalizeWorkspace(workspace);
        client = factory(base, std::nullopt, {});
        const QString token = co_await obtainToken(*client);
        if (token.isEmpty()) throw FormatException(QStringLiteral("The workspace did not return a device token."));
        client->close();
        client = factory(base, token, {});
        // From here on a failure would leave a token valid on the server, so the undo logs it out,
        // also one that came ready-made through token().
        clientHoldsNewToken = true;

        const QString mePath = QLatin1String(kMePath);
        const Json me = co_await client->request(mePath);
        if (account_registry::userIdOf(me) < 1) throw FormatException(QStringLiteral("The workspace did not return your account."));
        ensureCurrent();
        if (!self) throw api::cancelledError();

        // The id is derived from the address and the user id, so a repeated sign-in to the same
        // account finds its earlier token and session.
        id = account_registry::accountId(base, account_registry::userIdOf(me));
        const std::optional<QString> account = id;
        previousToken = co_await credentials->read(account);
        co_await credentials->write(token, account);
        tokenStored = true;
        ensureCurrent();
        if (!self) throw api::cancelledError();

        const std::optional<QString> active = id;
        const std::optional<Json> record = Json{{"id", id.toStdString()}, {"base", base.toStdString()}, {"me", me}};
        // Stored before the accounts in memory change: if this write fails, they stay as they
        // were.
        co_await registry._persist(active, record);
        if (!self) throw api::cancelledError();

        const auto index = registry.indexOf(id);
        // Keeps the old session alive after _activate has put the new one in its place. Its token
        // is read before it is closed.
        const std::shared_ptr<Session> replaced = index ? registry._accounts[*index].session : nullptr;
        const std::optional<QString> replacedToken = replaced ? replaced->client().token() : std::nullopt;
        registry._activate(id, base, token, me);
        registry.setActive(id);
        // The commit point: after it, neither the logout nor the credential undo below runs.
        committed = true;
        registry._notify();

        if (replaced) {
            // Cut before closing, so that late changes of the old list no longer make the registry
            // notify.
            QObject::disconnect(&session::conversationList(*replaced), nullptr, &registry, nullptr);
            co_await replaced->close();
        }
        // The token the replaced session held is no longer used by this client: tell the server, so
        // it does not stay valid. Best effort, in the background. Only that one: the token found in
        // the credential store may belong to another client of the same user on this computer (the
        // OS store is shared by every client of the user), which must stay signed in.
        if (replacedToken && !replacedToken->isEmpty() && *replacedToken != token) {
            async::spawn(logOut(factory, base, *replacedToken));
        }
        if (self) self->_startRefresh();
        co_return true;
    } catch (...) {
        // Only kept here: C++ allows no co_await inside a handler, and the undo has to wait for
        // requests.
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
    // An account known before gets its former token back; for a new one the entry is cleared, as
    // there was none.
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
