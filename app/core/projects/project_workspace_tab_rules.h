#pragma once
// What the four server-driven sections of a project workspace ("documents", "files", "time",
// "activity") make of a tab's reply and of what the user typed, apart from any screen: the paths of
// their writes, the parents a page may move under, the upload limit, the body of a time entry and
// the texts of the header and the rows.
//
// Pages form a tree through "parent_id". A page moved under one of its own descendants would cut
// that branch off the tree in a cycle, so the move offers neither the page nor anything below it.

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace project_workspace_tab {

inline constexpr auto kDocuments = "documents";
inline constexpr auto kFiles = "files";
inline constexpr auto kTime = "time";
inline constexpr auto kActivity = "activity";
// Earlier activity comes in pages of this many items.
inline constexpr int kActivityPageSize = 40;

// "/api/v1/projects/<id>/documents", one page of them (followed by the rest, "/move"), the files,
// the time entries and one of them.
QString documentsPath(int64_t projectId);
QString documentPath(int64_t projectId, int64_t documentId, const QString &rest = {});
QString filesPath(int64_t projectId);
QString timePath(int64_t projectId);
QString timeEntryPath(int64_t projectId, int64_t entryId);

using Choices = std::vector<std::pair<QString, QString>>; // value, label

// The page's parent as a whole number of at least 1, or none for a top-level page ("parent_id" 0,
// missing or not a whole number).
std::optional<int64_t> parentOf(const Json &document);
// The ids of every page below the page, at any depth (a cycle already in the reply ends the walk).
std::set<int64_t> descendantsOf(const Json &documents, int64_t documentId);
// "Top level" (the empty value), then every page as its id and title.
Choices newPageParents(const Json &documents);
// "Top level", then every page but the moved one and its descendants, in the reply's order.
Choices moveParents(const Json &documents, int64_t documentId);
// The templates as key and name; the single "blank" ("Blank") when there are none.
Choices templateChoices(const Json &templates);
// The parent a form's text names: null for the empty choice (and anything not a whole number).
Json parentValue(const QString &text);

// The reply's "max_upload_mb" in bytes, or none when it is 0, missing or unreadable.
std::optional<int64_t> uploadLimit(const Json &reply);
// "<name> exceeds the <n> MB upload limit." when the size is above the limit, else none.
std::optional<QString> oversized(const QString &name, int64_t size, const std::optional<int64_t> &limit);

// The body of a time entry for the form's values: a copy of them with "task_id", "hours" as a
// number and "is_billable" as a boolean. FormatException "Enter a valid date and positive hours."
// unless the hours are a decimal above 0 (never "nan" or "inf") and the date a real calendar day.
Json timeBody(const Json &values, int64_t taskId);

// The header's title: the hours logged, the files' count and size, else the tab's label.
QString headerTitle(const QString &tab, const Json &reply);
// A server time as the project screens show it (an activity item's, a document's last change, a
// task event's): "d MMM yyyy · h:mm a" in local time, or the text as sent when it is not an
// ISO-8601 time.
QString activityTime(const QString &createdAt);
// An activity item's author, "Orvel" without one.
QString activityAuthor(const Json &item);

// The texts of a row: title and subtitle (lines joined by "\n"). A document's subtitle is who
// changed it last and when, the time as activityTime writes it.
QString documentSubtitle(const Json &document);
QString fileSubtitle(const Json &file);
QString entryTitle(const Json &entry);
QString entrySubtitle(const Json &entry);
QString pivotSubtitle(const Json &person);

} // namespace project_workspace_tab
