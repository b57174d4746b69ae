/*
 * Finds the pending approvals in the session under one path: pending() asks for the resource with
 * its options, while pendingCount() looks it up and counts its "items".
 */
#include "core/approvals/pending_approvals.h"

#include "core/account/session.h"
#include "core/base/api.h"

namespace approvals {

Resource &pending(Session &session) {
    return session.resource(QLatin1String(kPendingPath), {.cache = false, .background = true});
}

int pendingCount(const Session &session) {
    const Resource *pending = session.findResource(QLatin1String(kPendingPath));
    if (!pending || !pending->data()) return 0;
    const Json &items = JsonValues(*pending->data()).value("items");
    return items.is_array() ? static_cast<int>(items.size()) : 0;
}

} // namespace approvals
