#pragma once
// The calendar routes of the local test workspace: the event list of a time range (the weekly
// series expanded in its own zone, each occurrence with "occurrence_start" and "occurrence_key"),
// an event's detail, moving an event or one occurrence (PUT with the scope keys), the calendars to
// manage and to write to, a calendar's visibility and "Meet now". Every signed-in user sees the
// same calendar; a repeated Idempotency-Key gets the first reply again.

#include "calendar_state.h"

#include <QDate>
#include <functional>
#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace calendar_routes {

using Handler = std::function<FakeReply(State &, const FakeRequest &)>;

// `today` places the seeded events (the workspace's local day by default). The state is what the
// calendar's other routes share with these.
std::shared_ptr<State> install(FakeWorkspaceServer &server, TestWorkspace &workspace,
                               QDate today = QDate::currentDate());

// One route of the calendar over the shared state: 401 without a signed-in user, and a repeated
// Idempotency-Key answered with the first reply again.
void route(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> state,
           const QByteArray &method, const QString &pattern, Handler handler);

} // namespace calendar_routes
