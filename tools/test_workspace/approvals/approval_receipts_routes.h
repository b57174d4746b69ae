#pragma once
// The receipts of the test workspace's expense claim, served at addresses relative to the
// workspace as the server hands them out: a picture per format the client previews (PNG, JPEG), a
// PDF that opens in the system's viewer, and a scan whose header claims 20,000 × 20,000 pixels,
// which the client must refuse to decode. No token is asked for: the links stand for signed ones.

#include <QString>

class FakeWorkspaceServer;

namespace approval_receipts_routes {

inline constexpr auto kPrefix = "/receipts/approvals/";

void install(FakeWorkspaceServer &server);

} // namespace approval_receipts_routes
