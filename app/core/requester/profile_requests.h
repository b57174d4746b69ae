#pragma once
// The signed-in user's requests to change their own profile, as the workspace lists them now: read
// afresh before a decisive step, since the copy a screen shows may be stale.

#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace profile_requests {

// GET: {"requests": [request]}.
inline constexpr auto kPath = requester::kProfilePath;

// The first listed request whose "id" is the id, or none when the list no longer holds it; fails
// as the request does.
QCoro::Task<std::optional<Json>> find(Session &session, int64_t requestId);

} // namespace profile_requests
