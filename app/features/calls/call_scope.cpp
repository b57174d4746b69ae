/*
 * Ties pages to calling: startCall runs on the controller held by the scope found for its widget,
 * and a reserved meeting is wrapped in its room screen. Lookups go through scopeOf and of, so they
 * see what setController stored last, and get null without a scope.
 */
#include "features/calls/call_scope.h"

#include "core/calls/account_call_controller.h"
#include "core/calls/meeting_room.h"
#include "features/calls/meeting_room_page.h"
#include "features/calls/meeting_room_screen.h"
#include "ui/scope.h"
#include "ui/theme.h"

namespace call_scope {

QWidget *meetingRoom(Session &session, Json event, std::optional<Json> join, MeetingRoomController *meeting) {
    // The cast gives null for no meeting or one of another type, and the screen then makes its own
    // controller.
    return new MeetingRoomScreen(session, std::move(event), std::move(join),
                                 qobject_cast<CalendarMeetingController *>(meeting));
}

void startCall(QWidget *context, int64_t conversationId, bool video) {
    AccountCallController *controller = CallScope::of(context);
    if (!controller) {
        theme::showError(context, QString::fromUtf8(kCallsStartingMessage));
        return;
    }
    async::spawn(controller->start(conversationId, video));
}

} // namespace call_scope

CallScope *CallScope::provide(QWidget *host) { return scope::provide<CallScope>(host, new CallScope); }

CallScope *CallScope::scopeOf(const QWidget *view) { return scope::provided<CallScope>(view); }

AccountCallController *CallScope::of(const QWidget *view) {
    const CallScope *found = scopeOf(view);
    return found ? found->controller() : nullptr;
}

void CallScope::setController(CallController *controller) {
    // A controller of another type becomes null here and clears the scope.
    auto *account = qobject_cast<AccountCallController *>(controller);
    if (account == _controller) return;
    _controller = account;
    Q_EMIT controllerChanged();
}
