#pragma once
// The server calls of the document screens that go through no draft: a register page, a record,
// and the lookups the editor's pickers search. Every reply is decoded with exact numbers, so
// amounts and "outstanding" keep their digits.

#include "core/base/json.h"
#include "core/base/query.h"
#include "core/finance_documents/finance_document.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace finance_document {

// A lookup the editor searches: its source under the kind's lookups and the list key of its reply.
struct Lookup {
    const char *source;
    const char *listKey;
};

namespace lookup_sources {
inline constexpr Lookup kAccounts{"accounts", "accounts"};
inline constexpr Lookup kSuppliers{"suppliers", "suppliers"};
inline constexpr Lookup kClients{"clients", "clients"};
inline constexpr Lookup kBusinessUnits{"business-units", "options"};
inline constexpr Lookup kSegments{"segments", "options"};
inline constexpr Lookup kBills{"bills", "bills"};
inline constexpr Lookup kInvoices{"invoices", "invoices"};
} // namespace lookup_sources

// The kind's path, "/" and the id.
QString recordPath(FinanceDocument kind, int64_t id);

// One register page: "tab", "q" (sent also when empty) and "page"; the whole reply.
QCoro::Task<Json> registerPage(Session &session, FinanceDocument kind, const QString &tab, const QString &search,
                               int page);
// The detail reply of a record (the record under the kind's record key).
QCoro::Task<Json> recordReply(Session &session, FinanceDocument kind, int64_t id);
// The rows of a lookup: "q" first with the search text, then the entries.
QCoro::Task<Json> lookupRows(Session &session, FinanceDocument kind, Lookup lookup, const QString &search,
                             const query::Pairs &extra = {});

} // namespace finance_document
