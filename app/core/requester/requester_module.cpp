/*
 * Describes the requests part of the application as plain data: one catalogue entry for each area
 * and the store that keeps request comments. It holds no state, so each call to module() builds a
 * new descriptor.
 */
#include "core/requester/requester_module.h"

#include "core/account/workspace_app.h"
#include "core/requester/request_comments.h"

namespace requester {

ModuleDescriptor module() {
    using workspace_app::entry;
    // Designated initialisers must follow the order in which ModuleDescriptor declares its
    // members, so name, apps and stores have to stay in this order.
    return {.name = QStringLiteral("requests"),
            .apps = {entry(120, "increments", "Salary increments", "Request and track salary reviews", "My work",
                           "my.increments", "view-increment-requests-self", 0xF3B9),
                     entry(130, "bonuses", "Bonuses", "Awards, recipients and payment schedules", "My work", "my.bonuses",
                           "view-bonus-requests-self", 0xF3B9),
                     entry(140, "manpower", "Manpower", "Request new positions and replacements", "My work", "my.manpower",
                           "view-manpower-requests-self", 0xF154),
                     entry(150, "info-changes", "Profile changes", "Ask HR to update your personal details", "My work",
                           "my.info-changes", "view-info-change-requests-self", 0xF12C)},
            .stores = {request_comments::store()}};
}

} // namespace requester
