#pragma once
// What the projects home loads and writes, without a widget: the directory ("All" a page at a
// time, "Recent" in the order the user opened them, "Starred"), the user's tasks by tab, the next
// page of the directory, and the creation of a project. One loader holds what shows; only the
// newest load is applied (see ProjectsController).
//
//     ProjectsDirectoryController directory(session, preferences);
//     co_await directory.loadProjects(QStringLiteral("All"));
//     co_await directory.loadMore();                 // page 2, appended under "projects"
//
// Paging: a page counts as loaded only once its rows arrived, so a failed "Load more" asks for the
// same page again; a load of "All" starts again at page 1.

#include "core/base/json.h"
#include "core/projects/projects_api.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class ProjectPreferences;
class ProjectsController;
class Session;

class ProjectsDirectoryController : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<Json>(QString)>;
    using Submit = std::function<QCoro::Task<Json>(Json)>;

    ProjectsDirectoryController(Session &session, ProjectPreferences *preferences, QObject *parent = nullptr);
    ~ProjectsDirectoryController() override;

    ProjectsController &state() const { return *_state; }
    // The last page of "All" that arrived.
    int page() const { return _page; }

    // The directory under the filter: "All", "Recent" or "Starred".
    QCoro::Task<> loadProjects(QString filter);
    // The user's tasks: "open", "done" or "all".
    QCoro::Task<> loadMyTasks(QString tab);
    // The page after the last one that arrived, appended; nothing while a load runs.
    QCoro::Task<> loadMore();

    // What a new project may be: "statuses", "currencies", "default_manager", "reporting_units", ...
    QCoro::Task<Json> newProjectMeta() const;
    Search peopleSearch() const;
    Search clientSearch() const;
    // The new project form's submit: the values are checked (projects::validateProject) and sent as
    // projects_directory_controller::projectBody, through one write for as long as it is held.
    Submit creation() const;

private:
    QCoro::Task<> load(std::function<QCoro::Task<Json>()> fetch);

    ProjectsApi _api;
    QPointer<ProjectPreferences> _preferences;
    ProjectsController *_state;
    int _page = 1;
};

namespace projects_directory_controller {

// The new project's body from the form's checked text values: ids as whole numbers or null, the
// budget as decimal text (never through a floating-point number), flags as booleans, empty dates
// as null, and "reporting_unit_ids" (comma-separated) as a list of whole numbers.
Json projectBody(const Json &values);

} // namespace projects_directory_controller
