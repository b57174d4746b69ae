/*
 * Keeps the fixed texts of the staff-records areas in one switch, from which the title, id,
 * permission and path are read. areaOfApp() goes the other way by comparing ids, so two areas must
 * not share one.
 */
#include "core/employee/employee_area.h"

namespace employee {

namespace {

struct AreaTexts {
    const char *title;
    const char *id;
    const char *permission;
};

AreaTexts textsOf(EmployeeArea area) {
    switch (area) {
    case EmployeeArea::Payslips:
        return {"Payslips", "payslips", "view-my-payslips"};
    case EmployeeArea::Benefits:
        return {"Benefits", "benefits", "view-benefits-self"};
    case EmployeeArea::Warnings:
        return {"Warnings", "warnings", "view-warnings-self"};
    case EmployeeArea::Learning:
        return {"Learning", "learning", "view-learning-self"};
    case EmployeeArea::Shifts:
        return {"Shifts", "shifts", "view-shifts-self"};
    case EmployeeArea::Contracts:
        return {"Contracts", "contracts", "view-contracts-self"};
    case EmployeeArea::Appraisals:
        // Appraisals leaves the switch for the return below, so every path returns a value. An
        // area added without a case would get the appraisals texts as well.
        break;
    }
    return {"Appraisals", "appraisals", "view-appraisals-self"};
}

} // namespace

QString title(EmployeeArea area) { return QString::fromLatin1(textsOf(area).title); }
QString id(EmployeeArea area) { return QString::fromLatin1(textsOf(area).id); }
QString permission(EmployeeArea area) { return QString::fromLatin1(textsOf(area).permission); }
QString path(EmployeeArea area) { return QStringLiteral("/api/v1/me/") + id(area); }

bool acceptsActions(EmployeeArea area) {
    return area == EmployeeArea::Warnings || area == EmployeeArea::Shifts || area == EmployeeArea::Appraisals;
}

std::optional<EmployeeArea> areaOfApp(const QString &appId) {
    // An area is found only if it is listed in kAreas, and the comparison is case-sensitive:
    // "shifts" matches, "Shifts" gives none.
    for (const EmployeeArea area : kAreas) {
        if (id(area) == appId) return area;
    }
    return std::nullopt;
}

} // namespace employee
