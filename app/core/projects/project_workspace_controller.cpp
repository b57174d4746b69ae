/*
 * Ties the loads and writes of one project to a single project id and passes the work on to the
 * board controller, the API and the member writes. The methods hand back the task of the call
 * beneath them, so failures reach the caller through that task. The move write lives on between
 * calls, which is what lets a repeated move be recognised, and only forgetMove() replaces it.
 */
#include "core/projects/project_workspace_controller.h"

#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_member_writes.h"
#include "core/projects/projects_controller.h"

ProjectWorkspaceController::ProjectWorkspaceController(Session &session, int64_t projectId, QObject *parent)
    : QObject(parent), _api(session.client()), _projectId(projectId), _board(new ProjectsController(this)),
      _moveWrite(std::make_unique<BusinessWrite>()), _memberWrites(std::make_unique<ProjectMemberWrites>()) {}

// The board is a child object, deleted by ~QObject after the members here are gone, so it is
// disposed while they still exist.
ProjectWorkspaceController::~ProjectWorkspaceController() { _board->dispose(); }

QCoro::Task<> ProjectWorkspaceController::loadBoard() {
    // The fetch owns copies of the API and the id and does not refer back to this controller.
    return _board->load([api = _api, id = _projectId] { return ProjectsApi(api).board(id); });
}

QCoro::Task<Json> ProjectWorkspaceController::overview() const { return ProjectsApi(_api).overview(_projectId); }

QCoro::Task<Json> ProjectWorkspaceController::move(int64_t taskId, int64_t columnId, Json orderedIds) {
    return _api.move(taskId, columnId, *_moveWrite, std::move(orderedIds));
}

// Swapping the object ends any reference taken earlier from moveWrite().
void ProjectWorkspaceController::forgetMove() { _moveWrite = std::make_unique<BusinessWrite>(); }

ProjectWorkspaceController::Search ProjectWorkspaceController::assignableSearch() const {
    return [api = _api, projectId = _projectId](QString text) mutable { return api.searchPeople(std::move(text), projectId); };
}

QCoro::Task<Json> ProjectWorkspaceController::addMember(int64_t userId) {
    Json body = {{"user_id", userId}};
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    // Keyed by the user id, since someone being added has no member id yet; the other two actions
    // use the member id. The action name keeps the guards apart, so adding user 5 does not meet a
    // role change of member 5.
    return _memberWrites->run(_api.client(), QStringLiteral("add"), userId, projects_api::membersPath(_projectId), std::move(options));
}

QCoro::Task<Json> ProjectWorkspaceController::setRole(int64_t memberId, QString role) {
    Json body = {{"role", role.toStdString()}};
    BusinessWriteOptions options{.method = QStringLiteral("PUT"), .body = std::move(body)};
    return _memberWrites->run(_api.client(), QStringLiteral("role"), memberId, projects_api::memberPath(_projectId, memberId),
                              std::move(options));
}

QCoro::Task<Json> ProjectWorkspaceController::removeMember(int64_t memberId) {
    BusinessWriteOptions options{.method = QStringLiteral("DELETE"), .body = Json::object()};
    return _memberWrites->run(_api.client(), QStringLiteral("remove"), memberId, projects_api::memberPath(_projectId, memberId),
                              std::move(options));
}
