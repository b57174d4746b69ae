/*
 * Supplies the calendar's reminder hooks: which notification toasts belong to it and what runs for
 * an account. Both session callbacks check the same permission first and then look up the
 * session's reminder component, which may be absent. The toast's refresh asks that component for
 * one refresh, while watch starts it.
 */
#include "core/account/module_descriptor.h"
#include "core/account/session.h"
#include "core/calendar/calendar_reminders.h"

namespace {

const QString kReminderGate = QStringLiteral("view-calendar");

} // namespace

namespace calendar_reminders {

ModuleAttention attention() {
    return {
        // A reminder names its event and carries no application of its own.
        .toasts = {{
            .takes = [](const NotificationTarget &target, const Json &) {
                return target.eventId() && !target.approval() && !target.app();
            },
            .style = ToastStyle::Reminder,
            .refresh = [](std::shared_ptr<Session> session) -> QCoro::Task<bool> {
                if (!session->can(kReminderGate)) co_return false;
                // A session without the component still ends in true; only the missing permission
                // gives false.
                if (CalendarReminderComponent *reminders = of(*session)) co_await reminders->refresh();
                co_return true;
            },
            .title = QStringLiteral("Calendar reminder"),
            .body = QStringLiteral("An event is starting soon"),
        }},
        // One poller per account, however often the accounts change.
        .watch = [](Session &session) {
            if (!session.can(kReminderGate)) return false;
            CalendarReminderComponent *reminders = of(session);
            if (!reminders) return false;
            reminders->start();
            return true;
        },
    };
}

} // namespace calendar_reminders
