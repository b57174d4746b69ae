#include "core/mail/mail_module.h"

#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_outbox.h"
#include "core/mail/mail_summary.h"
#include "core/mail/offline_mail_store.h"

namespace mail {

std::vector<SessionPlug> stores() {
    return {device_drafts::plug(),
            {mail_drafts::kComponent,
             [](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<MailDraftStore>(DeviceDraftStore::of(session));
             }},
            {offline_mail_store::kComponent,
             [](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<OfflineMailStore>(session.sharedStore(), session.keyPrefix(), session.clock());
             }},
            {mail_outbox::kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<MailOutbox>(session);
             }}};
}

ModuleDescriptor module() {
    return {.name = QLatin1String(kAppId),
            .apps = {workspace_app::entry(20, kAppId, "Mail", "Inbox, drafts and connected mailboxes", "Collaborate",
                                          kAppId, nullptr, 0xF233, {.ownPlace = true, .pinnedByDefault = true})},
            .stores = stores(),
            .badge = ModuleBadge{.module = QLatin1String(kAppId),
                                 .source = summary,
                                 .count = focusedUnread,
                                 .app = QLatin1String(kAppId),
                                 .noun = QStringLiteral("unread email")}};
}

} // namespace mail
