// The chat's routes: the conversation lists, the messages (seeded to match the lists), search,
// uploads, the composer's writes, the pane header's write and the actions on a message. The chat
// makes the workspace's conversations, which the people routes extend.

#include "action_routes.h"
#include "chat_routes.h"
#include "composer_routes.h"
#include "message_routes.h"
#include "pane_routes.h"
#include "route_modules.h"
#include "search_routes.h"
#include "test_workspace.h"
#include "upload_routes.h"

namespace module_folders {

std::vector<RouteModule> chat() {
    const auto userIdOf = [](const TestWorkspace &workspace) {
        return [&workspace](const FakeRequest &request) { return workspace.userIdOf(request); };
    };
    RouteModule conversations{
        .name = QStringLiteral("chat"),
        .install = [userIdOf](FakeWorkspaceServer &server, TestWorkspace &workspace) {
            TestWorkspace::Conversations &shared = workspace.conversations();
            shared.row = chat_routes::install(server, workspace, &shared.lists);
            // After the lists: the read marks follow their unread counts, and marking read clears them.
            shared.messages = message_routes::seeded(shared.row);
            message_routes::install(server, shared.messages, userIdOf(workspace), shared.row);
            // Every list holding the conversation follows a new message (a person's list is made from
            // the seed on first use, so none is missed).
            shared.messages->onNew = [lists = shared.lists, people = shared.messages->people](const Json &message) {
                for (const auto &[userId, name] : people) chat_routes::followMessage(lists(userId), message, userId);
            };
            search_routes::install(server, workspace);
            upload_routes::install(server, workspace);
            // After the message routes: posting and typing answer in their place, over their store.
            composer_routes::install(server, workspace, shared.messages);
            pane_routes::install(server, workspace, shared.row);
        },
        .grants = {{.username = QStringLiteral("sam"), .modules = {QStringLiteral("chat")}}}};
    // After the people routes: a save of a message in the conversations is the message's, those of
    // the saved list's own entries are left to the people routes.
    RouteModule actions{
        .name = QStringLiteral("chat.actions"),
        .after = {QStringLiteral("chat"), QStringLiteral("people")},
        .install = [userIdOf](FakeWorkspaceServer &server, TestWorkspace &workspace) {
            action_routes::install(server, workspace.conversations().messages, userIdOf(workspace));
        }};
    return {std::move(conversations), std::move(actions)};
}

} // namespace module_folders
