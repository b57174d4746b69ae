#include "core/activity/activity_module.h"

#include "core/activity/activity_inbox.h"
#include "core/base/async.h"

namespace activity {

ModuleAttention attention() {
    return {
        .toasts = {{
            .takes = [](const NotificationTarget &target, const Json &) { return target.approval() || target.app(); },
            .fallback = true,
            .style = ToastStyle::Alert,
            .refresh = [](std::shared_ptr<Session> session) -> QCoro::Task<bool> {
                async::spawn(ActivityInbox::of(*session).refresh());
                co_return true;
            },
            .shown = [](Session &session, const NotificationTarget &) { return ActivityInbox::of(session).visible(); },
        }},
        .watch = [](Session &session) {
            ActivityInbox::of(session).start();
            return true;
        },
        .launcher = ModuleLauncherCount{
            .count = [](Session &session) {
                const ActivityInbox &inbox = ActivityInbox::of(session);
                return std::pair<int64_t, bool>(inbox.unread(), inbox.loaded());
            },
            .changes = [](Session &session) -> Notifier * { return &ActivityInbox::of(session); },
        },
    };
}

ModuleDescriptor module() {
    return {.name = QStringLiteral("activity"), .stores = {store()}, .attention = attention()};
}

} // namespace activity
