/*
 * Forms the requests of one task's screen and picks the write guard each goes through. Quick
 * actions and deletions meet in quick and share _write, new comments use _commentWrite, and each
 * form's submit carries a BusinessWrite of its own. The submits capture copies of the api, ids and
 * paths instead of the controller, so a form can outlive it. Loading goes through
 * ProjectsController, while tags, searches and uploads go straight to ProjectsApi.
 */
#include "core/projects/project_task_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_task_rules.h"
#include "core/projects/projects_controller.h"

#include <QPointer>

namespace {

// The co_return is never reached, but it makes this function a coroutine: the exception is then
// kept in the task and thrown where it is awaited, not out of the call itself.
QCoro::Task<Json> taskGone() {
    throw api::cancelledError();
    co_return Json();
}

// The api call is given a reference to the write, so this frame holds the shared_ptr until the
// call has ended, even if the form drops its submit meanwhile.
QCoro::Task<Json> sendForm(ProjectsApi api, std::shared_ptr<BusinessWrite> write, QString path, QString method, Json body) {
    co_return co_await api.send(*write, std::move(path), std::move(method), std::move(body));
}

QCoro::Task<Json> sendEdit(ProjectsApi api, std::shared_ptr<BusinessWrite> write, int64_t taskId, Json values, Json stored, QString shown) {
    Json body = api::object(values);
    if (JsonValues(values).text("due_date").isEmpty()) body["due_date"] = nullptr;
    // True only if the form showed something other than the stored text, for example "Hi" for a
    // stored "<p>Hi</p>".
    const bool converted = stored.is_string() && json::toQString(stored.get<std::string>()) != shown;
    // If the form still says "Hi", the body gets "<p>Hi</p>" back and the formatting survives; "Hi
    // there" goes out as typed. Trimming the shown text lets a shown "Hi" with a trailing line
    // break still match.
    if (converted && JsonValues(values).text("description") == shown.trimmed()) body["description"] = std::move(stored);
    co_return co_await api.updateTask(taskId, std::move(body), *write);
}

QCoro::Task<Json> sendCreate(ProjectsApi api, std::shared_ptr<BusinessWrite> write, int64_t projectId, Json body) {
    co_return co_await api.createTask(projectId, std::move(body), *write);
}

} // namespace

ProjectTaskController::ProjectTaskController(Session &session, int64_t taskId, QObject *parent)
    : QObject(parent), _api(session.client()), _taskId(taskId), _state(new ProjectsController(this)),
      _write(std::make_unique<BusinessWrite>()) {}

// _state is a child object that QObject's destructor deletes only after this body, so it is still
// there to be disposed.
ProjectTaskController::~ProjectTaskController() { _state->dispose(); }

Json ProjectTaskController::task() const { return JsonValues(_state->data()).obj("task"); }

QString ProjectTaskController::workspace() const { return _api.client().base(); }

QCoro::Task<> ProjectTaskController::reload() {
    // Becomes null when the controller is destroyed, so a fetch started after that ends as
    // cancelled and asks the server for nothing.
    QPointer self(this);
    const ProjectsApi api = _api;
    const int64_t id = _taskId;
    // A plain function that returns a task, not a coroutine, so its captures need to last only
    // until it returns.
    ProjectsController::Fetch fetch = [self, api, id]() -> QCoro::Task<Json> {
        if (!self) return taskGone();
        return ProjectsApi(api).task(id);
    };
    // Nothing after this wait touches a member, because the controller may be gone when it
    // resumes.
    co_await _state->load(std::move(fetch));
}

QCoro::Task<Json> ProjectTaskController::quick(QString path, QString method, Json body) {
    // Passing the one _write each time is what ties the quick actions together; with a write per
    // action, a second could go out while the first is unsettled.
    return _api.send(*_write, std::move(path), std::move(method), std::move(body));
}

QCoro::Task<Json> ProjectTaskController::act(QString suffix, Json body, QString method) {
    return quick(projects_api::taskPath(_taskId, suffix), std::move(method), std::move(body));
}

QCoro::Task<Json> ProjectTaskController::removeAttachment(int64_t attachmentId) {
    return quick(projects_api::attachmentPath(attachmentId), QStringLiteral("DELETE"), Json::object());
}

QCoro::Task<Json> ProjectTaskController::reactToComment(int64_t commentId, QString emoji) {
    Json body = {{"emoji", emoji.toStdString()}};
    return quick(projects_api::commentPath(_taskId, commentId, QStringLiteral("/react")), QStringLiteral("POST"), std::move(body));
}

