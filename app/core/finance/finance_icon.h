#pragma once
// The glyph of a finance area (code points of the application's icon table, ui/icons.h): eight
// areas have their own, every other key the general Finance glyph that stands beside the app's
// name.

#include <QString>

namespace finance {

inline constexpr char32_t kFinanceGlyph = 0xF3B9;
inline constexpr char32_t kReceivablesGlyph = 0xF900;
inline constexpr char32_t kPayablesGlyph = 0xF901;
inline constexpr char32_t kBankingGlyph = 0xF902;
inline constexpr char32_t kBudgetsGlyph = 0xF903;
inline constexpr char32_t kCloseGlyph = 0xF904;
inline constexpr char32_t kReportsGlyph = 0xF905;
inline constexpr char32_t kAssetsGlyph = 0xF906;
inline constexpr char32_t kSettingsGlyph = 0xF6AA;
// A page whose path ends with "/payroll-batch".
inline constexpr char32_t kPayrollGlyph = 0xF907;
// A page card's pin button: pinned, and not pinned.
inline constexpr char32_t kPinnedGlyph = 0xF1D6;
inline constexpr char32_t kUnpinnedGlyph = 0xF908;

char32_t financeIcon(const QString &areaKey);

} // namespace finance
