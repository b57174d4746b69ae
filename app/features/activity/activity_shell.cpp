/*
 * Ties the activity core module to the main window through one descriptor: a predicate that claims
 * notifications by application, a coroutine that opens them, and a factory for the page widget.
 * Both callbacks reach the window through weak pointers, so either does nothing once it is gone.
 */
#include "features/activity/activity_shell.h"

#include "core/account/session.h"
#include "core/activity/activity_client.h"
#include "core/activity/activity_inbox.h"
#include "core/activity/activity_module.h"
#include "core/base/async.h"
#include "features/activity/activity_screen.h"
#include "features/home/home_screen.h"

namespace {

const QString kActivity = QStringLiteral("activity");

QCoro::Task<> openActivity(QPointer<HomeScreen> home, NotificationTarget target, ShellModule::Current current) {
    if (!home) co_return;
    home->setPage(home::ActivityPage);
    // The page is already switched here, so a target without an id ends on the list alone.
    if (!target.notificationId()) co_return;
    QPointer<Session> session(&home->session());
    auto reading = activity::notification(*session, *target.notificationId());
    const Json notification = co_await std::move(reading);
    // The window may have moved on during the fetch, so current() is asked only after it; a false
    // answer or an empty notification shows no modal.
    if (!current() || notification.empty()) co_return;
    auto detail = activity::showActivityDetail(home, *session, notification);
    co_await std::move(detail);
}

// The Activity page: a notification opens what it leads to; the settings entry opens the Me page.
QWidget *activityPage(HomeScreen &home) {
    QPointer<HomeScreen> self(&home);
    // With the window gone, opening still returns a finished task, so the caller can await it
    // either way.
    return new ActivityScreen(
        home.session(),
        [self](NotificationTarget target) { return self ? self->openNotification(std::move(target)) : async::done(); },
        [self] {
            if (self) self->setPage(home::MePage);
        });
}

} // namespace

namespace activity_shell {

ShellModule module() {
    return {
        .name = QStringLiteral("activity"),
        .core = activity::module(),
        .notifications = {{
            .takes = [](const NotificationTarget &target) { return target.app() == kActivity; },
            .open = openActivity,
        }},
        .pages = {{home::ActivityPage, activityPage}},
    };
}

} // namespace activity_shell
