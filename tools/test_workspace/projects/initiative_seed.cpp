/*
 * Builds the starting initiatives by arithmetic on a loop index, then fills the projects they name
 * with clients, budgets and time entries. seedInitiatives returns plain values and touches no
 * store; seedPortfolioTime takes that list and writes into the store's projects, so the projects
 * have to be there before it runs. Nothing is random: two runs on the same day give the same data,
 * and only the dates move with the current day. The two access checks at the end rest on the lead
 * and on the member list that the seed fills.
 */
#include "initiative_seed.h"

#include <QDate>
#include <QStringList>
#include <algorithm>

namespace projects_routes {

namespace {

const QStringList kThemes{QStringLiteral("Digital storefront"), QStringLiteral("Customer onboarding"), QStringLiteral("Cloud move"),
                          QStringLiteral("Field service"),      QStringLiteral("Data quality"),        QStringLiteral("Brand refresh"),
                          QStringLiteral("Warehouse automation"), QStringLiteral("Payroll renewal"),   QStringLiteral("Security hardening"),
                          QStringLiteral("Support excellence"), QStringLiteral("Sales enablement"),    QStringLiteral("Office network")};
const QStringList kPhases{QStringLiteral("2026"), QStringLiteral("phase two")};
// Picked by index modulo 8. "active" stands here four times on purpose of weight: 24 initiatives
// go round three times, which makes 12 of them active.
const QStringList kStatuses{QStringLiteral("active"),    QStringLiteral("active"),    QStringLiteral("draft"),
                            QStringLiteral("on_hold"),   QStringLiteral("completed"), QStringLiteral("active"),
                            QStringLiteral("cancelled"), QStringLiteral("active")};
const QStringList kClients{QStringLiteral("Northwind Traders"), QStringLiteral("Contoso Health"), QStringLiteral("Blue Harbor Logistics"),
                           QStringLiteral("Greenfield Schools"), QStringLiteral("Atlas Manufacturing")};

constexpr int64_t kDemo = 1;
constexpr int64_t kSam = 2;
constexpr int kSeededProjects = 60;

} // namespace

std::vector<Initiative> seedInitiatives() {
    const QDate today = QDate::currentDate();
    std::vector<Initiative> initiatives;
    for (int i = 0; i < 24; ++i) {
        Initiative initiative;
        initiative.id = i + 1;
        initiative.code = QStringLiteral("INI-%1").arg(initiative.id, 3, 10, QLatin1Char('0'));
        // Twelve themes times two phases give 24 different names: i = 1 is "Customer onboarding
        // 2026", i = 13 is "Customer onboarding phase two".
        initiative.name = kThemes[i % kThemes.size()] + QLatin1Char(' ') + kPhases[(i / kThemes.size()) % kPhases.size()];
        initiative.status = kStatuses[i % kStatuses.size()];
        initiative.description = QStringLiteral("Projects that together deliver the %1.").arg(initiative.name.toLower());
        initiative.leadId = 1 + i % 6;
        const QDate start = today.addDays(-(30 + i * 9));
        initiative.startDate = start.toString(Qt::ISODate);
        // Start and length grow together, so a target lies 120 + 2 * i days after today: 120 for i
        // = 0, 166 for i = 23. Where i % 5 is 4 the field stays empty, which means no target.
        if (i % 5 != 4) initiative.targetDate = start.addDays(150 + i * 11).toString(Qt::ISODate);
        initiative.isPublic = i % 4 == 0;
        // 2 to 4 distinct projects of the 60 seeded; Website relaunch (3) in the second.
        const int count = 2 + i % 3;
        for (int p = 0; p < count; ++p) {
            // The offsets 0, 13, 26 and 39 wrap at 60 and are shifted to ids from 1. For i = 23
            // this gives 42, 55, 8 and 21.
            const int64_t id = 1 + (i * 7 + p * 13) % kSeededProjects;
            if (std::find(initiative.projectIds.begin(), initiative.projectIds.end(), id) == initiative.projectIds.end()) {
                initiative.projectIds.push_back(id);
            }
        }
        if (i == 1 && std::find(initiative.projectIds.begin(), initiative.projectIds.end(), 3) == initiative.projectIds.end()) {
            // Replacing the first id keeps the count: 8, 21, 34 becomes 3, 21, 34.
            initiative.projectIds.front() = 3;
        }
        initiative.members.emplace_back(initiative.leadId, QStringLiteral("manager"));
        // The lead is already listed, so the check keeps a user from getting two entries. Demo
        // ends up in every initiative; Sam has no part in those where i % 6 is 3 or 5, such as
        // INI-004.
        if (initiative.leadId != kDemo) initiative.members.emplace_back(kDemo, i % 3 == 0 ? QStringLiteral("manager") : QStringLiteral("member"));
        if (initiative.leadId != kSam && i % 2 == 0) initiative.members.emplace_back(kSam, QStringLiteral("viewer"));
        initiatives.push_back(std::move(initiative));
    }
    return initiatives;
}

void seedPortfolioTime(ProjectStore &store, const std::vector<Initiative> &initiatives) {
    const QDate today = QDate::currentDate();
    QList<int64_t> done;
    for (const Initiative &initiative : initiatives) {
        for (const int64_t projectId : initiative.projectIds) {
            Project *project = store.findProject(projectId);
            // Website relaunch keeps exactly what it was seeded with.
            if (!project || project->id == 3 || done.contains(projectId)) continue;
            // Initiatives share projects (21 is in INI-002 and INI-024), and a second pass would
            // log the same hours again.
            done << projectId;
            if (project->clientName.isEmpty() && projectId % 4 != 0) project->clientName = kClients[int(projectId % kClients.size())];
            if (project->budget.isEmpty()) project->budget = QStringLiteral("%1000.00").arg(12 + (projectId % 9) * 4);
            for (size_t t = 0; t < project->tasks.size(); ++t) {
                Task &task = project->tasks[t];
                std::vector<int64_t> people = task.assignees;
                if (people.empty()) people.push_back(project->managerId);
                // Every other month over the last 14, by turns of the task's people.
                for (int month = int(t % 2); month < 14; month += 2) {
                    // The manager stands in for a task without assignees, so the modulo never
                    // divides by zero. With two people the seven entries alternate and the first
                    // person gets four.
                    const int64_t user = people[size_t(month / 2) % people.size()];
                    const int quarters = 2 + int((projectId + t + month) % 11); // 0.5 h to 3.0 h
                    const QDate day = today.addMonths(-month).addDays(-int((projectId + t) % 5));
                    // Whole hours go out as integers and the rest as fractions: 8 quarters is 2, 6
                    // quarters is 1.5.
                    const Json hours = quarters % 4 == 0 ? Json(quarters / 4) : Json(quarters / 4.0);
                    task.time.push_back({hours, day.toString(Qt::ISODate), user, QStringLiteral("Portfolio work"), quarters % 3 != 0});
                }
            }
        }
    }
}

QString initiativeRoleOf(const Initiative &initiative, int64_t user) {
    // The first entry for the user wins, so a second role further down the list would have no
    // effect.
    for (const auto &[id, role] : initiative.members) {
        if (id == user) return role;
    }
    return {};
}

bool initiativeVisibleTo(const Initiative &initiative, int64_t user) {
    return initiative.isPublic || initiative.leadId == user || !initiativeRoleOf(initiative, user).isEmpty();
}

bool initiativeEditableBy(const Initiative &initiative, int64_t user) {
    return initiative.leadId == user || initiativeRoleOf(initiative, user) == QLatin1String("manager");
}

} // namespace projects_routes
