/*
 * Signs the seeded users in with bearer tokens, tells the routes which user a request comes from,
 * and installs every module's routes. Sign-in, token issue, sign-out and lookup share _tokens,
 * which maps a token to a username. With a state folder, the saved state is loaded before the
 * modules install, because each takes its part through keep() while installing; saveState later
 * gathers the sign-ins and those parts into one object.
 */
#include "test_workspace.h"

#include "core/base/api.h"
#include "fake_realtime_server.h"
#include "route_modules.h"
#include "seed.h"
#include "state_file.h"

#include <QRandomGenerator>

namespace {

// Fills 32 bytes as eight 32-bit values from the system's generator, which gives 64 hex
// characters.
QByteArray newToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

// The scheme must be spelled exactly "Bearer " (seven characters); anything else gives an empty
// token, which userOf takes as signed out.
QByteArray bearerToken(const FakeRequest &request) {
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer ")) return {};
    return authorization.mid(7);
}

} // namespace

FakeReply TestWorkspace::unauthenticated() {
    return FakeReply::json({{"code", "unauthenticated"}, {"message", "Your session has ended. Sign in again."}}, 401);
}

TestWorkspace::TestWorkspace(FakeWorkspaceServer &server, TestWorkspaceOptions options)
    : _options(std::move(options)), _users(seed::users()) {
    for (const QString &fault : _options.faults) _faults.insert(fault);
    if (!_options.stateFolder.isEmpty()) {
        _stateFile = std::make_unique<StateFile>(_options.stateFolder);
        _loadedState = _stateFile->load();
        const Json signIns = JsonValues(_loadedState).obj("sign_ins");
        // Restores the earlier sign-ins, so clients keep their tokens across a restart. An entry
        // whose value is not a string is skipped.
        for (const auto &[token, username] : signIns.items()) {
            if (username.is_string()) _tokens.insert(QByteArray::fromStdString(token), json::toQString(username.get<std::string>()));
        }
    }
    server.route("POST", "/api/v1/auth/login", [this](const FakeRequest &request) { return login(request); });
    server.route("POST", "/api/v1/auth/logout", [this](const FakeRequest &request) { return logout(request); });
    server.route("GET", "/api/v1/me", [this](const FakeRequest &request) { return me(request); });
    if (_options.realtime) {
        // Changes the seeded records themselves, so me() reports it without further work. The
        // route below exists only with a realtime server, which is why authorizeChannel uses the
        // pointer unchecked.
        for (Json &user : _users) user["me"]["settings"]["realtime"] = _options.realtime->settings();
        server.route("POST", "/api/v1/broadcasting/auth",
                     [this](const FakeRequest &request) { return authorizeChannel(request); });
    }
    // Every module's routes, each module after those it follows.
    const route_modules::InstallOrder order = route_modules::ordered(route_modules::found());
    // Duplicate names, an unknown predecessor or a cycle end the program here, before any module
    // is installed.
    if (!order.error.isEmpty()) qFatal("%s", qPrintable(order.error));
    for (const RouteModule &module : order.modules) module.install(server, *this);
    // Each module has taken its part while installing.
    _loadedState = Json();
}

TestWorkspace::~TestWorkspace() = default;

// Without a state folder neither callback is used. Otherwise save runs at every saveState, so what
// it captures must stay alive, while load runs at once and only if the state has an entry of that
// name. After the constructor the loaded state is cleared, so a later call registers save but
// never loads.
void TestWorkspace::keep(const QString &name, std::function<Json()> save, std::function<void(const Json &)> load) {
    if (!_stateFile) return;
    _kept[name] = std::move(save);
    const std::string key = name.toStdString();
    if (_loadedState.contains(key)) load(_loadedState[key]);
}

void TestWorkspace::changed(const FakeRequest &request, const FakeReply &reply) const {
    if (_stateFile && request.method != "GET" && !reply.passed) saveState();
}

