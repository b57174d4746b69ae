#pragma once
// The calendar's writes in the local test workspace, over the state the calendar routes hold:
// creating an event (POST) and changing one (PUT, the whole series or one occurrence of the
// weekly series), each body checked as the editor must send it (an occurrence carries no series
// fields, the organiser is never among "invitee_ids", "recurrence_days" only for weekly kinds);
// cancelling and deleting with the scope (the delete's in its query); answering an invitation;
// the people search and the rooms' availability of the editor (a room that needs approval, one
// busy every morning from 09:00 to 12:00, a small booth); and the external guests of a meeting
// with their join links. An event's detail says per user whether they own it and their answer.
//
// Writes honour the Idempotency-Key (a repeated key gets the first reply again). The scripted
// fault "meetings-drop-reply" (TestWorkspace::armFault, --fault) lets the next write happen and
// drops its reply, so the client cannot know it was done.

#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace calendar_routes {
struct State;
}

namespace event_write_routes {

inline constexpr auto kDropReply = "meetings-drop-reply";

// After the calendar routes: these win over theirs for the same request.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<calendar_routes::State> state);

} // namespace event_write_routes
