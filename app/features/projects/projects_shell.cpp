#include "features/projects/projects_shell.h"

#include "core/account/session.h"
#include "core/account/workspace_app.h"
#include "core/projects/projects.h"
#include "features/home/home_screen.h"
#include "features/projects/project_task_screen.h"
#include "features/projects/project_workspace.h"
#include "features/projects/projects_screen.h"
#include "ui/icons.h"
#include "ui/app_navigation.h"
#include "ui/navigation.h"
#include "ui/navigator.h"

namespace {

const QString kProjects = QLatin1String(projects::kAppId);
const QString kProjectTask = QLatin1String(projects::kTaskAppId);

// The crumbs of a page pushed over the projects home: the home's own "Projects" crumb, which leads
// back to the home at its "Projects" section.
ShellModule::Crumbs crumbsOverHome(HomeScreen &home) {
    ShellModule::Crumbs crumbs = home.rootBreadcrumbs(kProjects);
    Navigator *navigator = home.navigator()->navigatorOf(kProjects);
    auto *screen = navigator ? qobject_cast<ProjectsScreen *>(navigator->root()) : nullptr;
    crumbs.append(screen ? screen->homeCrumb() : home.applicationBreadcrumb(QStringLiteral("Projects"), kProjects));
    return crumbs;
}

// A project or task a notification opened: its workspace or its screen over the projects home,
// under the home's own "Projects" crumb (and, for a project, without a back action).
template <class Page>
ShellModule::RecordOpener pageOverHome() {
    return {.app = kProjects, .page = [](QPointer<HomeScreen> home, NotificationTarget target) {
                if (!home) return module_registry::ready({});
                QPointer<Session> owner(&home->session());
                const int64_t recordId = target.recordId().value_or(0);
                return module_registry::ready([home, owner, recordId]() -> QWidget * {
                    const ShellModule::Crumbs crumbs = home ? crumbsOverHome(*home) : ShellModule::Crumbs{};
                    return new Page(*owner, recordId, crumbs);
                });
            }};
}

} // namespace

namespace projects_shell {

ShellModule module() {
    return {
        .name = QStringLiteral("projects"),
        .core = {.apps = {workspace_app::entry(30, "projects", "Projects", "Boards, tasks and delivery", "Collaborate", "projects",
                                               nullptr, icons::kProjects)}},
        .apps = {kProjects},
        .railApps = {kProjects},
        .root = [](Session &session, const QString &, ShellModule::Crumbs) { return new ProjectsScreen(session); },
        .records = {{kProjects, pageOverHome<ProjectWorkspace>()}, {kProjectTask, pageOverHome<ProjectTaskScreen>()}},
    };
}

} // namespace projects_shell
