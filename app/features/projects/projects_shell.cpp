#include "features/projects/projects_shell.h"

#include "core/account/session.h"
#include "core/account/workspace_app.h"
#include "core/projects/projects.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "features/projects/projects_screen.h"
#include "ui/icons.h"
#include "ui/app_navigation.h"
#include "ui/navigation.h"
#include "ui/navigator.h"

namespace {

const QString kProjects = QLatin1String(projects::kAppId);
const QString kProjectTask = QLatin1String(projects::kTaskAppId);

QString numbered(const char *kind, int64_t id) { return QString::fromUtf8(kind) + QLatin1Char(' ') + QString::number(id); }

// The crumbs of a page pushed over the projects home: the home's own "Projects" crumb, which leads
// back to the home at its "Projects" section.
ShellModule::Crumbs crumbsOverHome(HomeScreen &home) {
    ShellModule::Crumbs crumbs = home.rootBreadcrumbs(kProjects);
    Navigator *navigator = home.navigator()->navigatorOf(kProjects);
    auto *screen = navigator ? qobject_cast<ProjectsScreen *>(navigator->root()) : nullptr;
    crumbs.append(screen ? screen->homeCrumb() : home.applicationBreadcrumb(QStringLiteral("Projects"), kProjects));
    return crumbs;
}

// A record's page over the projects home, made when it is pushed (the home is there by then).
ShellModule::RecordOpener pageOverHome(const char *kind) {
    return {.app = kProjects, .page = [kind](QPointer<HomeScreen> home, NotificationTarget target) {
                if (!home) return module_registry::ready({});
                const int64_t recordId = target.recordId().value_or(0);
                return module_registry::ready([home, kind, recordId]() -> QWidget * {
                    const ShellModule::Crumbs crumbs = home ? crumbsOverHome(*home) : ShellModule::Crumbs{};
                    return new ModulePlaceholder(kProjects, {.record = numbered(kind, recordId), .breadcrumbs = crumbs, .tabRoot = false});
                });
            }};
}

QCoro::Task<> openTaskStandIn(QWidget *context, Session &, int64_t taskId) {
    const std::function<QWidget *()> builder = [taskId]() -> QWidget * {
        return new ModulePlaceholder(kProjects, {.record = numbered("Task", taskId), .tabRoot = false});
    };
    co_await navigation::showOrvelModalAny(context, builder);
}

void installStandIns() {
    ProjectsScreen::setStandIns({
        .workspace = [](Session &, int64_t projectId, QList<OrvelBreadcrumb> crumbs) -> QWidget * {
            return new ModulePlaceholder(kProjects, {.record = numbered("Project", projectId), .breadcrumbs = std::move(crumbs),
                                                     .tabRoot = false});
        },
        .openTask = &openTaskStandIn,
        .portfolio = [](Session &, const QString &section) -> QWidget * {
            return new ModulePlaceholder(kProjects, {.record = section, .tabRoot = false});
        },
    });
}

} // namespace

namespace projects_shell {

ShellModule module() {
    installStandIns();
    return {
        .name = QStringLiteral("projects"),
        .core = {.apps = {workspace_app::entry(30, "projects", "Projects", "Boards, tasks and delivery", "Collaborate", "projects",
                                               nullptr, icons::kProjects)}},
        .apps = {kProjects},
        .railApps = {kProjects},
        .root = [](Session &session, const QString &, ShellModule::Crumbs) { return new ProjectsScreen(session); },
        .records = {{kProjects, pageOverHome("Project")}, {kProjectTask, pageOverHome("Task")}},
    };
}

} // namespace projects_shell
