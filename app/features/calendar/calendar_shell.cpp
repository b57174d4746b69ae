/*
 * Connects the calendar to the main window. module() returns the entry whose callbacks open it
 * from the application's opener, from a notification or from a due reminder. All three end in
 * openCalendar(), which checks the account's right, shows the calendar as the root page and, when
 * an event is given, pushes a second calendar page for it. Since the window can close during a
 * wait, it is held through a QPointer that is checked again afterwards.
 */
#include "features/calendar/calendar_shell.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/calendar/calendar_reminders.h"
#include "core/platform/desktop.h"
#include "features/calendar/calendar_reminder_alerts.h"
#include "features/calendar/calendar_reminder_view.h"
#include "features/calendar/calendar_screen.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "ui/theme.h"

namespace {

// Used for the root page, the opener and the check in openCalendar(); if these differed, the
// event's page would not be pushed.
const QString kCalendar = QStringLiteral("calendar");
constexpr auto kCalendarUnavailableMessage = "Calendar is not available for this account.";

// The page's join callback; a plain function so that no closure has to outlive the call.
QCoro::Task<> joinThrough(QPointer<HomeScreen> home, Json event, std::optional<Json> join) {
    // The calendar page keeps this callback and may run it after the window has gone.
    if (!home) co_return;
    auto joining = home->joinMeeting(std::move(event), std::move(join));
    co_await std::move(joining);
}

CalendarScreen::JoinMeeting joinOf(QPointer<HomeScreen> home) {
    return [home](Json event, std::optional<Json> join) { return joinThrough(home, std::move(event), std::move(join)); };
}

// The calendar, then one event over its root.
QCoro::Task<> openCalendar(QPointer<HomeScreen> home, std::optional<int64_t> eventId, std::optional<QString> occurrenceStart) {
    if (!home) co_return;
    if (!home->session().can(QStringLiteral("view-calendar"))) {
        theme::showError(home, QString::fromUtf8(kCalendarUnavailableMessage));
        co_return;
    }
    const CalendarScreen::JoinMeeting join = joinOf(home);
    Session *session = &home->session();
    // A session without the reminder component still opens the calendar.
    if (CalendarReminderComponent *reminders = calendar_reminders::of(*session)) reminders->start();
    home->showApplication(kCalendar, [session, join] { return new CalendarScreen(*session, {.joinMeeting = join}); });
    // Without an event the root page is all that is needed.
    if (!eventId) co_return;
    co_await async::nextTurn();
    // During the wait the user may have closed the window or moved to another application; the
    // event's page must not be pushed over that one.
    if (!home || home->activeApp() != kCalendar) co_return;
    async::spawn(home->pushWithin([session, join, eventId, occurrenceStart] {
        return new CalendarScreen(*session, {.tabRoot = false, .eventId = eventId, .occurrenceStart = occurrenceStart, .joinMeeting = join});
    }));
}

} // namespace

namespace calendar_shell {

ShellModule module() {
    // Event details and the editor come later: their places say so meanwhile.
    CalendarScreen::setStandIn([](const QString &title) {
        return new ModulePlaceholder(kCalendar, {.record = title, .tabRoot = false});
    });
    return {
        .name = QStringLiteral("calendar"),
        .core = {.apps = {workspace_app::entry(40, "calendar", "Calendar", "Meetings, events and reminders", "Collaborate",
                                               "meetings", "view-calendar", 0xF365,
                                               {.ownPlace = true, .pinnedByDefault = true})},
                 .stores = {calendar_reminders::store()},
                 .attention = calendar_reminders::attention()},
        .apps = {kCalendar},
        .railApps = {kCalendar},
        .openers = {{kCalendar,
                     [](HomeScreen &home, const WorkspaceApp &) {
                         async::spawn(openCalendar(&home, std::nullopt, std::nullopt));
                     }}},
        .notifications = {{
            .takes = [](const NotificationTarget &target) { return target.eventId() || target.app() == kCalendar; },
            .open = [](QPointer<HomeScreen> home, NotificationTarget target, ShellModule::Current) {
                // The event id comes first and the record id stands in for it: no event id and
                // record id 42 opens event 42. With neither, only the root page opens.
                return openCalendar(home, target.eventId() ? target.eventId() : target.recordId(), target.occurrenceStart());
            },
        }},
        // Due reminders raise their dialog over the desktop's main window.
        .attach = [](HomeScreen &home) {
            Session &session = home.session();
            CalendarReminders *reminders = CalendarReminders::of(session);
            // The watch is set up once, when the window is attached, and only if all three
            // conditions hold at that moment.
            if (!desktop::isDesktop() || !reminders || !session.can(QStringLiteral("view-calendar"))) return;
            // The callback may come after the window is destroyed; openCalendar() then finds a
            // null pointer and returns.
            const QPointer<HomeScreen> window(&home);
            calendar_reminder_alerts::watch(&home, *reminders, [window](Json alert) {
                const JsonValues values(alert);
                const QString occurrence = values.text("occurrence_start");
                async::spawn(openCalendar(window, values.number("event_id"),
                                          occurrence.isEmpty() ? std::nullopt : std::optional<QString>(occurrence)));
            });
        },
    };
}

} // namespace calendar_shell
