#pragma once
// The calendars themselves in the local test workspace: creating, editing, archiving and deleting
// them (a calendar that holds events is not deleted), their members (the people the meetings
// API's search finds), and each user's private subscription link, shown, replaced and
// revoked ("url" and "webcal_url").

#include "calendar_state.h"

#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace manage_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<calendar_routes::State> state);

} // namespace manage_routes
