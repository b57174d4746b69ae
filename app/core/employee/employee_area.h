#pragma once
// The seven areas in which employees see their own staff records. An area's id is both the
// application that opens it and the last part of its server document's path ("/api/v1/me/<id>").
// Only warnings, shifts and appraisals take an action; the other areas are read only.

#include <QString>
#include <array>
#include <optional>

enum class EmployeeArea { Payslips, Benefits, Warnings, Learning, Shifts, Contracts, Appraisals };

namespace employee {

inline constexpr std::array kAreas{EmployeeArea::Payslips, EmployeeArea::Benefits,  EmployeeArea::Warnings,
                                   EmployeeArea::Learning, EmployeeArea::Shifts,    EmployeeArea::Contracts,
                                   EmployeeArea::Appraisals};

// "Payslips", "Benefits", …
QString title(EmployeeArea area);
// "payslips", "benefits", …: the application id and the path segment.
QString id(EmployeeArea area);
// The gate the account needs: "view-my-payslips", "view-benefits-self", …
QString permission(EmployeeArea area);
// "/api/v1/me/" followed by the id.
QString path(EmployeeArea area);
// Whether the area's records take an action (acknowledge a warning or an appraisal, claim a shift).
bool acceptsActions(EmployeeArea area);

// The area whose id is the application id, or none.
std::optional<EmployeeArea> areaOfApp(const QString &appId);

} // namespace employee
