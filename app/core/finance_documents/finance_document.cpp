/*
 * Keeps the names that differ between document kinds in one table. Most functions pick the kind's
 * row through texts and return a field as a QString, or build a path or permission name from it.
 * Segment and resource are not interchangeable: journal entries are "journals" in document paths
 * but "journal-entries" in lookups and gates. ofSegment goes the other way, from a segment back to
 * its kind.
 */
#include "core/finance_documents/finance_document.h"

namespace {

struct KindTexts {
    const char *name;
    const char *title;
    const char *noun;
    const char *segment;
    const char *resource;
    const char *listKey;
    const char *recordKey;
    const char *dateKey;
};

const KindTexts &texts(FinanceDocument kind) {
    // The rows stand in the order of the enum's values, because the kind's number is the index. A
    // new kind needs its row at the same position, and an entry in kKinds for ofSegment to find
    // it.
    static constexpr KindTexts kTexts[] = {
        {"journals", "Journal entries", "Journal entry", "journals", "journal-entries", "entries", "entry", "date"},
        {"payments", "Payments", "Payment", "payments", "payments", "payments", "payment", "payment_date"},
        {"receipts", "Receipts", "Receipt", "receipts", "receipts", "receipts", "receipt", "receipt_date"},
        {"transfers", "Inter-bank transfers", "Transfer", "transfers", "bank-transfers", "transfers", "transfer",
         "transfer_date"},
    };
    return kTexts[static_cast<int>(kind)];
}

} // namespace

namespace finance_document {

QString title(FinanceDocument kind) { return QString::fromLatin1(texts(kind).title); }
QString noun(FinanceDocument kind) { return QString::fromLatin1(texts(kind).noun); }
QString segment(FinanceDocument kind) { return QString::fromLatin1(texts(kind).segment); }
QString resource(FinanceDocument kind) { return QString::fromLatin1(texts(kind).resource); }
QString listKey(FinanceDocument kind) { return QString::fromLatin1(texts(kind).listKey); }
QString recordKey(FinanceDocument kind) { return QString::fromLatin1(texts(kind).recordKey); }
QString dateKey(FinanceDocument kind) { return QString::fromLatin1(texts(kind).dateKey); }

QString path(FinanceDocument kind) { return QString::fromLatin1(kDocumentsPath) + segment(kind); }
QString lookups(FinanceDocument kind) { return QStringLiteral("/api/v1/") + resource(kind); }
QString createGate(FinanceDocument kind) { return QStringLiteral("create-") + resource(kind); }

QString editGate(FinanceDocument kind) {
    if (kind == FinanceDocument::Journals) return QStringLiteral("manage-journal-entries");
    return QStringLiteral("update-") + resource(kind);
}

QString postGate(FinanceDocument kind) {
    return kind == FinanceDocument::Journals ? createGate(kind) : editGate(kind);
}

QString text(FinanceDocument kind) { return QStringLiteral("FinanceDocument.") + QString::fromLatin1(texts(kind).name); }

// The match is exact and case-sensitive: "transfers" gives Transfers, while "bank-transfers", its
// resource, gives none.
std::optional<FinanceDocument> ofSegment(const QString &value) {
    for (const FinanceDocument kind : kKinds) {
        if (segment(kind) == value) return kind;
    }
    return std::nullopt;
}

} // namespace finance_document
