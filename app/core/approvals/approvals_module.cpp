/*
 * Describes the approvals module to the application: two app entries, a badge and one attention
 * feed. The badge takes both its source and its count from the pending approvals, so the number
 * shown is read from the same resource that the source supplies. Polling is handed on to the
 * ApprovalNotificationFeed of the session passed in.
 */
#include "core/approvals/approvals_module.h"

#include "core/approvals/approval_notification_feed.h"
#include "core/approvals/pending_approvals.h"

namespace approvals {

ModuleDescriptor module() {
    // Designated initialisers have to follow the order in which the fields are declared, here and
    // in the nested braces.
    return {.name = QLatin1String(kAppId),
            .apps = {workspace_app::entry(90, kAppId, "Approvals", "Review pending requests", "My work", kAppId, nullptr,
                                          0xF391, {.pinnedByDefault = true}),
                     // Approving another device's sign-in.
                     workspace_app::entry(300, "qr", "Sign in another device", "Scan a Orvel sign-in QR code", "My work",
                                          nullptr, nullptr, 0xF1D1)},
            .badge = ModuleBadge{.module = QLatin1String(kAppId),
                                 .source = pending,
                                 .count = [](const Session &session) -> int64_t { return pendingCount(session); },
                                 .noun = QStringLiteral("pending approval")},
            // Phones hear of approvals by push; the desktop reads the feed. Their toasts are the
            // activity alerts'.
            .attention = {.feeds = {{.spacingSeconds = [](const Session &) { return alert_feed::kPollSeconds; },
                                     .desktopOnly = true,
                                     .poll = [](std::shared_ptr<Session> session, AlertDeliver deliver,
                                                std::function<bool()> active) {
                                         // Both callbacks arrive by value and are not used here
                                         // again, so they are moved on.
                                         return ApprovalNotificationFeed::of(*session).poll(std::move(deliver),
                                                                                            std::move(active));
                                     }}}}};
}

} // namespace approvals
