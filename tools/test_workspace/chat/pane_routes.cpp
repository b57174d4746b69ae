#include "pane_routes.h"

#include "fake_workspace_server.h"
#include "test_workspace.h"

namespace pane_routes {

namespace {

FakeReply missingConversation() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This conversation is no longer available."}}, 404);
}

// "/api/v1/chat/conversations/<id>/<action>" → the id, or 0.
int64_t conversationOf(const QString &path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2) return 0;
    bool ok = false;
    const qint64 id = parts.at(parts.size() - 2).toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::RowLookup rows) {
    const auto rowOf = [&workspace, rows](const FakeRequest &request) -> Json * {
        const Json user = workspace.userOf(request);
        if (user.is_null()) return nullptr;
        return rows(user["me"]["user"].value("id", int64_t(0)), conversationOf(request.path));
    };

    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/default-reaction"),
                 [&workspace, rowOf](const FakeRequest &request) {
                     if (workspace.userOf(request).is_null()) return TestWorkspace::unauthenticated();
                     Json *row = rowOf(request);
                     if (!row) return missingConversation();
                     const Json &emoji = request.json.is_object() ? request.json.value("emoji", Json()) : Json();
                     if (!emoji.is_string() || emoji.get<std::string>().empty() || emoji.get<std::string>().size() > 64) {
                         return FakeReply::json({{"code", "invalid"}, {"message", "Choose an emoji."}}, 422);
                     }
                     (*row)["default_reaction"] = emoji;
                     return FakeReply::json({{"conversation", *row}});
                 });
}

} // namespace pane_routes
