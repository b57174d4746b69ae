#pragma once
// How the calls module plugs into the application: the factories the notification hub makes each
// account's call controller and a reserved meeting's room with, and the local stand-in room that
// serves while no media engine is installed.

#include "core/communications/call_seams.h"

class Session;

namespace calls {

// Whether the account's "me" settings offer calls ("settings" → "calls" → "available").
bool available(const Session &session);

CallControllerFactory callControllerFactory();
MeetingRoomFactory meetingRoomFactory();
// Makes media_room::create() give the stand-in room while no media engine is installed. Once.
void plugStandIn();

} // namespace calls
