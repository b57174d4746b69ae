#include "core/finance/finance_module.h"

#include "core/account/workspace_app.h"
#include "core/finance/finance_icon.h"
#include "core/finance_draft/finance_drafts.h"

namespace finance {

ModuleDescriptor module() {
    using workspace_app::entry;
    return {.name = QStringLiteral("finance"),
            .apps = {entry(80, kFinanceApp, "Finance", "Accounting, banking, budgets and reports", "My work",
                           "desktop.finance", nullptr, kFinanceGlyph, {.desktopOnly = true})},
            // The finance forms' drafts, one live draft per record shared by every view.
            .stores = {finance_draft::store()}};
}

} // namespace finance
