#pragma once
// The initiatives of the local test workspace and the logged time the portfolio's reports are
// computed from: 24 initiatives, each grouping 2 to 4 of the seeded projects (Website relaunch in
// the second), with a lead, dates (every fifth without a target date), a status and members by
// role (demo manages some and edits those). The projects of the initiatives (but Website relaunch,
// whose own time stays as seeded) get a client, a budget and time logged by their people over the
// last 14 months.

#include "projects_routes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace projects_routes {

struct Initiative {
    int64_t id = 0;
    QString code;
    QString name;
    QString status;
    QString description;
    int64_t leadId = 0;
    QString startDate;
    QString targetDate; // "" for none
    bool isPublic = false;
    std::vector<int64_t> projectIds;
    std::vector<std::pair<int64_t, QString>> members; // user and role: manager, member, viewer
};

std::vector<Initiative> seedInitiatives();
// The user's role in the initiative ("" for none); it is theirs to see when public, led by them or
// naming them a member, and theirs to manage when they lead it or manage it.
QString initiativeRoleOf(const Initiative &initiative, int64_t user);
bool initiativeVisibleTo(const Initiative &initiative, int64_t user);
bool initiativeEditableBy(const Initiative &initiative, int64_t user);
// Clients, budgets and logged time for the initiatives' projects.
void seedPortfolioTime(ProjectStore &store, const std::vector<Initiative> &initiatives);
// One initiative's sections (projects, documents, files, time, members) and its member writes,
// over the initiatives the portfolio serves (initiative_section_routes).
void installInitiativeSections(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store,
                               std::shared_ptr<std::vector<Initiative>> initiatives);

} // namespace projects_routes
