/*
 * Keeps the process-wide list of modules and answers questions across all of them. add and remove
 * change the list and then rebuild the sorted catalogue, which catalogue() hands out by reference.
 * The other functions walk the list in its order, so that order decides which toast kind wins and
 * how badges and notices are lined up. Nothing here locks, so calls belong on the UI thread.
 */
#include "core/account/module_descriptor.h"

#include "core/account/refresh.h"
#include "core/base/async.h"
#include "core/net/realtime_events.h"

#include <algorithm>

namespace {

// Modules are added at start-up on the UI thread, before any account signs in.
QList<std::shared_ptr<const ModuleDescriptor>> &modules() {
    static QList<std::shared_ptr<const ModuleDescriptor>> added;
    return added;
}

// The entries of all modules, by position; made anew whenever a module is added.
QList<WorkspaceApp> &catalogueEntries() {
    static QList<WorkspaceApp> all;
    return all;
}

void collectEntries() {
    QList<WorkspaceApp> all;
    for (const auto &module : modules()) all += module->apps;
    // Stable, so entries with equal positions stay in the order of their modules.
    std::stable_sort(all.begin(), all.end(),
                     [](const WorkspaceApp &a, const WorkspaceApp &b) { return a.position < b.position; });
    catalogueEntries() = std::move(all);
}

} // namespace

namespace module_descriptor {

void add(ModuleDescriptor module) {
    // Every realtime connection hands on the events the modules listen to.
    static const bool listening = [] {
        // Registered once, on the first add. The test walks the list anew for each event, so
        // modules added, replaced or removed later are taken into account.
        realtime::handOnAlso([](const QString &event) {
            for (const auto &added : modules()) {
                for (const ModuleRealtimeEvent &listened : added->attention.realtime) {
                    if (listened.name == event) return true;
                }
                for (const ModuleAlertFeed &feed : added->attention.feeds) {
                    if (feed.pollOn.contains(event)) return true;
                }
            }
            return false;
        });
        return true;
    }();
    (void)listening;
    // Has to come before the descriptor is moved from below.
    for (const auto &store : module.stores) session::plugByDefault(store);
    auto added = std::make_shared<const ModuleDescriptor>(std::move(module));
    auto &all = modules();
    const auto same = std::find_if(all.begin(), all.end(), [&added](const auto &existing) { return existing->name == added->name; });
    if (same != all.end()) {
        *same = std::move(added);
    } else {
        all.append(std::move(added));
    }
    collectEntries();
}

void remove(const QString &name) {
    modules().removeIf([&name](const auto &module) { return module->name == name; });
    collectEntries();
}

QList<std::shared_ptr<const ModuleDescriptor>> all() {
    return modules();
}

// The pointers lead into the descriptors and last as long as those do; removing or replacing a
// module can leave them dangling, so they are not for keeping.
QList<const ModuleBadge *> badges() {
    QList<const ModuleBadge *> found;
    for (const auto &module : modules()) {
        if (module->badge) found << &*module->badge;
    }
    return found;
}

const QList<WorkspaceApp> &catalogue() {
    return catalogueEntries();
}

void watchBadges(Session &session) {
    if (session.isClosed()) return;
    for (const ModuleBadge *badge : badges()) {
        if (!badge->module.isEmpty() && !session.hasModule(badge->module)) continue;
        Resource &resource = badge->source(session);
        // A source that has data or is busy is left alone, so repeated calls do not start a second
        // load.
        if (!resource.data() && !resource.busy()) async::spawn(resource.reload());
    }
}

std::optional<ModuleToastKind> toastKind(const NotificationTarget &target, const Json &payload) {
    // Two passes over all modules: a catch-all in the first module still loses to a specific kind
    // in the last one.
    for (const bool fallback : {false, true}) {
        for (const auto &module : modules()) {
            for (const ModuleToastKind &kind : module->attention.toasts) {
                if (kind.fallback == fallback && kind.takes && kind.takes(target, payload)) return kind;
            }
        }
    }
    return std::nullopt;
}

QList<ResourceUpdate> realtimeNotices(const QString &event, const Json &data) {
    QList<ResourceUpdate> notices;
    for (const auto &module : modules()) {
        for (const ModuleRealtimeEvent &listened : module->attention.realtime) {
            if (listened.name == event && listened.refreshes) notices << listened.refreshes(data);
        }
    }
    return notices;
}

int64_t ridingCount(const Session &session) {
    int64_t riding = 0;
    for (const ModuleBadge *badge : badges()) {
        // Riding counts of 2 and 3 give 5; a badge with its own application is left out, as its
        // entry shows it.
        if (badge->app.isEmpty()) riding += badge->count(session);
    }
    return riding;
}

} // namespace module_descriptor
