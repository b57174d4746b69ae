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
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class EmployeeController;
class EmployeeRecordModel;
class EmployeeRecordsView;
class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QProgressBar;
class QVBoxLayout;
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

    EmployeeRecordModel *records() const { return _records; }
    EmployeeRecordsView *view() const { return _view; }
    OrvelInput *search() const { return _search; }
    IconButton *refreshButton() const { return _refresh; }
    // The shown error notice, or null.
    Notice *notice() const { return _notice; }
    // "Agreements to review and sign" (contracts only), else null.
    OrvelButton *agreementsButton() const { return _agreements; }

    // What the list's controls do, also reachable for tests.
    QCoro::Task<> act(int64_t recordId);
    QCoro::Task<> openPayslip(int64_t payslipId);
    // Pushes the page on the screen's navigator and reads the records again once it closes.
    QCoro::Task<> openWorkflow(QWidget *page);
    void openLink(const QString &address);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();

    QPointer<Session> _session;
    EmployeeArea _area;
    EmployeeController *_controller = nullptr;
    EmployeeRecordModel *_records = nullptr;
    EmployeeRecordsView *_view = nullptr;
    IconButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    Notice *_notice = nullptr;
    QString _noticeText;
    bool _noticeRetry = false;
    OrvelInput *_search = nullptr;
    OrvelButton *_agreements = nullptr;
    QWidget *_column = nullptr;
    bool _table = false;
    bool _shown = false;
};