QCoro::Task<Json> ProjectTaskController::removeComment(int64_t commentId) {
    return quick(projects_api::commentPath(_taskId, commentId), QStringLiteral("DELETE"), Json::object());
}

QCoro::Task<Json> ProjectTaskController::remove() { return quick(projects_api::taskPath(_taskId), QStringLiteral("DELETE"), Json::object()); }

QCoro::Task<Json> ProjectTaskController::projectTags() const {
    // Needs a loaded task, since the project id is read from it.
    return ProjectsApi(_api).tab(JsonValues(task()).number("project_id"), QStringLiteral("tags"));
}

QCoro::Task<Json> ProjectTaskController::searchTasks(int64_t projectId, QString text) const {
    return ProjectsApi(_api).searchTasks(projectId, std::move(text), _taskId);
}

QCoro::Task<Json> ProjectTaskController::uploadAttachment(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress) {
    // Is given no write guard, so an unsettled quick action or comment does not hold up an upload.
    return _api.uploadAttachment(_taskId, std::move(fileName), std::move(bytes), std::move(onProgress));
}

QCoro::Task<Json> ProjectTaskController::postComment(CommentDraft draft, std::function<void(qint64, qint64)> onProgress) {
    // The guard is a member, so a repeated post meets the state the previous one left.
    return _api.postComment(_commentWrite, _taskId, std::move(draft), std::move(onProgress));
}

ProjectTaskController::Submit ProjectTaskController::editSubmit(Json stored, QString shown) const {
    auto write = std::make_shared<BusinessWrite>();
    return [api = _api, write, id = _taskId, stored = std::move(stored), shown = std::move(shown)](Json values) {
        // Both texts are copied on each call, not moved, so a second submit after a failure can
        // still restore the stored description.
        return sendEdit(api, write, id, std::move(values), stored, shown);
    };
}

ProjectTaskController::Submit ProjectTaskController::fieldSubmit(int64_t definitionId, QString type, QStringList options) const {
    auto write = std::make_shared<BusinessWrite>();
    const QString path = projects_api::taskPath(_taskId, QStringLiteral("/field"));
    return [api = _api, write, path, definitionId, type = std::move(type), options = std::move(options)](Json values) {
        // The text is converted on each submit, so input corrected after a failure is turned into
        // a value anew.
        Json body = {{"definition_id", definitionId},
                     {"value", project_task_rules::propertyValue(type, JsonValues(values).text("value"), options)}};
        return sendForm(api, write, path, QStringLiteral("POST"), std::move(body));
    };
}

ProjectTaskController::Submit ProjectTaskController::relationSubmit(int64_t otherTaskId) const {
    auto write = std::make_shared<BusinessWrite>();
    const QString path = projects_api::taskPath(_taskId, QStringLiteral("/relations"));
    return [api = _api, write, path, otherTaskId](Json values) {
        Json body = {{"other_task_id", otherTaskId}, {"bucket", JsonValues(values).textUtf8("bucket")}};
        return sendForm(api, write, path, QStringLiteral("POST"), std::move(body));
    };
}

ProjectTaskController::Submit ProjectTaskController::timeSubmit() const {
    auto write = std::make_shared<BusinessWrite>();
    const QString path = projects_api::taskPath(_taskId, QStringLiteral("/time"));
    return [api = _api, write, path](Json values) {
        return sendForm(api, write, path, QStringLiteral("POST"), project_task_rules::timeEntryBody(values));
    };
}

// An edit has its own write and leaves _commentWrite to new comments.
ProjectTaskController::Submit ProjectTaskController::commentEditSubmit(int64_t commentId) const {
    auto write = std::make_shared<BusinessWrite>();
    const QString path = projects_api::commentPath(_taskId, commentId);
    return [api = _api, write, path](Json values) {
        Json body = {{"body", JsonValues(values).textUtf8("body")}};
        return sendForm(api, write, path, QStringLiteral("PUT"), std::move(body));
    };
}

namespace project_task_controller {

// A free function because a task that does not exist yet has no controller. The closure keeps an
// api made from the session's client, not the session reference, and one write shared by repeated
// submits.
ProjectTaskController::Submit creation(Session &session, int64_t projectId) {
    auto write = std::make_shared<BusinessWrite>();
    return [api = ProjectsApi(session.client()), write, projectId](Json body) { return sendCreate(api, write, projectId, std::move(body)); };
}

QString workspace(Session &session) { return session.client().base(); }

} // namespace project_task_controller
