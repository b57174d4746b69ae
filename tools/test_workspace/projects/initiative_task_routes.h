#pragma once
// The tasks of an initiative's projects, filtered together (initiative_task_routes.cpp).

#include "initiative_seed.h"

#include <memory>
#include <vector>

class FakeWorkspaceServer;
class TestWorkspace;

namespace projects_routes {

// GET /api/v1/initiatives/<id>/tasks and /gantt over the initiatives the portfolio serves.
void installInitiativeTasks(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store,
                            std::shared_ptr<std::vector<Initiative>> initiatives);

} // namespace projects_routes
