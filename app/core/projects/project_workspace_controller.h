#pragma once
// What a project's workspace loads and writes, without a widget: the board (newest load wins, see
// ProjectsController), the overview, a task's move through one BusinessWrite (a move whose outcome
// stayed unknown goes out again only as the very same move, under the same request id, until
// forgetMove() starts afresh), and the member actions through ProjectMemberWrites (one guard per
// action and member).
//
//     ProjectWorkspaceController project(session, 3);
//     connect(&project.board(), &Notifier::changed, this, &Workspace::redraw);
//     co_await project.loadBoard();
//     co_await project.move(taskId, columnId, orderedIds);
//     co_await project.setRole(memberId, QStringLiteral("viewer"));

#include "core/base/json.h"
#include "core/projects/projects_api.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class BusinessWrite;
class ProjectMemberWrites;
class ProjectsController;
class Session;

class ProjectWorkspaceController : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<Json>(QString)>;

    ProjectWorkspaceController(Session &session, int64_t projectId, QObject *parent = nullptr);
    ~ProjectWorkspaceController() override;

    int64_t projectId() const { return _projectId; }
    ProjectsController &board() const { return *_board; }
    const BusinessWrite &moveWrite() const { return *_moveWrite; }
    const ProjectMemberWrites &memberWrites() const { return *_memberWrites; }

    // The board again; completes when the load ended, failed or was superseded.
    QCoro::Task<> loadBoard();
    QCoro::Task<Json> overview() const;

    // Moves the task to the column, the column's tasks in the given order, through the move write.
    QCoro::Task<Json> move(int64_t taskId, int64_t columnId, Json orderedIds);
    // Drops a held move: the next move goes out under a new request id.
    void forgetMove();

    // The people who may become members.
    Search assignableSearch() const;
    QCoro::Task<Json> addMember(int64_t userId);
    QCoro::Task<Json> setRole(int64_t memberId, QString role);
    QCoro::Task<Json> removeMember(int64_t memberId);

private:
    ProjectsApi _api;
    int64_t _projectId;
    ProjectsController *_board;
    std::unique_ptr<BusinessWrite> _moveWrite;
    std::unique_ptr<ProjectMemberWrites> _memberWrites;
};
