#include "features/home/module_registry.h"

#include "core/account/session.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace {

// Modules are added at start-up (and by tests) on the UI thread, which is the only one that
// opens applications.
QList<std::shared_ptr<const ShellModule>> &modules() {
    static QList<std::shared_ptr<const ShellModule>> added;
    return added;
}

// What the module added last offers: `pick` reads a module's entry, empty when it has none. Later
// modules take over from earlier ones, so the search runs from the newest.
template <typename Pick>
auto fromLatest(Pick pick) -> std::invoke_result_t<Pick, const ShellModule &> {
    const auto &all = modules();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (auto found = pick(**it)) return found;
    }
    return {};
}

// A module's entry under a key of one of its tables, as fromLatest's pick wants it.
template <typename Table, typename Key>
std::optional<typename Table::mapped_type> entryOf(const Table &table, const Key &key) {
    const auto found = table.constFind(key);
    if (found == table.cend()) return std::nullopt;
    return *found;
}

// What opens a catalogue application that no module's screens answer for (its module is not built
// yet): the one "not available" page, on the rail where the catalogue puts it. Null for an id the
// catalogue does not list. Made once per application.
std::shared_ptr<const ShellModule> notAvailable(const QString &appId) {
    static QHash<QString, std::shared_ptr<const ShellModule>> made;
    if (const auto known = made.constFind(appId); known != made.cend()) return *known;
    const QList<WorkspaceApp> &catalogue = module_descriptor::catalogue();
    const auto entry = std::find_if(catalogue.cbegin(), catalogue.cend(), [&appId](const WorkspaceApp &app) {
        return app.id == appId;
    });
    if (entry == catalogue.cend()) return nullptr;
    auto module = std::make_shared<const ShellModule>(ShellModule{
        .placeholder = true,
        .apps = {appId},
        .railApps = entry->rail ? QStringList{appId} : QStringList(),
        .root = [](Session &, const QString &id, ShellModule::Crumbs crumbs) -> QWidget * {
            return new ModulePlaceholder(id, {.breadcrumbs = std::move(crumbs)});
        }});
    made.insert(appId, module);
    return module;
}

} // namespace

namespace module_registry {

void add(ShellModule module) {
    if (!module.core.apps.isEmpty() || !module.core.stores.empty() || module.core.badge ||
        !module.core.attention.empty()) {
        if (module.core.name.isEmpty()) module.core.name = module.name;
        module_descriptor::add(module.core);
    }
    modules().append(std::make_shared<const ShellModule>(std::move(module)));
}

void remove(const QString &name) {
    modules().removeIf([&name](const std::shared_ptr<const ShellModule> &module) { return module->name == name; });
}

QList<std::shared_ptr<const ShellModule>> all() { return modules(); }

std::shared_ptr<const ShellModule> forApp(const QString &appId) {
    const auto &all = modules();
    const auto found = std::find_if(all.crbegin(), all.crend(), [&appId](const auto &module) {
        return module->apps.contains(appId);
    });
    if (found != all.crend()) return *found;
    return notAvailable(appId);
}

std::optional<ShellModule::RecordOpener> recordOpener(const QString &kind) {
    return fromLatest([&kind](const ShellModule &module) { return entryOf(module.records, kind); });
}

bool isRailApp(const QString &appId) {
    const auto module = forApp(appId);
    return module && module->railApps.contains(appId);
}

QList<std::function<void(HomeScreen &home)>> attachments() {
    QList<std::function<void(HomeScreen &home)>> all;
    for (const auto &module : modules()) {
        if (module->attach) all.append(module->attach);
    }
    return all;
}

QList<ShellModule::NotificationRoute> notificationRoutes() {
    QList<ShellModule::NotificationRoute> routes;
    for (const auto &module : modules()) routes += module->notifications;
    return routes;
}

std::function<QWidget *(HomeScreen &home)> page(int page) {
    return fromLatest([page](const ShellModule &module) { return entryOf(module.pages, page); })
        .value_or(nullptr);
}

decltype(ShellModule::conversation) conversation() {
    return fromLatest([](const ShellModule &module) { return module.conversation; });
}

std::function<QWidget *(Session &session)> pathPage(const QString &path) {
    return fromLatest([&path](const ShellModule &module) { return entryOf(module.pathPages, path); })
        .value_or(nullptr);
}

std::function<void(HomeScreen &home)> action(const QString &name) {
    return fromLatest([&name](const ShellModule &module) { return entryOf(module.actions, name); })
        .value_or(nullptr);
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
