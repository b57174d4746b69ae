#pragma once
// One payslip in full: the paying entity, the period and pay date, the net pay, and the earnings,
// deductions and employer contributions with their totals, read again while its page is visible;
// "Save PDF" fetches the PDF and writes it where the user chooses.

#include "ui/navigation.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class Resource;
class Session;

class PayslipScreen : public QWidget {
    Q_OBJECT
public:
    PayslipScreen(Session &session, int64_t payslipId, QWidget *parent = nullptr);
    ~PayslipScreen() override;

    int64_t payslipId() const { return _payslipId; }
    Resource *resource() const { return _resource; }

    // Asks where to save, given the suggested file name; empty when the user cancels. The
    // platform's save dialog by default; tests replace it.
    std::function<QString(const QString &suggested)> chooseSavePath;

    // Fetches the PDF and writes it (QSaveFile) where chooseSavePath says; a failure is an error
    // toast ("PDF export is not available on this workspace." for 503).
    QCoro::Task<> savePdf();

private:
    int64_t _payslipId;
    Resource *_resource = nullptr;
};

namespace payslip_screen {

// Opens the payslip as the application's modal, 820 px wide; completes when it closes.
QCoro::Task<> open(QWidget *context, Session &session, int64_t payslipId);

} // namespace payslip_screen
