#pragma once
// What an initiative's screen loads and writes, without a widget: one section at a time into a
// ProjectsController (newest load wins), answered as {"section": its name, "reply": the reply} so
// a screen can tell which section a reply belongs to, and the member actions through
// ProjectMemberWrites (one guard per action and member, kept while an outcome is unknown).
//
//     InitiativeController initiative(session, 5);
//     co_await initiative.load(QStringLiteral("Overview"));
//     co_await initiative.addMember(7);

#include "core/base/json.h"
#include "core/projects/initiative_sections.h"
#include "core/projects/projects_api.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ProjectMemberWrites;
class ProjectsController;
class Session;

class InitiativeController : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<Json>(QString)>;

    InitiativeController(Session &session, int64_t initiativeId, QObject *parent = nullptr);
    ~InitiativeController() override;

    int64_t initiativeId() const { return _initiativeId; }
    ProjectsController &state() const { return *_state; }
    const ProjectMemberWrites &memberWrites() const { return *_memberWrites; }

    // The section's reply; completes when the load ended, failed or was superseded.
    QCoro::Task<> load(QString section);

    // The workspace's people, any of whom may become a member.
    Search peopleSearch() const;
    QCoro::Task<Json> addMember(int64_t userId);
    QCoro::Task<Json> setRole(int64_t memberId, QString role);
    QCoro::Task<Json> removeMember(int64_t memberId);

private:
    InitiativeApi _api;
    ProjectsApi _projectsApi;
    int64_t _initiativeId;
    ProjectsController *_state;
    std::unique_ptr<ProjectMemberWrites> _memberWrites;
};
