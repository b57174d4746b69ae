/*
 * Maps an area key to its glyph through a fixed table, falling back to the general glyph.
 */
#include "core/finance/finance_icon.h"

namespace finance {

char32_t financeIcon(const QString &areaKey) {
    static const struct {
        const char *key;
        char32_t glyph;
    } kAreas[] = {{"receivables", kReceivablesGlyph}, {"payables", kPayablesGlyph}, {"banking", kBankingGlyph},
                  {"budgets", kBudgetsGlyph},         {"close", kCloseGlyph},       {"reports", kReportsGlyph},
                  {"assets", kAssetsGlyph},           {"settings", kSettingsGlyph}};
    // The comparison is exact and case-sensitive: "banking" finds its glyph, "Banking" gets the
    // general one.
    for (const auto &area : kAreas)
        if (areaKey == QLatin1String(area.key)) return area.glyph;
    return kFinanceGlyph;
}

} // namespace finance
