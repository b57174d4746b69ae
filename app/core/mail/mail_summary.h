#pragma once
// The mail module's summary for the rail and the account totals: the unified folders' counts.

#include <cstdint>

class Resource;
class Session;

namespace mail {

inline constexpr auto kAppId = "mail";
inline constexpr auto kSummaryPath = "/api/v1/mail/rail";

// The summary: cached on the device, reloaded in the background.
Resource &summary(Session &session);
// The focused unread count of the summary when it has been loaded, else 0; makes nothing.
int64_t focusedUnread(const Session &session);
// Reloads the summary when it exists; makes nothing.
void refreshSummary(Session &session);

} // namespace mail
