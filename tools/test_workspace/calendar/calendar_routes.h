#pragma once
// The calendar routes of the local test workspace: the event list of a time range (the weekly
// series expanded in its own zone, each occurrence with "occurrence_start" and "occurrence_key"),
// an event's detail, moving an event or one occurrence (PUT with the scope keys), the calendars to
// manage and to write to, a calendar's visibility and "Meet now". Every signed-in user sees the
// same calendar; a repeated Idempotency-Key gets the first reply again.

#include <QDate>

class FakeWorkspaceServer;
class TestWorkspace;

namespace calendar_routes {

// `today` places the seeded events (the workspace's local day by default).
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, QDate today = QDate::currentDate());

} // namespace calendar_routes
