/*
 * Answers the Finance catalog request from one JSON document that holds the page records and the
 * titles of their areas. install() registers the route; its handler looks at the session first,
 * then at the user's module list, and only then fills a shared document through catalog(), which
 * later requests reuse. catalog() makes its records through page(), so they share the same five
 * keys, and appends numbered report pages when the large flag is set. The group of a page has to
 * be one of the keys under groups.
 */
#include "finance_catalog_routes.h"

#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QString>
#include <algorithm>

namespace {

// Keywords are optional, but the key is written either way: leads passes none and its record still
// has it.
Json page(const std::string &id, const char *title, const char *group, const std::string &path, const char *keywords = "") {
    return {{"id", id}, {"title", title}, {"group", group}, {"path", path}, {"keywords", keywords}};
}

} // namespace

namespace finance_catalog_routes {

// Builds the document afresh on each call and keeps no state; install() is what holds on to the
// result.
Json catalog(bool large) {
    Json items = Json::array({
        page("journal-entries", "Journal entries", "accounting", "/accounting/journal-entries", "ledger posting"),
        page("payments", "Payments", "payables", "/accounting/payments", "supplier pay out"),
        page("payroll-batch", "Payroll payments", "payables", "/accounting/payments/payroll-batch", "salaries wages"),
        page("receipts", "Receipts", "receivables", "/accounting/receipts", "collections cash in"),
        page("sales-invoices", "Sales invoices", "receivables", "/sales/invoices", "billing customers"),
        page("purchase-invoices", "Purchase invoices", "payables", "/procurement/purchase-invoices", "bills"),
        page("inter-bank-transfers", "Inter-bank transfers", "banking", "/accounting/inter-bank-transfers", "move money"),
        page("quotations", "Quotations", "receivables", "/sales/quotations", "quotes"),
        page("leads", "Leads", "receivables", "/sales/leads"),
        page("opportunities", "Opportunities", "receivables", "/sales/opportunities", "pipeline"),
        page("sales-orders", "Sales orders", "receivables", "/sales/sales-orders"),
        page("sales-credit-memos", "Sales credit memos", "receivables", "/sales/memos?direction=credit"),
        page("sales-debit-memos", "Sales debit memos", "receivables", "/sales/memos?direction=debit"),
        page("clients", "Clients", "receivables", "/sales/clients", "customers"),
        page("supplier-credit-memos", "Supplier credit memos", "payables", "/procurement/memos?direction=credit"),
        page("supplier-debit-memos", "Supplier debit memos", "payables", "/procurement/memos?direction=debit"),
        page("suppliers", "Suppliers", "payables", "/procurement/suppliers", "vendors"),
        page("purchase-orders", "Purchase orders", "payables", "/procurement/purchase-orders"),
        page("goods-receipts", "Goods receipts", "payables", "/procurement/goods-receipts", "deliveries"),
        page("petty-cash", "Petty cash", "banking", "/accounting/petty-cash"),
        page("petty-cash-categories", "Petty cash categories", "settings", "/accounting/petty-cash/categories"),
        page("bank-accounts", "Bank accounts", "banking", "/accounting/bank-accounts"),
        page("chart-of-accounts", "Chart of accounts", "settings", "/accounting/chart-of-accounts", "ledger accounts"),
        page("payment-methods", "Payment methods", "settings", "/accounting/payment-methods"),
        page("general-ledger", "General ledger", "accounting", "/accounting/general-ledger", "trial balance"),
        page("budgets", "Budgets", "budgets", "/budgets/overview", "programs committed spend"),
        page("recurring-entries", "Recurring entries", "close", "/close/recurring-entries", "prepayments fx"),
        page("balance-sheet", "Balance sheet", "reports", "/reports/balance-sheet", "financial statements"),
        page("fixed-assets", "Fixed assets", "assets", "/assets/register", "depreciation"),
        // Paths the client must never list or open.
        page("relative", "Relative path", "reports", "reports/relative"),
        page("other-host", "Another host", "reports", "//evil.example/finance"),
        page("blank", "Path with a blank", "reports", "/reports/trial balance"),
        page("backslash", "Path with a backslash", "reports", "/reports\\cash"),
        page("stray-percent", "Path with a stray percent", "reports", "/reports/100%"),
    });
    if (large) {
        // Counts from 1, so the first page has the id generated-1 and the path
        // /reports/generated/1.
        for (int i = 1; i <= 10000; ++i) {
            const std::string number = std::to_string(i);
            items.push_back(page("generated-" + number, "Generated report", "reports", "/reports/generated/" + number,
                                 "generated"));
            // page() takes the title as a C string, so the numbered title is put in once the
            // record is in the array.
            items.back()["title"] = "Generated report " + number;
        }
    }
    // A list whose entries are all pairs starting with a string becomes a JSON object, so groups
    // maps accounting to Accounting and so on. An entry with a third value would turn the whole
    // list into an array.
    return {{"items", std::move(items)},
            {"groups",
             {{"accounting", "Accounting"},
              {"receivables", "Receivables"},
              {"payables", "Payables"},
              {"banking", "Banking"},
              {"budgets", "Budgets"},
              {"close", "Period close"},
              {"reports", "Reports"},
              {"assets", "Assets"},
              {"settings", "Settings"}}}};
}

// The handler runs after this function has returned. It shares the document through a shared
// pointer, but holds the workspace by plain pointer, so the workspace must outlive the server's
// routes.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    TestWorkspace *routes = &workspace;
    // Starts as JSON null, which the handler reads as not built yet.
    auto document = std::make_shared<Json>();
    server.route("GET", QStringLiteral("/api/v1/desktop/finance"), [routes, document, large](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        // Comes first because the module check below reads the user's me record.
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const Json &modules = JsonValues(user["me"]).value("modules");
        // Refuses only when there is a list and it lacks the module. With no modules array the
        // check is skipped, while an empty array gets the 403.
        if (modules.is_array() && std::find(modules.begin(), modules.end(), Json(kModule)) == modules.end())
            return FakeReply::json({{"code", "forbidden"}, {"message", "This application is unavailable for this account."}},
                                   403);
        // Made at the first request: 10,000 pages are not built for a run that never opens Finance.
        if (document->is_null()) *document = catalog(large);
        return FakeReply::json(*document);
    });
}

} // namespace finance_catalog_routes
