// The people routes, over the chat's conversations: they add groups and direct conversations to
// the lists, and the open pane's presence is theirs.

#include "message_routes.h"
#include "people_routes.h"
#include "route_modules.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> people() {
    // After the chat: its leave route answers in the lists' place, and a group's detail in the
    // message routes'.
    return {{.name = QStringLiteral("people"),
             .after = {QStringLiteral("chat")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 TestWorkspace::Conversations &shared = workspace.conversations();
                 shared.messages->presenceOf = people_routes::install(
                     server, workspace, shared.lists, [messages = shared.messages](int64_t conversationId, int64_t userId) {
                         return messages->lastRead[{conversationId, userId}];
                     });
             }}};
}

} // namespace module_folders
