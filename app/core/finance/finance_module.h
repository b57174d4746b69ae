#pragma once
// The Finance module's catalogue entry and the names it uses once: its application id, the
// catalog's server path and the device key of the pins and recently opened pages.

#include "core/account/module_descriptor.h"

namespace finance {

inline constexpr auto kFinanceApp = "finance";
// The catalog document: {"items": [page records], "groups": {area key: title}}.
inline constexpr auto kCatalogPath = "/api/v1/desktop/finance";
// After the account key prefix: {"pins": [page ids], "recent": [page ids, newest first]}.
inline constexpr auto kNavigationKey = "finance.navigation";

// The "finance" application: desktop only, for accounts with the "desktop.finance" module.
ModuleDescriptor module();

} // namespace finance
