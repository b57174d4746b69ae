/*
 * Builds a fixed list of module descriptors that carry catalogue entries and nothing else. Each
 * call makes the list afresh, with no state kept between calls.
 */
#include "core/upcoming/upcoming_apps.h"

#include "core/account/workspace_app.h"

namespace upcoming_apps {

using workspace_app::entry;

QList<ModuleDescriptor> descriptors() {
    // Entries marked ownPlace (moments, discussions) are left out of AppHub::available(), so
    // AppHub::toggle() ignores their ids. Expenses is the one entry here with pinnedByDefault, the
    // flag app_hub::defaultPins() collects from the catalogue.
    return {
        {.name = QStringLiteral("business-registers"),
         .apps = {entry(100, "sales", "Sales", "Clients, quotations, orders and invoices", "My work", "business.sales", nullptr,
                        0xF154, {.desktopOnly = true, .rail = true}),
                  entry(110, "procurement", "Procurement", "Suppliers, purchasing and settlement", "My work",
                        "business.procurement", nullptr, 0xF2A1, {.desktopOnly = true, .rail = true}),
                  entry(160, "expenses", "Expenses", "My claims and receipts", "My work", "my.expenses",
                        "view-expense-claims-self", 0xF3B9, {.pinnedByDefault = true})}},
        {.name = QStringLiteral("moments"),
         .apps = {entry(50, "moments", "Moments", "Updates from your colleagues", "Collaborate", "moments", "access-moments",
                        0xF363, {.ownPlace = true, .rail = true})}},
        {.name = QStringLiteral("discussions"),
         .apps = {entry(60, "discussions", "Discussions", "Topics, questions and decisions", "Collaborate", "discussions",
                        "access-discussions", 0xF330, {.ownPlace = true, .rail = true})}},
    };
}

} // namespace upcoming_apps
