/*
 * Plugs mail into the application: one descriptor joins its app entry, its per-account stores, the
 * unread badge and the attention sources. module() calls stores() and attention() and hands over
 * what they return. The functions stored in the descriptor hold no state; those that need an
 * account get its session as an argument, so one descriptor can serve several accounts.
 */
#include "core/mail/mail_module.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_notification_feed.h"
#include "core/mail/mail_outbox.h"
#include "core/mail/mail_summary.h"
#include "core/mail/mail_view.h"
#include "core/mail/offline_mail_store.h"

namespace mail {

std::vector<SessionPlug> stores() {
    return {device_drafts::plug(),
            {mail_drafts::kComponent,
             [](Session &session) -> std::unique_ptr<SessionComponent> {
                 // Built on the device draft store of the same session, which is why the device
                 // drafts plug is listed with it.
                 return std::make_unique<MailDraftStore>(DeviceDraftStore::of(session));
             }},
            {offline_mail_store::kComponent,
             [](Session &session) -> std::unique_ptr<SessionComponent> {
                 // The key prefix keeps this account's mail apart from that of other accounts in
                 // the shared store.
                 return std::make_unique<OfflineMailStore>(session.sharedStore(), session.keyPrefix(), session.clock());
             }},
            {mail_outbox::kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<MailOutbox>(session);
             }}};
}

ModuleAttention attention() {
    return {
        // Phones hear of new mail by push; the desktop reads the feed.
        .feeds = {{.spacingSeconds = [](const Session &) { return alert_feed::kPollSeconds; },
                   .desktopOnly = true,
                   .poll = [](std::shared_ptr<Session> session, AlertDeliver deliver, std::function<bool()> active) {
                       // The first poll puts the feed in its session slot; later polls find the
                       // same one.
                       return MailNotificationFeed::of(*session).poll(std::move(deliver), std::move(active));
                   }}},
        .toasts = {{
            .takes = [](const NotificationTarget &target, const Json &payload) {
                // Both must match: a payload of another type is not taken even when its target
                // opens mail.
                return JsonValues(payload).text("type") == QLatin1String(kAppId) && target.app() == QLatin1String(kAppId);
            },
            .style = ToastStyle::Alert,
            .refresh = [](std::shared_ptr<Session> session) -> QCoro::Task<bool> {
                // The reload is spawned, not awaited, so the refresh finishes without waiting for
                // the network. A session that has no summary resource yet has nothing to reload.
                if (Resource *rail = session->findResource(QLatin1String(kSummaryPath))) async::spawn(rail->reload());
                co_return true;
            },
            .shown = [](Session &session, const NotificationTarget &) { return visible(session); },
        }},
    };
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
                                 .noun = QStringLiteral("unread email")},
            .attention = attention()};
}

} // namespace mail
