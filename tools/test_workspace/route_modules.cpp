/*
 * Puts route modules into an install order in which each comes after the modules its "after" list
 * names. Names are checked first, then each round places one module. The result is either the full
 * order or an empty list with an error sentence, so the error has to be looked at first.
 */
#include "route_modules.h"

#include <QSet>
#include <algorithm>

namespace route_modules {

InstallOrder ordered(std::vector<RouteModule> modules) {
    QSet<QString> names;
    for (const RouteModule &module : modules) {
        if (names.contains(module.name)) return {{}, QStringLiteral("Two route modules are named %1.").arg(module.name)};
        names.insert(module.name);
    }
    // With unknown names refused here, a round below that places nothing can only mean a cycle.
    for (const RouteModule &module : modules) {
        for (const QString &earlier : module.after) {
            if (!names.contains(earlier)) {
                return {{}, QStringLiteral("The route module %1 follows %2, which no module folder holds.")
                                .arg(module.name, earlier)};
            }
        }
    }

    // Each round takes the first module whose every earlier module is in, so modules that name
    // nothing keep the order given.
    InstallOrder order;
    QSet<QString> placed;
    std::vector<bool> taken(modules.size(), false);
    while (order.modules.size() < modules.size()) {
        size_t next = modules.size();
        // Every round scans from the front: for A (after C), B, C the rounds take B, C, then A.
        for (size_t i = 0; i < modules.size() && next == modules.size(); ++i) {
            if (taken[i]) continue;
            const QStringList &after = modules[i].after;
            if (std::all_of(after.begin(), after.end(), [&](const QString &name) { return placed.contains(name); })) next = i;
        }
        if (next == modules.size()) {
            QStringList waiting;
            for (size_t i = 0; i < modules.size(); ++i) {
                if (!taken[i]) waiting.append(modules[i].name);
            }
            return {{}, QStringLiteral("The route modules %1 wait for each other.").arg(waiting.join(QStringLiteral(", ")))};
        }
        taken[next] = true;
        // The name is read before the move empties the entry.
        placed.insert(modules[next].name);
        order.modules.push_back(std::move(modules[next]));
    }
    return order;
}

} // namespace route_modules
