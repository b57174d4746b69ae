#pragma once
// The ways into a single task of a project, shared by every project screen:
//  - createProjectTask: the new task (or subtask) form, the one way tasks are made. The form holds
//    one BusinessWrite for as long as it is open, so a submit repeated after a lost reply goes out
//    under the same "Idempotency-Key"; a body validateProjectTask refuses is never sent.
//  - openProjectTask: the task's screen in the application's modal (1040 × 820); completes when
//    the modal closes, after which the caller reloads its own view.
//  - openProjectUrl: an attachment's link, opened in the user's browser only when it is an http(s)
//    address of the workspace or elsewhere without user information.

#include "core/base/json.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace project_task {

inline constexpr auto kNotAvailable = "This attachment is not currently available for download.";
inline constexpr auto kNotOpened = "The link could not be opened.";

struct NewTaskOptions {
    // The column to preselect; the first column without one.
    std::optional<int64_t> column = std::nullopt;
    // The parent of a subtask.
    std::optional<int64_t> parent = std::nullopt;
};

// Shows the form and completes with the server's reply once a task was created, or none.
QCoro::Task<std::optional<Json>> createProjectTask(QWidget *context, Session &session, int64_t projectId, Json columns,
                                                   NewTaskOptions options = {});

// The body the new task form sends for its trimmed values: "column_id" is null without a status
// field or when its value is not a whole number.
Json newTaskBody(const Json &values, bool hasStatus, std::optional<int64_t> parent);

QCoro::Task<> openProjectTask(QWidget *context, Session &session, int64_t taskId);

// Opens the link with the platform's launcher; FormatException with kNotAvailable when it is not an
// http(s) address without user information, with kNotOpened when the launcher fails.
QCoro::Task<> openProjectUrl(Session &session, QString link);

// What opens a resolved link; the desktop's launcher unless a test puts its own.
using UrlLauncher = std::function<bool(const QUrl &url)>;
void setUrlLauncherForTesting(UrlLauncher launcher);

} // namespace project_task
