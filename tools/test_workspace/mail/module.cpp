// The mail module's routes: after the home routes, whose empty rail answers every user but the
// demo user.
#include "compose_routes.h"
#include "connect_routes.h"
#include "mail_list_routes.h"
#include "mail_routes.h"
#include "outbox_routes.h"
#include "reader_routes.h"
#include "route_modules.h"
#include "rules_routes.h"
#include "test_workspace.h"

namespace module_folders {

std::vector<RouteModule> mail() {
    return {{.name = QStringLiteral("mail"), .after = {QStringLiteral("home")},
             .install = [](FakeWorkspaceServer &server, TestWorkspace &workspace) {
                 auto mail = mail_routes::install(server, workspace);
                 mail_list_routes::install(server, workspace, mail);
                 reader_routes::install(server, workspace, mail);
                 outbox_routes::install(server, workspace, mail);
                 rules_routes::install(server, workspace, mail);
                 connect_routes::install(server, workspace, mail);
                 compose_routes::install(server, workspace, mail);
                 // --fault send-drop-reply: the next send is kept but its reply is cut.
                 if (workspace.takeFault(QStringLiteral("send-drop-reply"))) mail_routes::dropNextSendReply(*mail);
                 // --state: every user's mailboxes, messages with their flags, drafts and sends.
                 workspace.keep(QStringLiteral("mail"), [mail] { return mail_routes::saved(*mail); },
                                [mail](const Json &saved) { mail_routes::restore(*mail, saved); });
             },
             .grants = {{.username = QStringLiteral("sam"), .modules = {QStringLiteral("mail")}}},
             .faults = {QStringLiteral("send-drop-reply: the same for the next mail send")}}};
}

} // namespace module_folders
