#include "core/calendar/calendar_reminders.h"

#include "core/account/session.h"

namespace calendar_reminders {

CalendarReminderComponent *of(Session &session) {
    return session.components().ensure<CalendarReminderComponent>(kComponent);
}

} // namespace calendar_reminders