void TestWorkspace::saveState() const {
    Json state = Json::object();
    Json signIns = Json::object();
    for (auto it = _tokens.cbegin(); it != _tokens.cend(); ++it) signIns[it.key().toStdString()] = it.value().toStdString();
    state["sign_ins"] = std::move(signIns);
    // Runs after the sign-ins are set, so a part named "sign_ins" would overwrite them.
    for (const auto &[name, save] : _kept) state[name.toStdString()] = save();
    _stateFile->save(state);
}

FakeReply TestWorkspace::login(const FakeRequest &request) {
    const Json &body = request.json;
    // A missing or non-string field becomes an empty string instead of throwing.
    const std::string username = body.is_object() && body.contains("username") && body["username"].is_string()
                                     ? body["username"].get<std::string>()
                                     : std::string();
    const std::string password = body.is_object() && body.contains("password") && body["password"].is_string()
                                     ? body["password"].get<std::string>()
                                     : std::string();
    for (const Json &user : _users) {
        // An unknown user and a wrong password end in the same 422 reply.
        if (user["username"] != username || QString::fromStdString(password) != _options.password) continue;
        const QByteArray token = newToken();
        // Adds to the user's earlier tokens, so one user can be signed in from several clients.
        _tokens.insert(token, QString::fromStdString(username));
        if (_stateFile) saveState();
        return FakeReply::json({{"token", token.toStdString()}});
    }
    return FakeReply::json({{"code", "invalid_credentials"}, {"message", "The user name or password is incorrect."}},
                           422);
}

// Only the user's own private channels ("private-<area>.user.<id>") are signed; a conversation's or
// another person's is refused.
FakeReply TestWorkspace::authorizeChannel(const FakeRequest &request) const {
    const int64_t userId = userIdOf(request);
    if (userId == 0) return unauthenticated();
    const Json body = request.json.is_object() ? request.json : Json::object();
    const QString socketId = QString::fromStdString(body.value("socket_id", ""));
    const QString channel = QString::fromStdString(body.value("channel_name", ""));
    // The suffix includes ".user." so that ids match whole: user 1 needs ".user.1", which
    // "private-chat.user.11" does not end with.
    if (socketId.isEmpty() || !channel.startsWith(QLatin1String("private-")) ||
        !channel.endsWith(QStringLiteral(".user.%1").arg(userId))) {
        return FakeReply::json({{"code", "forbidden"}, {"message", "This channel is not yours."}}, 403);
    }
    return FakeReply::json(_options.realtime->authorize(socketId, channel));
}

FakeReply TestWorkspace::me(const FakeRequest &request) const {
    const Json user = userOf(request);
    if (user.is_null()) return unauthenticated();
    return FakeReply::json(user["me"]);
}

FakeReply TestWorkspace::logout(const FakeRequest &request) {
    if (userOf(request).is_null()) return unauthenticated();
    // Ends only the sign-in that sent the request; the user's other tokens still work.
    _tokens.remove(bearerToken(request));
    if (_stateFile) saveState();
    return FakeReply::empty(204);
}

// Signs a user in by id without a password. An unknown id gives an empty token. Nothing is saved
// here: the token reaches the state file with the next saveState.
QByteArray TestWorkspace::issueToken(int64_t userId) {
    for (const Json &user : _users) {
        if (user["me"]["user"].value("id", int64_t(0)) != userId) continue;
        const QByteArray token = newToken();
        _tokens.insert(token, QString::fromStdString(user["username"].get<std::string>()));
        return token;
    }
    return {};
}

// Gives a copy of the seeded record, or null without a known token. A restored token whose
// username is no longer seeded also ends in null.
Json TestWorkspace::userOf(const FakeRequest &request) const {
    const QByteArray token = bearerToken(request);
    if (token.isEmpty() || !_tokens.contains(token)) return nullptr;
    const std::string username = _tokens.value(token).toStdString();
    for (const Json &user : _users) {
        if (user["username"] == username) return user;
    }
    return nullptr;
}

// 0 stands for nobody signed in, so callers test for it before using the id.
int64_t TestWorkspace::userIdOf(const FakeRequest &request) const {
    const Json user = userOf(request);
    return user.is_null() ? int64_t(0) : user["me"]["user"].value("id", int64_t(0));
}
