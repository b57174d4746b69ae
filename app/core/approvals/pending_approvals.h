#pragma once
// The approvals waiting for the signed-in user: the rail's and the account totals' count.

class Resource;
class Session;

namespace approvals {

inline constexpr auto kAppId = "approvals";
inline constexpr auto kPendingPath = "/api/v1/approvals";

// The pending approvals, reloaded in the background, never cached on the device.
Resource &pending(Session &session);
// How many are pending when the list has been loaded, else 0; makes nothing.
int pendingCount(const Session &session);

} // namespace approvals
