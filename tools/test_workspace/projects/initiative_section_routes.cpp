// The sections of one initiative in the local test workspace: its projects with their open tasks
// and members, the pages of those projects, their task attachments, the time logged on their tasks
// (newest first, with the total) and the initiative's members. Whoever leads the initiative or
// manages it ("can_edit") adds members, changes their roles and removes them; the lead stays. Every
// member write repeated under the same "Idempotency-Key" is answered as the first was and changes
// nothing more, and the fault "projects-drop-reply" cuts off the reply of the next one.

#include "core/base/api.h"
#include "core/projects/projects_api.h"
#include "initiative_seed.h"
#include "projects_routes.h"
#include "test_workspace.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace projects_routes {

namespace {

// Both the choices sent with the member list and the check on each role written, so the two cannot
// drift apart.
const QStringList kInitiativeRoles{QStringLiteral("manager"), QStringLiteral("member"), QStringLiteral("viewer")};

// Counts from the empty piece before the leading slash: in "/api/v1/initiatives/7/members/12" the
// initiative is at 4 and the member at 6. Text that is no number gives 0.
int64_t initiativeSegment(const QString &path, int index) { return path.section(QLatin1Char('/'), index, index).toLongLong(); }

// The initiative's projects that the user may open.
std::vector<Project *> initiativeProjects(ProjectStore &store, const Initiative &initiative, int64_t user) {
    std::vector<Project *> found;
    for (const int64_t id : initiative.projectIds) {
        Project *project = store.findProject(id);
        // Ids without a project in the store are dropped. The others need to be public or to give
        // the user a role, so two members of one initiative can see different projects, files and
        // hours. The order of the initiative's own list is kept.
        if (project && (project->isPublic || !store.roleOf(*project, user).isEmpty())) found.push_back(project);
    }
    return found;
}

// Logged hours may be a number or text. Other kinds of value, and text that does not parse, count
// as 0 so that one odd entry cannot spoil the total.
double initiativeHours(const Json &value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).toDouble();
    return 0;
}

// Whole totals go out as integers, so 7.0 becomes 7. Others are rounded to two decimals, which
// hides what adding doubles leaves behind: 0.1 + 0.2 goes out as 0.3.
Json initiativeHoursJson(double hours) {
    if (std::floor(hours) == hours) return Json(int64_t(hours));
    return Json(std::round(hours * 100) / 100);
}

} // namespace

