#include "features/projects/projects_shell.h"

#include "core/account/session.h"
#include "core/account/workspace_app.h"
#include "core/projects/projects.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "features/projects/projects_screen.h"
#include "ui/icons.h"
#include "ui/navigation.h"

namespace {

const QString kProjects = QLatin1String(projects::kAppId);
const QString kProjectTask = QLatin1String(projects::kTaskAppId);

QString numbered(const char *kind, int64_t id) { return QString::fromUtf8(kind) + QLatin1Char(' ') + QString::number(id); }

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
        .records = {{kProjects,
                     {.page = [](QPointer<HomeScreen> home, NotificationTarget target) {
                          if (!home) return module_registry::ready({});
                          const ShellModule::Crumbs crumbs{home->applicationBreadcrumb(QStringLiteral("Projects"), kProjects)};
                          const int64_t projectId = target.recordId().value_or(0);
                          return module_registry::ready([crumbs, projectId] {
                              return new ModulePlaceholder(kProjects, {.record = numbered("Project", projectId), .breadcrumbs = crumbs,
                                                                       .tabRoot = false});
                          });
                      }}},
                    {kProjectTask, module_registry::recordPage(
                                       [](Session &, int64_t taskId) {
                                           return new ModulePlaceholder(kProjects, {.record = numbered("Task", taskId), .tabRoot = false});
                                       },
                                       kProjects)}},
    };
}

} // namespace projects_shell
