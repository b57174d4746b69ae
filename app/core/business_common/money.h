#pragma once
// Display text of money amounts. Amounts arrive as decimal text (sometimes a JSON number) beside a
// currency code or symbol; they are rounded and grouped on their decimal digits, never through
// floating point, so any size and precision shows exactly. All functions are pure.

#include "core/base/json.h"

#include <QString>

namespace money {

// The amount rounded half up (away from zero) to the currency's decimals and grouped the way the
// currency's locale writes numbers, after the currency code and a space ("MYR 1,234.50"). "—"
// for no amount; the code and the text unchanged when the amount is not a plain decimal number.
QString formatMoney(const Json &amount, const QString &currency);
// The same with the given number of decimals instead of the currency's (an amount without a
// currency shown at the places it was typed with).
QString formatMoney(const Json &amount, const QString &currency, int decimals);

// A currency code from a code or a symbol: trimmed, upper-cased, and "RM", "€", ... replaced by
// their codes.
QString currencyCode(const QString &text);

// The number of digits after the point an amount of the currency code is shown with: 0 for the
// yen, the won, the rupiah and the like, 3 for the dinars, 4 for the accounting units, 2 for any
// other code (an empty or unknown one too). Takes a code, not a symbol: see currencyCode.
int decimalsOf(const QString &code);

// Free text with every amount written after a currency symbol ("Claim RM 1,200") rewritten
// through formatMoney ("Claim MYR 1,200.00"); everything else unchanged.
QString formatLegacyMoneyText(const QString &text);

} // namespace money
