/*
 * Fetches the current list of profile requests and scans it for one id, stopping at the first
 * match.
 */
#include "core/requester/profile_requests.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

namespace profile_requests {

QCoro::Task<std::optional<Json>> find(Session &session, int64_t requestId) {
    auto reading = session.client().request(QString::fromLatin1(kPath));
    const Json reply = co_await std::move(reading);
    for (const Json &request : JsonValues(reply).list("requests")) {
        // The row is copied into the result, so it outlives the reply.
        if (JsonValues(request).number("id") == requestId) co_return request;
    }
    co_return std::nullopt;
}

} // namespace profile_requests
