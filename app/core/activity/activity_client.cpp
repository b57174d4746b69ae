/*
 * Fetches a single notification by its id over the session's client and unwraps it from the reply.
 */
#include "core/activity/activity_client.h"

#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

namespace activity {

QCoro::Task<Json> notification(Session &session, int64_t notificationId) {
    // Id 42 requests the list path followed by "/42".
    auto reading =
        session.client().request(QLatin1String(kListPath) + QLatin1Char('/') + QString::number(notificationId));
    const Json reply = co_await std::move(reading);
    co_return JsonValues(reply).obj("notification");
}

} // namespace activity
