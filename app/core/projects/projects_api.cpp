/*
 * Builds the paths of the projects interface and sends its requests through the account's client.
 * Reads hand the client's task straight back, with optional values passed through
 * projects::projectQuery. JSON writes end in written, which runs them through the caller's
 * BusinessWrite; comments go through their own sender and attachments directly to the client. Task
 * bodies are validated before a write is started, and a fault comes back as a task that fails when
 * awaited.
 */
#include "core/projects/projects_api.h"

#include "core/account/session.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_comment_write.h"
#include "core/projects/projects.h"

#include <QStringList>

namespace {

QString projectsPath(const QString &rest = {}) { return QLatin1String(projects_api::kProjectsPath) + rest; }

QString projectPath(int64_t projectId, const QString &rest = {}) {
    return projectsPath(QLatin1Char('/') + QString::number(projectId) + rest);
}

// Shares its name with projects_api::taskPath. The methods of ProjectsApi reach this one, while
// code inside that namespace needs the leading "::" to do so.
QString taskPath(int64_t taskId, const QString &rest = {}) {
    return projectsPath(QStringLiteral("/tasks/") + QString::number(taskId) + rest);
}

// The co_return is never reached, but it makes this a coroutine: the exception is kept in the task
// and appears at the caller's co_await, instead of leaving createTask or updateTask directly. The
// message is taken by value because the caller's copy ends with its return.
QCoro::Task<Json> refused(QString message) {
    throw FormatException(std::move(message));
    co_return Json();
}

// Path, method and body are taken by value so they live in the coroutine while the request is
// under way. The write and the client are references and must outlive the returned task.
QCoro::Task<Json> written(BusinessWrite &write, ApiClient &client, QString path, QString method, Json body) {
    BusinessWriteOptions options{.method = std::move(method), .body = std::move(body)};
    co_return co_await write.run(client, std::move(path), std::move(options));
}

} // namespace

namespace projects_api {

QString membersPath(int64_t projectId) { return projectPath(projectId, QStringLiteral("/members")); }
QString memberPath(int64_t projectId, int64_t memberId) { return membersPath(projectId) + QLatin1Char('/') + QString::number(memberId); }
// Without the "::" this would call itself without end.
QString taskPath(int64_t taskId, const QString &rest) { return ::taskPath(taskId, rest); }
// Comment 9 of task 5 with "/react" gives "/api/v1/projects/tasks/5/comments/9/react".
QString commentPath(int64_t taskId, int64_t commentId, const QString &rest) {
    return ::taskPath(taskId, QStringLiteral("/comments/") + QString::number(commentId) + rest);
}
// Addressed by the attachment's id alone, although uploadAttachment posts under the task.
QString attachmentPath(int64_t attachmentId) { return projectsPath(QStringLiteral("/attachments/") + QString::number(attachmentId)); }
QString settingsListPath(int64_t projectId, const QString &section) { return projectPath(projectId, QLatin1Char('/') + section); }
QString propertiesPath(int64_t projectId) { return projectPath(projectId, QStringLiteral("/properties")); }
QString propertyPath(int64_t projectId, int64_t propertyId) { return propertiesPath(projectId) + QLatin1Char('/') + QString::number(propertyId); }

} // namespace projects_api

// Keeps only a pointer to the session's client, so copies of this object share that client and
// none of them owns it.
ProjectsApi::ProjectsApi(Session &session) : _client(&session.client()) {}

QCoro::Task<Json> ProjectsApi::directory(int page) {
    return _client->request(projectsPath(QStringLiteral("?page=") + QString::number(page)));
}

QCoro::Task<Json> ProjectsApi::myTasks(QString tab) {
    const projects::QueryValues query{{QStringLiteral("tab"), Json(tab.toStdString())}};
    return _client->request(projectsPath(QStringLiteral("/my-tasks") + projects::projectQuery(query)));
}

QCoro::Task<Json> ProjectsApi::board(int64_t projectId) { return _client->request(projectPath(projectId)); }

QCoro::Task<Json> ProjectsApi::overview(int64_t projectId) {
    return _client->request(projectPath(projectId, QStringLiteral("/overview")));
}

// Anything but a JSON object counts as no query. Project 7, tab "files" and {"page": 2} give
// "/api/v1/projects/7/files?page=2"; null and empty values drop out.
QCoro::Task<Json> ProjectsApi::tab(int64_t projectId, QString tabName, Json query) {
    projects::QueryValues values;
    if (query.is_object()) {
        for (const auto &[key, value] : query.items()) values.emplace_back(QString::fromStdString(key), value);
    }
    return _client->request(projectPath(projectId, QLatin1Char('/') + tabName + projects::projectQuery(values)));
}