// Each route first passes through `find`, which settles the sign-in and the initiative, and the
// member writes go through `memberWrite` on top of it. The list of initiatives is shared with the
// caller, so member changes take effect there too.
void installInitiativeSections(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store,
                               std::shared_ptr<std::vector<Initiative>> initiatives) {
    TestWorkspace *owner = &workspace;
    // Holds either an error or an initiative. Callers must return the error first, because the
    // initiative is null whenever one is set.
    struct Found {
        Initiative *initiative = nullptr;
        int64_t user = 0;
        std::optional<FakeReply> error;
    };
    const auto find = [owner, initiatives](const FakeRequest &request) {
        Found result;
        result.user = owner->userIdOf(request);
        if (result.user == 0) {
            result.error = TestWorkspace::unauthenticated();
            return result;
        }
        const int64_t id = initiativeSegment(request.path, 4);
        // The pointer leads into the shared list, so writes through it last beyond the request. It
        // stays valid because these routes change an initiative's members but never add or remove
        // an initiative.
        for (Initiative &initiative : *initiatives) {
            if (initiative.id == id && initiativeVisibleTo(initiative, result.user)) result.initiative = &initiative;
        }
        // Unknown and hidden initiatives share this answer, so neither can be told from the other.
        if (!result.initiative) result.error = FakeReply::json({{"code", "not_found"}, {"message", "This initiative is no longer available."}}, 404);
        return result;
    };

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/projects"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.error) return *found.error;
        Json projects = Json::array();
        for (const Project *project : initiativeProjects(*store, *found.initiative, found.user)) {
            // Counts the tasks not yet done; a project without tasks reports 0.
            const auto open = std::count_if(project->tasks.begin(), project->tasks.end(), [](const Task &task) { return !task.done; });
            projects.push_back({{"id", project->id},
                                {"name", project->name.toStdString()},
                                {"status", project->status.toStdString()},
                                {"open_count", open},
                                {"member_count", project->members.size()}});
        }
        return FakeReply::json({{"projects", projects}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/documents"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.error) return *found.error;
        Json documents = Json::array();
        for (const Project *project : initiativeProjects(*store, *found.initiative, found.user)) {
            for (const Document &document : project->documents) {
                documents.push_back({{"id", document.id},
                                     {"project_id", project->id},
                                     {"title", document.title.toStdString()},
                                     {"project_name", project->name.toStdString()}});
            }
        }
        return FakeReply::json({{"documents", documents}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/files"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.error) return *found.error;
        Json files = Json::array();
        for (const Project *project : initiativeProjects(*store, *found.initiative, found.user)) {
            for (const Task &task : project->tasks) {
                for (const Attachment &attachment : task.attachments) {
                    files.push_back({{"id", attachment.id},
                                     {"original_name", attachment.name.toStdString()},
                                     {"project_name", project->name.toStdString()},
                                     {"url", projects_api::attachmentPath(attachment.id).toStdString() + "/download"}});
                }
            }
        }
        return FakeReply::json({{"files", files}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/time"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.error) return *found.error;
        // Each entry is paired with its date so that the sort need not read it back out of the
        // JSON.
        std::vector<std::pair<QString, Json>> entries;
        double total = 0;
        for (const Project *project : initiativeProjects(*store, *found.initiative, found.user)) {
            for (const Task &task : project->tasks) {
                for (const TimeEntry &entry : task.time) {
                    // The total covers the same entries as the list, so it too leaves out projects
                    // this user may not open.
                    total += initiativeHours(entry.hours);
                    entries.emplace_back(entry.workDate, Json{{"task", {{"id", task.id}, {"title", task.title.toStdString()}}},
                                                              {"hours", entry.hours},
                                                              {"user", {{"name", store->personName(entry.userId).toStdString()}}},
                                                              {"work_date", entry.workDate.toStdString()}});
                }
            }
        }
        // Text order is date order for yyyy-MM-dd. The stable sort keeps entries of the same day
        // in the order of their projects and tasks, so repeated requests list them alike.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Json list = Json::array();
        for (auto &[date, entry] : entries) list.push_back(std::move(entry));
        return FakeReply::json({{"total_logged", initiativeHoursJson(total)}, {"entries", list}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*/members"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.error) return *found.error;
        Json members = Json::array();
        for (const auto &[id, role] : found.initiative->members) {
            // The role belongs to the membership and not to the person, so it is added to this
            // local copy of the card.
            Json member = store->person(id);
            member["role"] = role.toStdString();
            members.push_back(std::move(member));
        }
        Json roles = Json::array();
        for (const QString &role : kInitiativeRoles) roles.push_back(role.toStdString());
        // The roles are sent to viewers as well; "can_edit" tells the client whether this user may
        // change anything.
        return FakeReply::json({{"can_edit", initiativeEditableBy(*found.initiative, found.user)}, {"roles", roles}, {"members", members}});
    });

    // Member writes: the lead and the initiative's managers only, once per "Idempotency-Key".
    const auto memberWrite = [owner, find, store](const FakeRequest &request, const std::function<FakeReply(Initiative &)> &change) {
        const Found found = find(request);
        if (found.error) return *found.error;
        // Checked before `once`, so a caller without the right to edit never reaches the replay of
        // an earlier answer or the change itself.
        if (!initiativeEditableBy(*found.initiative, found.user)) return forbidden();
        // The closure borrows `found` and `change` by reference, so it must run before this call
        // returns and must not be stored.
        return store->once(request, *owner, [&] { return change(*found.initiative); });
    };
    // Gives the member's position, or the end of the list when there is none. Adding or erasing a
    // member makes the position unusable, so look it up afresh after a change.
    const auto memberAt = [](Initiative &initiative, int64_t user) {
        return std::find_if(initiative.members.begin(), initiative.members.end(), [user](const auto &member) { return member.first == user; });
    };
    server.route("POST", QStringLiteral("/api/v1/initiatives/*/members"), [memberWrite, memberAt, store](const FakeRequest &request) {
        return memberWrite(request, [&](Initiative &initiative) {
            const int64_t userId = JsonValues(request.json).number("user_id");
            const QString role = JsonValues(request.json).text("role", QStringLiteral("member"));
            // An empty name marks an id the store does not know. All the checks come before the
            // list is touched, so a refused request leaves it as it was.
            if (store->personName(userId).isEmpty()) return refused(QStringLiteral("Choose a person of this workspace."), "user_id");
            if (!kInitiativeRoles.contains(role)) return refused(QStringLiteral("Choose an initiative role."), "role");
            // Keeps each person in the list at most once. memberAt returns the first match only,
            // so with a duplicate a role change or removal would miss the second entry.
            if (memberAt(initiative, userId) != initiative.members.end()) {
                return refused(QStringLiteral("This person is already a member."), "user_id");
            }
            initiative.members.emplace_back(userId, role);
            Json member = store->person(userId);
            member["role"] = role.toStdString();
            return FakeReply::json({{"member", member}}, 201);
        });
    });
    server.route("PUT", QStringLiteral("/api/v1/initiatives/*/members/*"), [memberWrite, memberAt](const FakeRequest &request) {
        return memberWrite(request, [&](Initiative &initiative) {
            const auto member = memberAt(initiative, initiativeSegment(request.path, 6));
            if (member == initiative.members.end()) return notFound();
            // No fallback role is passed here, unlike when adding a member, where a request may
            // leave the role out.
            const QString role = JsonValues(request.json).text("role");
            if (!kInitiativeRoles.contains(role)) return refused(QStringLiteral("Choose an initiative role."), "role");
            // Writes through the position into the shared list, so the member keeps their place in
            // it.
            member->second = role;
            return FakeReply::json({{"ok", true}});
        });
    });
    server.route("DELETE", QStringLiteral("/api/v1/initiatives/*/members/*"), [memberWrite, memberAt](const FakeRequest &request) {
        return memberWrite(request, [&](Initiative &initiative) {
            const int64_t userId = initiativeSegment(request.path, 6);
            const auto member = memberAt(initiative, userId);
            if (member == initiative.members.end()) return notFound();
            // Comes after the lookup, so a lead who is not in the member list gets the not-found
            // answer instead. The lead's role can still be changed through the route above.
            if (userId == initiative.leadId) return refused(QStringLiteral("The initiative's lead cannot be removed."), "user_id");
            initiative.members.erase(member);
            return FakeReply::json({{"ok", true}});
        });
    });
}

} // namespace projects_routes
