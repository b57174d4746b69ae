#include "core/upcoming/upcoming_apps.h"

#include "core/account/workspace_app.h"

namespace upcoming_apps {

using workspace_app::entry;

QList<ModuleDescriptor> descriptors() {
    return {
        {.name = QStringLiteral("employee"),
         .apps = {entry(170, "leave", "Leave", "Balances and requests", "My work", "my.leave", "view-leave-self", 0xF365,
                        {.pinnedByDefault = true}),
                  entry(180, "payslips", "Payslips", "Pay history and payslip PDF", "My work", "my.payslips", "view-my-payslips",
                        0xF3B9, {.pinnedByDefault = true}),
                  entry(190, "attendance", "Attendance", "Check in, check out and shift history", "My work", "my.attendance",
                        "view-attendance-self", 0xF349),
                  entry(200, "agreements", "Agreements", "Review and sign assigned documents", "My work", "my.agreements",
                        nullptr, 0xF29C),
                  entry(210, "benefits", "Benefits", "Your benefits and entitlements", "My work", "my.benefits",
                        "view-benefits-self", 0xF3B9),
                  entry(220, "warnings", "Warnings", "Read and acknowledge records", "My work", "my.warnings",
                        "view-warnings-self", 0xF25F),
                  entry(230, "learning", "Learning", "Required training and certificates", "My work", "my.learning",
                        "view-learning-self", 0xF37C),
                  entry(240, "shifts", "Shifts", "Your schedule and open shifts", "My work", "my.shifts", "view-shifts-self",
                        0xF365),
                  entry(250, "contracts", "Contracts", "Agreements and signed documents", "My work", "my.contracts",
                        "view-contracts-self", 0xF2BC),
                  entry(260, "appraisals", "Appraisals", "Self-reviews, goals and ratings", "My work", "my.appraisals",
                        "view-appraisals-self", 0xF391)}},
        {.name = QStringLiteral("finance"),
         .apps = {entry(80, "finance", "Finance", "Accounting, banking, budgets and reports", "My work", "desktop.finance",
                        nullptr, 0xF3B9, {.desktopOnly = true, .rail = true})}},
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
