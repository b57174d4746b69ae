/*
 * Describes the employee module to the workspace: its ten applications and the one store it
 * brings, for leave submissions. Seven of the applications are the staff-records areas; leave,
 * attendance and agreements are not, so areaOfApp() finds no area for them.
 */
#include "core/employee/employee_module.h"

#include "core/account/workspace_app.h"
#include "core/employee/leave_submissions.h"

namespace employee {

ModuleDescriptor module() {
    using workspace_app::entry;
    // For the seven areas, the id and permission here repeat the texts in textsOf() and have to
    // change together with them: with a different id, areaOfApp() would no longer find the area,
    // and with a different permission, EmployeeController::checkAccess() would test another gate
    // than the entry names. Agreements passes nullptr where the other entries name a permission.
    // Only leave and payslips set pinnedByDefault.
    return {.name = QStringLiteral("employee"),
            .apps = {entry(170, "leave", "Leave", "Balances and requests", "My work", "my.leave", "view-leave-self", 0xF365,
                           {.pinnedByDefault = true}),
                     entry(180, "payslips", "Payslips", "Pay history and payslip PDF", "My work", "my.payslips",
                           "view-my-payslips", 0xF3B9, {.pinnedByDefault = true}),
                     entry(190, "attendance", "Attendance", "Check in, check out and shift history", "My work",
                           "my.attendance", "view-attendance-self", 0xF349),
                     entry(200, "agreements", "Agreements", "Review and sign assigned documents", "My work",
                           "my.agreements", nullptr, 0xF29C),
                     entry(210, "benefits", "Benefits", "Your benefits and entitlements", "My work", "my.benefits",
                           "view-benefits-self", 0xF3B9),
                     entry(220, "warnings", "Warnings", "Read and acknowledge records", "My work", "my.warnings",
                           "view-warnings-self", 0xF25F),
                     entry(230, "learning", "Learning", "Required training and certificates", "My work", "my.learning",
                           "view-learning-self", 0xF37C),
                     entry(240, "shifts", "Shifts", "Your schedule and open shifts", "My work", "my.shifts",
                           "view-shifts-self", 0xF365),
                     entry(250, "contracts", "Contracts", "Agreements and signed documents", "My work", "my.contracts",
                           "view-contracts-self", 0xF2BC),
                     entry(260, "appraisals", "Appraisals", "Self-reviews, goals and ratings", "My work",
                           "my.appraisals", "view-appraisals-self", 0xF391)},
            .stores = {leave_submissions::store()}};
}

} // namespace employee
