/*
 * Reads a page from its server record without checking it, and matches it against a search text.
 */
#include "core/finance/finance_page.h"

#include "core/base/api.h"

FinancePage FinancePage::fromJson(const Json &record) {
    const JsonValues values(record);
    return {.id = values.text("id"),
            .title = values.text("title"),
            .group = values.text("group"),
            .path = values.text("path"),
            .keywords = values.text("keywords")};
}

bool FinancePage::matches(const QString &query) const {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return true;
    // Title and keywords form one text, so "Ledger" with "journal" matches "ledger j".
    return (title + QLatin1Char(' ') + keywords).toLower().contains(needle);
}
