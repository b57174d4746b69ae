#include "core/calls/calls_module.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/json.h"
#include "core/calls/account_call_controller.h"
#include "core/calls/meeting_room.h"
#include "core/calls/stand_in_room.h"

namespace calls {

bool available(const Session &session) {
    const Json &settings = JsonValues(session.me()).value("settings");
    return JsonValues(JsonValues(settings).value("calls")).flag("available");
}

CallControllerFactory callControllerFactory() {
    return [](Session &session) -> std::unique_ptr<CallController> {
        return std::make_unique<AccountCallController>(session);
    };
}

MeetingRoomFactory meetingRoomFactory() {
    return [](Session &session, Json event, MeetingRoomController::Hooks hooks) -> std::unique_ptr<MeetingRoomController> {
        // The event and hooks move into the new controller; with default options it takes its
        // rooms from media_room::create().
        return std::make_unique<CalendarMeetingController>(session, std::move(event), std::move(hooks),
                                                           CalendarMeetingController::Options());
    };
}

void plugStandIn() {
    // Only registers the maker; a room is built each time it is called.
    media_room::setStandIn([]() -> std::unique_ptr<media::MediaRoom> { return std::make_unique<StandInMediaRoom>(); });
}

} // namespace calls
