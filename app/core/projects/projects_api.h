#pragma once
// The client of the workspace's projects interface. It keeps nothing but the account's client, so
// any screen makes one (or copies one) when it needs it; the paths live here and nowhere else.
//
// Reads go straight through the client and give the whole reply map. The writes run through a
// BusinessWrite the caller owns, so a write whose outcome stayed uncertain is sent again under the
// same "Idempotency-Key". Task writes are checked first (projects::validateProjectTask): a fault
// fails at once with its sentence, nothing is sent and the write is not touched.
//
//     ProjectsApi api(session.client());
//     const Json page = co_await api.directory(2);          // "projects", "has_more"
//     BusinessWrite create;                                 // one per form
//     co_await api.createProject(create, body);

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;
class Session;
class ProjectCommentWrite;
struct CommentDraft;

namespace projects_api {

inline constexpr auto kProjectsPath = "/api/v1/projects";

// The paths of the writes screens send through their own guards (members, task actions).
QString membersPath(int64_t projectId);
QString memberPath(int64_t projectId, int64_t memberId);
// "/api/v1/projects/tasks/<id>" followed by the rest ("/watch", "/relations/7", ...).
QString taskPath(int64_t taskId, const QString &rest = {});
QString attachmentPath(int64_t attachmentId);
// A comment of a task's discussion, followed by the rest ("/react").
QString commentPath(int64_t taskId, int64_t commentId, const QString &rest = {});
// A project's settings: the whole list of "columns" or "tags", its custom properties and one of them.
QString settingsListPath(int64_t projectId, const QString &section);
QString propertiesPath(int64_t projectId);
QString propertyPath(int64_t projectId, int64_t propertyId);

} // namespace projects_api

class ProjectsApi {
public:
    explicit ProjectsApi(ApiClient &client) : _client(&client) {}
    // The account's client; the session must outlive the calls.
    explicit ProjectsApi(Session &session);

    ApiClient &client() const { return *_client; }

    // One page of the directory (from 1).
    QCoro::Task<Json> directory(int page);
    // The user's tasks across projects: "open", "done" or "all".
    QCoro::Task<Json> myTasks(QString tab);
    QCoro::Task<Json> board(int64_t projectId);
    QCoro::Task<Json> overview(int64_t projectId);
    // GET /api/v1/projects/<id>/<tab> with the query values.
    QCoro::Task<Json> tab(int64_t projectId, QString tabName, Json query = Json::object());
    QCoro::Task<Json> task(int64_t taskId);
    // A write on one of this interface's paths (taskPath, memberPath, ...) that a screen's own form
    // sends, through the write the screen owns.
    QCoro::Task<Json> send(BusinessWrite &write, QString path, QString method, Json body);
    // One file to a task's attachments, with its progress (bytes sent, bytes in all).
    QCoro::Task<Json> uploadAttachment(int64_t taskId, QString fileName, QByteArray bytes,
                                       std::function<void(qint64, qint64)> onProgress);
    // A comment of a task's discussion, through the screen's comment sender.
    QCoro::Task<Json> postComment(ProjectCommentWrite &write, int64_t taskId, CommentDraft draft,
                                  std::function<void(qint64, qint64)> onProgress);
    QCoro::Task<Json> createTask(int64_t projectId, Json body, BusinessWrite &write);
    QCoro::Task<Json> updateTask(int64_t taskId, Json body, BusinessWrite &write);
    QCoro::Task<Json> move(int64_t taskId, int64_t columnId, BusinessWrite &write, Json orderedIds);
    // People of the workspace, or those a project's tasks may be assigned to.
    QCoro::Task<Json> searchPeople(QString text, std::optional<int64_t> projectId = std::nullopt);
    QCoro::Task<Json> searchTasks(int64_t projectId, QString text, int64_t exceptTaskId);

    // The directory's own calls: the rows of the given projects, what a new project may be, the
    // clients a project may be billed to, and the creation of a project.
    QCoro::Task<Json> byIds(std::vector<int64_t> ids);
    QCoro::Task<Json> newProjectMeta();
    QCoro::Task<Json> clients(QString text);
    QCoro::Task<Json> createProject(BusinessWrite &write, Json body);

private:
    ApiClient *_client;
};
