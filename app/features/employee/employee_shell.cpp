#include "features/employee/employee_shell.h"

#include "core/employee/employee_area.h"
#include "core/employee/employee_module.h"
#include "features/employee/employee_screen.h"
#include "features/home/module_placeholder.h"

namespace {

const QString kAttendance = QStringLiteral("attendance");
const QString kLeave = QStringLiteral("leave");
const QString kAgreements = QStringLiteral("agreements");
const QString kAppraisals = QStringLiteral("appraisals");

// A record of an application not built yet, over that application's root: its "not available"
// page titled with the record.
ShellModule::RecordOpener upcomingRecord(const QString &appId, const QString &recordTitle) {
    return module_registry::recordPage([appId, recordTitle](Session &, int64_t recordId) -> QWidget * {
        return new ModulePlaceholder(appId, {.record = recordTitle.arg(recordId), .tabRoot = false});
    });
}

} // namespace

namespace employee_shell {

ShellModule module() {
    ShellModule shell{
        .name = QStringLiteral("employee"),
        .core = employee::module(),
        .root = [](Session &session, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
            const std::optional<EmployeeArea> area = employee::areaOfApp(appId);
            return new EmployeeScreen(session, area.value_or(EmployeeArea::Payslips), std::move(crumbs));
        },
    };
    for (const EmployeeArea area : employee::kAreas) shell.apps.append(employee::id(area));
    return shell;
}

ShellModule upcoming() {
    return {
        .name = QStringLiteral("employee-upcoming"),
        .placeholder = true,
        .apps = {kAttendance, kLeave, kAgreements},
        .root = [](Session &, const QString &appId, ShellModule::Crumbs crumbs) -> QWidget * {
            return new ModulePlaceholder(appId, {.breadcrumbs = std::move(crumbs)});
        },
        .records = {{kAgreements, upcomingRecord(kAgreements, QStringLiteral("Agreement %1"))},
                    {kAppraisals, upcomingRecord(kAppraisals, QStringLiteral("Self-review %1"))}},
    };
}

} // namespace employee_shell
