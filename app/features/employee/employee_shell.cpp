/*
 * Builds the shell module for staff records: the core module, a factory that turns an application
 * id into its root page, the ids it serves, and the pages a record id opens. The factory tests the
 * ids that have a screen of their own and leaves the rest to the employee areas, so the ids
 * appended to the list and the branches of the factory have to agree.
 */
#include "features/employee/employee_shell.h"

#include "core/employee/employee_area.h"
#include "core/employee/employee_module.h"
#include "features/agreements/agreement_screen.h"
#include "features/agreements/agreements_screen.h"
#include "features/attendance/attendance_screen.h"
#include "features/employee/employee_screen.h"
#include "features/employee_review/employee_review_screen.h"
#include "features/leave/leave_screen.h"

namespace {

const QString kAttendance = QStringLiteral("attendance");
const QString kLeave = QStringLiteral("leave");
const QString kAgreements = QStringLiteral("agreements");
// Keys a record page below; root has no branch for this id and sends it through areaOfApp().
const QString kAppraisals = QStringLiteral("appraisals");

} // namespace

namespace employee_shell {

ShellModule module() {
    ShellModule shell{
        .name = QStringLiteral("employee"),
        .core = employee::module(),
        .root = [](Session &session, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
            if (appId == kAgreements) return new AgreementsScreen(session, std::move(crumbs));
            if (appId == kAttendance) return new AttendanceScreen(session, std::move(crumbs));
            if (appId == kLeave) return new LeaveScreen(session, std::move(crumbs));
            // An id that names no area opens the payslips, so an id appended without its own
            // branch above would land there too.
            const std::optional<EmployeeArea> area = employee::areaOfApp(appId);
            return new EmployeeScreen(session, area.value_or(EmployeeArea::Payslips), std::move(crumbs));
        },
    };
    for (const EmployeeArea area : employee::kAreas) shell.apps.append(employee::id(area));
    shell.apps.append(kAgreements);
    shell.apps.append(kAttendance);
    shell.apps.append(kLeave);
    // A notification about an agreement opens it over the agreements list; one about an appraisal
    // opens its self-review over the appraisals.
    shell.records.insert(kAgreements, module_registry::recordPage([](Session &session, int64_t recordId) -> QWidget * {
                             return new AgreementScreen(session, recordId);
                         }));
    shell.records.insert(kAppraisals, module_registry::recordPage([](Session &session, int64_t recordId) -> QWidget * {
                             return new EmployeeReviewScreen(session, recordId);
                         }));
    return shell;
}

} // namespace employee_shell
