#pragma once
// The desktop Finance catalog in the local test workspace: GET "/api/v1/desktop/finance" answers
// {"items": [page records], "groups": {area key: title}} to a user with the "desktop.finance"
// module (a user without a "modules" list has every module), 403 to anyone else, 401 without a
// signed-in user.
//
// The pages: the everyday ones (journal entries, payments, the payroll batch, receipts, sales and
// purchase invoices), the inter-bank transfers, the 19 business register paths (the memos with
// their "?direction=" query), a few pages of the other areas, and five pages whose paths must
// never show in the client: no leading "/", "//" and another host, a blank, a backslash and a
// stray "%". With ORVEL_TEST_WORKSPACE_LARGE set (the workspace's --large) 10,000 report pages
// follow.

#include "core/base/json.h"

class FakeWorkspaceServer;
class TestWorkspace;

namespace finance_catalog_routes {

inline constexpr auto kModule = "desktop.finance";

// The catalog document; large adds 10,000 pages.
Json catalog(bool large = false);
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace finance_catalog_routes
