#include "test_workspace.h"

#include "action_routes.h"
#include "app_routes.h"
#include "call_routes.h"
#include "chat_routes.h"
#include "composer_routes.h"
#include "files_routes.h"
#include "media_routes.h"
#include "message_routes.h"
#include "notification_routes.h"
#include "pane_routes.h"
#include "people_routes.h"
#include "search_routes.h"
#include "seed.h"
#include "upload_routes.h"

#include <QRandomGenerator>

namespace {

QByteArray newToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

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
    server.route("POST", "/api/v1/auth/login", [this](const FakeRequest &request) { return login(request); });
    server.route("POST", "/api/v1/auth/logout", [this](const FakeRequest &request) { return logout(request); });
    server.route("GET", "/api/v1/me", [this](const FakeRequest &request) { return me(request); });
    installAppRoutes(server, *this);
    notification_routes::install(server, *this);
    chat_routes::ListLookup lists;
    const auto rows = chat_routes::install(server, *this, &lists);
    const auto messages = message_routes::seeded(rows);
    message_routes::install(server, messages, [this](const FakeRequest &request) {
        const Json user = userOf(request);
        return user.is_null() ? int64_t(0) : user["me"]["user"].value("id", int64_t(0));
    }, rows);
    search_routes::install(server, *this);
    upload_routes::install(server, *this);
    files_routes::install(server, *this);
    composer_routes::install(server, *this, messages);
    call_routes::install(server, *this);
    media_routes::install(server, *this);
    // After the chat routes: its leave route answers in their place.
    messages->presenceOf = people_routes::install(server, *this, lists, [messages](int64_t conversationId, int64_t userId) {
        return messages->lastRead[{conversationId, userId}];
    });
    // Every list holding the conversation follows a new message (a person's list is made from the
    // seed on first use, so none is missed).
    messages->onNew = [lists, people = messages->people](const Json &message) {
        for (const auto &[userId, name] : people) chat_routes::followMessage(lists(userId), message, userId);
    };
    // After the people routes: a save of a message in the conversations is the message's, those of
    // the saved list's own entries are left to the people routes.
    action_routes::install(server, messages, [this](const FakeRequest &request) {
        const Json user = userOf(request);
        return user.is_null() ? int64_t(0) : user["me"]["user"].value("id", int64_t(0));
    });
    pane_routes::install(server, *this, rows);
}

FakeReply TestWorkspace::login(const FakeRequest &request) {
    const Json &body = request.json;
    const std::string username = body.is_object() && body.contains("username") && body["username"].is_string()
                                     ? body["username"].get<std::string>()
                                     : std::string();
    const std::string password = body.is_object() && body.contains("password") && body["password"].is_string()
                                     ? body["password"].get<std::string>()
                                     : std::string();
    for (const Json &user : _users) {
        if (user["username"] != username || QString::fromStdString(password) != _options.password) continue;
        const QByteArray token = newToken();
        _tokens.insert(token, QString::fromStdString(username));
        return FakeReply::json({{"token", token.toStdString()}});
    }
    return FakeReply::json({{"code", "invalid_credentials"}, {"message", "The user name or password is incorrect."}},
                           422);
}

FakeReply TestWorkspace::me(const FakeRequest &request) const {
    const Json user = userOf(request);
    if (user.is_null()) return unauthenticated();
    return FakeReply::json(user["me"]);
}

FakeReply TestWorkspace::logout(const FakeRequest &request) {
    if (userOf(request).is_null()) return unauthenticated();
    _tokens.remove(bearerToken(request));
    return FakeReply::empty(204);
}

Json TestWorkspace::userOf(const FakeRequest &request) const {
    const QByteArray token = bearerToken(request);
    if (token.isEmpty() || !_tokens.contains(token)) return nullptr;
    const std::string username = _tokens.value(token).toStdString();
    for (const Json &user : _users) {
        if (user["username"] == username) return user;
    }
    return nullptr;
}
