#pragma once
// The accounting documents of the desktop Finance application in the local test workspace: the
// registers, records, saves and actions of journal entries, payments, receipts and inter-bank
// transfers, and the lookups their forms make. Every route answers 401 without a signed-in user and
// 403 to a user without the "desktop.finance" module; writes also need the kind's gate.
//
// Under "/api/v1/desktop/finance/documents/<segment>" (segment "journals", "payments", "receipts",
// "transfers"):
// - GET ?tab=&q=&page=: the register, newest first, kPageSize rows a page (with --large
//   kLargePageSize): {<list key>: rows, "counts": {tab: n} for the rows matching "q", "has_more",
//   "total_currency_code": ""}. Tabs "posted", "in_transit" (transfers only), "draft", "void",
//   "all"; "q" matches the number, reference, description and counterparty.
// - GET /references: "main_currency_id", "default_paying_entity_id", "currencies", "paying_entities",
//   "bank_accounts" ({"id", "name", "currency_code", "currency_id", "is_main"}), "banks" (the same
//   banks, for transfers) and "reporting_units" ({"id", "label"}). The main currency is MYR.
// - GET /<id>: {<record key>: record}: "id", "number" (once posted), "status", "revision", the flags
//   "can_edit", "can_post", "can_confirm", "can_void", the display fields ("date" or
//   "transfer_date", "payee", "payer", "from", "to", "bank_account", "reference", "description",
//   "remarks", "exchange_rate", "posted_by", "total" or "amount", "currency_code", "to_amount",
//   "to_currency_code", "bank_charge"), "supplier" or "client" and "bank_charge_account" (labels),
//   "lines" as shown and "edit", the values the form edits (lines with their labels; any key the
//   client sent that the server does not know is kept there too).
// - POST (create) and PUT /<id> (save, with "revision"): the form's values and "post_now". A PUT
//   takes only the keys it sends, a null clearing the key; "lines" replace the lines. 409 with code
//   "document_changed" for an old revision, 422 with field errors {"errors": {key: [message]}},
//   403 without the create gate (POST), the edit gate (PUT) or, with "post_now", the post gate.
//   Saving a posted document revises it: it stays posted at the next revision.
// - POST /<id>/post, /confirm (transfers in transit) and /void with {"revision"}: 409 and 422 as
//   above. A posted transfer whose receive date is after its transfer date goes "in_transit" until
//   confirmed.
// Every write answers {<record key>: record}; a key sent again gets its first reply and the write
// is not done again; the fault "finance-drop-reply" does the next finance write and drops its reply.
//
// Lookups under "/api/v1/<resource>/" ("journal-entries", "payments", "receipts"), each with "q":
// - "rate" ?date=&currency_id= (journals) or &bank_account_id=: {"rate"}; "1" for MYR; USD is sent
//   as a JSON number, EUR as a string; on 1 January no rate is published ({"rate": null}); on
//   kTinyRateDate every foreign rate is the JSON number 0.000063, written with its digits.
// - "accounts" (&type=): {"accounts": [{"id", "code", "name", "type"}]}.
// - "suppliers", "clients": {"suppliers" | "clients": [{"id", "code", "name", "currency_code"}]}.
// - "business-units" ?reporting_unit_id=, "segments" ?business_unit_id=: {"options": [{"id", "label"}]}.
// - "bills" ?supplier_id=(&payment=) and "invoices" ?client_id=(&receipt=): {"bills" | "invoices":
//   [{"id", "number", "kind" ("bill", "invoice" or "memo"), "date", "currency_code", "outstanding"}]}:
//   the party's documents with something outstanding after every posted settlement (the named
//   record's own settlement counted back in); bills send "outstanding" as a number, memos as text.
//
// Seeds: kSeeded documents of each kind in every status. With --large the payments register gains
// kLargeRows posted payments and the journals a draft entry of kLargeLines lines (kLargeJournal).

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TestWorkspace;

namespace finance_documents_routes {

inline constexpr auto kDropReply = "finance-drop-reply";
inline constexpr int kPageSize = 25;
inline constexpr int kLargePageSize = 10000;
inline constexpr int kSeeded = 60;
inline constexpr int kLargeRows = 10000;
inline constexpr int kLargeLines = 5000;
inline constexpr int64_t kLargeJournal = 900000;
inline constexpr auto kTinyRateDate = "2026-01-02";
// The main-currency operating bank.
inline constexpr int64_t kMainBank = 1;

struct Store;

// The first reply of every write that succeeded, by user and Idempotency-Key.
using Replies = std::map<std::pair<int64_t, QByteArray>, FakeReply>;

// Does a write once per user and key: a key seen before gets its first successful reply again. A
// write that succeeded has its reply dropped while "finance-drop-reply" is armed.
FakeReply once(Replies &replies, TestWorkspace &workspace, const FakeRequest &request, int64_t userId,
               const std::function<FakeReply()> &write);

// The signed-in user's "me" record; refused with 401 or 403 (module, or the gate when named).
struct Caller {
    Json me;
    std::optional<FakeReply> refused;
};
Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const char *gate = nullptr);
bool holds(const Json &me, const std::string &gate);

// The bank accounts every finance form offers.
Json bankAccounts();
// A payment the payroll batch made: one-off lines per employee, paid from the bank; posted or a
// draft. Returns its id.
int64_t addPayrollPayment(Store &store, const Json &edit, const Json &lines, bool posted, const std::string &poster);

// The exchange rate reply of a bank's currency on a date (the body of "rate").
FakeReply rateReply(const std::string &currencyCode, const QString &date);
// The ledger accounts matching "q" and (when not empty) "type".
Json accounts(const QString &q, const QString &type);
// The reporting units ({"id", "label"}) and the business units of one ({"options"} reply), or a 422
// for an id that is not a whole number.
Json reportingUnits();
FakeReply businessUnits(const QString &reportingUnitId);

std::shared_ptr<Store> install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large = false);

} // namespace finance_documents_routes
