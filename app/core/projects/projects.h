#pragma once
// The project module's own rules, shared by every project screen: the label of a status, priority
// or role code, the query text of every project request, the checks of task and project bodies,
// the tasks of a board flattened and filtered, the plain-text form of an HTML description, and the
// checked move of a task on a board that shows tasks of several projects. Pure functions but the
// last, which talks to the workspace through ProjectsApi.

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class BusinessWrite;
class ProjectsApi;

namespace projects {

inline constexpr auto kAppId = "projects";
inline constexpr auto kTaskAppId = "project-task";

// The statuses a project may have, in the order the filters and the form offer them.
std::vector<QString> projectStatuses();
// The priorities a task may have; "none" is no priority.
std::vector<QString> taskPriorities();

// "—" for an empty code; otherwise each "_"-separated word with its first letter in upper case and
// the rest as given, joined by spaces: "on_hold" is "On Hold", "IN_REVIEW" is "IN REVIEW".
QString projectLabel(const QString &code);

// One query value: none (null) or anything whose text form is empty is left out; numbers keep
// their decimal text, so 0 stays.
using QueryValues = std::vector<std::pair<QString, Json>>;
// "" when nothing is left, else "?" and the kept entries in order as key=value joined by "&", both
// form-encoded (a space is "+").
QString projectQuery(const QueryValues &values);

// The first fault of a task body as the message a form shows, or none.
std::optional<QString> validateProjectTask(const Json &task);
// The first fault of the new-project form's text values, or none.
std::optional<QString> validateProject(const Json &values);

// Every task of every column of a board, in column then task order, each a copy with the column's
// "column_id", "column_name", "column_color" and "is_done".
Json projectTasks(const Json &board);

// The lower-cased text a task search looks in: title, project name and decimal id.
QString taskSearchText(const Json &task);
// Whether a task passes the search (already trimmed and lower-cased), the assignee and the
// priority ("" for any).
bool taskMatches(const Json &task, const QString &loweredSearch, std::optional<int64_t> assignee,
                 const QString &priority);
// The tasks that pass, in their order.
Json filterProjectTasks(const Json &tasks, const QString &search, std::optional<int64_t> assignee = std::nullopt,
                        const QString &priority = {});

// A description that may hold HTML as plain text with light Markdown marks (bold, italics, list
// items, headings, quotes); text without any tag comes back unchanged. Scripts, styles, frames and
// objects are dropped with their content.
QString projectDescription(const QString &text);

// Moves a task shown on a board of several projects to a column of its own project's board, in
// the order the server has now. isClosed tells whether the caller's view is gone or its session
// closed; it is asked once the board has been read, before anything is sent. Refusals are
// FormatExceptions with the user's sentence. The api and the write must stay alive while
// isClosed answers false.
QCoro::Task<Json> moveInitiativeProjectTask(ProjectsApi api, Json task, int64_t projectId, int64_t columnId,
                                            BusinessWrite &write, std::function<bool()> isClosed);
// The same, with the write chosen from the board just read: asked once, right after isClosed has
// answered false and before anything is sent, so a caller holding a move whose outcome is unknown
// can let that board settle it (project_board::HeldMove::repeatableOn). The write it gives must
// stay alive until the move has been sent.
using MoveWriteFor = std::function<BusinessWrite &(const Json &board)>;
QCoro::Task<Json> moveInitiativeProjectTask(ProjectsApi api, Json task, int64_t projectId, int64_t columnId,
                                            MoveWriteFor writeFor, std::function<bool()> isClosed);

} // namespace projects
