#include "core/mail/mail_module.h"

#include "core/mail/mail_summary.h"

namespace mail {

ModuleDescriptor module() {
    return {.name = QLatin1String(kAppId),
            .apps = {workspace_app::entry(20, kAppId, "Mail", "Inbox, drafts and connected mailboxes", "Collaborate",
                                          kAppId, nullptr, 0xF233, {.ownPlace = true, .pinnedByDefault = true})},
            .badge = ModuleBadge{.module = QLatin1String(kAppId),
                                 .source = summary,
                                 .count = focusedUnread,
                                 .app = QLatin1String(kAppId),
                                 .noun = QStringLiteral("unread email")}};
}

} // namespace mail
