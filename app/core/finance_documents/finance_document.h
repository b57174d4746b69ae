#pragma once
// The four kinds of accounting document the Finance application edits natively, and what every
// document screen needs of each: its texts, its server paths, its reply keys and its gates.

#include <QString>
#include <array>
#include <optional>

enum class FinanceDocument { Journals, Payments, Receipts, Transfers };

namespace finance_document {

inline constexpr std::array kKinds{FinanceDocument::Journals, FinanceDocument::Payments, FinanceDocument::Receipts,
                                   FinanceDocument::Transfers};

// Where every kind's register, records and actions live.
inline constexpr auto kDocumentsPath = "/api/v1/desktop/finance/documents/";

// The plural heading of the kind's register ("Journal entries", "Payments", "Receipts",
// "Inter-bank transfers").
QString title(FinanceDocument kind);
// The singular name ("Journal entry", "Payment", "Receipt", "Transfer"), lower-cased inside
// composed texts.
QString noun(FinanceDocument kind);
// The path segment and the first part of every draft id of the kind ("journals", "payments", ...).
QString segment(FinanceDocument kind);
// The permission suffix and the base of the lookups ("journal-entries", "payments", "receipts",
// "bank-transfers").
QString resource(FinanceDocument kind);
// The key of the record list in a register reply.
QString listKey(FinanceDocument kind);
// The key of the record in every single-record reply (detail, save, action).
QString recordKey(FinanceDocument kind);
// The key of the document date in the form values and the request body.
QString dateKey(FinanceDocument kind);

// kDocumentsPath followed by the segment.
QString path(FinanceDocument kind);
// "/api/v1/" followed by the resource.
QString lookups(FinanceDocument kind);
// "create-" followed by the resource.
QString createGate(FinanceDocument kind);
// "manage-journal-entries" for journals, else "update-" followed by the resource.
QString editGate(FinanceDocument kind);
// "create-journal-entries" for journals, else the edit gate.
QString postGate(FinanceDocument kind);

// "FinanceDocument." followed by the value's name ("FinanceDocument.journals").
QString text(FinanceDocument kind);
// The kind whose segment is the text, or none.
std::optional<FinanceDocument> ofSegment(const QString &segment);

} // namespace finance_document
