/*
 * Runs the dialogs that create or show one project task, and opens links in the desktop's handler.
 * For a new task, the board's columns become form fields, the form's values pass through
 * newTaskBody, and the resulting body goes to the creation submit. Link opening resolves the
 * address first and then uses a process-wide launcher, which stays empty unless a replacement is
 * set.
 */
#include "features/projects/project_task.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/projects/project_task_controller.h"
#include "core/projects/projects.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task_screen.h"
#include "ui/navigation.h"

#include <QDesktopServices>
#include <memory>

namespace {

// The function-local static is built on first use, and the returned reference lets the setter
// change the same object that openProjectUrl reads.
project_task::UrlLauncher &launcher() {
    static project_task::UrlLauncher current;
    return current;
}

QString fieldText(const Json &value) { return value.is_null() ? QString() : json::toQString(json::textForm(value)); }

} // namespace

namespace project_task {

// Turns the form's text values into typed JSON: with hasStatus, column_id "12" becomes the number
// 12, while text that does not parse becomes null. Without hasStatus the column is null whatever
// the values hold.
Json newTaskBody(const Json &values, bool hasStatus, std::optional<int64_t> parent) {
    const JsonValues text(values);
    const QString due = text.text("due_date");
    const std::optional<int64_t> column = hasStatus ? api::tryParseInteger(text.textUtf8("column_id")) : std::nullopt;
    Json body = Json::object();
    body["title"] = text.textUtf8("title");
    body["description"] = text.textUtf8("description");
    body["priority"] = text.textUtf8("priority");
    // An empty due date is sent as null, not as an empty string.
    body["due_date"] = due.isEmpty() ? Json(nullptr) : Json(due.toStdString());
    body["column_id"] = column ? Json(*column) : Json(nullptr);
    body["parent_task_id"] = parent ? Json(*parent) : Json(nullptr);
    // Only the exact text "true" gives true; the choice keys of the form's assign_me field must
    // keep that spelling.
    body["assign_me"] = text.text("assign_me") == QLatin1String("true");
    return body;
}

QCoro::Task<std::optional<Json>> createProjectTask(QWidget *context, Session &session, int64_t projectId, Json columns,
                                                   NewTaskOptions options) {
    // One guard for as long as the form is open: the submit holds it, closing the form drops it.
    const ProjectTaskController::Submit create = project_task_controller::creation(session, projectId);

    ProjectField::Choices priorities;
    for (const QString &priority : projects::taskPriorities()) priorities.emplace_back(priority, projects::projectLabel(priority));
    std::vector<ProjectField> fields;
    fields.push_back({.key = QStringLiteral("title"), .label = QStringLiteral("Title"), .required = true});
    fields.push_back({.key = QStringLiteral("description"), .label = QStringLiteral("Description"), .multiline = true});
    fields.push_back({.key = QStringLiteral("priority"), .label = QStringLiteral("Priority"), .choices = priorities, .initialValue = "none"});
    const Json listed = api::rows(columns);
    const bool hasStatus = !listed.empty();
    // A board without columns gets no Status field, and the same flag later makes newTaskBody send
    // a null column_id.
    if (hasStatus) {
        ProjectField::Choices statuses;
        for (const Json &column : listed) {
            const JsonValues values(column);
            statuses.emplace_back(fieldText(values.value("id")), values.text("name"));
        }
        // The caller's column wins over the first listed one: with ids 4 and 7, no option
        // preselects "4" and option 7 preselects "7". The number goes back to text because the
        // choices are keyed by the id's text.
        const int64_t first = api::tryParseInteger(json::textForm(JsonValues(listed.front()).value("id"))).value_or(0);
        const int64_t initial = options.column.value_or(first);
        fields.push_back({.key = QStringLiteral("column_id"), .label = QStringLiteral("Status"), .choices = statuses,
                          .initialValue = QString::number(initial).toStdString()});
    }
    fields.push_back({.key = QStringLiteral("due_date"), .label = QStringLiteral("Due date · YYYY-MM-DD")});
    fields.push_back({.key = QStringLiteral("assign_me"), .label = QStringLiteral("Assign to me"),
                      .choices = ProjectField::Choices{{QStringLiteral("true"), QStringLiteral("Yes")}, {QStringLiteral("false"), QStringLiteral("No")}},
                      .initialValue = "true"});

    const std::optional<int64_t> parent = options.parent;
    // Captures are copies, since the submit is moved into the form and runs later with whatever
    // values are then entered.
    project_widgets::ProjectSubmit submit = [create, hasStatus, parent](Json values) { return create(newTaskBody(values, hasStatus, parent)); };
    project_widgets::ProjectFormOptions formOptions{.button = QStringLiteral("Create task")};
    const QString title = parent ? QStringLiteral("New subtask") : QStringLiteral("New task");
    co_return co_await project_widgets::projectForm(context, std::move(fields), std::move(submit), title, std::move(formOptions));
}

QCoro::Task<> openProjectTask(QWidget *context, Session &session, int64_t taskId) {
    Session *account = &session;
    // The builder holds a pointer to the session, which must therefore outlive the modal.
    const std::function<QWidget *()> builder = [account, taskId]() -> QWidget * { return new ProjectTaskScreen(*account, taskId); };
    navigation::ModalOptions size{.width = 1040, .height = 820};
    co_await navigation::showOrvelModalAny(context, builder, size);
}

// Being a coroutine, this delivers its FormatException to whoever awaits the task, not at the call
// itself.
QCoro::Task<> openProjectUrl(Session &session, QString link) {
    std::optional<QUrl> address;
    try {
        address = api::attachmentUri(link, project_task_controller::workspace(session));
    } catch (const FormatException &) {
        address.reset();
    }
    // A malformed link and one that yields no address end in the same message.
    if (!address) throw FormatException(QString::fromLatin1(kNotAvailable));
    const UrlLauncher &open = launcher();
    // An empty launcher falls through to the desktop services; false from either one raises the
    // kNotOpened error.
    const bool opened = open ? open(*address) : QDesktopServices::openUrl(*address);
    if (!opened) throw FormatException(QString::fromLatin1(kNotOpened));
    co_return;
}

// Passing an empty function restores the desktop services.
void setUrlLauncherForTesting(UrlLauncher replacement) { launcher() = std::move(replacement); }

} // namespace project_task
