/*
 * Loads one section of an initiative and writes changes to its membership. A load packs the
 * request into a fetch closure and hands it to the state object, while the three member actions
 * each build a method and a JSON body and pass them to one shared write runner, together with an
 * action name and an id.
 */
#include "core/projects/initiative_controller.h"

#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_member_writes.h"
#include "core/projects/projects_controller.h"

namespace {

// Both ids and names arrive by value because the coroutine's frame has to own them: section is
// read again after the request has suspended and resumed.
QCoro::Task<Json> answeredSection(InitiativeApi api, int64_t initiativeId, QString section) {
    Json reply = co_await api.section(initiativeId, section);
    Json answered = Json::object();
    answered["section"] = section.toStdString();
    answered["reply"] = std::move(reply);
    co_return answered;
}

// Takes its client by value, since the picker may run it after the screen has gone.
QCoro::Task<Json> peopleSearch(ProjectsApi api, QString text) { co_return co_await api.searchPeople(std::move(text)); }

} // namespace

InitiativeController::InitiativeController(Session &session, int64_t initiativeId, QObject *parent)
    : QObject(parent), _api(session.client()), _projectsApi(session.client()), _initiativeId(initiativeId),
      _state(new ProjectsController(this)), _memberWrites(std::make_unique<ProjectMemberWrites>()) {}

// The state object is a QObject child, deleted only after this body and the members are gone, so
// it is disposed of here while they still exist.
InitiativeController::~InitiativeController() { _state->dispose(); }

QCoro::Task<> InitiativeController::load(QString section) {
    // Captures copies and not this. The lambda is no coroutine itself; it passes its captures on
    // as by-value arguments, so the task does not depend on the closure.
    ProjectsController::Fetch fetch = [api = _api, id = _initiativeId, section] { return answeredSection(api, id, section); };
    return _state->load(std::move(fetch));
}

InitiativeController::Search InitiativeController::peopleSearch() const {
    return [api = _projectsApi](QString text) { return ::peopleSearch(api, std::move(text)); };
}

QCoro::Task<Json> InitiativeController::addMember(int64_t userId) {
    Json body = Json::object();
    body["user_id"] = userId;
    body["role"] = "member";
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    // Keyed by the user's id, whereas setRole and removeMember key by the member's id.
    return _memberWrites->run(_projectsApi.client(), QStringLiteral("add"), userId, initiative_sections::membersPath(_initiativeId),
                              std::move(options));
}

QCoro::Task<Json> InitiativeController::setRole(int64_t memberId, QString role) {
    Json body = Json::object();
    body["role"] = role.toStdString();
    BusinessWriteOptions options{.method = QStringLiteral("PUT"), .body = std::move(body)};
    return _memberWrites->run(_projectsApi.client(), QStringLiteral("role"), memberId, initiative_sections::memberPath(_initiativeId, memberId),
                              std::move(options));
}

QCoro::Task<Json> InitiativeController::removeMember(int64_t memberId) {
    BusinessWriteOptions options{.method = QStringLiteral("DELETE"), .body = Json::object()};
    return _memberWrites->run(_projectsApi.client(), QStringLiteral("remove"), memberId,
                              initiative_sections::memberPath(_initiativeId, memberId), std::move(options));
}
