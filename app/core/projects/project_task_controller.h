#pragma once
// What one task's screen loads and writes, without a widget: the task (newest load wins, see
// ProjectsController), the quick actions that share one BusinessWrite (after one whose outcome
// stayed unknown only that same action goes out again, under the same request id), the comment
// sender, attachment uploads, the searches its pickers run, and the submits of its forms, each
// carrying a write of its own for as long as the form holds the submit.
//
//     ProjectTaskController task(session, 42);
//     connect(&task.state(), &Notifier::changed, this, &Screen::rebuild);
//     co_await task.reload();
//     co_await task.act(QStringLiteral("/watch"));            // POST .../tasks/42/watch
//     project_widgets::ProjectSubmit submit = task.timeSubmit();
//
// The controller may be destroyed while a write or load runs: the write still ends for its
// caller, and a load no longer changes anything.

#include "core/base/json.h"
#include "core/projects/project_comment_write.h"
#include "core/projects/projects_api.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BusinessWrite;
class ProjectsController;
class Session;

class ProjectTaskController : public QObject {
    Q_OBJECT
public:
    // A form's submit: given the form's values, the reply of its write.
    using Submit = std::function<QCoro::Task<Json>(Json)>;

    ProjectTaskController(Session &session, int64_t taskId, QObject *parent = nullptr);
    ~ProjectTaskController() override;

    int64_t taskId() const { return _taskId; }
    ProjectsController &state() const { return *_state; }
    // The loaded task ({} while none).
    Json task() const;
    // The workspace's address, for links and pictures in the task.
    QString workspace() const;
    // The guard of the quick actions.
    const BusinessWrite &write() const { return *_write; }
    const ProjectCommentWrite &commentWrite() const { return _commentWrite; }

    QCoro::Task<> reload();

    // A quick action on the task: POST (or the method) to the task's path followed by the suffix
    // ("/watch", "/relations/7", "" for the task itself).
    QCoro::Task<Json> act(QString suffix, Json body = Json::object(), QString method = QStringLiteral("POST"));
    // Quick actions on records of the task: deleting an attachment, reacting to or deleting a comment.
    QCoro::Task<Json> removeAttachment(int64_t attachmentId);
    QCoro::Task<Json> reactToComment(int64_t commentId, QString emoji);
    QCoro::Task<Json> removeComment(int64_t commentId);
    // DELETE of the task itself.
    QCoro::Task<Json> remove();

    // The project's tags to choose from.
    QCoro::Task<Json> projectTags() const;
    // The tasks of the task's project this one may be linked to.
    QCoro::Task<Json> searchTasks(int64_t projectId, QString text) const;
    QCoro::Task<Json> uploadAttachment(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress);
    QCoro::Task<Json> postComment(CommentDraft draft, std::function<void(qint64, qint64)> onProgress);

    // The forms' submits. `stored` is the description as the server keeps it (it may hold HTML)
    // and `shown` the text the form showed instead: a description left as shown goes back as stored.
    Submit editSubmit(Json stored, QString shown) const;
    Submit fieldSubmit(int64_t definitionId, QString type, QStringList options) const;
    Submit relationSubmit(int64_t otherTaskId) const;
    Submit timeSubmit() const;
    Submit commentEditSubmit(int64_t commentId) const;

private:
    QCoro::Task<Json> quick(QString path, QString method, Json body);

    ProjectsApi _api;
    int64_t _taskId;
    ProjectsController *_state;
    std::unique_ptr<BusinessWrite> _write;
    ProjectCommentWrite _commentWrite;
};

namespace project_task_controller {

// The creation of a task in a project, given the new task's body: one write for as long as the
// submit is held; a body validateProjectTask refuses is never sent.
ProjectTaskController::Submit creation(Session &session, int64_t projectId);
// The workspace's address of the session's account.
QString workspace(Session &session);

} // namespace project_task_controller
