/*
 * Exchanges a user name and password for a token and builds a session from it. One client without
 * a token performs the login; a second one carries the token, fetches the user's record and then
 * passes into the session. SignInOptions adds its options to the parser when constructed and reads
 * the values back through that same parser, which must therefore outlive it.
 */
#include "demo_session.h"

#include "core/account/account_api.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/json.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QDir>
#include <QStandardPaths>

namespace demo_session {

QCoro::Task<SignedIn> signIn(QString base, QString user, QString password, QString deviceName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // SQLite creates a missing database file but not its folder, so the folder has to exist before
    // the store is opened.
    QDir().mkpath(folder);
    SignedIn result;
    result.store = co_await PreferencesStore::open(QDir(folder).filePath(QStringLiteral("preferences.sqlite3")));
    auto client = std::make_unique<ApiClient>(base);
    RequestOptions login{.method = QStringLiteral("POST"),
                         .body = Json{{"username", user.toStdString()}, {"password", password.toStdString()},
                                      {"device_name", deviceName.toStdString()}}};
    const Json token = co_await client->request(QLatin1String(account_api::kLoginPath), std::move(login));
    auto signedIn = std::make_unique<ApiClient>(base, JsonValues(token).text("token"));
    const Json me = co_await signedIn->request(QLatin1String(account_api::kMePath));
    // The store is shared: the caller receives it next to the session that was built on it.
    result.session = std::make_unique<Session>(std::move(signedIn), me, result.store);
    co_return result;
}

SignInOptions::SignInOptions(QCommandLineParser &parser)
    : _parser(parser),
      _workspace(QStringLiteral("workspace"), QStringLiteral("Workspace address."), QStringLiteral("url"),
                 QStringLiteral("http://127.0.0.1:8765")),
      _user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"), QStringLiteral("demo")),
      _password(QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("password"),
                QStringLiteral("demo")) {
    parser.addOptions({_workspace, _user, _password});
}

} // namespace demo_session
