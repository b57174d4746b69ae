#include "features/home/module_registry.h"

#include "core/account/session.h"
#include "features/home/home_screen.h"

#include <algorithm>

namespace {

// Modules are added at start-up (and by tests) on the UI thread, which is the only one that
// opens applications.
QList<std::shared_ptr<const ShellModule>> &modules() {
    static QList<std::shared_ptr<const ShellModule>> added;
    return added;
}

} // namespace

namespace module_registry {

void add(ShellModule module) {
    if (!module.core.apps.isEmpty() || !module.core.stores.empty() || module.core.badge) {
        if (module.core.name.isEmpty()) module.core.name = module.name;
        module_descriptor::add(module.core);
    }
    modules().append(std::make_shared<const ShellModule>(std::move(module)));
}

void remove(const QString &name) {
    modules().removeIf([&name](const std::shared_ptr<const ShellModule> &module) { return module->name == name; });
}

std::shared_ptr<const ShellModule> forApp(const QString &appId) {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->apps.contains(appId)) return *it;
    }
    return nullptr;
}

std::optional<ShellModule::RecordOpener> recordOpener(const QString &kind) {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (const auto found = (*it)->records.constFind(kind); found != (*it)->records.cend()) return *found;
    }
    return std::nullopt;
}

bool isRailApp(const QString &appId) {
    const auto module = forApp(appId);
    return module && module->railApps.contains(appId);
}

QList<ShellModule::NotificationRoute> notificationRoutes() {
    QList<ShellModule::NotificationRoute> routes;
    for (const auto &module : modules()) routes += module->notifications;
    return routes;
}

std::function<QWidget *(HomeScreen &home)> page(int page) {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (const auto found = (*it)->pages.constFind(page); found != (*it)->pages.cend()) return *found;
    }
    return {};
}

decltype(ShellModule::conversation) conversation() {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->conversation) return (*it)->conversation;
    }
    return {};
}

std::function<void(HomeScreen &home)> action(const QString &name) {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (const auto found = (*it)->actions.constFind(name); found != (*it)->actions.cend()) return *found;
    }
    return {};
}

ShellModule::RecordOpener recordPage(std::function<QWidget *(Session &session, int64_t recordId)> page, QString app) {
    return {.app = std::move(app), .page = [page = std::move(page)](QPointer<HomeScreen> home, NotificationTarget target) {
                if (!home) return ready({});
                QPointer<Session> owner(&home->session());
                const int64_t recordId = target.recordId().value_or(0);
                return ready([owner, recordId, page] { return page(*owner, recordId); });
            }};
}

QCoro::Task<ShellModule::PageBuilder> ready(ShellModule::PageBuilder page) { co_return page; }

} // namespace module_registry
