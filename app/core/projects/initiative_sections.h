#pragma once
// One initiative's sections as the workspace serves them: the path of each section's reply and of
// the member writes, and the texts the initiative screen draws from those replies (the overview's
// two grids and the tiles of projects, documents, files, time entries and members). Missing or
// malformed keys read as what the screen shows for them ("—", "0", empty text); nothing fails.
//
//     InitiativeApi api(session.client());
//     const Json members = co_await api.section(7, initiative_sections::kMembers); // GET .../7/members

#include "core/base/json.h"
#include "core/projects/project_workspace_tab_model.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ApiClient;

namespace initiative_sections {

inline constexpr auto kOverview = "Overview";
inline constexpr auto kProjects = "Projects";
inline constexpr auto kTasks = "Tasks";
inline constexpr auto kDocuments = "Documents";
inline constexpr auto kFiles = "Files";
inline constexpr auto kTime = "Time";
inline constexpr auto kMembers = "Members";

// The seven sections, in the order the screen offers them.
const QStringList &names();
// The reply's path: the initiative's own for "Overview", else followed by "/" and the lower-cased
// section name. ("Tasks" loads through the task boards, not from here.)
QString sectionPath(int64_t initiativeId, const QString &section);
// Where members are added ("/members"), and where one member's role is changed or removed.
QString membersPath(int64_t initiativeId);
QString memberPath(int64_t initiativeId, int64_t memberId);

// The page bar's title: the overview's initiative "name", or "Initiative" while there is none.
QString title(const Json &overview);

struct Item {
    QString label;
    QString value;
    bool fullWidth = false;
};
// Status, Lead, Start, Target, Visibility and Description (the one that takes a whole row).
std::vector<Item> details(const Json &overview);
// The "stats" values of projects, total, done, open, overdue and percent, as sent ("0" when missing).
std::vector<Item> stats(const Json &overview);

// The tiles' texts, one function per list.
ProjectTabRowsModel::Texts projectTile(const Json &project);
ProjectTabRowsModel::Texts documentTile(const Json &document);
ProjectTabRowsModel::Texts fileTile(const Json &file);
ProjectTabRowsModel::Texts timeTile(const Json &entry);
ProjectTabRowsModel::Texts memberTile(const Json &member);
// The first tile of "Time": the "total_logged" (0 when missing) and " total hours".
QString totalLogged(const Json &reply);
// The task a time entry opens: its id when that is a whole number of at least 1, else none.
std::optional<int64_t> timeTask(const Json &entry);
// The roles a member can be given: the reply's "roles" in order, else manager, member and viewer.
QStringList roles(const Json &reply);

} // namespace initiative_sections

class InitiativeApi {
public:
    explicit InitiativeApi(ApiClient &client) : _client(&client) {}

    // One GET of the section's path, no query.
    QCoro::Task<Json> section(int64_t initiativeId, QString section) const;

private:
    ApiClient *_client;
};
