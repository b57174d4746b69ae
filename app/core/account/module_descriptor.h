#pragma once
// One module as the layers under the screens know it: its catalogue entries, its per-account
// stores and its badge. The
// screens' half of a module (features/home/module_registry.h) carries this half, so a module joins
// the application with one registration line (features/root/modules.cpp), and the session, the
// notification hub, the rail, the tab bar and the account switcher find it here instead of
// naming it.
//
//     ModuleDescriptor mail::module() {
//         return {.name = QStringLiteral("mail"),
//                 .stores = {{mail::kDraftsComponent, [](Session &s) { return std::make_unique<DraftsPart>(s); }}},
//                 .badge = ModuleBadge{.module = QStringLiteral("mail"), .source = mail::summary,
//                                      .count = mail::focusedUnread, .app = QStringLiteral("mail"),
//                                      .noun = QStringLiteral("unread email")}};
//     }

#include "core/account/session.h"
#include "core/account/workspace_app.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Resource;

// A count the module adds to an account's attention: on its rail entry and phone tab (or on the
// activity page), in the account switcher and in the account's total.
struct ModuleBadge {
    // The module the account must have for the count to load early ("mail"); any account when empty.
    QString module = {};
    // The live resource the count is read from. It loads early, so every account's total is known
    // without the account having been in front; its changes are the count's.
    std::function<Resource &(Session &session)> source = {};
    // The count once the source has loaded, else 0; makes nothing.
    std::function<int64_t(const Session &session)> count = {};
    // The application whose rail entry and tab show the count; when empty the count rides on the
    // activity page, shown instead of the activity's own count while any is pending.
    QString app = {};
    // What one counted thing is called in an account's summary ("unread email").
    QString noun = {};
};

struct ModuleDescriptor {
    // Names the module, as its screens' half does.
    QString name = {};
    // Its entries in the catalogue of applications, each with its glyph and position.
    QList<WorkspaceApp> apps = {};
    // Its per-account stores, each under its kind (session_components.h says when each is sent,
    // flushed, closed and purged); plugged into every session made after the module is added.
    std::vector<SessionPlug> stores = {};
    std::optional<ModuleBadge> badge = {};
};

namespace module_descriptor {

// Adds the module at start-up, before any account signs in, and plugs its stores. A module of the
// same name is replaced where it stands.
void add(ModuleDescriptor module);
// Every module added, in order.
QList<std::shared_ptr<const ModuleDescriptor>> all();
// Every module's badge, in the modules' order.
QList<const ModuleBadge *> badges();
// Every module's catalogue entries, by position.
const QList<WorkspaceApp> &catalogue();

// Starts loading every badge source of the account's modules that has neither loaded nor is loading.
void watchBadges(Session &session);
// The sum of the badges that ride on the activity page (those without an application).
int64_t ridingCount(const Session &session);
// The activity page's count: the riding badges' sum when any is pending, else the activity's own
// unread count.
constexpr int64_t activityBadge(int64_t riding, int64_t activityUnread) {
    return riding >= 1 ? riding : activityUnread;
}

} // namespace module_descriptor
