#pragma once
// The signed-in employee's own records of one area: a page bar with refresh, the progress line, the
// error notice with "Retry", the local search, and the area's sections as expandable cards on one
// list view (payslips as entries that open the payslip, benefits as tables or cards). Warnings and
// appraisals are acknowledged and open shifts claimed through a dialog that stays open with the
// failure's line; links open in the browser; the agreement and self-review pages are pushed, and the
// records are read again when such a page closes.

#include "core/employee/employee_area.h"
#include "ui/navigation.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>

class EmployeeController;
class Session;

class EmployeeScreen : public QWidget {
    Q_OBJECT
public:
    EmployeeScreen(Session &session, EmployeeArea area, QList<OrvelBreadcrumb> breadcrumbs = {},
                   QWidget *parent = nullptr);
    ~EmployeeScreen() override;

    EmployeeArea area() const { return _area; }
    EmployeeController *controller() const { return _controller; }

    // Opens a resolved document link outside the application; false when the platform could not.
    // The system's browser by default; tests replace it.
    std::function<bool(const QUrl &address)> openUrl;

private:
    EmployeeArea _area;
    EmployeeController *_controller = nullptr;
};
