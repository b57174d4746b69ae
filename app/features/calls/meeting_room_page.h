#pragma once
// The screen of a calendar meeting's room, for the main window that joins the meeting: over the
// meeting the hub reserved for it (its own controller when the reserved one is not a calendar
// meeting's).

#include "core/base/json.h"

#include <optional>

class MeetingRoomController;
class QWidget;
class Session;

namespace call_scope {

QWidget *meetingRoom(Session &session, Json event, std::optional<Json> join, MeetingRoomController *meeting);

} // namespace call_scope
