#pragma once
// The account's poller of due calendar reminders, as the notification hub asks it. The calendar
// module plugs its poller under this kind; until then an account has none.

#include "core/account/session_components.h"

#include <cstdint>
#include <qcoro/qcorotask.h>

class Notifier;
class Session;

class CalendarReminderComponent : public SessionComponent {
public:
    // Once per poller: refreshes every 60 s while the application is in front, and now.
    virtual void start() = 0;
    // Reads the due reminders again, unless a read runs; a failure becomes the poller's error.
    virtual QCoro::Task<> refresh() = 0;
    // The number of due alerts, for the badge of the calendar page's reminders button.
    virtual int64_t dueCount() const { return 0; }
    // Tells when dueCount() (or anything else the poller shows) changed; null when it never does.
    virtual Notifier *changes() { return nullptr; }
};

namespace calendar_reminders {

// Disposed of when the session starts closing.
inline constexpr SessionComponentKind kComponent{.name = "calendar reminders", .close = ClosePhase::Disposed};

// The account's poller, made on first use; null while no calendar module plugged one.
CalendarReminderComponent *of(Session &session);

} // namespace calendar_reminders