QCoro::Task<Json> ProjectsApi::task(int64_t taskId) { return _client->request(taskPath(taskId)); }

// The path must be complete, as the functions of projects_api return it, since no prefix is added.
// The body goes on as given, without the check that createTask and updateTask make.
QCoro::Task<Json> ProjectsApi::send(BusinessWrite &write, QString path, QString method, Json body) {
    return written(write, *_client, std::move(path), std::move(method), std::move(body));
}

// Takes no BusinessWrite, unlike the JSON writes: the bytes go to the client as the form field
// "file".
QCoro::Task<Json> ProjectsApi::uploadAttachment(int64_t taskId, QString fileName, QByteArray bytes,
                                                std::function<void(qint64, qint64)> onProgress) {
    return _client->uploadFile(taskPath(taskId, QStringLiteral("/attachments")), QStringLiteral("file"), std::move(fileName),
                               std::move(bytes), std::move(onProgress));
}

QCoro::Task<Json> ProjectsApi::postComment(ProjectCommentWrite &write, int64_t taskId, CommentDraft draft,
                                           std::function<void(qint64, qint64)> onProgress) {
    return write.send(*_client, taskId, std::move(draft), std::move(onProgress));
}

// The body is moved only after the check has read it. A blank title, for example, ends in refused,
// and written is never called.
QCoro::Task<Json> ProjectsApi::createTask(int64_t projectId, Json body, BusinessWrite &write) {
    if (const auto fault = projects::validateProjectTask(body)) return refused(*fault);
    return written(write, *_client, projectPath(projectId, QStringLiteral("/tasks")), QStringLiteral("POST"), std::move(body));
}

// The check is the one for a new task, so a body with changed fields only is not enough: a new due
// date sent without the title is refused.
QCoro::Task<Json> ProjectsApi::updateTask(int64_t taskId, Json body, BusinessWrite &write) {
    if (const auto fault = projects::validateProjectTask(body)) return refused(*fault);
    return written(write, *_client, taskPath(taskId), QStringLiteral("PUT"), std::move(body));
}

QCoro::Task<Json> ProjectsApi::move(int64_t taskId, int64_t columnId, BusinessWrite &write, Json orderedIds) {
    // Both keys are always sent. Anything but an array as orderedIds becomes an empty list, so the
    // server never gets null there.
    Json body = {{"column_id", columnId}, {"ordered_ids", orderedIds.is_array() ? std::move(orderedIds) : Json::array()}};
    return written(write, *_client, taskPath(taskId, QStringLiteral("/move")), QStringLiteral("POST"), std::move(body));
}

// The project decides the path: "/users" without one, "/<id>/assignable-users" with one. An empty
// text leaves "q" out altogether.
QCoro::Task<Json> ProjectsApi::searchPeople(QString text, std::optional<int64_t> projectId) {
    const QString query = projects::projectQuery({{QStringLiteral("q"), Json(text.toStdString())}});
    if (!projectId) return _client->request(projectsPath(QStringLiteral("/users") + query));
    return _client->request(projectPath(*projectId, QStringLiteral("/assignable-users") + query));
}

// An exceptTaskId of 0 is still sent as "except=0", because projectQuery drops only null and empty
// texts.
QCoro::Task<Json> ProjectsApi::searchTasks(int64_t projectId, QString text, int64_t exceptTaskId) {
    const QString query =
        projects::projectQuery({{QStringLiteral("q"), Json(text.toStdString())}, {QStringLiteral("except"), Json(exceptTaskId)}});
    return _client->request(projectPath(projectId, QStringLiteral("/task-search") + query));
}

// The ids travel as one value, 3 and 8 as "3,8" before encoding. An empty list gives an empty
// text, so the request goes out without "ids" at all.
QCoro::Task<Json> ProjectsApi::byIds(std::vector<int64_t> ids) {
    QStringList texts;
    for (const int64_t id : ids) texts << QString::number(id);
    const QString query = projects::projectQuery({{QStringLiteral("ids"), Json(texts.join(QLatin1Char(',')).toStdString())}});
    return _client->request(projectsPath(QStringLiteral("/by-ids") + query));
}

QCoro::Task<Json> ProjectsApi::newProjectMeta() { return _client->request(projectsPath(QStringLiteral("/new-meta"))); }

QCoro::Task<Json> ProjectsApi::clients(QString text) {
    return _client->request(projectsPath(QStringLiteral("/clients") + projects::projectQuery({{QStringLiteral("q"), Json(text.toStdString())}})));
}

// No check runs here, unlike createTask: a form that wants the sentences of
// projects::validateProject calls it first.
QCoro::Task<Json> ProjectsApi::createProject(BusinessWrite &write, Json body) {
    return written(write, *_client, projectsPath(), QStringLiteral("POST"), std::move(body));
}
