#pragma once
// The payroll payment batch of the desktop Finance application in the local test workspace: the
// employees owed pay, their units, and the batch that pays many of them at once. Every route needs
// the "desktop.finance" module and the gate "create-payments" (401 or 403 otherwise).
//
// - GET "/api/v1/desktop/finance/payroll/references": "bank_accounts" ({"id", "name",
//   "currency_code", "currency_id", "is_main"}: banks in MYR, USD and EUR), "reporting_units"
//   ({"id", "label"}), "currency" ({"code": "MYR"}), "can_post" (the user holds "update-payments").
// - GET "/api/v1/desktop/finance/payroll/employees" ?page=&q=&reporting_unit_id=&business_unit_id=:
//   the employees still owed pay matching them, kPageSize a page, in id order: {"employees",
//   "total", "has_more"}. With "all"=1 every match on one page; with "all"=1 and "ids" (user ids
//   joined by ","), exactly those employees, whatever they are owed ("owed_total" 0 when nothing).
//   An employee: "id" (the user id), "name", "code", "reporting_unit", "business_unit",
//   "currency_code", "currency_id", "owed_total" (a JSON number for odd ids, text for even ones)
//   and "bank" ({"name", "holder", "number", "currency_code", "swift", "branch", "address"}, null
//   for kWithoutBank).
// - GET "/api/v1/desktop/finance/payroll/business-units?reporting_unit_id=": {"options"}.
// - POST "/api/v1/desktop/finance/payroll" with the batch ("payment_date", "bank_account_id",
//   "bank_currency_id", "exchange_rate", "reference", "description", "bank_charge",
//   "bank_charge_account_id", "allocation_strategy", "post", "rows": [{"user_id", "currency_id",
//   "local_amount", "bank_amount", "note"}]) and an Idempotency-Key: 422 with field errors for a
//   wrong bank or bank currency, date, rate, row (unknown employee, another pay currency, an amount
//   that is not positive; at most kMaxRows rows) or bank charge; 403 for "post" without
//   "update-payments". Otherwise one payment per pay currency (in the order of its first row) joins
//   the payments register, posted or as a draft, the bank charge on the first; each employee's
//   "owed_total" is lowered by the amount, anything above it booked as a prepayment. The reply is
//   {"created", "payment_ids", "posted"}. A key sent again gets its first reply; the fault
//   "finance-drop-reply" makes the batch and drops its reply.
// "/api/v1/payments/rate" and "/api/v1/payments/accounts?type=expense" are the payments' lookups
// (finance_documents_routes.h).
//
// Seeds: kSeeded employees (with --large kLargeSeeded) over the four reporting units, paid in MYR,
// USD and EUR, each owed pay.

#include "core/base/json.h"

#include <cstdint>
#include <memory>

class FakeWorkspaceServer;
class TestWorkspace;

namespace finance_documents_routes {
struct Store;
}

namespace finance_payroll_routes {

inline constexpr int kPageSize = 20;
inline constexpr int kSeeded = 1200;
inline constexpr int kLargeSeeded = 5000;
inline constexpr int kMaxRows = 1000;
// The first employee's user id; the others follow.
inline constexpr int64_t kFirstEmployee = 5001;
inline constexpr int64_t kWithoutBank = 5007;
inline constexpr auto kPayrollGate = "create-payments";

void install(FakeWorkspaceServer &server, TestWorkspace &workspace,
             std::shared_ptr<finance_documents_routes::Store> documents, bool large = false);

} // namespace finance_payroll_routes
