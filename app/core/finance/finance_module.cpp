#include "core/finance/finance_module.h"

#include "core/account/workspace_app.h"
#include "core/finance/finance_icon.h"

namespace finance {

ModuleDescriptor module() {
    using workspace_app::entry;
    return {.name = QStringLiteral("finance"),
            .apps = {entry(80, kFinanceApp, "Finance", "Accounting, banking, budgets and reports", "My work",
                           "desktop.finance", nullptr, kFinanceGlyph, {.desktopOnly = true})}};
}

} // namespace finance
